#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include "server/ServerConfig.h"
#include "server/Whiteboard.h"

namespace server {

class TParticipant;
class TRoom;

// The desktop broadcast of a conference: one broadcaster, the admitted viewers and the picture
// of the whole area, kept up to date from the tiles so that a late viewer sees everything at once.
struct TDesktopShare {
    int32_t BroadcasterID = 0;
    QString BroadcasterName;
    QByteArray Setup; // the last sub-code 8 payload, relayed to every viewer who joins
    int Encoding = 0;
    QImage Area;
    QSet<int32_t> Viewers;
    QSet<int32_t> AwaitingPicture; // admitted viewers who have not had the whole area yet
};

// The main conference of a room or one of its private rooms.
class TConference {
public:
    TConference(TRoom *room, int32_t confID) : Room(room), ConfID(confID) {}

    TRoom *const Room;
    const int32_t ConfID;
    bool IsPrivate() const { return ConfID < 0; }
    QList<TParticipant *> Members;
    int32_t OwnerID = 0; // creator of a private room

    int32_t PresenterID = 0;
    TDesktopShare Desktop;
    QList<int32_t> VideoBroadcasters;
    TWhiteboardPage Whiteboard;

    bool HasMember(const TParticipant *p) const { return Members.contains(const_cast<TParticipant *>(p)); }
    TParticipant *Member(int32_t id) const;
};

// A configured room while the server runs: its main conference, its private rooms and the state
// operators change (rights, room controls, bans).
class TRoom {
public:
    explicit TRoom(const TRoomConfig &config) : Config(config), Main(this, config.ConfID)
    {
        GlobalRights = config.GlobalRights;
        LoginsAllowed = config.RoomLogins;
        Logging = config.ConferenceLogging;
    }

    const TRoomConfig Config;
    TConference Main;
    std::map<int32_t, std::unique_ptr<TConference>> Private;

    uint32_t GlobalRights = 0;
    QHash<QString, uint32_t> UserRights; // individual masks by account name, kept for the run
    QSet<QString> Banned;
    QSet<QString> Expired; // accounts the server's operator marked expired
    bool Stopped = false;  // stopped by the server's operator: nobody logs in
    bool LoginsAllowed = true;
    bool Logging = false;

    int UserCount() const;
};

} // namespace server
