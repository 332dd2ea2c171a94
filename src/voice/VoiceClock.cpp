/*
 * Runs the server handshake: unsynced settings are echoed as T + 1 with the timer suspended, and
 * the setting that completes EchoRounds echoes starts the clock.
 */
#include "voice/VoiceClock.h"

TVoiceClock::TVoiceClock(int intervalMs) : FTimer(intervalMs) {}

TVoiceClock::TStep TVoiceClock::Received(int32_t T, const std::function<void(int32_t)> &echo)
{
    if (!FTimer.Synced) {
        echo(T + 1);
        ++FEchoCount;
    }
    if (!FTimer.Synced && FEchoCount != EchoRounds) {
        FTimer.Suspend();
        return TStep::Echoed;
    }
    const bool first = !FTimer.Synced;
    FTimer.Synced = true;
    FTimer.SetClock(T);
    FTimer.Resume();
    FEchoCount = 0;
    // Ready comes once per connection; Reset clears it.
    if (first && !FReady) {
        FReady = true;
        return TStep::Ready;
    }
    return TStep::Set;
}

void TVoiceClock::Reset()
{
    FTimer.Synced = false;
    FReady = false;
    FEchoCount = 0;
}
