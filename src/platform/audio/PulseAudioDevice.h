#pragma once

#include <memory>

#include "platform/audio/AudioDevice.h"

// The PulseAudio server (or PipeWire's PulseAudio service) through libpulse's threaded main loop.
// Sources are the capture devices, sinks the playback devices, both in the server's index order.
// A playback block is done when the server has taken its last byte; the server keeps at most one
// block of sound ahead of the play position, so completions follow the sound card's clock. A
// capture block is done when the server has delivered enough sound to fill it; sound that
// arrives while no block is queued is lost, as with any sound card.
class TPulseAudioDevice : public IAudioDevice {
public:
    // Null with error set when no server answers within timeoutMs.
    static std::shared_ptr<TPulseAudioDevice> Connect(QString &error, int timeoutMs = 3000);
    ~TPulseAudioDevice() override;

    QString BackendName() const override { return QStringLiteral("PulseAudio"); }
    // Server name, version and address, for the status line.
    const QString &ServerInfo() const { return FServerInfo; }
    QList<TAudioDeviceInfo> Sources() override;
    QList<TAudioDeviceInfo> Sinks() override;
    std::unique_ptr<IAudioStream> Open(const TAudioStreamParams &params, QString &error) override;

    struct TCore;

private:
    explicit TPulseAudioDevice(std::shared_ptr<TCore> core);
    QList<TAudioDeviceInfo> List(bool sources);

    std::shared_ptr<TCore> FCore;
    QString FServerInfo;
};
