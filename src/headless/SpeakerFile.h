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
// in when it is queued on the device and taken into the file at the pace of the clock, which is
// the pace the device plays it. The file's sizes are brought up to date after every write, so it
// is a valid WAV file whenever the program stops.
class TSpeakerFile {
public:
    // Ticks of the writer; the file lags behind real time by at most this much.
    static constexpr int TickMs = 50;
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
    // Writes what the clock owes up to now (under FLock).
    void CatchUp();

    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
    TWaveFileWriter FWriter;
    std::chrono::steady_clock::time_point FStart;
    uint64_t FWrittenFrames = 0;

    // Queued sound, a ring of fixed size.
    std::unique_ptr<uint8_t[]> FQueue;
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
