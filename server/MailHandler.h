#pragma once

#include <cstdint>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// E-mail invitations of operators: written into the mail folder, the address kept in the
// operator's address book.
class TMailHandler {
public:
    explicit TMailHandler(TConfServer &server) : FServer(server) {}

    void HandleMailInvitation(TParticipant *p, const TPackage &pkg);

private:
    TConfServer &FServer;
};

} // namespace server
