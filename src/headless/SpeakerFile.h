#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/WaveFile.h"

// The loudspeaker of the headless client: a WAV file (8000 Hz, mono, 16 bits) that runs in real
// time from the moment it is opened, silence included while nothing plays. Played sound is handed
// in when it is queued on the device: it follows the sound still pending without a gap, or, when
// nothing is pending, starts at the moment it is handed in. The writer stays a fixed margin behind
// real time, so a start is never in what is already written. The file's sizes are brought up to
// date after every write, so it is a valid WAV file whenever the program stops.
class TSpeakerFile {
public:
    // Ticks of the writer.
    static constexpr int TickMs = 50;
    // How far behind real time the writer writes; the file lags by at most this plus a tick.
    static constexpr int MarginMs = 100;
    // Sound queued ahead of the clock that is kept; more than any playback queue holds.
    static constexpr int QueueBytes = 8000 * 2 * 4;

    static TWaveFormat Format() { return TWaveFormat::Pcm(8000, 1, 16); }

    TSpeakerFile();
    ~TSpeakerFile();
    TSpeakerFile(const TSpeakerFile &) = delete;
    TSpeakerFile &operator=(const TSpeakerFile &) = delete;

    // Creates the file and starts its clock.
    bool Open(const QString &fileName, QString &error);
    // Writes up to now, stops the clock and closes the file. Safe to call twice.
    void Close();
    bool IsOpen() const { return FThread.joinable(); }

    // Any thread: sound in Format() that the device plays from now on, after what is queued.
    // Sound beyond QueueBytes is dropped.
    void Append(const uint8_t *data, size_t bytes);
    // The device dropped what it had not played yet.
    void DropQueued();

private:
    void Run();
    // Writes what the clock owes up to marginMs before now.
    void CatchUp(int marginMs);
    // The file frame that plays at the given time (under FLock).
    uint64_t FrameAt(std::chrono::steady_clock::time_point t) const;

    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
    TWaveFileWriter FWriter;
    std::chrono::steady_clock::time_point FStart;
    uint64_t FWrittenFrames = 0;

    // Queued sound, a ring of fixed size whose head plays at file frame FQueueFrame.
    std::unique_ptr<uint8_t[]> FQueue;
    uint64_t FQueueFrame = 0;
    size_t FQueueHead = 0;
    size_t FQueueCount = 0;
    // One tick's worth of output at most is put together here.
    std::unique_ptr<uint8_t[]> FChunk;
};

// A sound system whose capture is the inner device's and whose playback goes through the inner
// device (for its clock and completions) into a speaker file as well.
class TSpeakerDevice : public IAudioDevice {
public:
    TSpeakerDevice(std::shared_ptr<IAudioDevice> inner, std::shared_ptr<TSpeakerFile> speaker);

    QString BackendName() const override { return FInner->BackendName(); }
    QList<TAudioDeviceInfo> Sources() override { return FInner->Sources(); }
    QList<TAudioDeviceInfo> Sinks() override { return FInner->Sinks(); }
    std::unique_ptr<IAudioStream> Open(const TAudioStreamParams &params, QString &error) override;

private:
    std::shared_ptr<IAudioDevice> FInner;
    std::shared_ptr<TSpeakerFile> FSpeaker;
};
