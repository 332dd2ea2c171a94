#pragma once

#include <cstdint>

#include <QByteArray>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;
class TRoom;

// The operators' room controls (room logins, conference logging) and the conference logs.
class TRoomControlHandler {
public:
    explicit TRoomControlHandler(TConfServer &server) : FServer(server) {}

    // cmdRoomLogin and cmdConfLogging.
    void HandleRoomControl(TParticipant *p, const TPackage &pkg);
    // One line of the main conference's chat, while logging is on.
    void WriteConferenceLog(TRoom *room, const TParticipant *from, const QByteArray &text);

private:
    void PurgeConferenceLogs(TRoom *room);

    TConfServer &FServer;
};

} // namespace server
