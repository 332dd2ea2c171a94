#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/SpxEncoder.h"

class TVeskProtocol;

// The conference clock: Tick counts 200-ms steps on a thread of its own. The thread is created
// suspended and runs once the server has set the clock.
class TTimerThread {
public:
    static constexpr int TickMs = 200;

    // intervalMs other than TickMs only for tests of the timing logic.
    explicit TTimerThread(int intervalMs = TickMs);
    // Resumes the thread if it is suspended and waits for it to end.
    ~TTimerThread();
    TTimerThread(const TTimerThread &) = delete;
    TTimerThread &operator=(const TTimerThread &) = delete;

    // Read without a lock by any thread.
    std::atomic<int32_t> Tick{0};
    std::atomic<int32_t> SyncTick{0};
    std::atomic<bool> Synced{false};

    // Sets Tick and SyncTick; the next step follows one whole interval later.
    void SetClock(int32_t tick);
    void Suspend();
    void Resume();
    bool Suspended() const;
    int IntervalMs() const { return FIntervalMs; }

private:
    void Run();

    const int FIntervalMs;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FSuspended = true;
    bool FRestart = false;
    bool FTerminated = false;
    std::thread FThread;
};

// One speaker: a decoder and a ring of decoded sound, read at the play position common to all
// speakers. Positions count bytes of the speaker's stream from the start and never wrap; the ring
// offset of a position is the position modulo RingSize. So a speaker whose writing has wrapped
// around the ring's end while the play position has not is still seen to be ahead.
class TBufferObject {
public:
    // Throws ESpxEncoder or EDllError when no decoder can be made.
    TBufferObject(int32_t sender, int ringSize, int blockSize, int64_t playPos, int64_t stampOffset);

    // Appends decoded sound at WritePos, wrapping at the ring's end.
    void AddBuffer(const void *Data, int Len);
    // Whether the whole block at P has been written; counts a miss when it has not. A starved
    // speaker is always "ready" and gives silence.
    bool BlockReady(int64_t P);
    // The block at P (valid until the ring is written again), or null for a starved speaker.
    const int16_t *TakeBlock(int64_t P);
    // More than two blocks missed in a row.
    bool IsStarved() const { return Missed > RingSize / 16; }

    TSpxDecoder Decoder;
    std::unique_ptr<uint8_t[]> Ring;
    const int RingSize;
    const int BlockSize;
    int64_t ReadPos = 0;
    int64_t WritePos = 0;
    int64_t StampOffset = 0;
    const int32_t Sender;
    int Missed = 0;

private:
    // A block that wraps around the ring's end is put together here.
    std::unique_ptr<uint8_t[]> FWrapped;
};

// Every speaker's ring and the mix of their blocks into one. All speakers of the client, in any
// of its conferences, share one list and one play position.
class TBufferList {
public:
    static constexpr int DefaultRingSize = 102400; // 32 blocks, 6.4 s
    static constexpr int DefaultBlockSize = 3200;  // one decoded 200-ms block
    // Drift between a speaker's stamps and the local clock beyond which the speaker is dropped.
    static constexpr int64_t MaxDrift = 8;
    // Far more than a conference holds; voice of further senders is dropped, so that packets
    // cannot make the client allocate without bound.
    static constexpr int MaxSpeakers = 256;

    // Resynchronisation requests go through protocol (may be null) to conferenceID; clock is the
    // local conference clock whose Synced a resynchronisation clears.
    TBufferList(TVeskProtocol *protocol, TTimerThread &clock, int32_t conferenceID = 0, int ringSize = DefaultRingSize,
                int blockSize = DefaultBlockSize);
    ~TBufferList();
    TBufferList(const TBufferList &) = delete;
    TBufferList &operator=(const TBufferList &) = delete;

    // Decodes one coded block of Sender into its ring; false when the speaker was dropped for a
    // resynchronisation (or is one too many). OutLen is the decoded length. Throws when the block
    // cannot be decoded.
    bool AddBuffer(int32_t Sender, uint32_t TimeStamp, uint32_t GlobalTimeStamp, const void *Data, int DataLen,
                   int &OutLen);
    // Mixes one block of every speaker at the play position into Block (BlockSize bytes, owned by
    // the caller); false, leaving the play position, while a delivering speaker lags behind.
    bool GetMixedBuffer(int16_t *Block);
    void RemoveSpeaker(int32_t Sender);
    void Clear();
    int Count() const;
    bool HasSpeaker(int32_t Sender) const;
    // The common play position, counted like the speakers' positions.
    int64_t PlayPos() const { return FPlayPos; }
    // For a speaker's state in tests and the log.
    TBufferObject *Speaker(int32_t Sender) const;

    const int RingSize;
    const int BlockSize;

private:
    int IndexOf(int32_t Sender) const;

    TVeskProtocol *FProtocol;
    TTimerThread &FClock;
    const int32_t FConferenceID;
    mutable std::mutex FLock;
    std::vector<int32_t> FSpeakers;
    std::vector<std::unique_ptr<TBufferObject>> FObjects;
    int64_t FPlayPos = 0;
    uint32_t FExpectedStamp = 0;
    uint32_t FExpectedGlobal = 0;
    uint8_t FLastHead[16] = {};
    // Kept across mixes so that mixing allocates nothing.
    std::vector<const int16_t *> FTaken;
    std::vector<int32_t> FSum;
};

// The playout ring: mixed blocks on their way to the wave-out device. The caller holds the audio
// lock around every use.
class TPlayoutRing {
public:
    static constexpr int Size = 1024000; // 320 blocks, 64 s

    TPlayoutRing();

    void Write(const void *data, int bytes);
    // Up to maxBytes from the read position into dest; returns how many.
    int Read(void *dest, int maxBytes);
    int Available() const { return (Size + RingWritePos - RingReadPos) % Size; }
    void ResetPositions() { RingWritePos = RingReadPos = 0; }
    void Zero();

    int RingWritePos = 0;
    int RingReadPos = 0;

private:
    std::unique_ptr<uint8_t[]> FData;
};
