#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/AudioIO.h"
#include "audio/BufObj.h"

class QObject;
class TVeskProtocol;
class TVoiceBlocks;

// The playout: every speaker's buffer, their mix into the playout ring, and the wave-out device
// (AudioOut1) that plays the ring. Playback starts with the fourth packet of a spurt and, when the
// last speaker stops, plays out what is left before the device stops.
// Threading: owner thread only; the device's completions reach it as queued calls. The audio lock
// guards the ring and is taken before the speakers' list's own lock.
class TVoicePlayout {
public:
    // Packets counted before playback starts (the next one starts it).
    static constexpr int PrebufferPackets = 3;

    // protocol (may be null) takes the speakers' resynchronisation requests.
    TVoicePlayout(QObject *owner, TVeskProtocol *protocol, TTimerThread &clock, std::shared_ptr<IAudioDevice> device,
                  int blockBytes);
    ~TVoicePlayout();
    TVoicePlayout(const TVoicePlayout &) = delete;
    TVoicePlayout &operator=(const TVoicePlayout &) = delete;

    TAudioOut &AudioOut1() { return FAudioOut1; }
    const TAudioOut &AudioOut1() const { return FAudioOut1; }
    const TBufferList &Buffers() const { return FBuffers; }
    bool Started() const { return FStarted; }
    int PrebufferCount() const { return FPrebufferCount; }
    // Bytes in the ring, read under the audio lock.
    int Available() const;

    // Decodes the blocks of a speaker's packet stamped against tick, and mixes them into the ring.
    void AddVoice(int32_t sender, const TVoiceBlocks &blocks, uint32_t tick);
    // A received packet, or an own block while recording; true when it started playback.
    bool CountTowardsStart();
    // A speaker stopped; true when that was the last one and playback stopped (what is left plays out).
    bool SpeakerEnded(int32_t sender);
    // Up to Size bytes of the ring for the device: none while it closes, and while playing only
    // beyond a reserve of two blocks of blockBytes. playedOut: the last spurt has played out.
    int Take(uint8_t *Buffer, int Size, int blockBytes, bool &playedOut);
    // The device ran dry and closed.
    void Stopped();
    // Appends captured sound (the audio test plays it back).
    void Write(const uint8_t *data, int bytes);
    // Sets both ring positions to 0 under the audio lock.
    void ResetPositions();
    // Stops the device at once; playback counts as stopped.
    void Stop();
    // The audio test plays whatever arrives.
    void SetStarted(bool started) { FStarted = started; }
    // Empties the ring and drops every speaker (whose end of speech will never come).
    void Clear();
    // Stops the device for good; no event reaches the owner afterwards.
    void Shutdown();

private:
    void StartDevice();

    TBufferList FBuffers;
    TPlayoutRing FRing;
    mutable std::mutex FAudioLock;
    TAudioOut FAudioOut1;
    std::unique_ptr<int16_t[]> FMixBlock;
    bool FStarted = false;
    int FPrebufferCount = 0;
    // The last speaker stopped: play what is left, then stop.
    bool FStopWhenPlayedOut = false;
};
