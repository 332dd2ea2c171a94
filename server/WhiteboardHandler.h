#pragma once

#include <cstdint>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// The shared whiteboard page of a conference.
class TWhiteboardHandler {
public:
    explicit TWhiteboardHandler(TConfServer &server) : FServer(server) {}

    void HandleWhiteboard(TParticipant *p, TConference *c, TPackage &pkg);
    void Left(TParticipant *p, TConference *c);

private:
    TConfServer &FServer;
};

} // namespace server
