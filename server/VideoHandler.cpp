/*
 * Keeps each conference's list of video broadcasters and relays their frames to the members who
 * subscribed to them. A Request adds the sender to the list when its rights and the room allow,
 * after which the whole conference gets the new list. Subscriptions are kept per participant and
 * conference, and each Frame is rewritten as a relayed frame and sent only to members whose
 * subscription there names the broadcaster. Stopping or leaving removes the broadcaster and tells
 * the other members.
 */
#include "server/VideoHandler.h"

#include <algorithm>

#include "protocol/SubCodes.h"
#include "server/ConfServer.h"
#include "server/Participant.h"
#include "server/ServerPayload.h"

namespace server {

namespace {

// A conference has at most 16 broadcasters; requests beyond that are denied.
constexpr int MaxVideoBroadcasters = 16;
// Ids in one subscription; a client subscribes to the streams it shows.
constexpr uint32_t MaxSubscriptions = 1024;

} // namespace

// The list is the op byte followed by each broadcaster's id as four little-endian bytes, in the
// order granted; three broadcasters give 13 bytes.
void TVideoHandler::SendBroadcasters(TConference *c, TParticipant *to)
{
    QByteArray list = OpPayload(TVideoOp::Broadcasters);
    for (int32_t id : std::as_const(c->VideoBroadcasters))
        list += LE32Bytes(uint32_t(id));
    if (to)
        to->Send(0, to->ID, c->ConfID, cmdVideo, list);
    else
        FServer.SendToAll(c, 0, cmdVideo, list, nullptr);
}

void TVideoHandler::Stop(TParticipant *p, TConference *c)
{
    c->VideoBroadcasters.removeAll(p->ID);
    FServer.SendToAll(c, p->ID, cmdVideo, OpPayload(TVideoOp::Stopped), p);
}

void TVideoHandler::Left(TParticipant *p, TConference *c)
{
    if (c->VideoBroadcasters.contains(p->ID))
        Stop(p, c);
    p->VideoSubscriptions.remove(c->ConfID);
}

void TVideoHandler::HandleVideo(TParticipant *p, TConference *c, TPackage &pkg)
{
    if (pkg.PayloadSize() < 1)
        return;
    // The first payload byte selects the operation; an empty payload and unknown ops are ignored
    // without an answer.
    switch (TVideoOp(pkg.Payload()[0])) {
    case TVideoOp::Request: {
        const bool allowed = p->IsOperator() || (FServer.UserMask(p) & Rights::Video);
        // A broadcaster asking again is granted again, without resending the list to the others.
        if (c->VideoBroadcasters.contains(p->ID)) {
            p->Send(0, p->ID, c->ConfID, cmdVideo, OpPayload(TVideoOp::Granted));
        } else if (!allowed || c->VideoBroadcasters.size() >= MaxVideoBroadcasters) {
            p->Send(0, p->ID, c->ConfID, cmdVideo, OpPayload(TVideoOp::Denied));
        } else {
            c->VideoBroadcasters.append(p->ID);
            p->Send(0, p->ID, c->ConfID, cmdVideo, OpPayload(TVideoOp::Granted));
            SendBroadcasters(c, nullptr);
        }
        return;
    }
    case TVideoOp::PageOpened:
        return SendBroadcasters(c, p);
    case TVideoOp::Subscribe: {
        QSet<int32_t> &wanted = p->VideoSubscriptions[c->ConfID];
        wanted.clear();
        // Only whole 4-byte ids after the op byte count, up to 1024: a 10-byte payload gives two
        // ids and its last byte is ignored. Each subscription replaces the previous one for this
        // conference.
        const uint32_t n = std::min<uint32_t>((pkg.PayloadSize() - 1) / 4, MaxSubscriptions);
        for (uint32_t i = 0; i < n; ++i)
            wanted.insert(int32_t(ReadLE32(pkg.Payload() + 1 + 4 * i)));
        return;
    }
    case TVideoOp::Frame: {
        if (!c->VideoBroadcasters.contains(p->ID) || pkg.PayloadSize() < 5)
            return;
        // The frame is rewritten in place: its op becomes RelayedFrame and its sender the
        // broadcaster, so subscribers can tell the streams apart.
        pkg.Payload()[0] = uint8_t(TVideoOp::RelayedFrame);
        pkg.SetSenderID(p->ID);
        // The loop runs over a copy of Members, so it does not depend on the list staying
        // unchanged while frames are sent.
        const QList<TParticipant *> members = c->Members;
        for (TParticipant *m : members) {
            auto it = m->VideoSubscriptions.constFind(c->ConfID);
            if (m != p && it != m->VideoSubscriptions.constEnd() && it->contains(p->ID))
                m->Send(pkg);
        }
        return;
    }
    case TVideoOp::Stopped:
        if (c->VideoBroadcasters.contains(p->ID))
            Stop(p, c);
        return;
    default:
        return;
    }
}

} // namespace server
