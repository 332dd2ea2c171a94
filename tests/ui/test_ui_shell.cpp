// The chat input's format settings over a restart, and the session's side effects in the main
// window: command-line credentials, the chat input on disconnect, the buzz shake.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMoveEvent>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QToolButton>

#include "base/Messages.h"
#include "protocol/VeskProtocol.h"
#include "tests/server/ServerPeer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ChatInput.h"
#include "ui/FMain.h"
#include "ui/PasswordDlg.h"

namespace {

class ShellTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Main is null here when a test failed before Open returned. A window still logged in is
        // logged out before it is destroyed.
        if (Main && Main->Conference().IsLoggedIn)
            Main->Conference().Logout();
        Main.reset();
    }
    // server: 0 for none (nothing listens on port 1).
    TfmMain &Open(QStringList arguments, quint16 server = 0, quint16 web = 1)
    {
        arguments << QStringLiteral("/server:127.0.0.1:%1").arg(server ? server : 1)
                  << QStringLiteral("/web:http://127.0.0.1:%1").arg(web);
        // Assigning a new window destroys any earlier one. Each window reads the ini file in this
        // test's own temporary directory, so tests never share settings.
        Main = std::make_unique<TfmMain>(ParseCommandLine(arguments), SettingsFile());
        Main->show();
        return *Main;
    }
    // Reopen closes and destroys the window, then starts a new one against no server. It returns
    // once that window's login dialog has been shown. Whatever answer the handler registered for
    // that dialog gives is the answer it gets.
    void Reopen(QStringList arguments = {})
    {
        // close() must return true, which means the window accepted the close, before the window
        // is destroyed.
        ASSERT_TRUE(Main->close());
        Main.reset();
        // Without this clear, the wait below would already be satisfied by the dialog of the
        // window just closed.
        Modal.Seen.clear();
        Open(arguments);
        ASSERT_TRUE(WaitUntil([&] { return Modal.Seen.contains(QStringLiteral("PasswordDlg")); }, 30000));
    }
    QString SettingsFile() const { return Dir.filePath(QStringLiteral("veltari.ini")); }
    // ShowTips is written as 0 before the given keys, so a ShowTips entry in keys overrides it.
    // Every key is put under the TfmMain group. The QSettings object writes the file when it goes
    // out of scope, so the values are on disk before the window reads them.
    void WriteSettings(const QMap<QString, QVariant> &keys)
    {
        QSettings file(SettingsFile(), QSettings::IniFormat);
        file.setValue(QStringLiteral("TfmMain/ShowTips"), 0);
        for (auto it = keys.begin(); it != keys.end(); ++it)
            file.setValue(QStringLiteral("TfmMain/") + it.key(), it.value());
    }
    // A fresh QSettings is opened on every call, so it sees what the window wrote on its last
    // close. The key includes its group, as in "TfmMain/TextColor".
    QVariant Stored(const QString &key) const
    {
        QSettings file(SettingsFile(), QSettings::IniFormat);
        return file.value(key);
    }
    bool ChatHas(const QString &text) const { return Main->ChatPlainText().contains(text); }

    // Members are destroyed in reverse order, so Main goes before Modal and before Dir and the
    // settings file inside it.
    QTemporaryDir Dir;
    TModalResponder Modal;
    std::unique_ptr<TfmMain> Main;
};

// A family the offscreen platform has that is not the input's default.
QString OtherFamily(const QString &notThis)
{
    // The first family that is neither the excluded one nor private is returned. An empty string
    // means there is none, and the test asserts against that.
    for (const QString &family : QFontDatabase::families())
        if (family != notThis && !QFontDatabase::isPrivateFamily(family))
            return family;
    return {};
}

} // namespace

TEST_F(ShellTest, ChatInputFormatAndToolbarSurviveARestart)
{
    // Every login dialog is rejected, so the window stays logged out. The dialog's appearance only
    // serves as a sign that start-up has finished.
    Modal.On(QStringLiteral("PasswordDlg"), [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    const QString family = OtherFamily(QApplication::font().family());
    ASSERT_FALSE(family.isEmpty());
    WriteSettings({{QStringLiteral("TextFont"), family},
                   {QStringLiteral("TextBold"), 1},
                   {QStringLiteral("TextItalic"), 1},
                   {QStringLiteral("TextUnderline"), 0},
                   {QStringLiteral("TextColor"), QStringLiteral("clRed")}});
    TfmMain &w = Open({});
    ASSERT_TRUE(WaitUntil([&] { return Modal.Seen.contains(QStringLiteral("PasswordDlg")); }, 30000));
    QTextCharFormat f = w.ChatInput->currentCharFormat();
    EXPECT_EQ(f.fontFamilies().toStringList().value(0), family);
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontItalic());
    EXPECT_FALSE(f.fontUnderline());
    EXPECT_EQ(f.foreground().color(), QColor(Qt::red));
    // The toolbar shows the input's format.
    EXPECT_TRUE(w.FormattingToolbar->Bold->isChecked());
    EXPECT_EQ(w.FormattingToolbar->Color->currentText(), QStringLiteral("clRed"));
    // No DisplayFormattingToolbar key was written, and the toolbar starts hidden.
    EXPECT_TRUE(w.FormattingToolbar->isHidden());

    // Alt+T shows the toolbar; its buttons change the format; both are kept at close.
    w.ChatInput->setEnabled(true);
    QTest::keyClick(w.ChatInput, Qt::Key_T, Qt::AltModifier);
    EXPECT_FALSE(w.FormattingToolbar->isHidden());
    // Italic was on and Underline was off, so these clicks turn italic off and underline on. Bold
    // stays as stored.
    w.FormattingToolbar->Italic->click();
    w.FormattingToolbar->Underline->click();
    w.FormattingToolbar->Color->setCurrentText(QStringLiteral("clNavy"));
    // Closing the window writes its settings; the reopened window then reads them back.
    Reopen();
    EXPECT_EQ(Stored(QStringLiteral("TfmMain/DisplayFormattingToolbar")).toInt(), 1);
    EXPECT_EQ(Stored(QStringLiteral("TfmMain/TextColor")).toString(), QStringLiteral("clNavy"));
    EXPECT_EQ(Stored(QStringLiteral("TfmMain/TextFont")).toString(), family);
    f = Main->ChatInput->currentCharFormat();
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_FALSE(f.fontItalic());
    EXPECT_TRUE(f.fontUnderline());
    // The test checks that clNavy is applied as RGB (0, 0, 0x80).
    EXPECT_EQ(f.foreground().color(), QColor(0, 0, 0x80));
    EXPECT_FALSE(Main->FormattingToolbar->isHidden());

    // Alt+T again hides it for the next start; a font that is not installed is ignored, black is
    // left to the palette.
    Main->ChatInput->setEnabled(true);
    QTest::keyClick(Main->ChatInput, Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(Main->FormattingToolbar->isHidden());
    // The close writes DisplayFormattingToolbar as hidden. WriteSettings below then replaces only
    // the font and the colour in that same file, so the hidden toolbar is kept.
    ASSERT_TRUE(Main->close());
    Main.reset();
    WriteSettings({{QStringLiteral("TextFont"), QStringLiteral("No Such Font Family")},
                   {QStringLiteral("TextColor"), QStringLiteral("clBlack")}});
    Modal.Seen.clear();
    Open({});
    ASSERT_TRUE(WaitUntil([&] { return Modal.Seen.contains(QStringLiteral("PasswordDlg")); }, 30000));
    EXPECT_TRUE(Main->FormattingToolbar->isHidden());
    f = Main->ChatInput->currentCharFormat();
    EXPECT_NE(f.fontFamilies().toStringList().value(0), QStringLiteral("No Such Font Family"));
    // For clBlack no brush is set on the format.
    EXPECT_EQ(f.foreground().style(), Qt::NoBrush);
}

// Each test of this fixture starts its own server process. Its settings file holds only ShowTips =
// 0, so login uses the command line alone.
class ShellSessionTest : public ShellTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Server.Start());
        WriteSettings({});
    }
    TfmMain &Login(QStringList arguments)
    {
        TfmMain &w = Open(arguments, Server.Port, Server.WebPort);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros may only be used in functions
        // that return void. The tests check IsLoggedIn again with ASSERT.
        EXPECT_TRUE(WaitUntil([&] { return w.Conference().IsLoggedIn; }, 30000));
        return w;
    }
    TServerProcess Server;
};

// The password itself would go to the keyring; the test programs have none, so it is kept nowhere.
TEST_F(ShellSessionTest, CommandLineCredentialsAreStoredAsTheDialogStoresThem)
{
    // /o: logs in as an operator, and no dialog is needed.
    TfmMain &w = Login({QStringLiteral("/o:op1"), QStringLiteral("/p:op1-pw")});
    ASSERT_TRUE(w.Conference().IsLoggedIn);
    EXPECT_FALSE(Modal.Seen.contains(QStringLiteral("PasswordDlg")));
    EXPECT_TRUE(Stored(QStringLiteral("TPasswordDlg/TeCBSave.Checked")).toBool());
    EXPECT_EQ(Stored(QStringLiteral("TPasswordDlg/Edit2_Text")).toString(), QStringLiteral("op1"));
    // ItemIndex 1 is the operator choice, as the dialog's RBOperator shows further down.
    EXPECT_EQ(Stored(QStringLiteral("TPasswordDlg/TeUserOperatorTrigger.ItemIndex")).toInt(), 1);
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw file bytes are searched, so the password appears under no key at all.
    EXPECT_FALSE(file.readAll().contains("op1-pw"));

    // The next login of the run shows the dialog, filled in from what was stored.
    QString shownUser;
    bool shownOperator = false, shownStore = false;
    Modal.On(QStringLiteral("PasswordDlg"), [&](QWidget *modal) {
        auto *dlg = static_cast<TPasswordDlg *>(modal);
        shownUser = dlg->UserEdit->text();
        shownOperator = dlg->RBOperator->isChecked();
        shownStore = dlg->TeCBSave->isChecked();
        dlg->reject();
    });
    w.Conference().Logout();
    // The login button is clicked only after the protocol has gone inactive.
    ASSERT_TRUE(WaitUntil([&] { return !w.Conference().Protocol().IsActive(); }));
    w.TeSBLoginClick();
    // This is checked without waiting: the dialog has already been shown and rejected by the time
    // the click returns.
    ASSERT_TRUE(Modal.Seen.contains(QStringLiteral("PasswordDlg")));
    EXPECT_EQ(shownUser, QStringLiteral("op1"));
    EXPECT_TRUE(shownOperator);
    EXPECT_TRUE(shownStore);
}

TEST_F(ShellSessionTest, LostConnectionEmptiesTheChatInput)
{
    TfmMain &w = Login({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")});
    ASSERT_TRUE(w.Conference().IsLoggedIn);
    w.Conference().SetReconnectTickMs(60000);
    // The text is typed but not sent.
    w.ChatInput->setPlainText(QStringLiteral("half a sentence"));
    Server.Process.kill();
    // The server is given 5000 ms to exit after being killed.
    ASSERT_TRUE(Server.Process.waitForFinished(5000));
    ASSERT_TRUE(WaitUntil([&] { return ChatHas(MsgFmt(TMsg::sConnLost, ProductCaption)); }));
    EXPECT_TRUE(w.ChatInput->document()->isEmpty());
}

// The buzz moves a normal window through the four corners twice and puts it back; a maximised
// window stays where it is.
TEST_F(ShellSessionTest, BuzzShakesOnlyANormalWindow)
{
    TfmMain &w = Login({QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")});
    ASSERT_TRUE(w.Conference().IsLoggedIn);
    w.move(300, 200);
    // The test waits because the new position is applied asynchronously; home is read only after
    // it has arrived.
    ASSERT_TRUE(WaitUntil([&] { return w.pos() == QPoint(300, 200); }));
    const QPoint home = w.pos();
    QList<QPoint> moves;
    struct TMoves : QObject {
        QList<QPoint> &Seen;
        explicit TMoves(QList<QPoint> &seen) : Seen(seen) {}
        // Every Move event's new position is recorded. Returning false still lets the window
        // handle the move.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Move)
                Seen << static_cast<QMoveEvent *>(e)->pos();
            return false;
        }
    } filter(moves);
    w.installEventFilter(&filter);

    auto other = LoginAs(Server.Port, QStringLiteral("u2"));
    ASSERT_TRUE(other);
    // The text ending in "///" is sent as a buzz, and the chat shows it with «Buzz...».
    other->Send(other->ID, 0, other->ConfID, cmdText, "knock ///");
    // The count is 9: two rounds of four corners, then the move home.
    ASSERT_TRUE(WaitUntil([&] { return moves.size() == 9; }));
    QList<QPoint> expected;
    for (int round = 0; round < 2; ++round)
        for (const QPoint offset : {QPoint(-10, -15), QPoint(10, -15), QPoint(-10, 15), QPoint(10, 15)})
            expected << home + offset;
    expected << home;
    EXPECT_EQ(moves, expected);
    EXPECT_TRUE(ChatHas(QStringLiteral("knock \u00ABBuzz...\u00BB")));

    w.showMaximized();
    // Maximising moves the window once; what comes after that could only be a shake.
    ASSERT_TRUE(WaitUntil([&] { return w.isMaximized() && moves.contains(w.geometry().topLeft()); }));
    moves.clear();
    other->Send(other->ID, 0, other->ConfID, cmdText, "again ///");
    other->Send(other->ID, 0, other->ConfID, cmdText, "after the buzz");
    // Both lines come from one sender in order, so once the plain line shows, the buzz before it
    // has been handled.
    ASSERT_TRUE(WaitUntil([&] { return ChatHas(QStringLiteral("after the buzz")); }));
    EXPECT_TRUE(ChatHas(QStringLiteral("again \u00ABBuzz...\u00BB")));
    EXPECT_TRUE(moves.isEmpty());
    w.removeEventFilter(&filter);
}
