/*
 * Opens and tracks private conferences beside the main one. TPrivateRoom holds a private
 * conference's participant list, which takes its global rights from the main list, and its chat.
 * It is found as a direct child of that conference. TPrivateRooms drives the invitation flow on
 * the main conference: a request is answered by created or denied, and a received invitation is
 * asked about, then opened or rejected. FPendingInvitee holds the user to invite between the
 * request and the created answer. Open builds the view and conference, puts a copy of the own
 * record in the room and hands the conference to the main one.
 */
#include "client/Rooms.h"

#include "base/LogFile.h"
#include "base/Messages.h"
#include "base/WireText.h"
#include "client/Chat.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"

// ---- TPrivateRoom -------------------------------------------------------------------------------

TPrivateRoom::TPrivateRoom(TConference &conference, TParticipants &mainParticipants)
    : QObject(&conference), FConference(conference), FParticipants(new TParticipants(conference, &mainParticipants)),
      FChat(new TChat(conference, *FParticipants))
{
    // The picture settings are copied once, at creation, and are not followed afterwards.
    FParticipants->DisplayUserPics = mainParticipants.DisplayUserPics;
    FParticipants->PictureFolder = mainParticipants.PictureFolder;
}

TPrivateRoom::~TPrivateRoom()
{
    // The chat was built on *FParticipants, so it goes first while that object still exists.
    delete FChat;
    delete FParticipants;
}

TPrivateRoom *TPrivateRoom::Of(TConference *conference)
{
    // Only direct children are searched, and a null conference gives null.
    return conference ? conference->findChild<TPrivateRoom *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// ---- TPrivateRooms ------------------------------------------------------------------------------

TPrivateRooms::TPrivateRooms(TConference &main, TParticipants &mainParticipants)
    : QObject(nullptr), FMain(main), FMainParticipants(mainParticipants)
{
    RegisterMainHandlers();
    // A cleared session forgets any invitee still waiting for a room.
    connect(&main, &TConference::SessionCleared, this, [this] { FPendingInvitee = 0; });
}

TPrivateRoom *TPrivateRooms::Room(int32_t ConfID) const { return TPrivateRoom::Of(FMain.GetPrvInstance(ConfID)); }

void TPrivateRooms::RegisterMainHandlers()
{
    FMain.SetHandler(cmdPrivateDenied, [this](TConference &c, int32_t, int32_t, QByteArrayView) {
        FPendingInvitee = 0;
        c.View().FlashTaskbar();
        emit Notice(Msg(TMsg::sPrivateFromServerDenied));
    });
    FMain.SetHandler(cmdPrivateCreated, [this](TConference &, int32_t ConfID, int32_t, QByteArrayView) {
        // Only a negative id that is not yet open counts as a new private conference.
        if (ConfID >= 0 || FMain.GetPrvInstance(ConfID)) {
            LogFmt(QStringLiteral("Private conference %d ignored: not a new private conference"), ConfID);
            return;
        }
        // created true: this client asked for the room, so Open invites FPendingInvitee.
        Open(ConfID, true);
    });
    FMain.SetHandler(cmdPrivateInvite, [this](TConference &, int32_t ConfID, int32_t UserID, QByteArrayView p) {
        InvitationReceived(ConfID, UserID, p);
    });
    RegisterRoomHandlers(FMain);
}

void TPrivateRooms::RegisterRoomHandlers(TConference &conference)
{
    conference.SetHandler(cmdPrivateRejected, [this](TConference &c, int32_t, int32_t, QByteArrayView) {
        FPendingInvitee = 0;
        c.View().FlashTaskbar();
        emit Notice(Msg(TMsg::sPrivateRejected));
    });
    conference.SetHandler(cmdInvitationTimeout,
                          [](TConference &c, int32_t, int32_t, QByteArrayView p) { InvitationTimedOut(c, p); });
    // The main conference gets only the rejected and timeout handlers.
    if (conference.IsMain())
        return;
    // The main conference's confirmation is the session's (Conference.cpp); a later one confirms
    // the room that forwarded it here.
    conference.SetHandler(cmdConfConnected, [this](TConference &c, int32_t, int32_t, QByteArrayView) {
        c.View().AddChat(Msg(TMsg::sConnectedToPrvRoom));
        c.View().FlashTaskbar();
        emit StopTalking();
    });
}

void TPrivateRooms::InvitationTimedOut(TConference &conference, QByteArrayView payload)
{
    // "<room>" 0xFF "<name> " 0xFF "[<time>]": the time and the name less its last character.
    const qsizetype first = payload.indexOf(FieldSeparator);
    // The search is for 0xFF followed by '[', so a bracket inside the room or name is not taken
    // for the time. Example: "R\xFFBob \xFF[12:00]" gives first 1 and bracket 6, when "[12:00]"
    // and name "Bob ".
    const qsizetype bracket = payload.indexOf(QByteArrayView("\xFF[", 2));
    QString when;
    QString who;
    if (bracket >= 0)
        when = WireText(payload.sliced(bracket + 1));
    if (first >= 0) {
        // Without a time part, the name runs to the end of the payload.
        const qsizetype end = bracket > first ? bracket : payload.size();
        QByteArrayView name = payload.sliced(first + 1, end - first - 1);
        // Drops the trailing blank, so "Bob " becomes "Bob".
        if (!name.isEmpty())
            name.chop(1);
        who = WireText(name);
    }
    conference.View().AddChat(MsgFmt(TMsg::sInvitationTimeOut, when, who));
}

TPrivateRooms::TRequest TPrivateRooms::InviteIntoPrivateRoom(const TUser &participant)
{
    // Either private right suffices; with neither, nothing is sent.
    if (!FMainParticipants.HasRight(riPrivateText) && !FMainParticipants.HasRight(riPrivateVoice)) {
        emit Notice(Msg(TMsg::sPrivateNotAllowed));
        return TRequest::NotAllowed;
    }
    emit StopTalking();
    // Kept until cmdPrivateCreated so Open can invite this user; a denial, rejection or cleared
    // session resets it to 0.
    FPendingInvitee = participant.ID;
    FMain.Protocol().SendCommand(FMain.WindowConfID, cmdPrivateRequest, {});
    return TRequest::Requested;
}

void TPrivateRooms::InvitationReceived(int32_t ConfID, int32_t inviter, QByteArrayView payload)
{
    if (ConfID >= 0 || FMain.GetPrvInstance(ConfID)) {
        LogFmt(QStringLiteral("Invitation to conference %d ignored: not a new private conference"), ConfID);
        return;
    }
    // Trailing zero bytes are cut; an empty name falls back to the main list by the inviter's id,
    // or stays empty when no record is found.
    QString inviterName = WireText(WithoutTrailingZeros(payload));
    if (inviterName.isEmpty()) {
        const TUserPtr user = FMainParticipants.FindByID(inviter);
        inviterName = user ? user->Name : QString();
    }
    if (FMain.View().AskYesNo(MsgFmt(TMsg::sInvitationStr, inviterName))) {
        FPendingInvitee = 0;
        Open(ConfID, false);
    } else {
        // To the main conference: the room is not ours to speak in.
        FMain.Protocol().SendCommand(FMain.WindowConfID, cmdPrivateRejected, payload, inviter);
    }
}

TPrivateRoom *TPrivateRooms::Open(int32_t ConfID, bool created)
{
    // Without a view factory no room can open.
    if (!CreateView)
        return nullptr;
    const TUserPtr own = FMainParticipants.OwnUser();
    if (!own) {
        LogFmt(QStringLiteral("Private conference %d dropped: no own participant record"), ConfID);
        return nullptr;
    }
    IConferenceView *view =
        CreateView(ConfID, FormatText(QStringLiteral("%s - %s %d"), {MainCaption, Msg(TMsg::sPrivate), ++FCounter}));
    if (!view)
        return nullptr;
    auto conference = std::make_unique<TConference>(*view, FMain, ConfID);
    conference->PrivateCounter = FCounter;
    // The room becomes a child of its conference and is destroyed with it.
    auto *room = new TPrivateRoom(*conference, FMainParticipants);
    RegisterRoomHandlers(*conference);

    // The own record is copied, so the room's list is separate from the main list.
    auto copy = std::make_shared<TUser>();
    copy->Assign(*own);
    (own->IsOperator ? room->Participants().Operators : room->Participants().Users).Add(copy);
    room->Participants().SetOwnUser(copy);
    // The count starts at 1, the own user.
    conference->ParticipantCount = 1;

    // Ownership of the conference moves to the main one; c refers to the stored instance.
    TConference &c = *FMain.AddPrivate(std::move(conference));
    if (OnOpened)
        OnOpened(*room);
    if (created) {
        c.Protocol().SendCommand(ConfID, cmdPrivateInvite, {}, FPendingInvitee);
        room->InviteUsersVisible = true;
        view->AddChat(Msg(TMsg::sPrvRoomCreated));
        emit StopTalking();
    } else {
        view->SetLoginButton(Msg(TMsg::sLogoutTxt), true);
        view->AddChat(Msg(TMsg::sConnectingToPrvRoom));
        // Joined by invitation: the client logs in to the room instead of inviting.
        c.SendLoginRecord(ConfID);
    }
    view->SetSessionControlsEnabled(true);
    return room;
}

QList<TUserPtr> TPrivateRooms::InvitationCandidates(const TPrivateRoom &room) const
{
    QList<TUserPtr> list;
    // Users come before operators; those already in the room and the main own record are left out.
    for (const TUserList *l : {&FMainParticipants.Users, &FMainParticipants.Operators})
        for (const TUserPtr &u : *l)
            if (!room.Participants().FindByID(u->ID) && u != FMainParticipants.OwnUser())
                list.append(u);
    return list;
}

void TPrivateRooms::InviteUsers(const TPrivateRoom &room, const QList<int32_t> &ids)
{
    // An empty selection counts as a cancelled invitation.
    if (ids.isEmpty()) {
        emit Notice(Msg(TMsg::sUsersInvitationCancelled));
        return;
    }
    TConference &c = room.Conference();
    // Each invitee gets its own command, with the id both as decimal text and as the user id.
    for (const int32_t id : ids)
        c.Protocol().SendCommand(c.WindowConfID, cmdPrivateInvite, QByteArray::number(id), id);
}
