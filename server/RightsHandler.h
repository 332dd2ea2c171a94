#pragma once

#include <cstdint>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// The operators' rights masks and dismissals.
class TRightsHandler {
public:
    explicit TRightsHandler(TConfServer &server) : FServer(server) {}

    void HandleRights(TParticipant *p, const TPackage &pkg);
    void HandleDismiss(TParticipant *p, const TPackage &pkg);
    // The masks a participant who joins needs: a user its own, an operator every user's.
    void SendRightsTo(TParticipant *p, int32_t confID);

private:
    TConfServer &FServer;
};

} // namespace server
