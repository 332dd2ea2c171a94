#pragma once

#include <cstdint>

#include <QtGlobal>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// The conference clock handshake: a few rounds that set a client's clock to the server's tick.
class TClockHandler {
public:
    explicit TClockHandler(TConfServer &server) : FServer(server) {}

    void Start(TParticipant *p);
    // cmdAudioClock: the echo of a round, or a client that lost the beat.
    void HandleClock(TParticipant *p, const TPackage &pkg);
    // Ends a handshake whose echo is overdue.
    void Sweep(TParticipant *p, qint64 nowMs);

private:
    void SendRound(TParticipant *p);

    TConfServer &FServer;
};

} // namespace server
