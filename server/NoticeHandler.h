#pragma once

#include <cstdint>

#include <QString>

namespace server {

class TConfServer;
class TParticipant;
class TRoom;

// The notices the server's operator causes: a conference stopped (4098), stopped with its
// participants sent away (4099), an account expired (4102). The operator gives them as lines on
// the server's standard input; the state lasts until the server restarts.
class TNoticeHandler {
public:
    explicit TNoticeHandler(TConfServer &server) : FServer(server) {}

    // One operator command line; returns the answer for the operator (an error starts "error:").
    //   stop ROOM             4098 to everybody present; logins are refused with 4098 until start
    //   stop-disconnect ROOM  4099 to everybody present, who is then disconnected; stopped as above
    //   start ROOM            logins are accepted again
    //   expire NAME           4102 to the account if present, which is then disconnected; its
    //                         logins are refused with 4102
    QString Command(const QString &line);

    // For the login: sends the notice that refuses this login and returns true, or returns false.
    bool RefuseLogin(TParticipant *p, TRoom *room, const QString &accountName);

private:
    QString StopRoom(TRoom *room, bool disconnect);
    QString ExpireAccount(const QString &name);

    TConfServer &FServer;
};

} // namespace server
