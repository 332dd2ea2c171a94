#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>

#include "audio/AudioIO.h"
#include "platform/audio/WaveFile.h"

// Plays one short sound at a time on a playback device of the audio backend, without waiting for
// it: Play returns once the first blocks are queued, the rest follows from the device's
// completions. A new sound cuts the one still playing.
// Threading: owner thread only.
class TSoundPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int BlockMs = 50;

    explicit TSoundPlayer(std::shared_ptr<IAudioDevice> device, QObject *parent = nullptr);
    ~TSoundPlayer() override;

    // device: an index into the backend's Sinks(), or WaveMapper. False when the device cannot
    // play it (LastError says why); nothing is shown to the user.
    bool Play(std::shared_ptr<const TWaveSound> sound, uint32_t device = WaveMapper);
    void Stop();
    bool Playing() const { return FOut.Running() || FOut.DeviceOpen(); }
    const QString &LastError() const { return FLastError; }

signals:
    // The last block of a sound has been played (not raised for a sound cut short).
    void Finished();

private:
    bool Fill(uint8_t *buffer, int &size);

    TAudioOut FOut;
    std::shared_ptr<const TWaveSound> FSound;
    qsizetype FPosition = 0;
    QString FLastError;
};
