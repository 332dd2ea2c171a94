/*
 * Drives private rooms end to end against a real server process. Each test starts a server, logs
 * in TRoomClient instances or raw protocol clients, and polls the event loop with WaitUntil until
 * views, notices or server replies reach the expected state. TRoomClient wires the TPrivateRooms
 * callbacks so that each opened room gets a fresh recording view, while captions, opened rooms and
 * notices are kept in order for later checks. The tests cover a room that an operator opens and a
 * user joins, declined invitations, refusals by a server limit or by rights, and invitations that
 * time out and are sent again.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "base/Messages.h"
#include "client/Chat.h"
#include "client/Rooms.h"
#include "protocol/VeskProtocol.h"
#include "tests/client/PeopleKit.h"

namespace {

// A client with chat and private rooms; each room gets a recording view of its own.
struct TRoomClient {
    // Members initialise in declaration order (Views, Client, Chat, Rooms), so Chat and Rooms bind
    // to the session only after Client exists. Client is destroyed before Views, which keeps the
    // room views alive while the conferences go away.
    TRoomClient(quint16 port, const QString &name, bool op)
        : Client(port, name, op), Chat(Client.Session->Chat()), Rooms(Client.Session->Rooms())
    {
        // Main-window chat HTML goes into the main TChat, so the room tests can check that room
        // lines never appear here.
        Client.View.ChatSink = [this](const QString &html) { Chat.AddChat(html); };
        Rooms.MainCaption = QStringLiteral("Main");
        // The conference ID is ignored. Each call appends a view and returns a raw pointer owned
        // by Views; unique_ptr keeps that pointer stable when the vector grows.
        Rooms.CreateView = [this](int32_t, const QString &caption) {
            Views.push_back(std::make_unique<TRecordingView>());
            Captions << caption;
            return Views.back().get();
        };
        Rooms.OnOpened = [this](TPrivateRoom &room) {
            // Relies on OnOpened running after CreateView for the same room, because it wires the
            // newest view to that room's TChat.
            Views.back()->ChatSink = [&room](const QString &html) { room.Chat().AddChat(html); };
            Opened << &room;
        };
        QObject::connect(&Rooms, &TPrivateRooms::Notice, [this](const QString &text) { Notices << text; });
    }
    // Precondition: at least one room view has been created.
    TRecordingView &RoomView() { return *Views.back(); }
    TPrivateRoom *LastRoom()
    {
        // Looks the room up again through Rooms by its window conference ID instead of returning
        // the stored pointer. It gives null when nothing has opened or when Rooms has no room for
        // that ID.
        return Opened.isEmpty() ? nullptr : Rooms.Room(Opened.last()->Conference().WindowConfID);
    }

    // The views outlive the conferences that use them.
    std::vector<std::unique_ptr<TRecordingView>> Views;
    TPeopleClient Client;
    TChat &Chat;
    TPrivateRooms &Rooms;
    QStringList Captions;
    QList<TPrivateRoom *> Opened;
    QStringList Notices;
};

// Finds, in at's people list, the record whose ID is of's own user ID. It is null until at has
// learned about of.
TUserPtr Record(TRoomClient &at, TRoomClient &of)
{
    return at.Client.People->FindByID(of.Client.Conf->Protocol().OwnUserID());
}

// Both log in and see each other.
bool LoginBoth(TRoomClient &a, TRoomClient &b)
{
    // The two logins run one after the other; WaitUntil then polls until each client holds a
    // record of the other.
    return a.Client.Login() && b.Client.Login() && WaitUntil([&] { return Record(a, b) && Record(b, a); });
}

} // namespace

TEST(PrivateRooms, OperatorOpensARoomAndTheUserJoins)
{
    TServerProcess server;
    ASSERT_TRUE(server.Start());
    TRoomClient op(server.Port, QStringLiteral("op1"), true);
    TRoomClient user(server.Port, QStringLiteral("u1"), false);
    ASSERT_TRUE(LoginBoth(op, user));
    // The spy is attached before the invitation so that emissions on the request itself are
    // counted too.
    QSignalSpy stopTalking(&op.Rooms, &TPrivateRooms::StopTalking);

    // The request returns Requested at once and records the invitee as pending until the room
    // opens.
    EXPECT_EQ(op.Rooms.InviteIntoPrivateRoom(*Record(op, user)), TPrivateRooms::TRequest::Requested);
    EXPECT_EQ(op.Rooms.PendingInvitee(), user.Client.Conf->Protocol().OwnUserID());
    ASSERT_TRUE(WaitUntil([&] { return op.Opened.size() == 1 && user.Opened.size() == 1; }));
    EXPECT_GE(stopTalking.size(), 2) << "on the request and when the room opens";
    // The caption is MainCaption, a dash, the private label and the room counter, which is 1 for
    // the first room.
    EXPECT_EQ(op.Captions.first(), QStringLiteral("Main - %1 1").arg(Msg(TMsg::sPrivate)));
    TPrivateRoom *opRoom = op.LastRoom();
    ASSERT_NE(opRoom, nullptr);
    EXPECT_TRUE(opRoom->InviteUsersVisible);
    EXPECT_TRUE(op.RoomView().Chat.contains(Msg(TMsg::sPrvRoomCreated)));
    EXPECT_TRUE(opRoom->Chat().ChatText().contains(Msg(TMsg::sPrvRoomCreated)));
    EXPECT_TRUE(op.RoomView().SessionControls);

    // The invitation names the inviter; Yes opens the room and joins it.
    ASSERT_EQ(user.Client.View.Questions.size(), 1);
    EXPECT_EQ(user.Client.View.Questions.first(), MsgFmt(TMsg::sInvitationStr, "op1"));
    TPrivateRoom *userRoom = user.LastRoom();
    ASSERT_NE(userRoom, nullptr);
    const int32_t confID = opRoom->Conference().WindowConfID;
    // The room's conference ID is negative and the same on both sides, so the two clients address
    // the same room.
    EXPECT_LT(confID, 0);
    EXPECT_EQ(userRoom->Conference().WindowConfID, confID);
    EXPECT_FALSE(userRoom->InviteUsersVisible);
    EXPECT_TRUE(user.RoomView().Chat.contains(Msg(TMsg::sConnectingToPrvRoom)));
    // While the room connects, its login button offers the logout text.
    EXPECT_EQ(user.RoomView().LoginButton, Msg(TMsg::sLogoutTxt));
    ASSERT_TRUE(WaitUntil([&] { return user.RoomView().Chat.contains(Msg(TMsg::sConnectedToPrvRoom)); }));
    EXPECT_EQ(user.Rooms.PendingInvitee(), 0);

    // Both rooms list both participants; the own record came along from the main window.
    ASSERT_TRUE(
        WaitUntil([&] { return opRoom->Participants().Count() == 2 && userRoom->Participants().Count() == 2; }));
    EXPECT_EQ(userRoom->Participants().OwnUser()->Name, QStringLiteral("u1"));
    // The room's own-user entry carries the same name but is a separate object from the main
    // window's own user.
    EXPECT_NE(userRoom->Participants().OwnUser(), user.Client.People->OwnUser()) << "a copy";
    EXPECT_TRUE(userRoom->Participants().HasRight(riText)) << "the global rights of the main window";

    // Chat in the room stays in the room.
    EXPECT_EQ(userRoom->Chat().SendHtml(QStringLiteral("in the room")), TChat::TSendResult::Sent);
    // Room lines show the sender's name in bold inside a black FONT tag.
    const QString line = QStringLiteral("<FONT COLOR=BLACK><B>u1: </B>in the room</FONT>");
    EXPECT_TRUE(WaitUntil([&] { return opRoom->Chat().ChatText().contains(line); }));
    // Barrier makes sure the user's traffic has reached op. Without it the absence checks below
    // could pass only because the line had not arrived yet.
    ASSERT_TRUE(Barrier(user.Client, op.Client));
    EXPECT_FALSE(op.Chat.ChatText().contains(line));
    EXPECT_FALSE(user.Chat.ChatText().contains(line));

    // Nobody else is left to invite.
    EXPECT_TRUE(op.Rooms.InvitationCandidates(*opRoom).isEmpty());

    // The user leaves the room; the main session goes on.
    userRoom->Conference().Logout();
    ASSERT_TRUE(WaitUntil([&] { return user.Rooms.Room(confID) == nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return opRoom->Participants().Count() == 1; }));
    EXPECT_TRUE(user.Client.Conf->IsLoggedIn);
    EXPECT_EQ(op.Client.People->Count(), 2);
    // The room's logout went once: freeing the room sends nothing more for it.
    ASSERT_TRUE(Barrier(user.Client));
    // A "not a member" drop in the server log would mean a second message was sent for the room
    // after the user had left it.
    QFile log(server.DataFolder() + QStringLiteral("/veltari-server.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("dropped: not a member"));
}

TEST(PrivateRooms, DeclinedInvitationsGoToTheMainConference)
{
    TServerProcess server;
    ASSERT_TRUE(server.Start());
    TRoomClient user(server.Port, QStringLiteral("u2"), false);
    ASSERT_TRUE(user.Client.Login());
    // With Answer false the recording view declines every question it is asked.
    user.Client.View.Answer = false;
    const int32_t userID = user.Client.Conf->Protocol().OwnUserID();

    // A raw operator opens a room and invites our user, who declines.
    TRawClient inviter(server.Port);
    ASSERT_NE(inviter.Login(QStringLiteral("op2"), true), 0);
    // The room is requested on the inviter's main conference. The reply's header carries the new
    // room's conference ID.
    inviter.Send(inviter.ID, 0, inviter.ConfID, cmdPrivateRequest);
    const auto created = inviter.WaitFor(cmdPrivateCreated);
    ASSERT_TRUE(created);
    const int32_t room = created->Header.ConfID;
    // The invitation is addressed to the user and sent in the room's conference.
    inviter.Send(inviter.ID, userID, room, cmdPrivateInvite);
    // Our client answers from the event loop, which the raw client's waiting would block.
    std::optional<TRecv> rejected;
    // Short waits inside WaitUntil let the event loop run between attempts, so our client can
    // answer. The assignment keeps the last attempt's result.
    ASSERT_TRUE(WaitUntil([&] { return (rejected = inviter.WaitFor(cmdPrivateRejected, 20)).has_value(); }));
    EXPECT_EQ(rejected->Header.ConfID, inviter.ConfID) << "to the main conference, not to the room";
    EXPECT_EQ(rejected->Header.SenderID, userID);
    EXPECT_EQ(rejected->Payload, QByteArray("op2")) << "the invitation's payload comes back";
    ASSERT_EQ(user.Client.View.Questions.size(), 1);
    EXPECT_EQ(user.Client.View.Questions.first(), MsgFmt(TMsg::sInvitationStr, "op2"));
    EXPECT_TRUE(user.Opened.isEmpty());

    // An invitation that names the main conference opens nothing.
    user.Client.Conf->JxVeskClient1CommandReceived(inviter.ConfID, cmdPrivateInvite, "op2", inviter.ID);
    EXPECT_EQ(user.Client.View.Questions.size(), 1);

    // Our operator's invitation declined: the notice, and no invitee pending any more.
    TRoomClient op(server.Port, QStringLiteral("op1"), true);
    ASSERT_TRUE(op.Client.Login());
    ASSERT_TRUE(WaitUntil([&] { return Record(op, user) != nullptr; }));
    // The flash count is taken first, so a rise proves that the rejection flashed op's window.
    const int flashes = op.Client.View.Flashes;
    op.Rooms.InviteIntoPrivateRoom(*Record(op, user));
    ASSERT_TRUE(WaitUntil([&] { return op.Notices.contains(Msg(TMsg::sPrivateRejected)); }));
    EXPECT_EQ(op.Rooms.PendingInvitee(), 0);
    EXPECT_GT(op.Client.View.Flashes, flashes);
}

TEST(PrivateRooms, RefusedByTheServerOrByTheRights)
{
    TServerProcess server;
    // With MaxPrivateRooms at 0 the server refuses every room request.
    ASSERT_TRUE(StartServer(server, {{"MaxPrivateRooms", "0"}}));
    TRoomClient op(server.Port, QStringLiteral("op1"), true);
    TRoomClient user(server.Port, QStringLiteral("u1"), false);
    ASSERT_TRUE(LoginBoth(op, user));

    op.Rooms.InviteIntoPrivateRoom(*Record(op, user));
    ASSERT_TRUE(WaitUntil([&] { return op.Notices.contains(Msg(TMsg::sPrivateFromServerDenied)); }));
    EXPECT_EQ(op.Rooms.PendingInvitee(), 0);
    EXPECT_TRUE(op.Opened.isEmpty());

    // Without the private room rights a user cannot ask.
    EXPECT_EQ(op.Client.People->EditGlobalRights(0x0005), TParticipants::TRightsEdit::Sent);
    ASSERT_TRUE(WaitUntil([&] { return user.Client.People->GlobalRights() == 0x0005; }));
    // The request is refused on the client: it returns NotAllowed, leaves exactly one notice and
    // keeps no invitee pending.
    EXPECT_EQ(user.Rooms.InviteIntoPrivateRoom(*Record(user, op)), TPrivateRooms::TRequest::NotAllowed);
    EXPECT_EQ(user.Notices, QStringList{Msg(TMsg::sPrivateNotAllowed)});
    EXPECT_EQ(user.Rooms.PendingInvitee(), 0);
}

TEST(PrivateRooms, UnansweredInvitationsAndFurtherInvitations)
{
    TServerProcess server;
    // The short invitation timeout lets the unanswered invitation expire within the test.
    ASSERT_TRUE(StartServer(server, {{"InvitationTimeout", "0.5"}}));
    TRoomClient op(server.Port, QStringLiteral("op1"), true);
    ASSERT_TRUE(op.Client.Login());
    TRawClient silent(server.Port);
    ASSERT_NE(silent.Login(QStringLiteral("u3"), false), 0);
    // The raw client never answers, so the room below opens on op's side alone.
    ASSERT_TRUE(WaitUntil([&] { return op.Client.People->Users.Count() == 1; }));
    const TUserPtr u3 = op.Client.People->Users.Get(0);

    op.Rooms.InviteIntoPrivateRoom(*u3);
    ASSERT_TRUE(WaitUntil([&] { return op.Opened.size() == 1; }));
    TPrivateRoom *room = op.LastRoom();
    const auto invite = silent.WaitFor(cmdPrivateInvite);
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->Header.ConfID, room->Conference().WindowConfID);
    EXPECT_EQ(invite->Payload, QByteArray("op1"));

    // Nobody answers: the room's chat says so, with the time and the name.
    const QStringList parts = Msg(TMsg::sInvitationTimeOut).split(QStringLiteral("%s"));
    ASSERT_EQ(parts.size(), 3);
    const QRegularExpression timedOut(QLatin1Char('^') + QRegularExpression::escape(parts[0]) +
                                      QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\]") +
                                      QRegularExpression::escape(parts[1]) + QStringLiteral("u3") +
                                      QRegularExpression::escape(parts[2]) + QLatin1Char('$'));
    ASSERT_TRUE(WaitUntil([&] { return !op.RoomView().Chat.filter(timedOut).isEmpty(); }))
        << op.RoomView().Chat.join('\n').toStdString();
    // The timeout line is written only to the room's view, never to the main view.
    EXPECT_TRUE(op.Client.View.Chat.filter(timedOut).isEmpty()) << "in the room's window";

    // "Invite Users" offers who is not in the room and invites them again.
    const QList<TUserPtr> candidates = op.Rooms.InvitationCandidates(*room);
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates.first(), u3);
    // Inviting u3's ID again sends a fresh invitation in the same room's conference.
    op.Rooms.InviteUsers(*room, {u3->ID});
    const auto again = silent.WaitFor(cmdPrivateInvite);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Header.ConfID, room->Conference().WindowConfID);
    // An empty selection sends nothing and only reports the cancellation notice.
    op.Rooms.InviteUsers(*room, {});
    EXPECT_EQ(op.Notices, QStringList{Msg(TMsg::sUsersInvitationCancelled)});

    // The silent one accepts by logging in to the room.
    silent.SendLogin(QStringLiteral("u3"), QStringLiteral("u3-pw"), false, room->Conference().WindowConfID);
    EXPECT_TRUE(WaitUntil([&] { return room->Participants().Count() == 2; }));
}
