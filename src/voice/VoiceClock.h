#pragma once

#include <cstdint>
#include <functional>

#include "audio/BufObj.h"

// The conference clock and its handshake with the server: the first settings of a connection are
// echoed back until EchoRounds have gone round, then the clock runs and follows every later
// setting. Threading: every method runs on the owner thread; the clock's own thread only counts
// the tick, which Tick() reads without a lock.
class TVoiceClock {
public:
    static constexpr int EchoRounds = 5;

    // What a setting from the server did.
    enum class TStep {
        Echoed, // the handshake goes on; the clock stands still
        Set,    // the clock was set and runs
        Ready   // the handshake of this connection ended: the clock runs for the first time
    };

    // intervalMs other than TTimerThread::TickMs only for tests of the timing logic.
    explicit TVoiceClock(int intervalMs = TTimerThread::TickMs);

    // The clock the speakers' buffers stamp against (a resynchronisation clears its Synced).
    TTimerThread &Timer() { return FTimer; }
    const TTimerThread &Timer() const { return FTimer; }

    int32_t Tick() const { return FTimer.Tick.load(); }
    int32_t SyncTick() const { return FTimer.SyncTick.load(); }
    bool Synced() const { return FTimer.Synced.load(); }
    bool Suspended() const { return FTimer.Suspended(); }
    // Echoes sent in the running handshake.
    int EchoCount() const { return FEchoCount; }
    // The handshake of this connection has ended.
    bool Ready() const { return FReady; }

    // A setting T from the server; echo sends T + 1 back while the handshake runs.
    TStep Received(int32_t T, const std::function<void(int32_t)> &echo);
    // A speaker's state packet carries the clock too.
    void Set(int32_t tick) { FTimer.SetClock(tick); }
    // The connection is gone: the next one starts with a new handshake.
    void Reset();

private:
    TTimerThread FTimer;
    int FEchoCount = 0;
    bool FReady = false;
};
