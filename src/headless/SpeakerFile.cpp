/*
 * Records what the client plays into a WAV file that runs in real time. TSpeakerDevice wraps each
 * playback stream its inner device opens in TSpeakerStream, which forwards every call and hands
 * each queued block, converted to the file's format, to TSpeakerFile::Append. Append places the
 * sound in a ring under FLock, timed against a steady clock started by Open. A writer thread
 * started by Open wakes every tick and calls CatchUp, which writes silence and queued sound up to
 * a margin behind now; Close stops and joins that thread, then writes up to the present.
 */
#include "headless/SpeakerFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/LogFile.h"

namespace {

using TClock = std::chrono::steady_clock;

// 8000 frames a second of one 2-byte sample each, so ChunkBytes is 16000 bytes, one second.
constexpr uint32_t SpeakerRate = 8000;
constexpr size_t FrameBytes = 2;
// Room for one second; a writer that fell further behind goes round again.
constexpr size_t ChunkBytes = SpeakerRate * FrameBytes;

// A playback stream of the inner device whose queued blocks also go into the speaker file.
class TSpeakerStream : public IAudioStream {
public:
    TSpeakerStream(std::unique_ptr<IAudioStream> inner, std::shared_ptr<TSpeakerFile> speaker,
                   const TAudioStreamParams &params)
        : FInner(std::move(inner)), FSpeaker(std::move(speaker))
    {
        // The scratch buffer is sized for the largest block only when conversion is needed;
        // otherwise the device's bytes are appended as they are.
        FConverter.Setup(params.Format, TSpeakerFile::Format());
        if (!FConverter.IsIdentity())
            FScratch.resize(FConverter.MaxOutputBytes(params.BlockBytes));
    }

    bool Start(QString &error) override { return FInner->Start(error); }

    bool Queue(int slot, uint8_t *data, uint32_t bytes, QString &error) override
    {
        // The inner stream goes first, so a block the device refused is never recorded.
        if (!FInner->Queue(slot, data, bytes, error))
            return false;
        if (bytes == 0)
            return true;
        if (FConverter.IsIdentity()) {
            FSpeaker->Append(data, bytes);
        } else {
            const size_t n = FConverter.Convert(data, bytes, FScratch.data());
            FSpeaker->Append(FScratch.data(), n);
        }
        return true;
    }

    bool SetPaused(bool paused, QString &error) override { return FInner->SetPaused(paused, error); }

    void Reset() override
    {
        // The device dropped its unplayed sound, so the file's pending sound goes too; what was
        // already written stays.
        FInner->Reset();
        FSpeaker->DropQueued();
    }

    void Close() override { FInner->Close(); }

private:
    std::unique_ptr<IAudioStream> FInner;
    std::shared_ptr<TSpeakerFile> FSpeaker;
    TPcmConverter FConverter;
    std::vector<uint8_t> FScratch;
};

} // namespace

TSpeakerFile::TSpeakerFile() : FQueue(new uint8_t[QueueBytes]), FChunk(new uint8_t[ChunkBytes]) {}

TSpeakerFile::~TSpeakerFile() { Close(); }

bool TSpeakerFile::Open(const QString &fileName, QString &error)
{
    // Closing first finishes any earlier file and stops its writer before the state is reset and a
    // new thread starts.
    Close();
    if (!FWriter.Open(fileName, Format(), error))
        return false;
    FStop = false;
    FStart = TClock::now();
    FWrittenFrames = 0;
    FQueueHead = FQueueCount = 0;
    FQueueFrame = 0;
    FThread = std::thread([this] { Run(); });
    return true;
}

void TSpeakerFile::Close()
{
    if (!FThread.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        // Set under the lock, so Run, which checks FStop holding the lock, cannot miss the wake-up
        // between its check and its wait.
        FStop = true;
        FWake.notify_one();
    }
    FThread.join();
    // With the thread joined, a margin of 0 writes right up to now, so the file covers all the
    // time it was open.
    CatchUp(0);
    FWriter.Close();
}

uint64_t TSpeakerFile::FrameAt(TClock::time_point t) const
{
    if (t <= FStart)
        return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(t - FStart);
    // Nanoseconds times 8000 over 10^9: 1.5 s elapsed gives 12000 frames.
    return uint64_t(elapsed.count()) * SpeakerRate / 1000000000ull;
}

void TSpeakerFile::Append(const uint8_t *data, size_t bytes)
{
    std::lock_guard lock(FLock);
    const uint64_t now = FrameAt(TClock::now());
    if (FQueueCount == 0) {
        // Nothing pending: the sound starts now (the writer is behind now, so this is not written yet).
        FQueueFrame = std::max(now, FWrittenFrames);
    }
    // Otherwise it follows the sound still pending, without a gap.
    bytes = std::min(bytes, size_t(QueueBytes) - FQueueCount);
    bytes -= bytes % FrameBytes;
    // The copy starts at the ring's tail and wraps at most once.
    size_t tail = (FQueueHead + FQueueCount) % QueueBytes;
    while (bytes > 0) {
        const size_t n = std::min(bytes, size_t(QueueBytes) - tail);
        std::memcpy(FQueue.get() + tail, data, n);
        data += n;
        bytes -= n;
        FQueueCount += n;
        tail = (tail + n) % QueueBytes;
    }
}

void TSpeakerFile::DropQueued()
{
    std::lock_guard lock(FLock);
    // FQueueFrame is left as it is; the next Append finds the ring empty and sets it afresh.
    FQueueHead = FQueueCount = 0;
}

void TSpeakerFile::CatchUp(int marginMs)
{
    for (;;) {
        size_t bytes = 0;
        {
            std::lock_guard lock(FLock);
            const uint64_t due = FrameAt(TClock::now() - std::chrono::milliseconds(marginMs));
            if (due <= FWrittenFrames)
                return;
            // At most one second per pass; after 2.5 s owed, the loop writes 16000, 16000 and 8000
            // bytes.
            bytes = size_t(std::min<uint64_t>((due - FWrittenFrames) * FrameBytes, ChunkBytes));
            // Silence up to where the queued sound starts, then the sound, then silence again.
            size_t taken = 0;
            // Example: written to frame 1000, sound starting at 1200, 800 bytes due: 400 bytes of
            // silence, then 400 bytes of sound.
            if (FQueueCount > 0 && FQueueFrame > FWrittenFrames)
                taken = size_t(std::min<uint64_t>((FQueueFrame - FWrittenFrames) * FrameBytes, bytes));
            std::memset(FChunk.get(), 0, taken);
            // Copied in pieces that never cross the ring's end; FQueueFrame advances so the rest
            // keeps its place in time.
            while (taken < bytes && FQueueCount > 0) {
                const size_t n = std::min({bytes - taken, FQueueCount, size_t(QueueBytes) - FQueueHead});
                std::memcpy(FChunk.get() + taken, FQueue.get() + FQueueHead, n);
                taken += n;
                FQueueHead = (FQueueHead + n) % QueueBytes;
                FQueueCount -= n;
                FQueueFrame += n / FrameBytes;
            }
            // When the ring runs dry the chunk is padded with silence.
            std::memset(FChunk.get() + taken, 0, bytes - taken);
            FWrittenFrames += bytes / FrameBytes;
        }
        // The disk is written outside the lock, so a slow disk never holds up the device.
        if (!FWriter.Write(FChunk.get(), bytes) && FWriter.IsOpen()) {
            LogMsg(QStringLiteral("Speaker file write failed"));
            FWriter.Close();
        }
    }
}

void TSpeakerFile::Run()
{
    std::unique_lock lock(FLock);
    while (!FStop) {
        // Wakes each tick or on Close's notify; the lock is released around CatchUp, which takes
        // the non-recursive mutex itself.
        FWake.wait_for(lock, std::chrono::milliseconds(TickMs));
        if (FStop)
            break;
        lock.unlock();
        CatchUp(MarginMs);
        lock.lock();
    }
}

TSpeakerDevice::TSpeakerDevice(std::shared_ptr<IAudioDevice> inner, std::shared_ptr<TSpeakerFile> speaker)
    : FInner(std::move(inner)), FSpeaker(std::move(speaker))
{
}

std::unique_ptr<IAudioStream> TSpeakerDevice::Open(const TAudioStreamParams &params, QString &error)
{
    std::unique_ptr<IAudioStream> stream = FInner->Open(params, error);
    // Failed opens and capture streams come back unchanged; only playback is recorded.
    if (!stream || params.Direction != TAudioDirection::Playback)
        return stream;
    return std::make_unique<TSpeakerStream>(std::move(stream), FSpeaker, params);
}
