/*
 * Handles private conferences inside a room. HandleRequest opens one with a fresh negative ID and
 * its owner as the sole member, and HandleInvite records an invitation with a deadline. Join
 * admits only a participant holding a matching invitation and consumes it. HandleReject or Sweep
 * ends an invitation and tells the inviter. Close and Forget prune FInvitations when a conference
 * or participant goes away.
 */
#include "server/PrivateRoomHandler.h"

#include <algorithm>

#include <QTime>

#include "base/LogFile.h"
#include "server/ConfServer.h"
#include "server/Participant.h"
#include "server/ServerClock.h"
#include "server/ServerPayload.h"

namespace server {

namespace {

// An invitee named in the payload: the decimal text of an i32.
constexpr uint32_t MaxIdText = 11;
// The reason a rejection passes on to the inviter.
constexpr qsizetype MaxRejectionText = 256;

} // namespace

void TPrivateRoomHandler::HandleRequest(TParticipant *p)
{
    TRoom *room = p->Room;
    // Counts the private conferences p owns in this room against MaxPrivateRooms. With a cap of 2
    // and two already owned, the request is denied.
    int owned = 0;
    for (const auto &[id, conf] : room->Private)
        owned += conf->OwnerID == p->ID ? 1 : 0;
    const uint32_t mask = FServer.UserMask(p);
    // Operators skip the rights check but not the cap; a user needs PrivateText or PrivateVoice.
    if ((!p->IsOperator() && !(mask & (Rights::PrivateText | Rights::PrivateVoice))) ||
        owned >= FServer.Config().MaxPrivateRooms) {
        p->Send(0, p->ID, room->Main.ConfID, cmdPrivateDenied);
        return;
    }
    // Private IDs count down from -1 (-1, -2, ...). A negative ConfID is what
    // TRightsHandler::HandleDismiss treats as a private conference.
    const int32_t confID = FNextPrivate--;
    auto conf = std::make_unique<TConference>(room, confID);
    conf->OwnerID = p->ID;
    conf->Members.append(p);
    TConference *c = conf.get();
    room->Private[confID] = std::move(conf);
    p->Conferences.append(c);
    LogFmt(QStringLiteral("%s (ID: %d) opened private conference %d"), p->Name(), p->ID, confID);
    p->Send(0, p->ID, confID, cmdPrivateCreated);
    FServer.Roster().SendUserList(c);
}

void TPrivateRoomHandler::HandleInvite(TParticipant *p, TConference *c, const TPackage &pkg)
{
    int32_t inviteeID = pkg.TargetID();
    // When TargetID is 0, the invitee may come as decimal text in the payload instead. The text is
    // at most 11 bytes, enough for "-2147483648".
    if (inviteeID == 0 && pkg.PayloadSize() > 0 && pkg.PayloadSize() <= MaxIdText)
        inviteeID = pkg.PayloadBytes().toInt();
    TParticipant *invitee = FServer.Participant(inviteeID);
    // The invite is ignored if the conference is not private, the invitee is unknown, is the
    // inviter, is in another room, or is already a member.
    if (!c->IsPrivate() || !invitee || invitee == p || invitee->Room != p->Room || c->HasMember(invitee))
        return;
    const qint64 deadline = MonotonicMs() + qint64(FServer.Config().InvitationTimeoutSec * 1000);
    auto it = std::find_if(FInvitations.begin(), FInvitations.end(),
                           [&](const TInvitation &i) { return i.ConfID == c->ConfID && i.InviteeID == inviteeID; });
    // Inviting the same participant to the same conference again refreshes the existing entry.
    // That keeps one invitation per conference and invitee, and the latest inviter gets any
    // rejection or timeout.
    if (it != FInvitations.end()) {
        it->InviterID = p->ID;
        it->DeadlineMs = deadline;
    } else {
        FInvitations.append({c->ConfID, p->ID, inviteeID, deadline});
    }
    // The invitee's client shows the payload as the inviter's name.
    invitee->Send(p->ID, inviteeID, c->ConfID, cmdPrivateInvite, FServer.WireBytes(p->Name()));
}

void TPrivateRoomHandler::HandleReject(TParticipant *p, const TPackage &pkg)
{
    const int32_t inviterID = pkg.TargetID();
    qsizetype found = -1;
    // Searches from the newest entry backwards and removes only the first match from that inviter
    // to p.
    for (qsizetype i = FInvitations.size() - 1; i >= 0 && found < 0; --i)
        if (FInvitations[i].InviteeID == p->ID && FInvitations[i].InviterID == inviterID)
            found = i;
    if (found < 0)
        return;
    FInvitations.removeAt(found);
    if (TParticipant *inviter = FServer.Participant(inviterID))
        inviter->Send(p->ID, inviterID, pkg.ConfID(), cmdPrivateRejected, pkg.PayloadBytes().left(MaxRejectionText));
}

void TPrivateRoomHandler::Join(TParticipant *p, const TPackage &pkg)
{
    const int32_t confID = pkg.ConfID();
    const TLoginRecord rec = TLoginRecord::Parse(pkg.Payload(), pkg.PayloadSize());
    // A private-room login carries the credentials again. They must match the account p is already
    // logged in with, or the login is refused as an invalid user.
    if (FServer.WireString(rec.UserName) != p->Name() ||
        !VerifyPassword(p->Account->PasswordHash, AccountPassword(FServer.WireString(rec.Password))))
        return FServer.Login().Refuse(p, cmdInvalidUser, confID);
    auto it = p->Room->Private.find(confID);
    const auto invitation = std::find_if(FInvitations.begin(), FInvitations.end(), [&](const TInvitation &i) {
        return i.ConfID == confID && i.InviteeID == p->ID;
    });
    // Only the invited get in; a private room is not found by guessing its number.
    if (it == p->Room->Private.end() || invitation == FInvitations.end())
        return FServer.Login().Refuse(p, cmdInvalidRoom, confID);
    // The invitation is used up even when p turns out to be a member already, so it cannot admit p
    // twice.
    FInvitations.erase(invitation);
    TConference *c = it->second.get();
    if (c->HasMember(p))
        return;
    c->Members.append(p);
    p->Conferences.append(c);
    LogFmt(QStringLiteral("%s (ID: %d) joined private conference %d"), p->Name(), p->ID, confID);
    // The order is: confirmation to p, the new member list to everyone, the session state to p,
    // then the presence notice to the others.
    p->Send(0, p->ID, confID, cmdConfConnected);
    FServer.Roster().SendUserList(c);
    FServer.Roster().SendSessionState(c, p);
    FServer.Roster().SendPresence(c, p, true);
}

void TPrivateRoomHandler::Close(TConference *c)
{
    LogFmt(QStringLiteral("Private conference %d closed"), c->ConfID);
    const int32_t confID = c->ConfID;
    // Pending invitations go first, so a late Join finds none and Sweep sends no timeout for a
    // room that is gone. Erasing the entry destroys the conference, so c is not valid afterwards.
    FInvitations.removeIf([confID](const TInvitation &i) { return i.ConfID == confID; });
    c->Room->Private.erase(confID);
}

void TPrivateRoomHandler::Forget(const TParticipant *p)
{
    // Drops invitations in both directions, so Sweep never reports on them later.
    FInvitations.removeIf([p](const TInvitation &i) { return i.InviterID == p->ID || i.InviteeID == p->ID; });
}

void TPrivateRoomHandler::Sweep(qint64 nowMs)
{
    for (qsizetype i = 0; i < FInvitations.size();) {
        // A copy is taken because the entry is removed below. i does not advance after a removal,
        // since the next entry moves into slot i.
        const TInvitation inv = FInvitations[i];
        if (inv.DeadlineMs > nowMs) {
            ++i;
            continue;
        }
        FInvitations.removeAt(i);
        TParticipant *inviter = FServer.Participant(inv.InviterID);
        TParticipant *invitee = FServer.Participant(inv.InviteeID);
        // An expired invitation is removed even when the inviter is gone or closing; only the
        // notice is skipped.
        if (!inviter || !inviter->IsOpen())
            continue;
        const QByteArray name = invitee ? FServer.WireBytes(invitee->Name()) : QByteArray::number(inv.InviteeID);
        // Layout: conference ID, separator, invitee name (or its ID when it has dropped) and a
        // space, separator, local time in brackets. For conference -3, this gives "-3", separator,
        // name, " ", separator, "[14:05:09]".
        const QByteArray payload = QByteArray::number(inv.ConfID) + FieldSeparator + name + ' ' + FieldSeparator + '[' +
                                   FServer.WireBytes(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))) + ']';
        inviter->Send(0, inviter->ID, inv.ConfID, cmdInvitationTimeout, payload);
    }
}

} // namespace server
