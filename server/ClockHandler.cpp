#include "server/ClockHandler.h"

#include "server/ConfServer.h"
#include "server/Participant.h"
#include "server/ServerClock.h"

namespace server {

namespace {

constexpr int ClockRounds = 5;

} // namespace

void TClockHandler::Start(TParticipant *p)
{
    if (p->Clock.Active)
        return;
    p->Clock.Active = true;
    p->Clock.Rounds = 0;
    p->Clock.MinRoundTripMs = -1;
    SendRound(p);
}

void TClockHandler::SendRound(TParticipant *p)
{
    int32_t tick = ConferenceTick();
    // The client sets its clock to the value of the last round when it arrives: add half the
    // shortest round trip so that it matches ours at that moment.
    if (p->Clock.Rounds == ClockRounds - 1 && p->Clock.MinRoundTripMs > 0)
        tick += int32_t((p->Clock.MinRoundTripMs / 2 + TickMs / 2) / TickMs);
    p->Clock.Rounds++;
    p->Clock.Expected = tick + 1;
    p->Clock.SentMs = MonotonicMs();
    p->Send(0, p->ID, tick, cmdAudioClock);
}

void TClockHandler::HandleClock(TParticipant *p, const TPackage &pkg)
{
    if (!p->Clock.Active) {
        // A client that lost the beat asks for the clock again.
        Start(p);
        return;
    }
    if (pkg.ConfID() != p->Clock.Expected)
        return;
    const qint64 rtt = MonotonicMs() - p->Clock.SentMs;
    if (p->Clock.MinRoundTripMs < 0 || rtt < p->Clock.MinRoundTripMs)
        p->Clock.MinRoundTripMs = rtt;
    if (p->Clock.Rounds >= ClockRounds) {
        p->Clock.Active = false;
        return;
    }
    SendRound(p);
}

void TClockHandler::Sweep(TParticipant *p, qint64 nowMs)
{
    // A client whose clock is already set takes the first value without answering.
    if (p->Clock.Active && nowMs - p->Clock.SentMs > qint64(FServer.Config().ClockEchoTimeoutSec * 1000))
        p->Clock.Active = false;
}

} // namespace server
