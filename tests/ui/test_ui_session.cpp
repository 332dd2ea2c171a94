// The main window in real sessions with veltari-server on loopback.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEngineView>

#include "base/LittleEndian.h"
#include "base/Messages.h"
#include "client/Participants.h"
#include "client/RoomControls.h"
#include "protocol/VeskProtocol.h"
#include "tests/server/ServerPeer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/AddressBookDlg.h"
#include "ui/FMain.h"
#include "ui/FSettings.h"
#include "ui/HelpDlg.h"
#include "ui/PasswordDlg.h"

namespace {

// Reads the window flags to tell whether the main window currently offers closing; the tests
// expect no close button while logged in and one after logout, lost connection or refusal.
bool HasCloseButton(const QWidget &w) { return w.windowFlags().testFlag(Qt::WindowCloseButtonHint); }

// The tools menu as it is when opened.
QAction *ToolsItem(TfmMain &w, const char *name)
{
    QMenu *tools = w.TeBtnTools->menu();
    // Emitting aboutToShow makes the menu do what it does when the user opens it, before the item
    // is looked up by object name; the result is null when no item has that name.
    emit tools->aboutToShow();
    return tools->findChild<QAction *>(QString::fromLatin1(name));
}

// Each test gets its own server process, its own settings file in a temporary folder and at most
// one main window in Main, while Modal answers the dialogs the window opens.
class SessionTest : public ::testing::Test {
protected:
    // The address book is open with the client's pass value.
    void SetUp() override
    {
        TTestConfig config;
        config.Server[QStringLiteral("AddressBookPass")] = QStringLiteral("vltabk");
        // A server that fails to start fails the test here, before any window is built.
        ASSERT_TRUE(Server.Start(config));
    }
    void TearDown() override
    {
        // Logging out first means the window is never destroyed in the middle of a session;
        // Messages() is shared by all tests, so the language and base URL that some tests change
        // are put back to language 0 and an empty URL.
        if (Main && Main->Conference().IsLoggedIn)
            Main->Conference().Logout();
        Main.reset();
        Messages().Read(ReadLanguageData(0).value_or(QString()));
        Messages().SetBasicURL(QString());
    }

    // Replaces any window already in Main, so callers keep at most one window alive.
    TfmMain &Open(QStringList arguments, bool showTips = false)
    {
        {
            QSettings file(SettingsFile(), QSettings::IniFormat);
            file.setValue(QStringLiteral("TfmMain/ShowTips"), showTips ? 1 : 0);
        }
        // The loopback switches go after the caller's own switches, so every window opened here
        // talks to this test's server and web port.
        arguments << QStringLiteral("/server:127.0.0.1:%1").arg(Server.Port)
                  << QStringLiteral("/web:http://127.0.0.1:%1").arg(Server.WebPort);
        Main = std::make_unique<TfmMain>(ParseCommandLine(arguments), SettingsFile());
        Main->show();
        return *Main;
    }
    // Polls until IsLoggedIn equals the wanted value; pass false to wait for the end of a session.
    bool WaitLoggedIn(bool loggedIn = true, int timeoutMs = 30000)
    {
        return WaitUntil([&] { return Main->Conference().IsLoggedIn == loggedIn; }, timeoutMs);
    }
    // Matches anywhere in the chat's plain text, so a message need not be a whole line.
    bool ChatHas(const QString &text) const { return Main->ChatPlainText().contains(text); }
    QString SettingsFile() const { return Dir.filePath(QStringLiteral("veltari.ini")); }

    // Starts the killed server again on the port the client knows.
    bool RestartServer() { return Server.Restart(); }

    // Declared before Main, so the server outlives the window during destruction.
    TServerProcess Server;
    QTemporaryDir Dir;
    TModalResponder Modal;
    // Declared last so it is destroyed first; TearDown resets it anyway after logging out.
    std::unique_ptr<TfmMain> Main;
};

// The dialog is never shown for command-line credentials; the role decides the caption and help.
TEST_F(SessionTest, CommandLineLoginReachesLoggedInState)
{
    // The switch picks the role, "/u:" for a participant and "/o:" for an operator; each account's
    // password is its name plus "-pw", for example "op1-pw".
    struct Case {
        const char *user;
        const char *switchName;
        TMsg caption;
        TMsg help;
    };
    for (const Case &c : {Case{"u1", "/u:", TMsg::sMainCaptionParticipant, TMsg::sHelpConference},
                          Case{"op1", "/o:", TMsg::sMainCaptionOperator, TMsg::sHelpOperator}}) {
        SCOPED_TRACE(c.user);
        const QString user = QString::fromLatin1(c.user);
        TfmMain &w =
            Open({QString::fromLatin1(c.switchName) + user, QStringLiteral("/p:") + user + QStringLiteral("-pw")});
        ASSERT_TRUE(WaitLoggedIn());
        // Modal.Seen collects the object names of the modal windows shown, so no PasswordDlg means
        // the credentials came from the command line.
        EXPECT_FALSE(Modal.Seen.contains(QStringLiteral("PasswordDlg")));
        EXPECT_EQ(w.Conference().Protocol().UserName(), user);
        EXPECT_TRUE(ChatHas(MsgFmt(TMsg::sConnecting, ProductCaption)));
        EXPECT_TRUE(ChatHas(MsgFmt(TMsg::sConnSuccess, ProductCaption)));
        EXPECT_EQ(w.windowTitle(), MsgFmt(c.caption, ProductCaption));
        EXPECT_EQ(w.TeSBLogin->text(), Msg(TMsg::sLogoutTxt));
        EXPECT_TRUE(w.TeSBLogin->isEnabled());
        // Closing is not offered while a session is open.
        EXPECT_FALSE(HasCloseButton(w));
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.ChatInput->isEnabled());

        // The help button opens the help window on the role's own help page.
        w.TeBtnHelpClick();
        ASSERT_NE(w.HelpWindow(), nullptr);
        EXPECT_EQ(w.HelpWindow()->Browser()->url(), QUrl(Msg(c.help)));
        w.HelpWindow()->close();
        // Logging out, destroying the window and clearing Seen lets the next case start from a
        // fresh window with its own dialog record.
        w.Conference().Logout();
        ASSERT_TRUE(WaitLoggedIn(false));
        Main.reset();
        Modal.Seen.clear();
    }
}

// Without "/server:" and "/web:" the window goes where its settings say: the login, and the start
// page of the web site.
TEST_F(SessionTest, SettingsAloneNameTheServers)
{
    {
        // No server switches are passed, so the host, port and web base URL can only come from
        // these settings.
        QSettings file(SettingsFile(), QSettings::IniFormat);
        file.setValue(QStringLiteral("TfmMain/ShowTips"), 0);
        file.setValue(QStringLiteral("TfmMain/ServerHost"), QStringLiteral("127.0.0.1"));
        file.setValue(QStringLiteral("TfmMain/ServerPort"), Server.Port);
        file.setValue(QStringLiteral("TfmMain/WebBaseURL"), QStringLiteral("http://127.0.0.1:%1/").arg(Server.WebPort));
    }
    Main = std::make_unique<TfmMain>(ParseCommandLine({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")}),
                                     SettingsFile());
    Main->show();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_EQ(Main->Conference().CommandLine().ServerPort, Server.Port);
    // The stored URL ends in a slash, but sBasicURL is expected without it.
    EXPECT_EQ(Msg(TMsg::sBasicURL), QStringLiteral("http://127.0.0.1:%1").arg(Server.WebPort));
    EXPECT_TRUE(Main->CoBrowserAddress->text().startsWith(Msg(TMsg::sBasicURL)));
}

TEST_F(SessionTest, WrongPasswordShowsInvalidUserAndStaysOut)
{
    // Cancel declines the retry, so the window should stay out without a second attempt.
    Modal.On(QStringLiteral("LoginErrorDlg"), [](QWidget *w) { ClickBoxButton(w, QMessageBox::Cancel); });
    TfmMain &w = Open({QStringLiteral("/u:u1"), QStringLiteral("/p:wrong")});
    ASSERT_TRUE(WaitUntil([&] { return ChatHas(Msg(TMsg::sInvalidUser)); }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return Modal.Seen.contains(QStringLiteral("LoginErrorDlg")); }));
    EXPECT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_FALSE(w.Conference().IsLoggedIn);
    // A refused login leaves no wish for a session and starts no reconnect countdown.
    EXPECT_FALSE(w.Conference().SessionWanted);
    EXPECT_FALSE(w.Conference().ReconnectCountdownActive());
    EXPECT_EQ(w.Conference().LoginErrorCount, 1);
    EXPECT_TRUE(w.TeSBLogin->isEnabled());
    EXPECT_EQ(w.TeSBLogin->text(), Msg(TMsg::sLoginTxt));
    EXPECT_TRUE(HasCloseButton(w));
}

// Retry opens the dialog (the command line is used once); the third refusal ends the program.
TEST_F(SessionTest, ThirdInvalidLoginTerminates)
{
    // Retry each time: the command-line attempt fails, Retry opens PasswordDlg for attempt two,
    // which fails; Retry again gives attempt three, which fails and brings MaxLoginErrorsDlg; that
    // yields 2, 2 and 1 dialogs and a count of 3.
    Modal.On(QStringLiteral("LoginErrorDlg"), [](QWidget *w) { ClickBoxButton(w, QMessageBox::Retry); });
    Modal.On(QStringLiteral("PasswordDlg"), [](QWidget *w) {
        auto *dlg = static_cast<TPasswordDlg *>(w);
        dlg->UserEdit->setText(QStringLiteral("u1"));
        dlg->PassEdit->setText(QStringLiteral("still-wrong"));
        dlg->BitBtn1->click();
    });
    Modal.On(QStringLiteral("MaxLoginErrorsDlg"), [](QWidget *w) { ClickBoxButton(w, QMessageBox::Ok); });
    TfmMain &w = Open({QStringLiteral("/u:u1"), QStringLiteral("/p:wrong")});
    // The spy records each TerminateRequested emission; its first argument carries the number of
    // failed logins.
    QSignalSpy terminated(&w, &TfmMain::TerminateRequested);
    ASSERT_TRUE(WaitUntil([&] { return terminated.count() == 1; }, 60000));
    EXPECT_EQ(terminated.at(0).at(0).toInt(), 3);
    EXPECT_EQ(Modal.Seen.count(QStringLiteral("PasswordDlg")), 2);
    EXPECT_EQ(Modal.Seen.count(QStringLiteral("LoginErrorDlg")), 2);
    EXPECT_EQ(Modal.Seen.count(QStringLiteral("MaxLoginErrorsDlg")), 1);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(SessionTest, DuplicateNameIsRefused)
{
    // A raw client takes the name u1 first; a nonzero login result is its user ID.
    TRawClient other(Server.Port);
    ASSERT_NE(other.Login(QStringLiteral("u1"), false), 0);
    TfmMain &w = Open({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")});
    ASSERT_TRUE(WaitUntil([&] { return ChatHas(MsgFmt(TMsg::sUserExists, ProductCaption)); }, 30000));
    // The server closes the connection after the refusal.
    EXPECT_TRUE(WaitUntil([&] { return !w.Conference().Protocol().IsActive(); }));
    // A refusal is no lost connection: nothing reconnects.
    EXPECT_FALSE(w.Conference().SessionWanted);
    EXPECT_FALSE(w.Conference().ReconnectCountdownActive());
    EXPECT_FALSE(ChatHas(MsgFmt(TMsg::sConnLost, ProductCaption)));
    EXPECT_FALSE(w.Conference().IsLoggedIn);
    EXPECT_TRUE(w.TeSBLogin->isEnabled());
}

TEST_F(SessionTest, LostServerIsReconnectedWithSameCredentials)
{
    TfmMain &w = Open({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")});
    // Short ticks keep the reconnect countdown within the test's waits.
    w.Conference().SetReconnectTickMs(200);
    ASSERT_TRUE(WaitLoggedIn());

    // Killing the process drops the connection without an orderly shutdown, which the client must
    // treat as a lost connection.
    Server.Process.kill();
    ASSERT_TRUE(Server.Process.waitForFinished(5000));
    const QString lost = MsgFmt(TMsg::sConnLost, ProductCaption);
    ASSERT_TRUE(WaitUntil([&] { return ChatHas(lost); }));
    EXPECT_FALSE(w.Conference().IsLoggedIn);
    EXPECT_EQ(w.TeSBLogin->text(), Msg(TMsg::sLoginTxt));
    // The close button is back while the countdown runs.
    EXPECT_TRUE(WaitUntil([&] { return HasCloseButton(w); }));
    // The server comes back on the same port, and the client must log in again with the
    // credentials it kept.
    ASSERT_TRUE(RestartServer());
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_EQ(w.Conference().Protocol().UserName(), QStringLiteral("u1"));
    EXPECT_EQ(w.Conference().Protocol().Password(), QStringLiteral("u1-pw"));
    EXPECT_FALSE(HasCloseButton(w));

    // After the loss: each countdown kept one line, replaced in place down to 0, then a new attempt.
    const QString chat = w.ChatPlainText();
    // Only the chat from the loss onward is checked, split into its non-empty lines.
    const QStringList lines = chat.mid(chat.indexOf(lost)).split(u'\n', Qt::SkipEmptyParts);
    // The message is formatted with 999, escaped, and the 999 is replaced by a digit group, so any
    // countdown value matches whatever the message's wording.
    const QRegularExpression attempting(QRegularExpression::escape(MsgFmt(TMsg::sAttempting, 999))
                                            .replace(QStringLiteral("999"), QStringLiteral("(\\d+)")));
    int countdowns = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = attempting.match(lines[i]);
        if (!m.hasMatch())
            continue;
        ++countdowns;
        // The countdown replaces its own line in place, so each kept line must have reached 0.
        EXPECT_EQ(m.captured(1), QStringLiteral("0")) << chat.toStdString();
        ASSERT_LT(i + 1, lines.size());
        // Each countdown at 0 must be followed at once by a new connection attempt.
        EXPECT_EQ(lines[i + 1], MsgFmt(TMsg::sConnecting, ProductCaption));
    }
    EXPECT_GE(countdowns, 1) << chat.toStdString();
    // The last reconnect attempt succeeded, so the chat ends with the success line.
    EXPECT_TRUE(lines.last().contains(MsgFmt(TMsg::sConnSuccess, ProductCaption))) << chat.toStdString();
}

// Closing is refused while logged in and while a connection is being set up; allowed after logout.
TEST_F(SessionTest, CloseRefusedUntilLoggedOut)
{
    TfmMain &w = Open({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")});
    ASSERT_TRUE(WaitLoggedIn());
    // close() reports false because the window refuses the close event, and explains why in a box.
    EXPECT_FALSE(w.close());
    ASSERT_TRUE(WaitUntil([&] { return Modal.BoxTexts.contains(Msg(TMsg::sPleaseLogoutFirst)); }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Conference().IsLoggedIn);

    // The logout button asks first; No keeps the session.
    int answers = 0;
    // A handler added with Add sees every modal window and returns true only for the one it
    // answers; here the first confirmation gets No and the second gets Yes.
    Modal.Add([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || box->text() != Msg(TMsg::sLogoutConfirmation))
            return false;
        ClickBoxButton(box, ++answers == 1 ? QMessageBox::No : QMessageBox::Yes);
        return true;
    });
    w.TeSBLogin->click();
    // Waiting for no active modal window ensures the No box has closed before the session is
    // checked.
    ASSERT_TRUE(WaitUntil([&] { return answers == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(w.Conference().IsLoggedIn);
    w.TeSBLogin->click();
    ASSERT_TRUE(WaitLoggedIn(false));
    EXPECT_TRUE(ChatHas(MsgFmt(TMsg::sLoggedOut, ProductCaption)));
    // The connection is closed after logout, not only the logged-in flag cleared.
    EXPECT_TRUE(WaitUntil([&] { return !w.Conference().Protocol().IsActive(); }));
    EXPECT_TRUE(HasCloseButton(w));
    EXPECT_EQ(w.TeSBLogin->text(), Msg(TMsg::sLoginTxt));
    EXPECT_TRUE(w.TeSBLogin->isEnabled());
    // An ordered logout must not start a reconnect countdown.
    EXPECT_FALSE(w.Conference().ReconnectCountdownActive());
    EXPECT_TRUE(w.close());
}

TEST_F(SessionTest, CloseRefusedWhileConnecting)
{
    // A peer that takes the connection and never answers the login.
    QTcpServer silent;
    // The socket accepts the connection but nothing reads or answers it, so the login never
    // completes.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Main = std::make_unique<TfmMain>(ParseCommandLine({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw"),
                                                       QStringLiteral("/server:127.0.0.1:%1").arg(silent.serverPort()),
                                                       QStringLiteral("/web:http://127.0.0.1:%1").arg(Server.WebPort)}),
                                     SettingsFile());
    Main->show();
    // Connected but not logged in is the state in which closing is refused with sBusyConnecting.
    ASSERT_TRUE(WaitUntil([&] { return Main->Conference().Protocol().IsConnected(); }, 30000));
    EXPECT_FALSE(Main->close());
    ASSERT_TRUE(WaitUntil([&] { return Modal.BoxTexts.contains(Msg(TMsg::sBusyConnecting)); }));
    EXPECT_TRUE(Main->isVisible());
}

TEST_F(SessionTest, TipsAfterLoginFollowTheirCheckBox)
{
    // Unchecking the box before closing the dialog must be written back to the window's settings.
    Modal.On(QStringLiteral("TipsDlg"), [](QWidget *w) {
        auto *dlg = static_cast<TTipsDlg *>(w);
        dlg->CBShowTips->setChecked(false);
        dlg->close();
    });
    // The last argument writes ShowTips as 1, so the tips dialog appears after login.
    TfmMain &w = Open({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")}, true);
    ASSERT_TRUE(WaitLoggedIn());
    ASSERT_TRUE(WaitUntil([&] { return Modal.Seen.contains(QStringLiteral("TipsDlg")); }));
    ASSERT_TRUE(WaitUntil([&] { return !w.MainSettings().ShowTips; }));
}

// The operator's room controls reach the server, and its answers show in the window.
TEST_F(SessionTest, OperatorRoomControls)
{
    TfmMain &w = Open({QStringLiteral("/o:op1"), QStringLiteral("/p:op1-pw")});
    ASSERT_TRUE(WaitLoggedIn());
    // The settings window is owned by the test and destroyed at the end of the scope; the room
    // login group is shown only to an operator.
    const std::unique_ptr<TfmSettings> dlg = w.CreateSettingsWindow();
    dlg->show();
    EXPECT_FALSE(dlg->GBRoomLogin->isHidden());
    // Both states are asked for when the window opens.
    ASSERT_TRUE(WaitUntil([&] { return dlg->RBRoomLoginOn->isChecked() && dlg->RBConfLoggingOff->isChecked(); }));

    dlg->RBRoomLoginOff->click();
    // RoomLoginState is an optional, so it is compared with an engaged false rather than only with
    // a boolean.
    ASSERT_TRUE(WaitUntil([&] { return w.RoomControls().RoomLoginState() == std::optional<bool>(false); }));
    EXPECT_TRUE(dlg->RBRoomLoginOff->isChecked());
    {
        TRawClient user(Server.Port);
        // With room login off, a fresh login must get cmdLoginDenied; the client disconnects at
        // the end of the block.
        user.SendLogin(QStringLiteral("u2"), QStringLiteral("u2-pw"), false);
        EXPECT_TRUE(user.WaitFor(cmdLoginDenied).has_value());
    }
    dlg->RBRoomLoginOn->click();
    ASSERT_TRUE(WaitUntil([&] { return w.RoomControls().RoomLoginState() == std::optional<bool>(true); }));
    {
        TRawClient user(Server.Port);
        // With room login back on, the same name logs in and gets a nonzero ID.
        EXPECT_NE(user.Login(QStringLiteral("u2"), false), 0);
    }

    dlg->RBConfLoggingOn->click();
    EXPECT_TRUE(WaitUntil([&] { return dlg->RBConfLoggingOn->isChecked(); }));
    dlg->close();
}

// A language chosen in a session is announced; English and Spanish wait for the confirmation.
TEST_F(SessionTest, LanguageChangeIsConfirmedByServer)
{
    TfmMain &w = Open({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")});
    ASSERT_TRUE(WaitLoggedIn());
    // The English text is kept so the switch back can be compared against it.
    const QString englishLogout = Msg(TMsg::sLogoutTxt);
    const std::unique_ptr<TfmSettings> dlg = w.CreateSettingsWindow();
    dlg->show();
    EXPECT_TRUE(dlg->GBRoomLogin->isHidden());
    EXPECT_TRUE(dlg->RBLanguage[0]->isChecked());

    // The texts change at once, but both language buttons stay disabled until the server confirms
    // the change.
    dlg->RBLanguage[1]->click();
    EXPECT_EQ(w.CurrentLanguage(), 1);
    EXPECT_FALSE(dlg->RBLanguage[0]->isEnabled());
    EXPECT_FALSE(dlg->RBLanguage[1]->isEnabled());
    EXPECT_NE(w.TeSBLogin->text(), englishLogout);
    EXPECT_EQ(w.TeSBLogin->text(), Msg(TMsg::sLogoutTxt));
    ASSERT_TRUE(WaitUntil([&] { return dlg->RBLanguage[0]->isEnabled() && dlg->RBLanguage[1]->isEnabled(); }));
    // Only after the confirmation is the language stored in the settings file and in the
    // conference state.
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value(QStringLiteral("TfmMain/CurrentLanguage")).toInt(),
              1);
    EXPECT_EQ(w.Conference().InterfaceLanguage, 1);

    dlg->RBLanguage[0]->click();
    ASSERT_TRUE(WaitUntil([&] { return dlg->RBLanguage[1]->isEnabled(); }));
    EXPECT_TRUE(dlg->RBLanguage[0]->isChecked());
    EXPECT_EQ(w.TeSBLogin->text(), englishLogout);
    dlg->close();
}

// The caption before login, in each role, and after the session ended by logout or by the server.
TEST_F(SessionTest, CaptionInEverySessionState)
{
    // The caption outside a session must be fully formatted, with no unfilled placeholder left.
    const QString outside = MsgFmt(TMsg::sLinkName, ProductCaption);
    ASSERT_FALSE(outside.contains(QStringLiteral("%s")));
    {
        // Rejecting the password dialog keeps the window from logging in, so its caption is the
        // outside one.
        Modal.On(QStringLiteral("PasswordDlg"), [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
        TfmMain &w = Open({});
        ASSERT_TRUE(WaitUntil([&] { return Modal.Seen.contains(QStringLiteral("PasswordDlg")); }, 30000));
        EXPECT_EQ(w.windowTitle(), outside);
        Main.reset();
    }
    struct Case {
        const char *user;
        const char *switchName;
        TMsg caption;
        bool serverStops; // otherwise the user logs out
    };
    for (const Case &c : {Case{"u1", "/u:", TMsg::sMainCaptionParticipant, false},
                          Case{"op1", "/o:", TMsg::sMainCaptionOperator, true}}) {
        SCOPED_TRACE(c.user);
        const QString user = QString::fromLatin1(c.user);
        TfmMain &w =
            Open({QString::fromLatin1(c.switchName) + user, QStringLiteral("/p:") + user + QStringLiteral("-pw")});
        w.Conference().SetReconnectTickMs(200);
        ASSERT_TRUE(WaitLoggedIn());
        EXPECT_EQ(w.windowTitle(), MsgFmt(c.caption, ProductCaption));
        // The operator case checks the caption through a lost and regained session, and the
        // participant case through a logout.
        if (c.serverStops) {
            Server.Stop();
            ASSERT_TRUE(WaitUntil([&] { return ChatHas(MsgFmt(TMsg::sConnLost, ProductCaption)); }));
            EXPECT_EQ(w.windowTitle(), outside);
            // Back in the session, the role's caption again.
            ASSERT_TRUE(RestartServer());
            ASSERT_TRUE(WaitLoggedIn());
            EXPECT_EQ(w.windowTitle(), MsgFmt(c.caption, ProductCaption));
        } else {
            w.Conference().Logout();
            ASSERT_TRUE(WaitLoggedIn(false));
            ASSERT_TRUE(WaitUntil([&] { return !w.Conference().Protocol().IsActive(); }));
            EXPECT_EQ(w.windowTitle(), outside);
        }
        // The operator case is still logged in after the reconnect, so it logs out before the
        // window is destroyed.
        if (w.Conference().IsLoggedIn)
            w.Conference().Logout();
        ASSERT_TRUE(WaitLoggedIn(false));
        Main.reset();
    }
}

// "Address Book" and "&Invite User" are an operator's; the invitation lands in the book the menu opens.
TEST_F(SessionTest, InvitationAndAddressBookFromTheToolsMenu)
{
    {
        TfmMain &w = Open({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")});
        ASSERT_TRUE(WaitLoggedIn());
        // A participant's menu still has both items, but hidden and disabled.
        for (const char *name : {"MAddressBook", "InviteUserMenuItem"}) {
            QAction *item = ToolsItem(w, name);
            ASSERT_NE(item, nullptr) << name;
            EXPECT_FALSE(item->isVisible()) << name;
            EXPECT_FALSE(item->isEnabled()) << name;
        }
        w.Conference().Logout();
        ASSERT_TRUE(WaitLoggedIn(false));
        Main.reset();
    }

    TfmMain &w = Open({QStringLiteral("/o:op1"), QStringLiteral("/p:op1-pw")});
    ASSERT_TRUE(WaitLoggedIn());
    // The menu is read only after the protocol has an account ID.
    ASSERT_TRUE(WaitUntil([&] { return w.Conference().Protocol().AccountID != 0; }));
    // One opening: the next one rebuilds the menu.
    QAction *invite = ToolsItem(w, "InviteUserMenuItem");
    QAction *addressBook = w.TeBtnTools->menu()->findChild<QAction *>(QStringLiteral("MAddressBook"));
    ASSERT_NE(invite, nullptr);
    ASSERT_NE(addressBook, nullptr);
    EXPECT_TRUE(invite->isVisible() && invite->isEnabled());
    EXPECT_TRUE(addressBook->isVisible() && addressBook->isEnabled());

    // One invitation, then No to another.
    Modal.On(QStringLiteral("InvitationDlg"), [](QWidget *modal) {
        auto *dlg = static_cast<TInvitationDlg *>(modal);
        dlg->TeEdit1->setText(QStringLiteral("carla"));
        dlg->TeEdit2->setText(QStringLiteral("carla@example.org"));
        dlg->SendButton->click();
    });
    Modal.Add([](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // After an invitation a box starting with sInvitationSent offers another; No ends the
        // invitations after exactly one.
        if (!box || !box->text().startsWith(Msg(TMsg::sInvitationSent)))
            return false;
        ClickBoxButton(box, QMessageBox::No);
        return true;
    });
    invite->trigger();
    EXPECT_EQ(Modal.Seen.count(QStringLiteral("InvitationDlg")), 1);
    // The server writes each invitation as a file under its data folder's mail folder, so exactly
    // one file must appear.
    ASSERT_TRUE(WaitUntil(
        [&] { return QDir(Server.DataFolder() + QStringLiteral("/mail")).entryList(QDir::Files).size() == 1; }));

    // The book the server keeps for this operator, as the dialog lists it once loaded.
    QStringList listed;
    Modal.Add([&](QWidget *modal) {
        auto *dlg = qobject_cast<TAddressBookDlg *>(modal);
        // The handler declines until the list has rows, then records each row as name and email
        // and closes the dialog.
        if (!dlg || dlg->List->topLevelItemCount() == 0)
            return false;
        for (int i = 0; i < dlg->List->topLevelItemCount(); ++i)
            listed << dlg->List->topLevelItem(i)->text(TAddressBookDlg::ColUserName) + QLatin1Char(' ') +
                          dlg->List->topLevelItem(i)->text(TAddressBookDlg::ColEmail);
        dlg->reject();
        return true;
    });
    addressBook->trigger();
    // The book holds exactly the one invited person.
    EXPECT_EQ(listed, QStringList{QStringLiteral("carla carla@example.org")});
}

// "Allow recording of web meeting": an operator's, sent as the global rights and shown by the answer.
TEST_F(SessionTest, RecordingPermissionFollowsGlobalRights)
{
    {
        TfmMain &w = Open({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")});
        ASSERT_TRUE(WaitLoggedIn());
        {
            const std::unique_ptr<TfmSettings> dlg = w.CreateSettingsWindow();
            dlg->show();
            // Participants do not see the recording box.
            EXPECT_TRUE(dlg->CBAllowRecording->isHidden());
            dlg->close();
        }
        w.Conference().Logout();
        ASSERT_TRUE(WaitLoggedIn(false));
        Main.reset();
    }

    // Another operator gets the global mask; a user gets its own, changed by the same bit.
    TRawClient otherOp(Server.Port);
    // The second operator receives the global mask and the raw user receives its own mask, so both
    // kinds of rights message can be checked.
    ASSERT_NE(otherOp.Login(QStringLiteral("op2"), true), 0);
    TRawClient user(Server.Port);
    const int32_t userID = user.Login(QStringLiteral("u2"), false);
    ASSERT_NE(userID, 0);
    TfmMain &w = Open({QStringLiteral("/o:op1"), QStringLiteral("/p:op1-pw")});
    ASSERT_TRUE(WaitLoggedIn());
    const std::unique_ptr<TfmSettings> dlg = w.CreateSettingsWindow();
    dlg->show();
    dlg->Pages->setCurrentIndex(1);
    // Nonzero global rights mean the server's rights have arrived, so the box shows the real
    // state.
    ASSERT_TRUE(WaitUntil([&] { return w.People().GlobalRights() != 0; }));
    QCheckBox *box = dlg->CBAllowRecording;
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(box->isEnabled());

    // Two rounds flip the bit and flip it back, so the room ends with the rights it started with.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int32_t before = w.People().GlobalRights();
        // The box is checked when recording is allowed, that is when NoRecordingBit is clear.
        EXPECT_EQ(box->isChecked(), (before & NoRecordingBit) == 0);
        box->click();
        // The box stays disabled from the click until the server's answer arrives.
        EXPECT_FALSE(box->isEnabled()) << "until the server answers";
        ASSERT_TRUE(WaitUntil([&] { return box->isEnabled(); }));
        EXPECT_EQ(w.People().GlobalRights(), before ^ NoRecordingBit);
        EXPECT_EQ(box->isChecked(), (before & NoRecordingBit) != 0);
        // The mask is the payload's first four bytes read as little-endian; a shorter payload
        // gives -1, which never matches.
        const auto maskOf = [](const TRecv &r) {
            return r.Payload.size() >= 4 ? int32_t(ReadLE32(reinterpret_cast<const uint8_t *>(r.Payload.constData())))
                                         : -1;
        };
        // The global mask goes out with target ID 0 and must equal the old mask with the bit
        // flipped.
        EXPECT_TRUE(otherOp.WaitFor(cmdRights, 5000, [&](const TRecv &r) {
            return r.Header.TargetID == 0 && maskOf(r) == (before ^ NoRecordingBit);
        }));
        // A user's own mask is addressed to its ID and may differ in other bits, so only the
        // recording bit is compared.
        EXPECT_TRUE(user.WaitFor(cmdRights, 5000, [&](const TRecv &r) {
            return r.Header.TargetID == userID &&
                   (maskOf(r) & NoRecordingBit) == ((before ^ NoRecordingBit) & NoRecordingBit);
        }));
    }
    dlg->close();
}

} // namespace
