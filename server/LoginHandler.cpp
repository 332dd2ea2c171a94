/*
 * Admits the first login of a connection into its room's main conference, and records the
 * interface language. HandleLogin parses the record, then checks account and role, room, ban, the
 * notice handler's expired and stopped state, the minimum client version, a second login of the
 * same account and, for users only, whether logins are open and the room is full; JoinMain then
 * registers the participant and sends it the initial state. A cmdLogin from a participant already
 * logged in matters only with a negative conference id, which goes to the private rooms.
 */
#include "server/LoginHandler.h"

#include <algorithm>

#include "base/LogFile.h"
#include "protocol/SubCodes.h"
#include "server/ConfServer.h"
#include "server/Participant.h"
#include "server/ServerPayload.h"

namespace server {

void TLoginHandler::Refuse(TParticipant *p, uint32_t cmd, int32_t confID)
{
    LogFmt(QStringLiteral("Login refused with %d (conference %d)"), cmd, confID);
    // Sender and target are 0 because a refused connection has no participant id yet; a negative
    // confID leaves the connection open.
    p->Send(0, 0, confID, cmd);
    if (confID >= 0)
        p->CloseGracefully();
}

void TLoginHandler::HandleLogin(TParticipant *p, const TPackage &pkg)
{
    if (p->LoggedIn()) {
        if (pkg.ConfID() < 0)
            FServer.PrivateRooms().Join(p, pkg);
        return;
    }
    const TServerConfig &config = FServer.Config();
    const TLoginRecord rec = TLoginRecord::Parse(pkg.Payload(), pkg.PayloadSize());
    const int32_t asked = pkg.ConfID();
    // Refusals of a first login always close the connection, so they name no private room.
    const int32_t refusalConf = std::max(asked, 0);
    const QString userName = FServer.WireString(rec.UserName);
    const TAccount *account = config.FindAccount(userName);
    const bool wantsOperator = rec.Role == -1;
    // Role 0 asks for a user login and -1 for an operator one; it must match the account, so an
    // operator account logging in with role 0 is refused.
    if (!VerifyAccountPassword(account, AccountPassword(FServer.WireString(rec.Password))) ||
        (rec.Role != 0 && rec.Role != -1) || wantsOperator != account->IsOperator) {
        LogFmt(QStringLiteral("Login of \"%s\" refused: unknown user, wrong password or wrong role"), userName);
        return Refuse(p, cmdInvalidUser, refusalConf);
    }
    TRoom *room = FServer.FindRoom(account->RoomID);
    // An asked id of 0 accepts the account's own room; any other id must equal it.
    if (!room || (asked != 0 && asked != room->Config.ConfID))
        return Refuse(p, cmdInvalidRoom, refusalConf);
    if (room->Banned.contains(account->Name))
        return Refuse(p, cmdDisconnected, room->Config.ConfID);
    // RefuseLogin has already sent the expired or stopped notice; cmdRefused follows and closes
    // the connection.
    if (FServer.Notices().RefuseLogin(p, room, account->Name))
        return Refuse(p, cmdRefused, room->Config.ConfID);
    if (!config.MinimumClientVersion.isEmpty() &&
        CompareVersions(QString::fromLatin1(rec.ClientVersion), config.MinimumClientVersion) < 0) {
        // Sent and closed directly rather than through Refuse, so no refusal is logged.
        p->Send(0, 0, room->Config.ConfID, cmdVersionError);
        p->CloseGracefully();
        return;
    }
    // Each account can be in the main conference once; a second connection with it is refused.
    for (const TParticipant *other : std::as_const(room->Main.Members))
        if (other->Account == account)
            return Refuse(p, cmdUserExists, room->Config.ConfID);
    // Operators always get in: they are the ones who open the room again.
    if (!account->IsOperator) {
        if (!room->LoginsAllowed) {
            p->Send(0, 0, room->Config.ConfID, cmdLoginDenied);
            return Refuse(p, cmdRefused, room->Config.ConfID);
        }
        if (room->UserCount() >= room->Config.MaxUsers) {
            p->Send(0, 0, room->Config.ConfID, cmdMaxUsers);
            return Refuse(p, cmdRefused, room->Config.ConfID);
        }
    }
    p->ClientVersion = rec.ClientVersion;
    // An invalid number keeps the participant's current language.
    if (IsLanguageNumber(rec.Language))
        p->Language = rec.Language;
    JoinMain(p, *account, room);
}

void TLoginHandler::JoinMain(TParticipant *p, const TAccount &account, TRoom *room)
{
    p->Account = &account;
    p->Room = room;
    // Register assigns the id that every message below carries as target, so it comes before them.
    FServer.Register(p);
    TConference *c = &room->Main;
    c->Members.append(p);
    p->Conferences.append(c);
    LogFmt(QStringLiteral("%s (ID: %d, %s) joined conference %d"), account.Name, p->ID,
           account.IsOperator ? QStringLiteral("operator") : QStringLiteral("user"), c->ConfID);

    const TServerConfig &config = FServer.Config();
    p->Send(0, p->ID, c->ConfID, cmdConfConnected);
    // A client older than the current version is only warned; the login goes on.
    if (!config.CurrentClientVersion.isEmpty() &&
        CompareVersions(QString::fromLatin1(p->ClientVersion), config.CurrentClientVersion) < 0)
        p->Send(0, p->ID, c->ConfID, cmdVersionWarning);
    FServer.Roster().SendUserList(c);
    FServer.Rights().SendRightsTo(p, c->ConfID);
    FServer.Roster().SendSessionState(c, p);
    if (room->Config.VideoMail)
        p->Send(0, p->ID, c->ConfID, cmdVideoMailAllowed, OpPayload(TFlag::On));
    FServer.Roster().SendPresence(c, p, true);
    FServer.Clock().Start(p);
}

void TLoginHandler::HandleLanguage(TParticipant *p, const TPackage &pkg)
{
    // A payload shorter than four bytes aborts the connection; a well-formed but unknown language
    // number is ignored without reply.
    if (pkg.PayloadSize() < 4)
        return p->Abort(QStringLiteral("language without number"));
    const int32_t language = int32_t(ReadLE32(pkg.Payload()));
    if (!IsLanguageNumber(language))
        return;
    p->Language = language;
    // The accepted number is echoed back in little-endian.
    p->Send(0, p->ID, pkg.ConfID(), cmdLanguage, LE32Bytes(uint32_t(language)));
}

} // namespace server
