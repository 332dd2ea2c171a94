// The session root and the room controls against the real reference server.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include "base/Messages.h"
#include "client/Chat.h"
#include "client/CommandLine.h"
#include "client/RoomControls.h"
#include "client/Rooms.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"
#include "session/ClientSession.h"
#include "tests/client/PeopleKit.h"
#include "voice/Voice.h"

namespace {

constexpr int32_t RoomID = 1001;

// The last value a signal carried.
template <class T> T Last(const QSignalSpy &spy) { return spy.last().first().value<T>(); }

class RoomControls : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Server.Start()); }
    QString ConferenceLog() const
    {
        return Server.DataFolder() + QStringLiteral("/logs/conference-%1.log").arg(RoomID);
    }

    TServerProcess Server;
};

} // namespace

TEST_F(RoomControls, OperatorsQueryAndSwitchRoomLogins)
{
    TPeopleClient op(Server.Port, QStringLiteral("op1"), true);
    TPeopleClient op2(Server.Port, QStringLiteral("op2"), true);
    TPeopleClient user(Server.Port, QStringLiteral("u1"), false);
    TRoomControls &controls = op.Session->RoomControls();
    EXPECT_FALSE(controls.Available()) << "not before the login";
    EXPECT_FALSE(controls.QueryRoomLogin());
    ASSERT_TRUE(op.Login());
    ASSERT_TRUE(op2.Login());
    ASSERT_TRUE(user.Login());
    EXPECT_TRUE(controls.Available());
    EXPECT_FALSE(user.Session->RoomControls().Available()) << "operators only";
    EXPECT_FALSE(user.Session->RoomControls().SetRoomLogin(false));

    QSignalSpy state(&controls, &TRoomControls::RoomLoginStateReceived);
    QSignalSpy state2(&op2.Session->RoomControls(), &TRoomControls::RoomLoginStateReceived);
    EXPECT_FALSE(controls.RoomLoginState().has_value()) << "nothing received yet";
    ASSERT_TRUE(controls.QueryRoomLogin());
    ASSERT_TRUE(WaitUntil([&] { return state.size() == 1; }));
    EXPECT_TRUE(Last<bool>(state)) << "a room takes logins at first";
    EXPECT_EQ(controls.RoomLoginState(), std::optional<bool>(true));

    // Switching answers every operator.
    ASSERT_TRUE(controls.SetRoomLogin(false));
    ASSERT_TRUE(WaitUntil([&] { return state.size() == 2 && state2.size() == 1; }));
    EXPECT_FALSE(Last<bool>(state));
    EXPECT_FALSE(Last<bool>(state2));
    EXPECT_EQ(op2.Session->RoomControls().RoomLoginState(), std::optional<bool>(false));
    {
        TRawClient late(Server.Port);
        late.SendLogin(QStringLiteral("u2"), QStringLiteral("u2-pw"), false);
        EXPECT_TRUE(late.WaitFor(cmdLoginDenied).has_value());
    }
    ASSERT_TRUE(controls.SetRoomLogin(true));
    ASSERT_TRUE(WaitUntil([&] { return state.size() == 3; }));
    EXPECT_TRUE(Last<bool>(state));
    {
        TRawClient late(Server.Port);
        EXPECT_NE(late.Login(QStringLiteral("u2"), false), 0);
    }
    // The state stays known after the session: a settings window shows it until the next answer.
    ASSERT_TRUE(op.LogoutAndWait());
    EXPECT_FALSE(controls.Available());
    EXPECT_EQ(controls.RoomLoginState(), std::optional<bool>(true));
}

TEST_F(RoomControls, ConferenceLoggingSwitchesAndPurges)
{
    TPeopleClient op(Server.Port, QStringLiteral("op1"), true);
    ASSERT_TRUE(op.Login());
    TRoomControls &controls = op.Session->RoomControls();
    TChat &chat = op.Session->Chat();
    QSignalSpy logging(&controls, &TRoomControls::ConfLoggingStateReceived);

    ASSERT_TRUE(controls.QueryConfLogging());
    ASSERT_TRUE(WaitUntil([&] { return logging.size() == 1; }));
    EXPECT_FALSE(Last<bool>(logging)) << "conferences are not logged at first";
    ASSERT_EQ(chat.SendHtml(QStringLiteral("not logged")), TChat::TSendResult::Sent);

    ASSERT_TRUE(controls.SetConfLogging(true));
    ASSERT_TRUE(WaitUntil([&] { return logging.size() == 2; }));
    EXPECT_TRUE(Last<bool>(logging));
    ASSERT_EQ(chat.SendHtml(QStringLiteral("minutes of the meeting")), TChat::TSendResult::Sent);
    ASSERT_TRUE(WaitUntil([&] { return chat.ChatText().contains(QStringLiteral("minutes of the meeting")); }));
    QFile log(ConferenceLog());
    ASSERT_TRUE(
        WaitUntil([&] { return log.open(QIODevice::ReadOnly) && log.readAll().contains("minutes of the meeting"); }));
    log.close();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("not logged"));
    log.close();

    // The purge deletes the logs and answers with the unchanged state.
    ASSERT_TRUE(controls.PurgeConfLogs());
    ASSERT_TRUE(WaitUntil([&] { return logging.size() == 3; }));
    EXPECT_TRUE(Last<bool>(logging));
    EXPECT_FALSE(QFile::exists(ConferenceLog()));

    ASSERT_TRUE(controls.SetConfLogging(false));
    ASSERT_TRUE(WaitUntil([&] { return logging.size() == 4; }));
    EXPECT_FALSE(Last<bool>(logging));
}

TEST_F(RoomControls, LanguageIsAnnouncedWhileLoggedIn)
{
    TPeopleClient user(Server.Port, QStringLiteral("u1"), false);
    TRoomControls &controls = user.Session->RoomControls();
    QSignalSpy confirmed(&controls, &TRoomControls::LanguageConfirmed);
    EXPECT_FALSE(controls.SendLanguage(1)) << "nothing to announce to before the login";
    ASSERT_TRUE(user.Login());
    // Users may change their language too; the server confirms the number, index + 1.
    ASSERT_TRUE(controls.SendLanguage(1));
    ASSERT_TRUE(WaitUntil([&] { return confirmed.size() == 1; }));
    EXPECT_EQ(Last<int>(confirmed), LanguageNumber(1));
    ASSERT_TRUE(controls.SendLanguage(4));
    ASSERT_TRUE(WaitUntil([&] { return confirmed.size() == 2; }));
    EXPECT_EQ(Last<int>(confirmed), 5);
}

// A session taken down while it is connected, with a private room open whose talk controls are
// capturing: the connection, the room and the voice go in order, and the others see it leave.
TEST(ClientSession, TornDownWhileConnectedWithARoomAndHandsFree)
{
    TServerProcess server;
    ASSERT_TRUE(server.Start());
    TPeopleClient user(server.Port, QStringLiteral("u1"), false);
    QList<TPrivateRoom *> userRooms;
    std::vector<std::unique_ptr<TRecordingView>> userViews;
    TPrivateRooms &userRoomList = user.Session->Rooms();
    userRoomList.CreateView = [&](int32_t, const QString &) {
        userViews.push_back(std::make_unique<TRecordingView>());
        return userViews.back().get();
    };
    userRoomList.OnOpened = [&](TPrivateRoom &room) { userRooms << &room; };
    ASSERT_TRUE(user.Login());

    // The views outlive the session whose conferences use them.
    TRecordingView view;
    std::vector<std::unique_ptr<TRecordingView>> roomViews;
    QList<TPrivateRoom *> opened;
    auto session = std::make_unique<TClientSession>(
        view,
        ParseCommandLine({QStringLiteral("/o:op1"), QStringLiteral("/p:op1-pw"),
                          QStringLiteral("/server:127.0.0.1:%1").arg(server.Port)}),
        std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{}), TClientSession::DefaultClockIntervalMs);
    TClientSession &s = *session;
    s.Rooms().CreateView = [&](int32_t, const QString &) {
        roomViews.push_back(std::make_unique<TRecordingView>());
        return roomViews.back().get();
    };
    // As a private window does: the room's talk controls follow its participants.
    s.Rooms().OnOpened = [&](TPrivateRoom &room) {
        s.Voice().FollowParticipants(room.Participants());
        opened << &room;
    };
    s.Conference().LoginClick();
    ASSERT_TRUE(WaitUntil([&] {
        return s.Conference().IsLoggedIn && s.Voice().VoiceClockReady() && s.Voice().SpeechEncoder() &&
               s.Participants().FindByID(user.Conf->Protocol().OwnUserID());
    }));
    EXPECT_EQ(&s.Protocol(), &s.Conference().Protocol());

    ASSERT_EQ(s.Rooms().InviteIntoPrivateRoom(*s.Participants().FindByID(user.Conf->Protocol().OwnUserID())),
              TPrivateRooms::TRequest::Requested);
    ASSERT_TRUE(WaitUntil([&] { return opened.size() == 1 && userRooms.size() == 1; }));
    TTalkWindow &w = s.Voice().Window(opened.first()->Conference());
    ASSERT_TRUE(WaitUntil([&] { return w.HandsFreeEnabled(); }));
    w.TeBtnHandsFreeClick(true);
    ASSERT_EQ(w.TalkingWindow(), &w);
    ASSERT_TRUE(w.AudioIn1().DeviceOpen());

    const int32_t opID = s.Protocol().OwnUserID();
    session.reset();
    ASSERT_TRUE(WaitUntil([&] { return !user.People->FindByID(opID); })) << "the server saw the operator leave";
    EXPECT_TRUE(user.Conf->IsLoggedIn);
    EXPECT_EQ(user.People->Count(), 1);
}
