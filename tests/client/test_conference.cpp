/*
 * Runs a TConference against a real server process, started fresh for each test, with a recording
 * view in place of the window. It checks login from the command line or the dialog, logout,
 * refusals, the limit on login errors and reconnection after a lost connection. Each test builds
 * its arguments with Args and calls LoginClick. It then waits on the Connected or Disconnected
 * signals, or polls the view's fields with WaitUntil. The view only stores what the conference
 * asks it to show, so the tests read captions, chat lines, refusal codes and exit codes straight
 * from its fields.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/Conference.h"
#include "protocol/VeskProtocol.h"
#include "tests/server/ServerPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

// The side a window would show: records what the conference asks it to show.
class TRecordingView : public IConferenceView {
public:
    QStringList Chat;
    QString Caption;
    bool CloseButtonVisible = true;
    bool LoginEnabled = true;
    QList<uint32_t> Refusals;
    // -1 means Terminate has not been called yet; the login-error test polls for this value to
    // change.
    int ExitCode = -1;
    // Handed out by AskCredentials each time the dialog is asked for; DialogShown records that it
    // was asked at all.
    TLoginCredentials DialogCredentials;
    bool DialogShown = false;
    // Returned for every login error; Cancel unless a test sets Retry.
    TLoginErrorAnswer LoginErrorAnswer = TLoginErrorAnswer::Cancel;

    void AddChat(const QString &html) override { Chat << html; }
    // The first tick adds a chat line and each later tick overwrites that last line, so the chat
    // holds one countdown line. Countdown keeps every tick in order for the reconnect test.
    void ShowCountdown(const QString &html, bool firstTick) override
    {
        if (firstTick)
            Chat << html;
        else
            Chat.last() = html;
        Countdown << html;
    }
    void SetCaption(const QString &caption) override { Caption = caption; }
    void SetLoginButton(const QString &, bool enabled) override { LoginEnabled = enabled; }
    void SetCloseButtonVisible(bool visible) override { CloseButtonVisible = visible; }
    void SetSessionControlsEnabled(bool) override {}
    bool AskCredentials(TLoginCredentials &c) override
    {
        DialogShown = true;
        c = DialogCredentials;
        // An empty user name stands for a cancelled dialog, so a view whose DialogCredentials were
        // never set reports cancel.
        return !c.UserName.isEmpty();
    }
    // Every question is answered yes.
    bool AskYesNo(const QString &) override { return true; }
    TLoginErrorAnswer ShowLoginError() override { return LoginErrorAnswer; }
    void ShowMaxLoginErrors(const QString &) override {}
    void ShowVersionError(const QString &, const QString &) override {}
    bool ShowVersionWarning(const QString &, const QString &) override { return false; }
    void LoginRefused(uint32_t CmdID) override { Refusals << CmdID; }
    void Terminate(int exitCode) override { ExitCode = exitCode; }

    QStringList Countdown;
};

// Appends the server option for the local test server's port, so each test passes only its user
// options such as /u:, /o: and /p:.
TCommandLine Args(quint16 port, QStringList extra)
{
    extra << QStringLiteral("/server:127.0.0.1:%1").arg(port);
    return ParseCommandLine(extra);
}

class ConferenceTest : public ::testing::Test {
protected:
    // A failed server start stops the test before any client is created.
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    TServerProcess server;
};

} // namespace

TEST_F(ConferenceTest, CommandLineLoginSkipsTheDialog)
{
    TRecordingView view;
    TConference conf(view, Args(server.Port, {"/u:u1", "/p:u1-pw"}));
    QSignalSpy connected(&conf, &TConference::Connected);
    conf.LoginClick();
    ASSERT_TRUE(connected.wait(10000));
    // Credentials given on the command line log in without the dialog. While logged in, the close
    // button is hidden and CloseQuery refuses with the log-out message.
    EXPECT_FALSE(view.DialogShown);
    EXPECT_TRUE(conf.IsLoggedIn);
    EXPECT_EQ(conf.WindowConfID, 1001);
    EXPECT_EQ(conf.Protocol().UserName(), QStringLiteral("u1"));
    EXPECT_FALSE(conf.Protocol().IsOperator());
    EXPECT_FALSE(view.CloseButtonVisible);
    EXPECT_EQ(view.Caption, MsgFmt(TMsg::sMainCaptionParticipant, ProductCaption));

    QString refusal;
    EXPECT_FALSE(conf.CloseQuery(&refusal));
    EXPECT_EQ(refusal, Msg(TMsg::sPleaseLogoutFirst));

    // Logging out ends the connection; the window may close afterwards.
    QSignalSpy disconnected(&conf, &TConference::Disconnected);
    conf.Logout();
    ASSERT_TRUE(disconnected.wait(10000));
    // A deliberate logout clears SessionWanted, so no reconnect countdown starts and the window
    // may close.
    EXPECT_FALSE(conf.SessionWanted);
    EXPECT_FALSE(conf.ReconnectCountdownActive());
    EXPECT_TRUE(view.CloseButtonVisible);
    EXPECT_TRUE(conf.CloseQuery());
}

TEST_F(ConferenceTest, SecondLoginInTheSameRunShowsTheDialog)
{
    TRecordingView view;
    view.DialogCredentials = {QStringLiteral("op1"), QStringLiteral("op1-pw"), true};
    TConference conf(view, Args(server.Port, {"/o:op2", "/p:op2-pw"}));
    QSignalSpy connected(&conf, &TConference::Connected);
    QSignalSpy disconnected(&conf, &TConference::Disconnected);
    conf.LoginClick();
    ASSERT_TRUE(connected.wait(10000));
    EXPECT_EQ(conf.Protocol().UserName(), QStringLiteral("op2"));
    EXPECT_TRUE(conf.Protocol().IsOperator());
    conf.Logout();
    ASSERT_TRUE(disconnected.wait(10000));

    conf.LoginClick();
    // Checked right after LoginClick without waiting, so the dialog is asked within LoginClick,
    // before any connection.
    EXPECT_TRUE(view.DialogShown);
    ASSERT_TRUE(connected.wait(10000));
    EXPECT_EQ(conf.Protocol().UserName(), QStringLiteral("op1"));
}

TEST_F(ConferenceTest, RefusalsEndTheSessionWithTheirMessages)
{
    // Three refused logins: a wrong password, an unknown name, and a user name logging in with
    // /o:. Each must give cmdInvalidUser and its chat error.
    struct Case {
        QStringList args;
        uint32_t code;
        QString chat;
    } cases[] = {
        {{"/u:u1", "/p:wrong"}, cmdInvalidUser, ChatError(Msg(TMsg::sInvalidUser))},
        {{"/u:nobody", "/p:x"}, cmdInvalidUser, ChatError(Msg(TMsg::sInvalidUser))},
        {{"/o:u2", "/p:u2-pw"}, cmdInvalidUser, ChatError(Msg(TMsg::sInvalidUser))},
    };
    for (const Case &c : cases) {
        TRecordingView view;
        TConference conf(view, Args(server.Port, c.args));
        conf.LoginClick();
        // The refusal arrives asynchronously, so the view is polled; on failure the arguments name
        // the case.
        ASSERT_TRUE(WaitUntil([&] { return !view.Refusals.isEmpty(); })) << c.args.join(' ').toStdString();
        EXPECT_EQ(view.Refusals.first(), c.code);
        EXPECT_TRUE(view.Chat.contains(c.chat)) << view.Chat.join('\n').toStdString();
        EXPECT_FALSE(conf.SessionWanted);
        // After a refusal the connection must close on its own, without a logout.
        EXPECT_TRUE(WaitUntil([&] { return !conf.Protocol().IsActive(); }));
        EXPECT_FALSE(conf.ReconnectCountdownActive()) << "a refused login does not reconnect";
    }

    // The same name twice.
    TRecordingView first, second;
    // A second client with the same name as a logged-in one is refused with cmdUserExists and the
    // message naming the product caption.
    TConference a(first, Args(server.Port, {"/u:u3", "/p:u3-pw"}));
    QSignalSpy connected(&a, &TConference::Connected);
    a.LoginClick();
    ASSERT_TRUE(connected.wait(10000));
    TConference b(second, Args(server.Port, {"/u:u3", "/p:u3-pw"}));
    b.LoginClick();
    ASSERT_TRUE(WaitUntil([&] { return !second.Refusals.isEmpty(); }));
    EXPECT_EQ(second.Refusals.first(), cmdUserExists);
    EXPECT_TRUE(second.Chat.contains(ChatError(MsgFmt(TMsg::sUserExists, ProductCaption))));
}

TEST_F(ConferenceTest, ThirdInvalidUserTerminatesEvenOnRetry)
{
    TRecordingView view;
    view.LoginErrorAnswer = IConferenceView::TLoginErrorAnswer::Retry;
    view.DialogCredentials = {QStringLiteral("u1"), QStringLiteral("bad"), false};
    TConference conf(view, Args(server.Port, {}));
    conf.LoginClick();
    // Up to 20 seconds, since three full login rounds must fit.
    ASSERT_TRUE(WaitUntil([&] { return view.ExitCode != -1; }, 20000));
    EXPECT_EQ(view.ExitCode, 3);
    EXPECT_EQ(conf.LoginErrorCount, 3);
}

TEST_F(ConferenceTest, LostConnectionCountsDownAndLogsInAgain)
{
    TRecordingView view;
    TConference conf(view, Args(server.Port, {"/u:u2", "/p:u2-pw"}));
    // A 100 ms tick keeps the countdown from 5 to 0 well inside the 30-second wait below.
    conf.SetReconnectTickMs(100);
    QSignalSpy connected(&conf, &TConference::Connected);
    QSignalSpy disconnected(&conf, &TConference::Disconnected);
    conf.LoginClick();
    ASSERT_TRUE(connected.wait(10000));

    // Kill the server and start it again on the same port.
    const quint16 port = server.Port;
    // Killing the process drops the socket without a logout, so SessionWanted stays set and the
    // conference counts down and reconnects.
    server.Process.kill();
    server.Process.waitForFinished(5000);
    ASSERT_TRUE(disconnected.wait(10000));
    EXPECT_TRUE(disconnected.first().first().toBool()) << "the socket had been opened";
    EXPECT_TRUE(view.Chat.contains(MsgFmt(TMsg::sConnLost, ProductCaption)));
    EXPECT_TRUE(conf.SessionWanted);

    ASSERT_TRUE(server.Restart());
    ASSERT_EQ(server.Port, port);

    ASSERT_TRUE(connected.wait(30000));
    EXPECT_TRUE(conf.IsLoggedIn);
    EXPECT_EQ(conf.Protocol().UserName(), QStringLiteral("u2"));
    // At least six ticks, because the countdown runs 5, 4, 3, 2, 1, 0 before an attempt; more may
    // follow if the restarted server was not yet listening.
    ASSERT_GE(view.Countdown.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(view.Countdown[i], MsgFmt(TMsg::sAttempting, 5 - i)) << "the countdown replaces itself 5..0";
}
