#pragma once

#include <functional>

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include "client/Users.h"

class IConferenceView;
class TChat;
class TConference;
class TParticipants;

// One private room: its conference with its own participants and chat. A child of the private
// conference, which the main conference's private list owns, so that all three end together.
class TPrivateRoom : public QObject {
    Q_OBJECT
public:
    TPrivateRoom(TConference &conference, TParticipants &mainParticipants);
    ~TPrivateRoom() override;

    // The room of a private conference, if it has one.
    static TPrivateRoom *Of(TConference *conference);

    TConference &Conference() const { return FConference; }
    TParticipants &Participants() const { return *FParticipants; }
    TChat &Chat() const { return *FChat; }
    // Opened by this client's request (rather than an accepted invitation): "Invite Users" shows.
    bool InviteUsersVisible = false;

private:
    TConference &FConference;
    TParticipants *FParticipants;
    TChat *FChat;
};

// Private rooms of the main conference: the request, the server's answers, invitations in both
// directions and the windows of the rooms.
class TPrivateRooms : public QObject {
    Q_OBJECT

public:
    TPrivateRooms(TConference &main, TParticipants &mainParticipants);

    // The window of a new private room, with its caption ("%s - %s %d"); the view must stay valid
    // until the room's conference is destroyed. Null refuses the room.
    std::function<IConferenceView *(int32_t ConfID, const QString &caption)> CreateView;
    // The room exists; the window binds its widgets and shows itself. The room's first chat line
    // and its first packet follow.
    std::function<void(TPrivateRoom &room)> OnOpened;
    // The main window's caption, the first part of a private window's.
    QString MainCaption;

    int32_t PendingInvitee() const { return FPendingInvitee; }
    TPrivateRoom *Room(int32_t ConfID) const;

    enum class TRequest { Requested, NotAllowed };
    // "Invite Into A Private Room" on a participant of the main window.
    TRequest InviteIntoPrivateRoom(const TUser &participant);
    // "Invite Users" in a private window: the main window's participants who are not in the room.
    QList<TUserPtr> InvitationCandidates(const TPrivateRoom &room) const;
    // Sends an invitation for each; none means the dialog was cancelled.
    void InviteUsers(const TPrivateRoom &room, const QList<int32_t> &ids);

signals:
    // The talk in the main window stops (a room opens or confirms the connection).
    void StopTalking();
    // A message box: sPrivateNotAllowed, sPrivateFromServerDenied, sPrivateRejected,
    // sUsersInvitationCancelled.
    void Notice(const QString &text);

private:
    void RegisterMainHandlers();
    void RegisterRoomHandlers(TConference &conference);
    TPrivateRoom *Open(int32_t ConfID, bool created);
    void InvitationReceived(int32_t ConfID, int32_t inviter, QByteArrayView payload);
    static void InvitationTimedOut(TConference &conference, QByteArrayView payload);

    TConference &FMain;
    TParticipants &FMainParticipants;
    int32_t FPendingInvitee = 0;
    int FCounter = 0;
};
