/*
 * Keeps each room's rights: GlobalRights and per-account UserRights. HandleRights changes one of
 * them, then sends the new masks to every operator and each affected user, followed by fresh
 * member lists. SendRightsTo gives a newcomer the masks it needs. HandleDismiss removes a user
 * from a private conference, or bans it from the room and closes its connection.
 */
#include "server/RightsHandler.h"

#include "base/LogFile.h"
#include "protocol/SubCodes.h"
#include "server/ConfServer.h"
#include "server/Participant.h"
#include "server/ServerPayload.h"

namespace server {

void TRightsHandler::SendRightsTo(TParticipant *p, int32_t confID)
{
    if (!p->IsOperator()) {
        // A user's client takes every mask as its own, whatever TargetID says.
        p->Send(0, p->ID, confID, cmdRights, LE32Bytes(FServer.UserMask(p)));
        return;
    }
    // The global mask first: an operator's client copies its changes into every user's mask.
    p->Send(0, 0, confID, cmdRights, LE32Bytes(p->Room->GlobalRights));
    for (const TParticipant *u : std::as_const(p->Room->Main.Members))
        if (!u->IsOperator())
            p->Send(0, u->ID, confID, cmdRights, LE32Bytes(FServer.UserMask(u)));
}

void TRightsHandler::HandleRights(TParticipant *p, const TPackage &pkg)
{
    if (pkg.PayloadSize() < 4)
        return p->Abort(QStringLiteral("rights without mask"));
    TRoom *room = p->Room;
    // Bits outside Rights::Storable are dropped before the mask is stored.
    const uint32_t mask = ReadLE32(pkg.Payload()) & Rights::Storable;
    const int32_t target = pkg.TargetID();
    QList<TParticipant *> changedUsers;
    if (target == 0) {
        // Only bits that differ from the old global mask are copied into stored user masks; other
        // bits keep their per-user values. Old global 0110 and new 0011 give changed = 0101, so a
        // user mask of 1100 becomes (1100 & 1010) | (0011 & 0101) = 1001.
        const uint32_t changed = room->GlobalRights ^ mask;
        room->GlobalRights = mask;
        for (auto it = room->UserRights.begin(); it != room->UserRights.end(); ++it)
            it.value() = (it.value() & ~changed) | (mask & changed);
        for (TParticipant *m : std::as_const(room->Main.Members))
            if (!m->IsOperator())
                changedUsers.append(m);
        LogFmt(QStringLiteral("Global rights of conference %d set to %d by %s"), room->Config.ConfID, mask, p->Name());
    } else {
        // A per-user mask can target only a non-operator present in the main conference. It is
        // stored under the account name.
        TParticipant *u = room->Main.Member(target);
        if (!u || u->IsOperator())
            return;
        room->UserRights[u->Name()] = mask;
        changedUsers.append(u);
        LogFmt(QStringLiteral("Rights of %s set to %d by %s"), u->Name(), mask, p->Name());
    }
    const int32_t confID = room->Main.ConfID;
    for (TParticipant *m : std::as_const(room->Main.Members)) {
        // Operators get the new global mask (on a global change only) and each changed user's
        // mask, addressed by TargetID.
        if (m->IsOperator()) {
            if (target == 0)
                m->Send(0, 0, confID, cmdRights, LE32Bytes(room->GlobalRights));
            for (TParticipant *u : std::as_const(changedUsers))
                m->Send(0, u->ID, confID, cmdRights, LE32Bytes(FServer.UserMask(u)));
        }
    }
    for (TParticipant *u : std::as_const(changedUsers)) {
        u->Send(0, u->ID, confID, cmdRights, LE32Bytes(FServer.UserMask(u)));
        // A video broadcast without the right ends at once.
        for (TConference *c : u->Conferences)
            if (c->VideoBroadcasters.contains(u->ID) && !(FServer.UserMask(u) & Rights::Video))
                u->Send(0, u->ID, c->ConfID, cmdVideo, OpPayload(TVideoOp::StopNow));
    }
    FServer.Roster().SendUserList(&room->Main);
    for (auto &[id, conf] : room->Private)
        FServer.Roster().SendUserList(conf.get());
}

void TRightsHandler::HandleDismiss(TParticipant *p, const TPackage &pkg)
{
    TRoom *room = p->Room;
    TParticipant *target = FServer.Participant(pkg.TargetID());
    if (!target || target->Room != room || target->IsOperator() || !target->IsOpen())
        return;
    const int32_t confID = pkg.ConfID();
    // A negative ConfID names a private conference: the dismisser must be in it, and the target
    // only leaves it. Otherwise the target's name is banned from the room.
    if (confID < 0) {
        TConference *c = FServer.ConferenceOf(target, confID);
        if (!c || !c->HasMember(p))
            return;
        LogFmt(QStringLiteral("%s dismissed %s from private conference %d"), p->Name(), target->Name(), confID);
        target->Send(p->ID, target->ID, confID, cmdDismiss);
        FServer.Leave(target, c);
        return;
    }
    LogFmt(QStringLiteral("%s banned %s from conference %d"), p->Name(), target->Name(), room->Main.ConfID);
    room->Banned.insert(target->Name());
    target->Send(p->ID, target->ID, room->Main.ConfID, cmdDismiss);
    // The graceful close lets the queued dismiss notice go out before the connection ends.
    target->CloseGracefully();
}

} // namespace server
