/*
 * Mixes the voices of conference speakers into one stream of 16-bit blocks. TBufferList keeps one
 * TBufferObject per sender, each with a byte ring addressed by absolute 64-bit positions, and
 * decodes every packet into exactly one block written at that speaker's write position.
 * GetMixedBuffer takes the block at the shared play position from every speaker, mixes them and
 * advances the play position by one block. One mutex guards the speaker list. TTimerThread ticks
 * at a fixed interval counted from the last SetClock or Resume, and TPlayoutRing is a fixed-size
 * byte ring.
 */
#include "audio/BufObj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/LogFile.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"

namespace {

// Copies len bytes into a ring of size bytes at offset at, continuing at its start.
void CopyIntoRing(uint8_t *ring, int size, int at, const uint8_t *src, int len)
{
    // For example size 100, at 90 and len 25 writes 10 bytes at 90..99 and 15 at 0..14; len must
    // not exceed size.
    const int first = std::min(len, size - at);
    std::memcpy(ring + at, src, size_t(first));
    std::memcpy(ring, src + first, size_t(len - first));
}

// Copies len bytes out of a ring of size bytes from offset at, continuing at its start.
void CopyOutOfRing(uint8_t *dest, const uint8_t *ring, int size, int at, int len)
{
    // Mirrors CopyIntoRing: the part after the ring's end comes from its start.
    const int first = std::min(len, size - at);
    std::memcpy(dest, ring + at, size_t(first));
    std::memcpy(dest + first, ring, size_t(len - first));
}

// In runs of eight, which the compiler turns into vector adds.
void Accumulate(int32_t *__restrict sum, const int16_t *__restrict block, int samples)
{
    int i = 0;
    for (; i + 8 <= samples; i += 8)
        for (int j = 0; j < 8; ++j)
            sum[i + j] += block[i + j];
    // Picks up the last samples % 8 samples.
    for (; i < samples; ++i)
        sum[i] += block[i];
}

// The sum of the blocks divided by the square root of their number, nulls (silent speakers)
// counted, rounded and clipped to 16 bits.
void MixBlocks(const int16_t *const *blocks, int count, int samples, int32_t *sum, int16_t *out)
{
    // A single speaker is copied unscaled, since its root is 1 anyway.
    if (count == 1 && blocks[0]) {
        std::memcpy(out, blocks[0], size_t(samples) * 2);
        return;
    }
    std::fill(sum, sum + samples, 0);
    bool any = false;
    for (int k = 0; k < count; ++k)
        if (blocks[k]) {
            Accumulate(sum, blocks[k], samples);
            any = true;
        }
    // Every speaker silent gives a silent block.
    if (!any) {
        std::fill(out, out + samples, int16_t(0));
        return;
    }
    // For example three blocks of 20000 sum to 60000, and 60000/1.732 ≈ 34641 clips to 32767; one
    // block of 10000 beside one null gives 10000/1.414 ≈ 7071.
    const double root = std::sqrt(double(count));
    for (int i = 0; i < samples; ++i)
        out[i] = int16_t(std::lrint(std::clamp(sum[i] / root, -32768.0, 32767.0)));
}

} // namespace

// --- TTimerThread ---

TTimerThread::TTimerThread(int intervalMs) : FIntervalMs(std::max(1, intervalMs))
{
    // Run starts at once and spends its time waiting on FWake.
    FThread = std::thread([this] { Run(); });
}

TTimerThread::~TTimerThread()
{
    {
        std::lock_guard lock(FLock);
        FTerminated = true;
        // FSuspended is cleared too, so that a suspended Run wakes and sees FTerminated.
        FSuspended = false;
    }
    FWake.notify_all();
    FThread.join();
}

void TTimerThread::SetClock(int32_t tick)
{
    {
        std::lock_guard lock(FLock);
        Tick = tick;
        SyncTick = tick;
        // FRestart makes Run count the next interval from now.
        FRestart = true;
    }
    FWake.notify_all();
}

void TTimerThread::Suspend()
{
    std::lock_guard lock(FLock);
    // With no notify, Run sees the flag at its next deadline; the predicate then holds, so that
    // interval adds no tick.
    FSuspended = true;
}

void TTimerThread::Resume()
{
    {
        std::lock_guard lock(FLock);
        // Resuming a running clock would restart its interval, so it is left alone.
        if (!FSuspended)
            return;
        FSuspended = false;
        FRestart = true;
    }
    FWake.notify_all();
}

bool TTimerThread::Suspended() const
{
    std::lock_guard lock(FLock);
    return FSuspended;
}

void TTimerThread::Run()
{
    using TClock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(FIntervalMs);
    std::unique_lock lock(FLock);
    auto next = TClock::now() + interval;
    while (!FTerminated) {
        if (FSuspended) {
            FWake.wait(lock, [this] { return !FSuspended || FTerminated; });
            // A resumed clock counts its first interval from the moment it wakes.
            next = TClock::now() + interval;
            continue;
        }
        if (FRestart) {
            FRestart = false;
            next = TClock::now() + interval;
        }
        // Steps are counted from the last setting, so that sleeping late never adds up to drift.
        if (FWake.wait_until(lock, next, [this] { return FTerminated || FSuspended || FRestart; }))
            continue;
        Tick.fetch_add(1);
        // For example, with a 20 ms interval a wake at 23 ms still sets the next deadline to 40
        // ms, not 43 ms.
        next += interval;
    }
}

// --- TBufferObject ---

TBufferObject::TBufferObject(int32_t sender, int ringSize, int blockSize, int64_t playPos, int64_t stampOffset)
    : Decoder(1, 8000), Ring(new uint8_t[size_t(ringSize)]()), RingSize(ringSize), BlockSize(blockSize),
      ReadPos(playPos), WritePos(playPos), StampOffset(stampOffset), Sender(sender),
      FWrapped(new uint8_t[size_t(blockSize)])
{
}

void TBufferObject::AddBuffer(const void *Data, int Len)
{
    // A packet larger than the ring keeps only its first RingSize bytes.
    Len = std::clamp(Len, 0, RingSize);
    CopyIntoRing(Ring.get(), RingSize, int(WritePos % RingSize), static_cast<const uint8_t *>(Data), Len);
    WritePos += Len;
}

bool TBufferObject::BlockReady(int64_t P)
{
    // Missed grows by one block for each unready call and resets on the first ready one.
    const bool ready = WritePos - P >= BlockSize;
    if (ready)
        Missed = 0;
    else
        Missed += BlockSize;
    // A starved speaker counts as ready; TakeBlock then gives null, which MixBlocks treats as
    // silence, so a lagging speaker cannot hold up the mix.
    return ready || IsStarved();
}

const int16_t *TBufferObject::TakeBlock(int64_t P)
{
    if (IsStarved())
        return nullptr;
    const int at = int(P % RingSize);
    const uint8_t *block = Ring.get() + at;
    // For example RingSize 4096, BlockSize 640 and P 3840 leave only 256 bytes before the end, so
    // the block is gathered into FWrapped.
    if (RingSize - at < BlockSize) {
        CopyOutOfRing(FWrapped.get(), Ring.get(), RingSize, at, BlockSize);
        block = FWrapped.get();
    }
    ReadPos = P + BlockSize;
    return reinterpret_cast<const int16_t *>(block);
}

// --- TBufferList ---

TBufferList::TBufferList(TVeskProtocol *protocol, TTimerThread &clock, int32_t conferenceID, int ringSize,
                         int blockSize)
    : RingSize(ringSize), BlockSize(blockSize), FProtocol(protocol), FClock(clock), FConferenceID(conferenceID),
      FSum(size_t(blockSize / 2))
{
}

TBufferList::~TBufferList() = default;

int TBufferList::IndexOf(int32_t Sender) const
{
    // FSpeakers runs parallel to FObjects, so its index also names the speaker's object.
    const auto it = std::find(FSpeakers.begin(), FSpeakers.end(), Sender);
    return it == FSpeakers.end() ? -1 : int(it - FSpeakers.begin());
}

bool TBufferList::AddBuffer(int32_t Sender, uint32_t TimeStamp, uint32_t GlobalTimeStamp, const void *Data, int DataLen,
                            int &OutLen)
{
    OutLen = 0;
    const auto *data = static_cast<const uint8_t *>(Data);
    // At most sizeof FLastHead bytes of the packet are kept for comparison.
    const int headBytes = std::clamp(DataLen, 0, int(sizeof FLastHead));
    if (const TTracer *tracer = Tracer(); tracer && tracer->Enabled) {
        QString line =
            FormatText(QStringLiteral("AddBuffer. TimeStamp: %d, GlobalTimeStamp: %d"), {TimeStamp, GlobalTimeStamp});
        // Each packet's stamps should be one above the last; on a mismatch the packet's head is
        // compared with the last one to tell a repeat from a new packet.
        if (TimeStamp != FExpectedStamp || GlobalTimeStamp != FExpectedGlobal) {
            const bool same = headBytes == int(sizeof FLastHead) && std::memcmp(data, FLastHead, sizeof FLastHead) == 0;
            line += QStringLiteral("    !!!!!! Attention");
            line += same ? QStringLiteral(" Same packet") : QStringLiteral(" Diff packet");
        }
        LogMsg(line);
    }
    // Zero-filled first so that a short packet is compared with zeros past its end.
    std::memset(FLastHead, 0, sizeof FLastHead);
    std::memcpy(FLastHead, data, size_t(headBytes));
    FExpectedStamp = TimeStamp + 1;
    FExpectedGlobal = GlobalTimeStamp + 1;

    std::lock_guard lock(FLock);
    const int index = IndexOf(Sender);
    TBufferObject *speaker = nullptr;
    if (index < 0) {
        if (int(FObjects.size()) >= MaxSpeakers) {
            LogFmt(QStringLiteral("Voice of %d dropped: %d speakers already"), Sender, MaxSpeakers);
            return false;
        }
        // A new speaker starts at the play position and records the gap between its stamps, e.g.
        // global 1000 and own 200 give 800.
        FObjects.push_back(std::make_unique<TBufferObject>(Sender, RingSize, BlockSize, FPlayPos,
                                                           int64_t(GlobalTimeStamp) - int64_t(TimeStamp)));
        FSpeakers.push_back(Sender);
        speaker = FObjects.back().get();
        FTaken.reserve(FObjects.size());
    } else {
        speaker = FObjects[size_t(index)].get();
        const int64_t offset = int64_t(GlobalTimeStamp) - int64_t(TimeStamp);
        const int64_t drift = std::llabs(offset - speaker->StampOffset);
        // For example a later global 1100 with own 290 gives 810, a drift of 10; above MaxDrift
        // the speaker is dropped and a clock request sent, and its next packet creates it again
        // with a new offset.
        if (drift > MaxDrift) {
            LogFmt(QStringLiteral("RESYNCH == global: %d packet dif %d (%d), %d"), GlobalTimeStamp,
                   speaker->StampOffset, offset, drift);
            FClock.Synced = false;
            if (FProtocol)
                FProtocol->SendPackage(FConferenceID, cmdAudioClock, nullptr, 0, 0);
            FObjects.erase(FObjects.begin() + index);
            FSpeakers.erase(FSpeakers.begin() + index);
            return false;
        }
        if (speaker->IsStarved())
            speaker->ReadPos = speaker->WritePos = FPlayPos;
    }
    // Exactly one block goes into the ring whatever the packet holds, so that a damaged or
    // hostile block cannot shift the speaker against the play position.
    const uint8_t *pcm = speaker->Decoder.DecodeBlock(Data, std::max(0, DataLen), BlockSize);
    OutLen = BlockSize;
    LogFmt(QStringLiteral("  BufferObject.AddBuffer(%d)"), OutLen);
    speaker->AddBuffer(pcm, OutLen);
    return true;
}

bool TBufferList::GetMixedBuffer(int16_t *Block)
{
    std::lock_guard lock(FLock);
    FTaken.clear();
    try {
        for (const auto &speaker : FObjects) {
            // One speaker without a block stops the whole mix and leaves FPlayPos where it was, so
            // the same position is asked for again.
            if (!speaker->BlockReady(FPlayPos))
                return false;
            FTaken.push_back(speaker->TakeBlock(FPlayPos));
        }
    } catch (const std::exception &) {
        LogMsg(QStringLiteral(" 222 AICIIIIIIIIII"));
    }
    // With no speakers nothing is taken, MixBlocks writes silence and the play position still
    // advances.
    const int samples = BlockSize / 2;
    try {
        MixBlocks(FTaken.data(), int(FTaken.size()), samples, FSum.data(), Block);
    } catch (const std::exception &) {
        LogMsg(QStringLiteral("AICIIIIIIIIII"));
    }
    // The play position moves one block for each mixed block.
    FPlayPos += BlockSize;
    return true;
}

void TBufferList::RemoveSpeaker(int32_t Sender)
{
    std::lock_guard lock(FLock);
    const int index = IndexOf(Sender);
    if (index < 0)
        return;
    // Both vectors are erased at the same index to stay parallel.
    FObjects.erase(FObjects.begin() + index);
    FSpeakers.erase(FSpeakers.begin() + index);
}

void TBufferList::Clear()
{
    std::lock_guard lock(FLock);
    FObjects.clear();
    FSpeakers.clear();
}

int TBufferList::Count() const
{
    std::lock_guard lock(FLock);
    return int(FSpeakers.size());
}

bool TBufferList::HasSpeaker(int32_t Sender) const
{
    std::lock_guard lock(FLock);
    return IndexOf(Sender) >= 0;
}

TBufferObject *TBufferList::Speaker(int32_t Sender) const
{
    std::lock_guard lock(FLock);
    const int index = IndexOf(Sender);
    return index < 0 ? nullptr : FObjects[size_t(index)].get();
}

// --- TPlayoutRing ---

TPlayoutRing::TPlayoutRing() : FData(new uint8_t[Size]()) {}

void TPlayoutRing::Zero() { std::memset(FData.get(), 0, Size); }

void TPlayoutRing::Write(const void *data, int bytes)
{
    bytes = std::clamp(bytes, 0, Size);
    CopyIntoRing(FData.get(), Size, RingWritePos, static_cast<const uint8_t *>(data), bytes);
    // The write position wraps, e.g. Size 1000, at 900, 300 bytes give 200.
    RingWritePos = (RingWritePos + bytes) % Size;
}

int TPlayoutRing::Read(void *dest, int maxBytes)
{
    // Reads no more than maxBytes and no more than Available() reports.
    const int bytes = std::clamp(std::min(maxBytes, Available()), 0, Size);
    CopyOutOfRing(static_cast<uint8_t *>(dest), FData.get(), Size, RingReadPos, bytes);
    RingReadPos = (RingReadPos + bytes) % Size;
    return bytes;
}
