#pragma once

#include <cstdint>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// The desktop broadcast of a conference: who may broadcast, the admitted viewers, and the whole
// area kept up to date from the tiles for viewers who join late.
class TDesktopHandler {
public:
    explicit TDesktopHandler(TConfServer &server) : FServer(server) {}

    void HandleDesktop(TParticipant *p, TConference *c, TPackage &pkg);
    // A broadcaster who leaves ends the broadcast; a viewer just goes.
    void Left(TParticipant *p, TConference *c);

private:
    void EndShare(TConference *c);

    TConfServer &FServer;
};

} // namespace server
