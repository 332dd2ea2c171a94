#pragma once

#include <cstdint>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// Video broadcasts: who may broadcast, the broadcaster list and the frames for each subscriber.
class TVideoHandler {
public:
    explicit TVideoHandler(TConfServer &server) : FServer(server) {}

    void HandleVideo(TParticipant *p, TConference *c, TPackage &pkg);
    // A broadcaster who leaves stops; its subscriptions there are forgotten.
    void Left(TParticipant *p, TConference *c);

private:
    // To one member, or to all when to is null.
    void SendBroadcasters(TConference *c, TParticipant *to);
    void Stop(TParticipant *p, TConference *c);

    TConfServer &FServer;
};

} // namespace server
