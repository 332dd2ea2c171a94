#pragma once

#include <cstdint>

#include <QList>
#include <QtGlobal>

#include "protocol/Package.h"

namespace server {

class TConfServer;
class TConference;
class TParticipant;

// Private rooms: opening one, invitations with their deadlines, entering one and closing it when
// the last member leaves.
class TPrivateRoomHandler {
public:
    explicit TPrivateRoomHandler(TConfServer &server) : FServer(server) {}

    // cmdPrivateRequest: opens a room owned by p.
    void HandleRequest(TParticipant *p);
    void HandleInvite(TParticipant *p, TConference *c, const TPackage &pkg);
    void HandleReject(TParticipant *p, const TPackage &pkg);
    // A login into a private room: only the invited get in.
    void Join(TParticipant *p, const TPackage &pkg);
    // The last member left.
    void Close(TConference *c);
    // A participant who dropped neither invites nor is invited any more.
    void Forget(const TParticipant *p);
    // Tells the inviters of invitations past their deadline.
    void Sweep(qint64 nowMs);

private:
    struct TInvitation {
        int32_t ConfID = 0;
        int32_t InviterID = 0;
        int32_t InviteeID = 0;
        qint64 DeadlineMs = 0;
    };

    TConfServer &FServer;
    QList<TInvitation> FInvitations;
    int32_t FNextPrivate = -1;
};

} // namespace server
