#pragma once

#include <cstdint>

#include "protocol/Package.h"
#include "server/ServerConfig.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// Logins: the first one of a connection into its room's main conference, with the refusals, and the
// interface language a participant reports then and later.
class TLoginHandler {
public:
    explicit TLoginHandler(TConfServer &server) : FServer(server) {}

    // cmdLogin: a first login, or a logged-in participant entering a private room.
    void HandleLogin(TParticipant *p, const TPackage &pkg);
    void HandleLanguage(TParticipant *p, const TPackage &pkg);
    // Answers cmd; a refusal outside a private room also closes the connection.
    void Refuse(TParticipant *p, uint32_t cmd, int32_t confID);

private:
    void JoinMain(TParticipant *p, const TAccount &account, TRoom *room);

    TConfServer &FServer;
};

} // namespace server
