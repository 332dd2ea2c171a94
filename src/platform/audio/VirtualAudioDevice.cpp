/*
 * Turns a clock and two WAV files into an audio device. Open checks the device id and format,
 * Prepare readies the input or output under the shared lock, and Run starts the stream's clock
 * thread. Queue adds blocks under FLock. ClockLoop gives the head block a deadline on the stream's
 * timeline, sleeps until then, and Complete fills it from the input or appends it to the output
 * before posting Done. TShared holds the read input, the capture position and the output writer
 * for every stream of the device, behind its own mutex. Close stops the thread, then saves the
 * capture position and flushes the conversion.
 */
#include "platform/audio/VirtualAudioDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/WaveFile.h"

using TClock = std::chrono::steady_clock;

struct TVirtualAudioDevice::TShared {
    std::mutex Lock;
    TVirtualAudioFiles Files;
    // Capture: the input file once read, and how far capture has got in it (source frames).
    std::optional<TWaveSound> Input;
    // Counted in frames of the file's own format, not the stream's, so streams of different rates
    // can continue one another.
    uint64_t InputFrame = 0;
    // Playback: every stream appends here.
    TWaveFileWriter Output;
};

namespace {

// Splits off whole seconds so that rest * 1e9 stays below bytesPerSec * 1e9 and cannot overflow.
// 264600 bytes at 176400 B/s are 1 s plus 88200 * 1e9 / 176400 ns, which is 1.5 s. bytesPerSec
// must not be zero.
std::chrono::nanoseconds BytesToTime(uint64_t bytes, uint32_t bytesPerSec)
{
    uint64_t seconds = bytes / bytesPerSec;
    uint64_t rest = bytes % bytesPerSec;
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest * 1000000000ull / bytesPerSec);
}

class TVirtualStream : public IAudioStream {
public:
    // Playback counts as started at once; capture waits for Start.
    TVirtualStream(std::shared_ptr<TVirtualAudioDevice::TShared> shared, const TAudioStreamParams &params)
        : FShared(std::move(shared)), FParams(params), FCapture(params.Direction == TAudioDirection::Capture),
          FStarted(!FCapture)
    {
    }

    ~TVirtualStream() override { Close(); }

    // Prepares the converted input or the output file; the clock starts afterwards.
    bool Prepare(QString &error)
    {
        std::lock_guard lock(FShared->Lock);
        return FCapture ? PrepareCapture(error) : PreparePlayback(error);
    }

    // FRunning is set before the thread exists; Close does nothing for a stream that never ran.
    // The thread captures this, so the stream must stay where it is until Close.
    void Run()
    {
        FRunning = true;
        FThread = std::thread([this] { ClockLoop(); });
    }

    bool Start(QString &) override
    {
        std::lock_guard lock(FLock);
        // Only the first Start counts. It marks the stream dry so the timeline begins when the
        // first block is scheduled, not when the stream was opened.
        if (!FStarted) {
            FStarted = true;
            FDry = true;
            FWake.notify_one();
        }
        return true;
    }

    bool Queue(int slot, uint8_t *data, uint32_t bytes, QString &error) override
    {
        std::lock_guard lock(FLock);
        // After Close has begun, the clock thread will not take new blocks.
        if (FClosing) {
            error = AudioDeviceText::NotOpen;
            return false;
        }
        // Push may refuse the block, for example against BlockBytes, and sets error.
        if (!FQueue.Push(TItem{{slot, data, bytes}, {}, false}, FParams.BlockBytes, error))
            return false;
        FWake.notify_one();
        return true;
    }

    bool SetPaused(bool paused, QString &) override
    {
        std::lock_guard lock(FLock);
        if (paused == FPaused)
            return true;
        FPaused = paused;
        if (paused) {
            FPausedAt = TClock::now();
        } else {
            // The position stood still: move the timeline and the running block by the pause.
            auto shift = TClock::now() - FPausedAt;
            FBase += shift;
            // Only a scheduled head has a deadline to move; an unscheduled one is placed later
            // from the shifted FBase.
            if (!FQueue.Empty() && FQueue.Front().Scheduled)
                FQueue.Front().Deadline += shift;
        }
        // Wakes the clock so it either stops waiting for a deadline or computes a new one.
        FWake.notify_one();
        return true;
    }

    // Hands every queued block back as done. Capture reports 0 bytes because nothing was recorded
    // into it; playback reports the full size.
    void Reset() override
    {
        std::lock_guard lock(FLock);
        while (!FQueue.Empty()) {
            const TItem &item = FQueue.Front();
            FParams.Notes->Push({TAudioNote::Done, FParams.StreamId, item.Slot, FCapture ? 0u : item.Bytes});
            FQueue.Pop();
        }
        // The next block begins a fresh timeline instead of trying to catch up.
        FDry = true;
    }

    void Close() override
    {
        {
            std::lock_guard lock(FLock);
            // Closes once, and only a stream whose thread was started.
            if (FClosed || !FRunning)
                return;
            FClosed = true;
            FClosing = true;
            FWake.notify_one();
        }
        // Joined outside FLock, because the clock thread needs FLock to leave its loop.
        if (FThread.joinable())
            FThread.join();
        FinishFiles();
        // Closed is posted after the files are finished, so it is the stream's last note.
        FParams.Notes->Push({TAudioNote::Closed, FParams.StreamId, -1, 0});
    }

private:
    struct TItem : TQueuedBlock {
        TClock::time_point Deadline;
        bool Scheduled = false;
    };

    // Without an input file FInput stays empty, and every block is filled with silence. Otherwise
    // the whole remainder of the file, from the saved position, is converted at once, including
    // the converter's held last frame.
    bool PrepareCapture(QString &error)
    {
        if (FShared->Files.InputFile.isEmpty())
            return true;
        // The file is read once per device, by the first capture stream, which starts at its
        // beginning.
        if (!FShared->Input) {
            try {
                FShared->Input = ReadWaveFile(FShared->Files.InputFile);
            } catch (const EWaveFile &e) {
                error = e.Message();
                return false;
            }
            FShared->InputFrame = 0;
        }
        const TWaveSound &sound = *FShared->Input;
        FSourceFormat = sound.Format;
        uint64_t totalFrames = uint64_t(sound.Data.size()) / sound.Format.BlockAlign;
        // The clamp keeps a saved position past the end from making the byte count below wrap.
        uint64_t fromFrame = std::min(FShared->InputFrame, totalFrames);
        FSourceFirstFrame = fromFrame;
        size_t fromByte = size_t(fromFrame) * sound.Format.BlockAlign;
        size_t bytes = size_t(sound.Data.size()) - fromByte;
        TPcmConverter converter;
        converter.Setup(sound.Format, FParams.Format);
        FInput.resize(converter.MaxOutputBytes(bytes));
        const auto *src = reinterpret_cast<const uint8_t *>(sound.Data.constData()) + fromByte;
        size_t made = converter.Convert(src, bytes, FInput.data());
        made += converter.Flush(FInput.data() + made);
        FInput.resize(made);
        return true;
    }

    // The first playback stream opens the output with its own format; later streams convert to
    // that format. The scratch buffer is only needed when conversion is needed.
    bool PreparePlayback(QString &error)
    {
        if (FShared->Files.OutputFile.isEmpty())
            return true;
        TWaveFileWriter &out = FShared->Output;
        if (!out.IsOpen() && !out.Open(FShared->Files.OutputFile, FParams.Format, error))
            return false;
        FConverter.Setup(FParams.Format, out.Format());
        if (!FConverter.IsIdentity())
            FScratch.resize(FConverter.MaxOutputBytes(FParams.BlockBytes));
        FWrites = true;
        return true;
    }

    void FinishFiles()
    {
        std::lock_guard lock(FShared->Lock);
        if (FCapture && !FInput.empty()) {
            // Capture goes on next time from where this stream stopped reading.
            uint64_t frames = FInputPos / FParams.Format.BlockAlign;
            // Stream frames read are turned back into source frames by the rate ratio: 11025
            // frames read at 22050 Hz from a 44100 Hz file move the position by 22050 frames.
            FShared->InputFrame =
                FSourceFirstFrame + frames * FSourceFormat.SamplesPerSec / FParams.Format.SamplesPerSec;
        }
        // Writes the frame the converter still held back.
        if (FWrites && !FConverter.IsIdentity() && FShared->Output.IsOpen()) {
            size_t n = FConverter.Flush(FScratch.data());
            FShared->Output.Write(FScratch.data(), n);
        }
    }

    // Places the head block on the timeline; called under FLock.
    void Schedule(TItem &item)
    {
        auto now = TClock::now();
        // A dry stream starts its timeline at the moment the block is scheduled.
        if (FDry) {
            FBase = now;
            FBaseBytes = 0;
            FDry = false;
        }
        // An empty playback block holds for EmptyBlockHoldMs after the end of the sound already
        // timed, or after now if that is later. The timeline then restarts at its deadline.
        if (item.Bytes == 0 && !FCapture) {
            auto end = FBase + BytesToTime(FBaseBytes, FParams.Format.AvgBytesPerSec);
            item.Deadline = std::max(end, now) + std::chrono::milliseconds(EmptyBlockHoldMs);
            FBase = item.Deadline;
            FBaseBytes = 0;
        } else {
            FBaseBytes += item.Bytes;
            // Deadlines come from the total bytes since FBase, not from when the thread woke. Two
            // 17640-byte blocks at 176400 B/s are due at FBase plus 100 ms and plus 200 ms, so
            // late wakeups do not add up.
            item.Deadline = FBase + BytesToTime(FBaseBytes, FParams.Format.AvgBytesPerSec);
        }
        item.Scheduled = true;
    }

    void Complete(const TItem &item)
    {
        if (FCapture) {
            size_t take = std::min<size_t>(item.Bytes, FInput.size() - FInputPos);
            if (take > 0)
                std::memcpy(item.Data, FInput.data() + FInputPos, take);
            FInputPos += take;
            // The rest of the block becomes silence: 0x80 for unsigned 8-bit samples, 0 for 16-bit
            // samples.
            std::memset(item.Data + take, FParams.Format.BitsPerSample == 8 ? 0x80 : 0, item.Bytes - take);
        } else if (FWrites && item.Bytes > 0) {
            // The output is shared with the other playback streams, so writes are made under the
            // device's lock.
            std::lock_guard lock(FShared->Lock);
            if (FConverter.IsIdentity()) {
                FShared->Output.Write(item.Data, item.Bytes);
            } else {
                size_t n = FConverter.Convert(item.Data, item.Bytes, FScratch.data());
                FShared->Output.Write(FScratch.data(), n);
            }
        }
        FParams.Notes->Push({TAudioNote::Done, FParams.StreamId, item.Slot, item.Bytes});
    }

    // Holds FLock except while waiting, so Complete and Schedule run under it.
    void ClockLoop()
    {
        std::unique_lock lock(FLock);
        while (!FClosing) {
            if (!FStarted || FPaused || FQueue.Empty()) {
                FWake.wait(lock);
                continue;
            }
            TItem &head = FQueue.Front();
            if (!FCapture && head.Bytes == 0 && FQueue.SoundBehindFront()) {
                // Sound is waiting: the empty block ends now. One that was already held gave up
                // the timeline, which starts again here; one that was not leaves it untouched, so
                // the sound follows what played before without a gap.
                if (head.Scheduled) {
                    FBase = TClock::now();
                    FBaseBytes = 0;
                }
                Complete(head);
                FQueue.Pop();
                continue;
            }
            if (!head.Scheduled)
                Schedule(head);
            if (TClock::now() < head.Deadline) {
                // Queue, SetPaused and Close also wake the wait early; the loop then rechecks from
                // the top.
                FWake.wait_until(lock, head.Deadline);
                continue;
            }
            Complete(head);
            FQueue.Pop();
            if (FQueue.Empty())
                FDry = true;
        }
    }

    std::shared_ptr<TVirtualAudioDevice::TShared> FShared;
    TAudioStreamParams FParams;
    const bool FCapture;

    std::mutex FLock;
    std::condition_variable FWake;
    std::thread FThread;
    TQueuedBlocks<TItem> FQueue;
    bool FStarted;
    bool FPaused = false;
    bool FClosing = false;
    bool FClosed = false;
    bool FRunning = false;
    bool FDry = true;
    // FBase and FBaseBytes together define the timeline: a byte offset after FBase becomes a time
    // at AvgBytesPerSec.
    TClock::time_point FBase;
    uint64_t FBaseBytes = 0;
    TClock::time_point FPausedAt;

    // Capture: the input converted to the stream's format, and the read position in it.
    std::vector<uint8_t> FInput;
    size_t FInputPos = 0;
    TWaveFormat FSourceFormat;
    uint64_t FSourceFirstFrame = 0;

    // Playback: conversion to the output file's format.
    bool FWrites = false;
    TPcmConverter FConverter;
    std::vector<uint8_t> FScratch;
};

} // namespace

TVirtualAudioDevice::TVirtualAudioDevice(const TVirtualAudioFiles &files)
    : FFiles(files), FShared(std::make_shared<TShared>())
{
    // Both FFiles and TShared keep a copy of the file names. Streams read TShared's copy; Sources,
    // Sinks and Files read FFiles.
    FShared->Files = files;
}

TVirtualAudioDevice::~TVirtualAudioDevice() = default;

QList<TAudioDeviceInfo> TVirtualAudioDevice::Sources()
{
    return {{QStringLiteral("virtual-in"),
             FFiles.InputFile.isEmpty() ? QStringLiteral("Virtual input (silence)")
                                        : QStringLiteral("Virtual input (%1)").arg(FFiles.InputFile),
             false}};
}

QList<TAudioDeviceInfo> TVirtualAudioDevice::Sinks()
{
    return {{QStringLiteral("virtual-out"),
             FFiles.OutputFile.isEmpty() ? QStringLiteral("Virtual output (discarded)")
                                         : QStringLiteral("Virtual output (%1)").arg(FFiles.OutputFile),
             false}};
}

std::unique_ptr<IAudioStream> TVirtualAudioDevice::Open(const TAudioStreamParams &params, QString &error)
{
    // Only the wave mapper and device 0 exist on each side.
    if (params.Device != WaveMapper && params.Device != 0) {
        error = AudioDeviceText::BadDeviceId;
        return nullptr;
    }
    if (!IsSupportedWaveFormat(params.Format) || params.BlockBytes == 0) {
        error = AudioDeviceText::BadFormat;
        return nullptr;
    }
    auto stream = std::make_unique<TVirtualStream>(FShared, params);
    if (!stream->Prepare(error))
        return nullptr;
    // Posted before Run, so Opened comes before any Done from the clock thread.
    params.Notes->Push({TAudioNote::Opened, params.StreamId, -1, 0});
    stream->Run();
    return stream;
}
