/*
 * Carries out operator text commands on rooms and accounts and keeps logins out of stopped rooms
 * and expired accounts. Command parses a line into a verb and one argument and returns a one-line
 * reply; stop and expire set the room's Stopped flag or Expired set, tell the connected members
 * and may close their connections, and RefuseLogin checks the same state at login.
 */
#include "server/NoticeHandler.h"

#include <QRegularExpression>

#include "base/LogFile.h"
#include "protocol/Commands.h"
#include "server/ConfServer.h"
#include "server/Participant.h"
#include "server/ServerConference.h"
#include "server/ServerConfig.h"

namespace server {

QString TNoticeHandler::Command(const QString &line)
{
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // A blank line gets an empty reply.
    if (words.isEmpty())
        return QString();
    const QString &verb = words.first();
    // Exactly one argument is allowed: "stop 12 now" is an error.
    if (words.size() != 2)
        return QStringLiteral("error: %1 wants one argument").arg(verb);
    if (verb == QLatin1String("expire"))
        return ExpireAccount(words.at(1));
    bool ok = false;
    const int32_t confID = words.at(1).toInt(&ok);
    // A non-numeric or unknown id leaves room null, reported for the room verbs; other verbs fall
    // through to the unknown-command reply.
    TRoom *room = ok ? FServer.FindRoom(confID) : nullptr;
    if (verb == QLatin1String("stop") || verb == QLatin1String("stop-disconnect") || verb == QLatin1String("start")) {
        if (!room)
            return QStringLiteral("error: no room %1").arg(words.at(1));
        if (verb == QLatin1String("start")) {
            // Starting only clears the flag; no one connected is told.
            room->Stopped = false;
            LogFmt(QStringLiteral("Conference %d started again"), confID);
            return QStringLiteral("conference %1 started").arg(confID);
        }
        return StopRoom(room, verb == QLatin1String("stop-disconnect"));
    }
    return QStringLiteral("error: unknown command %1 (stop, stop-disconnect, start, expire)").arg(verb);
}

QString TNoticeHandler::StopRoom(TRoom *room, bool disconnect)
{
    // Set first, so logins from now on are refused by RefuseLogin.
    room->Stopped = true;
    const int32_t confID = room->Main.ConfID;
    // A copy: a member who is sent away leaves the list on a later turn of the event loop.
    const QList<TParticipant *> members = room->Main.Members;
    for (TParticipant *p : members) {
        p->Send(0, p->ID, confID, disconnect ? cmdConfStoppedDisconnect : cmdConfStopped);
        if (disconnect)
            p->CloseGracefully();
    }
    LogFmt(QStringLiteral("Conference %d stopped%s, %d participants told"), confID,
           disconnect ? QStringLiteral(" and its participants disconnected") : QString(), int(members.size()));
    return QStringLiteral("conference %1 stopped, %2 participants told").arg(confID).arg(members.size());
}

QString TNoticeHandler::ExpireAccount(const QString &name)
{
    const TAccount *account = FServer.Config().FindAccount(name);
    TRoom *room = account ? FServer.FindRoom(account->RoomID) : nullptr;
    if (!room)
        return QStringLiteral("error: no account %1").arg(name);
    // Kept by account name; nothing in Command clears it.
    room->Expired.insert(account->Name);
    int told = 0;
    const QList<TParticipant *> members = room->Main.Members;
    for (TParticipant *p : members) {
        // Every connection using this account is told and closed, and counted for the reply.
        if (p->Account != account)
            continue;
        p->Send(0, p->ID, room->Main.ConfID, cmdAccountExpired);
        p->CloseGracefully();
        ++told;
    }
    LogFmt(QStringLiteral("Account %s expired"), account->Name);
    return QStringLiteral("account %1 expired, %2 connections told").arg(account->Name).arg(told);
}

bool TNoticeHandler::RefuseLogin(TParticipant *p, TRoom *room, const QString &accountName)
{
    const int32_t confID = room->Config.ConfID;
    // An expired account is reported before a stopped room.
    if (room->Expired.contains(accountName)) {
        p->Send(0, 0, confID, cmdAccountExpired);
        return true;
    }
    if (room->Stopped) {
        p->Send(0, 0, confID, cmdConfStopped);
        return true;
    }
    return false;
}

} // namespace server
