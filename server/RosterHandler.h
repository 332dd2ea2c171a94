#pragma once

#include <cstdint>

#include <QByteArray>
#include <QHostAddress>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// What the members of a conference are told about each other: the participant list, who came
// and went, and the state of the shared tools for one who joins.
class TRosterHandler {
public:
    explicit TRosterHandler(TConfServer &server) : FServer(server) {}

    void SendUserList(TConference *c);
    void SendPresence(TConference *c, TParticipant *who, bool loggedIn);
    void SendSessionState(TConference *c, TParticipant *to);

private:
    QByteArray UserListPayload(const TConference &c, const QHostAddress &local) const;

    TConfServer &FServer;
};

} // namespace server
