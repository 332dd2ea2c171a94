// Private rooms in windows: an operator's and a user's main windows in one room of veltari-server,
// the private windows they get, and how those windows end.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "base/Messages.h"
#include "client/Chat.h"
#include "client/ParticipantModel.h"
#include "client/Participants.h"
#include "client/Rooms.h"
#include "client/ViewSync.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"
#include "tests/server/ServerPeer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/FMain.h"
#include "ui/InviteUsersDlg.h"
#include "ui/ParticipantGrid.h"
#include "ui/RightsList.h"
#include "ui/TranslationBar.h"
#include "ui/VoicePanel.h"
#include "ui/WBPage.h"
#include "voice/Voice.h"

namespace {

QStringList Names(const TParticipantGrid &grid)
{
    QStringList names;
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        names << grid.model()->index(row, 0).data(TParticipantModel::NameRole).toString();
    return names;
}

bool Shows(const TfmMain &w, const QString &text) { return w.ChatView->toPlainText().contains(text); }

void Type(TfmMain &w, const QString &text)
{
    w.ChatInput->setPlainText(text);
    QTest::keyClick(w.ChatInput, Qt::Key_Return);
}

// Right click on a participant's row and choose an item of the menu that comes up.
bool ChooseFromParticipantMenu(TParticipantGrid &grid, const QString &name, const QString &item)
{
    const int row = Names(grid).indexOf(name);
    if (row < 0)
        return false;
    const QPoint at = grid.visualRect(grid.model()->index(row, 0)).center();
    bool chosen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction *action : menu->actions())
            if (action->text() == item) {
                chosen = true;
                menu->close();
                action->trigger();
                return;
            }
        menu->close();
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.viewport(), &event);
    return chosen;
}

// The tools menu as it is when opened: the captions of "Switch to a Room..." and the submenu.
QMenu *SwitchMenu(TfmMain &w)
{
    QMenu *tools = w.TeBtnTools->menu();
    emit tools->aboutToShow();
    for (QAction *action : tools->actions())
        if (action->menu() && action->menu()->objectName() == QLatin1String("SwitchRoomMenu"))
            return action->menu();
    return nullptr;
}

QStringList Captions(const QMenu &menu)
{
    QStringList captions;
    for (const QAction *action : menu.actions())
        captions << action->text();
    return captions;
}

class PrivateWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Server.Start());
        // op1's invitation is accepted.
        Modal.Add([](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box || box->text() != MsgFmt(TMsg::sInvitationStr, QStringLiteral("op1")))
                return false;
            ClickBoxButton(box, QMessageBox::Yes);
            return true;
        });
    }
    void TearDown() override
    {
        // Logged out first: the server then has no session to end for windows that are gone.
        for (TfmMain *main : {Op.get(), User.get()})
            if (main && main->Conference().IsLoggedIn)
                main->Conference().Logout();
        Op.reset();
        User.reset();
    }

    // A main window that logs in with its account's name; operators' names begin with "op".
    std::unique_ptr<TfmMain> LoggingIn(const QString &name)
    {
        const QString role = name.startsWith(QLatin1String("op")) ? QStringLiteral("/o:") : QStringLiteral("/u:");
        auto main = std::make_unique<TfmMain>(
            ParseCommandLine({role + name, QStringLiteral("/p:%1-pw").arg(name),
                              QStringLiteral("/server:127.0.0.1:%1").arg(Server.Port),
                              QStringLiteral("/web:http://127.0.0.1:%1").arg(Server.WebPort)}),
            Dir.filePath(name + QStringLiteral(".ini")));
        // No tips window at login.
        main->MainSettings().ShowTips = false;
        main->Chat().SetWriteIntervalMs(50);
        main->show();
        return main;
    }

    // op1 and u1 logged in; op1 opens a private room with u1 from the participant menu.
    void OpenRoom()
    {
        Op = LoggingIn(QStringLiteral("op1"));
        User = LoggingIn(QStringLiteral("u1"));
        ASSERT_TRUE(WaitUntil([&] { return Op->Conference().IsLoggedIn && User->Conference().IsLoggedIn; }, 30000));
        ASSERT_TRUE(WaitUntil([&] { return Names(*Op->TeSGUsers).contains(QStringLiteral("u1")); }));
        ASSERT_TRUE(WaitUntil([&] { return Op->TeSGUsers->isEnabled(); }));
        ASSERT_TRUE(ChooseFromParticipantMenu(*Op->TeSGUsers, QStringLiteral("u1"),
                                              QStringLiteral("Invite Into A Private Room")));
        ASSERT_TRUE(WaitUntil([&] { return Op->PrivateWindows().size() == 1 && User->PrivateWindows().size() == 1; }));
        OpRoom = Op->PrivateWindows().first();
        UserRoom = User->PrivateWindows().first();
        for (TfmMain *room : {OpRoom.data(), UserRoom.data()})
            room->Chat().SetWriteIntervalMs(50);
        ASSERT_TRUE(WaitUntil([&] {
            return Names(*OpRoom->TeSGUsers) == QStringList{QStringLiteral("u1")} &&
                   Names(*UserRoom->TeSGOperators) == QStringList{QStringLiteral("op1")};
        }));
    }

    TServerProcess Server;
    QTemporaryDir Dir;
    TModalResponder Modal;
    std::unique_ptr<TfmMain> Op;
    std::unique_ptr<TfmMain> User;
    QPointer<TfmMain> OpRoom;
    QPointer<TfmMain> UserRoom;
};

TEST_F(PrivateWindowsTest, RoomWindowsChatInviteSwitchCloseAndLogout)
{
    OpenRoom();
    ASSERT_FALSE(HasFailure());

    // Both get a private window on top of their main window, sharing its connection and voice.
    const int32_t room = OpRoom->Conference().WindowConfID;
    EXPECT_LT(room, 0);
    EXPECT_EQ(UserRoom->Conference().WindowConfID, room);
    EXPECT_EQ(OpRoom->windowTitle(), Op->windowTitle() + QStringLiteral(" - %1 1").arg(Msg(TMsg::sPrivate)));
    for (TfmMain *w : {OpRoom.data(), UserRoom.data()}) {
        EXPECT_TRUE(w->IsPrivate());
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->StaysOnTop());
        EXPECT_TRUE(w->TeBtnSettings->isHidden());
        EXPECT_EQ(&w->Conference().Protocol(), &w->MainWindow().Conference().Protocol());
        ASSERT_NE(w->Voice(), nullptr);
        EXPECT_EQ(w->Voice(), w->MainWindow().Voice());
        EXPECT_NE(w->Voice()->FindWindow(w->Conference()), nullptr) << "the room's own talk controls";
        EXPECT_NE(w->VoicePlace, nullptr);
    }
    EXPECT_FALSE(Op->IsPrivate());
    EXPECT_FALSE(Op->TeBtnSettings->isHidden());
    EXPECT_FALSE(Op->StaysOnTop());
    EXPECT_FALSE(OpRoom->TeBtnInviteUsers->isHidden()) << "the room's opener invites";
    EXPECT_TRUE(UserRoom->TeBtnInviteUsers->isHidden());
    EXPECT_TRUE(Op->TeBtnInviteUsers->isHidden());
    EXPECT_TRUE(WaitUntil([&] { return Shows(*OpRoom, Msg(TMsg::sPrvRoomCreated)); }));
    EXPECT_TRUE(WaitUntil([&] { return Shows(*UserRoom, Msg(TMsg::sConnectedToPrvRoom)); }));
    EXPECT_EQ(UserRoom->TeSBLogin->text(), Msg(TMsg::sLogoutTxt));

    // Chat in the room reaches the room only.
    ASSERT_TRUE(WaitUntil([&] { return UserRoom->TeBtnSend->isEnabled(); }));
    Type(*UserRoom, QStringLiteral("said in the room"));
    EXPECT_TRUE(WaitUntil([&] { return Shows(*OpRoom, QStringLiteral("said in the room")); }));
    Type(*Op, QStringLiteral("said in the main room"));
    EXPECT_TRUE(WaitUntil([&] { return Shows(*User, QStringLiteral("said in the main room")); }));
    EXPECT_FALSE(Shows(*Op, QStringLiteral("said in the room")));
    EXPECT_FALSE(Shows(*User, QStringLiteral("said in the room")));
    EXPECT_FALSE(Shows(*UserRoom, QStringLiteral("said in the main room")));

    // The switch menu lists the rooms; the chosen window takes the stay-on-top state.
    QMenu *switchMenu = SwitchMenu(*OpRoom);
    ASSERT_NE(switchMenu, nullptr);
    EXPECT_EQ(Captions(*switchMenu), (QStringList{Msg(TMsg::sMainRoom), MsgFmt(TMsg::sPrivateCaption, 1)}));
    EXPECT_TRUE(switchMenu->isEnabled());
    switchMenu->actions().at(0)->trigger();
    EXPECT_TRUE(Op->StaysOnTop());
    EXPECT_FALSE(OpRoom->StaysOnTop());
    EXPECT_TRUE(OpRoom->isVisible()) << "still shown after its flags changed";
    switchMenu = SwitchMenu(*Op);
    ASSERT_NE(switchMenu, nullptr);
    switchMenu->actions().at(1)->trigger();
    EXPECT_TRUE(OpRoom->StaysOnTop());
    EXPECT_FALSE(Op->StaysOnTop());

    // "Invite Users" offers whoever of the main room is not in this one.
    std::unique_ptr<TRawClient> u2 = LoginAs(Server.Port, QStringLiteral("u2"));
    ASSERT_NE(u2->ID, 0);
    ASSERT_TRUE(WaitUntil([&] { return Op->People().FindByID(u2->ID) != nullptr; }));
    QStringList offered;
    bool accept = true;
    Modal.Add([&](QWidget *modal) {
        auto *dlg = qobject_cast<TInviteUsersDlg *>(modal);
        if (!dlg)
            return false;
        offered.clear();
        for (int row = 0; row < dlg->UserList->count(); ++row)
            offered << dlg->UserList->item(row)->text();
        dlg->UserList->selectAll();
        if (accept)
            dlg->accept();
        else
            dlg->reject();
        return true;
    });
    OpRoom->TeBtnInviteUsers->click();
    EXPECT_EQ(offered, QStringList{QStringLiteral("u2")});
    const auto invitation = u2->WaitFor(cmdPrivateInvite);
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->Header.ConfID, room);
    EXPECT_EQ(invitation->Header.SenderID, Op->Conference().Protocol().OwnUserID());
    EXPECT_EQ(invitation->Header.TargetID, u2->ID);
    EXPECT_EQ(invitation->Payload, QByteArray("op1")) << "the server names the inviter";
    accept = false;
    OpRoom->TeBtnInviteUsers->click();
    EXPECT_TRUE(Modal.BoxTexts.contains(Msg(TMsg::sUsersInvitationCancelled)));
    EXPECT_FALSE(u2->WaitFor(cmdPrivateInvite, 300)) << "nothing sent on Cancel";

    // Closing the user's private window leaves that room only.
    UserRoom->close();
    ASSERT_TRUE(WaitUntil([&] { return UserRoom.isNull(); }));
    EXPECT_TRUE(User->PrivateWindows().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return Names(*OpRoom->TeSGUsers).isEmpty(); }));
    EXPECT_TRUE(User->Conference().IsLoggedIn);
    EXPECT_NE(Op->People().FindByID(User->Conference().Protocol().OwnUserID()), nullptr);
    Type(*User, QStringLiteral("still in the main room"));
    EXPECT_TRUE(WaitUntil([&] { return Shows(*Op, QStringLiteral("still in the main room")); }));
    switchMenu = SwitchMenu(*User);
    ASSERT_NE(switchMenu, nullptr);
    EXPECT_EQ(Captions(*switchMenu), QStringList{Msg(TMsg::sMainRoom)});
    EXPECT_FALSE(switchMenu->isEnabled());

    // The main window's logout takes its private windows along.
    Op->Conference().Logout();
    EXPECT_TRUE(WaitUntil([&] { return OpRoom.isNull(); }));
    EXPECT_TRUE(Op->PrivateWindows().isEmpty());
}

// A private window re-translates with its main window.
TEST_F(PrivateWindowsTest, PrivateWindowFollowsTheInterfaceLanguage)
{
    OpenRoom();
    ASSERT_FALSE(HasFailure());
    const auto shows = [&](const char *send, const char *right, const char *talk) {
        return OpRoom->TeBtnSend->text() == QString::fromUtf8(send) &&
               OpRoom->TeLBRights->item(0)->text() == QString::fromUtf8(right) &&
               OpRoom->VoicePanel->TeBtnTalk->text() == QString::fromUtf8(talk) &&
               OpRoom->TeSBLogin->text() == Msg(TMsg::sLogoutTxt);
    };
    EXPECT_TRUE(shows("Send", "Text", "Talk"));
    Op->SetLanguage(4, false);
    EXPECT_TRUE(WaitUntil([&] { return shows("Invia", "Testo", "Parla"); }));
    Op->SetLanguage(0, false);
    EXPECT_TRUE(WaitUntil([&] { return shows("Send", "Text", "Talk"); }));
}

TEST_F(PrivateWindowsTest, DismissalWhileTheWindowAsksEndsTheRoomOnly)
{
    OpenRoom();
    ASSERT_FALSE(HasFailure());
    const int32_t room = OpRoom->Conference().WindowConfID;
    const int32_t userID = User->Conference().Protocol().OwnUserID();

    // The user is asked whether to leave; before answering, the operator dismisses the user from
    // the room. The question goes away unanswered and the window with it.
    bool dismissed = false;
    bool operatorLeaves = false;
    Modal.Add([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || box->text() != Msg(TMsg::sLogoutConfirmation) || operatorLeaves)
            return false;
        if (!std::exchange(dismissed, true))
            Op->Conference().Protocol().SendDismiss(room, userID);
        return true;
    });
    UserRoom->TeSBLogin->click();
    EXPECT_TRUE(dismissed);
    ASSERT_TRUE(WaitUntil([&] { return UserRoom.isNull(); }));
    EXPECT_TRUE(User->PrivateWindows().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return Shows(*User, Msg(TMsg::sDissmisedFromPrvRoom)); }));
    EXPECT_TRUE(User->Conference().IsLoggedIn);
    EXPECT_TRUE(User->Conference().Privates().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return Names(*OpRoom->TeSGUsers).isEmpty(); }));
    EXPECT_FALSE(OpRoom.isNull()) << "the operator stays in the room";

    // The operator leaves through the room's logout button.
    operatorLeaves = true;
    Modal.Add([](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || box->text() != Msg(TMsg::sLogoutConfirmation))
            return false;
        ClickBoxButton(box, QMessageBox::Yes);
        return true;
    });
    OpRoom->TeSBLogin->click();
    EXPECT_TRUE(WaitUntil([&] { return OpRoom.isNull(); }));
    EXPECT_TRUE(Op->PrivateWindows().isEmpty());
    EXPECT_TRUE(Op->Conference().IsLoggedIn);
}

} // namespace

TEST_F(PrivateWindowsTest, EveryWindowHasItsVoiceControlsAndSentTextIsTranslated)
{
    OpenRoom();
    ASSERT_FALSE(HasFailure());

    // Each window shows the talk controls of its own conference, "Mute/Audio" included.
    for (TfmMain *w : {Op.get(), User.get(), OpRoom.data(), UserRoom.data()}) {
        ASSERT_NE(w->VoicePanel, nullptr);
        EXPECT_EQ(w->VoicePanel->parentWidget(), w->VoicePlace);
        EXPECT_EQ(w->VoicePanel->Window(),
                  w->IsPrivate() ? w->Voice()->FindWindow(w->Conference()) : &w->Voice()->MainWindow());
        EXPECT_EQ(w->VoicePanel->IsMain(), !w->IsPrivate());
        EXPECT_TRUE(w->VoicePanel->TeCBMute->isVisibleTo(w));
        ASSERT_NE(w->Mixer(), nullptr);
        EXPECT_EQ(w->VoicePanel->VolTrackBar->maximum(), 65535);
    }
    // The room's box mutes the client, whose voice plays through one mix: every box shows it.
    ASSERT_TRUE(UserRoom->VoicePanel->TeCBMute->isEnabled());
    UserRoom->VoicePanel->TeCBMute->click();
    EXPECT_TRUE(User->Voice()->IsMuted());
    EXPECT_TRUE(User->VoicePanel->TeCBMute->isChecked());
    User->VoicePanel->TeCBMute->click();
    EXPECT_FALSE(User->Voice()->IsMuted());
    EXPECT_FALSE(UserRoom->VoicePanel->TeCBMute->isChecked());

    // Sent text goes through the translation page first; the room's window shares the setting.
    TMainSettings &s = Op->MainSettings();
    s.TranslationURL = QStringLiteral("http://127.0.0.1:%1/translate").arg(Server.WebPort);
    s.Translate = true;
    s.TranslateFrom = QStringLiteral("English");
    s.TranslateTo = QStringLiteral("Spanish");
    Op->TranslationBar->Refresh();
    ASSERT_TRUE(Op->TranslationBar->Active());
    Type(*Op, QStringLiteral("good morning"));
    EXPECT_TRUE(WaitUntil([&] { return Shows(*User, QStringLiteral("[Spanish] good morning")); }));
    EXPECT_TRUE(Op->ChatInput->toPlainText().isEmpty());
    EXPECT_FALSE(Op->ChatInput->isReadOnly());

    // "Show/Hide Translation Toolbar" switches the bar of every window of the client.
    const bool shown = Op->TranslationBar->isVisibleTo(Op.get());
    QMenu *tools = Op->TeBtnTools->menu();
    emit tools->aboutToShow();
    QAction *toggle = tools->findChild<QAction *>(QStringLiteral("ActTranslationToolbar"));
    ASSERT_NE(toggle, nullptr);
    toggle->trigger();
    EXPECT_EQ(Op->TranslationBar->isVisibleTo(Op.get()), !shown);
    EXPECT_EQ(OpRoom->TranslationBar->isVisibleTo(OpRoom.data()), !shown);
    EXPECT_EQ(s.DisplayTranslation, !shown);
}

// Each room window shows the whiteboard of its own room: drawn in the room, it reaches the other
// room window and not the main windows' pages.
TEST_F(PrivateWindowsTest, RoomWindowsDrawOnTheRoomsOwnWhiteboard)
{
    OpenRoom();
    ASSERT_FALSE(HasFailure());
    for (TfmMain *w : {OpRoom.data(), UserRoom.data()}) {
        EXPECT_TRUE(w->PageControl->isVisibleTo(w));
        EXPECT_EQ(w->PageControl->currentWidget(), w->WhiteBoardPage) << "the room window's only page";
        EXPECT_TRUE(w->WhiteBoardPage->Board().IsOpen());
    }
    Op->Session().ViewSync().SetSyncTools(false);
    User->Session().ViewSync().SetSyncTools(false);
    Op->PageControl->setCurrentWidget(Op->WhiteBoardPage);
    User->PageControl->setCurrentWidget(User->WhiteBoardPage);

    DrawOnWhiteBoard(*OpRoom->WhiteBoardPage, wtRectangle, QPoint(30, 30), QPoint(120, 90));
    ASSERT_TRUE(WaitUntil([&] {
        const TWhiteBoard &b = UserRoom->WhiteBoardPage->Board();
        return b.Count() == 1 && b.Object(0).Kind == okRectangle && b.Object(0).Number > 0;
    }));
    // Sent after the room's drawing on the same connection: the main page has had its chance.
    Type(*Op, QStringLiteral("after the room's drawing"));
    ASSERT_TRUE(WaitUntil([&] { return Shows(*User, QStringLiteral("after the room's drawing")); }));
    EXPECT_EQ(User->WhiteBoardPage->Board().Count(), 0);
    EXPECT_EQ(Op->WhiteBoardPage->Board().Count(), 0);
    EXPECT_TRUE(User->WhiteBoardPage->Board().IsOpen());
}
