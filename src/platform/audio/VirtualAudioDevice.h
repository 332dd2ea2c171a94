#pragma once

#include <memory>

#include "platform/audio/AudioDevice.h"

// A sound card made of a clock and two WAV files, for the tests and the headless client. Each
// stream completes one block per block duration on a clock thread of its own, measured from the
// start of the stream's timeline so that no drift accumulates; the timeline starts afresh when the
// stream ran dry. Capture reads the input file, converted to the stream's format and continuing
// where the previous capture stopped, then silence; without a file it records silence. Playback
// appends every played block to the output file, converted to the format of the first playback
// stream, whose RIFF sizes are kept up to date after every block. Blocks of concurrent playback
// streams are appended one after the other, not mixed.
class TVirtualAudioDevice : public IAudioDevice {
public:
    explicit TVirtualAudioDevice(const TVirtualAudioFiles &files);
    ~TVirtualAudioDevice() override;

    QString BackendName() const override { return QStringLiteral("virtual"); }
    QList<TAudioDeviceInfo> Sources() override;
    QList<TAudioDeviceInfo> Sinks() override;
    std::unique_ptr<IAudioStream> Open(const TAudioStreamParams &params, QString &error) override;

    const TVirtualAudioFiles &Files() const { return FFiles; }

    struct TShared;

private:
    TVirtualAudioFiles FFiles;
    std::shared_ptr<TShared> FShared;
};
