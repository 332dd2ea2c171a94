// Two main windows in one room: participant grids, public and private chat, and the Text right.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

#include "base/Messages.h"
#include "client/Chat.h"
#include "client/ParticipantModel.h"
#include "client/Participants.h"
#include "client/ViewSync.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"
#include "tests/client/PeopleKit.h"
#include "tests/server/ServerPeer.h"
#include "tests/ui/ConferenceWindowsTest.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ChatInput.h"
#include "ui/ChatView.h"
#include "ui/FMain.h"
#include "ui/HelpDlg.h"
#include "ui/ParticipantGrid.h"
#include "ui/ToolTipDlg.h"

namespace {

class PeopleWindowsTest : public TConferenceWindowsTest {
protected:
    TfmMain &Open(const QString &name, bool asOperator)
    {
        TfmMain &w = TConferenceWindowsTest::Open(name, asOperator);
        w.Chat().SetWriteIntervalMs(50);
        w.show();
        return w;
    }

    static QStringList Names(const TParticipantGrid &grid)
    {
        QStringList names;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            names << grid.model()->index(row, 0).data(TParticipantModel::NameRole).toString();
        return names;
    }
    static bool Shows(const TfmMain &w, const QString &text) { return w.ChatView->toPlainText().contains(text); }
    static void Type(TfmMain &w, const QString &text)
    {
        w.ChatInput->setPlainText(text);
        QTest::keyClick(w.ChatInput, Qt::Key_Return);
    }
};

TEST_F(PeopleWindowsTest, WindowsSeeEachOtherChatAndObeyTheTextRight)
{
    TfmMain &op = Open(QStringLiteral("op1"), true);
    TfmMain &user = Open(QStringLiteral("u1"), false);
    ASSERT_TRUE(WaitUntil([&] { return op.Conference().IsLoggedIn && user.Conference().IsLoggedIn; }, 30000));

    ASSERT_TRUE(WaitUntil([&] { return Names(*op.TeSGUsers).contains(QStringLiteral("u1")); }));
    ASSERT_TRUE(WaitUntil([&] { return Names(*user.TeSGOperators).contains(QStringLiteral("op1")); }));
    EXPECT_EQ(Names(*op.TeSGOperators), QStringList{QStringLiteral("op1")});
    EXPECT_EQ(Names(*user.TeSGUsers), QStringList{QStringLiteral("u1")});
    ASSERT_TRUE(WaitUntil([&] { return user.TeBtnSend->isEnabled() && op.TeBtnSend->isEnabled(); }));

    // Public: both ways, each line in the other window's view; the input empties once sent.
    Type(op, QStringLiteral("hello from the operator"));
    EXPECT_TRUE(op.ChatInput->toPlainText().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return Shows(user, QStringLiteral("hello from the operator")); }));
    user.ChatInput->setPlainText(QStringLiteral("hello from the user"));
    user.TeBtnSend->click();
    EXPECT_TRUE(WaitUntil([&] { return Shows(op, QStringLiteral("hello from the user")); }));

    // Private: the panel names the target while it is set.
    const TUserPtr u1 = op.People().Users.Get(0);
    op.Chat().SetPrivateTarget(u1->Serial);
    EXPECT_TRUE(op.PrivatePanel->isVisibleTo(&op));
    Type(op, QStringLiteral("just for u1"));
    EXPECT_TRUE(WaitUntil([&] { return Shows(user, QStringLiteral("just for u1")); }));
    op.Chat().ClearPrivateTarget();
    EXPECT_FALSE(op.PrivatePanel->isVisibleTo(&op));

    // The operator withdraws the user's Text right: the user's Send button greys out and typing is refused.
    op.People().ToggleIndividualRight(*u1, riText);
    ASSERT_TRUE(WaitUntil([&] { return !user.TeBtnSend->isEnabled(); }));
    EXPECT_TRUE(op.TeBtnSend->isEnabled());
    Type(user, QStringLiteral("not allowed"));
    EXPECT_TRUE(Modal.BoxTexts.contains(Msg(TMsg::sNotAllowedToType)));
    EXPECT_EQ(user.ChatInput->toPlainText(), QStringLiteral("not allowed"));
}

// The own-participant panel, the captions with their counts, the operator's help tip once per
// connection with the help button blinking, single-row selection after the rights, and a refused
// participant list in the error box.
TEST_F(PeopleWindowsTest, PanelsFollowListsRightsAndTheHelpTip)
{
    TfmMain &op = Open(QStringLiteral("op1"), true);
    TfmMain &user = Open(QStringLiteral("u1"), false);
    EXPECT_EQ(user.TeSGUsers->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(user.TeSGOperators->selectionMode(), QAbstractItemView::SingleSelection);
    ASSERT_TRUE(WaitUntil([&] { return op.Conference().IsLoggedIn && user.Conference().IsLoggedIn; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return op.People().Count() == 2 && user.People().Count() == 2; }));

    for (TfmMain *w : {&op, &user}) {
        const TUserPtr own = w->People().OwnUser();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(w->OwnName->text(), own->Name);
        EXPECT_EQ(w->OwnPlace->text(), own->Place());
        EXPECT_TRUE(w->TeSGOperators->Caption->text().contains(QStringLiteral("Operators: 1")))
            << w->TeSGOperators->Caption->text().toStdString();
        EXPECT_TRUE(w->TeSGUsers->Caption->text().contains(QStringLiteral("Users: 1")));
        for (TParticipantGrid *grid : {w->TeSGOperators, w->TeSGUsers})
            EXPECT_EQ(grid->selectionMode(), QAbstractItemView::SingleSelection);
    }

    // The operator's tip over the help button, blinking six times in the five seconds it shows.
    ASSERT_TRUE(WaitUntil([&] { return op.findChild<TToolTipDlg *>(QStringLiteral("HelpTip")) != nullptr; }));
    EXPECT_TRUE(op.HelpTimer->Active());
    EXPECT_EQ(op.HelpTimer->IntervalMs(), 833);
    ASSERT_TRUE(WaitUntil([&] { return op.HelpTimer->Tag() == -1; }));
    EXPECT_FALSE(op.HelpTimer->Active());
    EXPECT_EQ(op.findChild<TToolTipDlg *>(QStringLiteral("HelpTip")), nullptr) << "the tip closed itself";
    // Users get none.
    EXPECT_EQ(user.findChild<TToolTipDlg *>(QStringLiteral("HelpTip")), nullptr);
    EXPECT_EQ(user.HelpTimer->Tag(), 0);

    // New global rights reach the operator again: no second tip in this connection.
    const int32_t rights = op.People().GlobalRights();
    ASSERT_EQ(op.People().EditGlobalRights(rights & ~0x1), TParticipants::TRightsEdit::Sent);
    ASSERT_TRUE(WaitUntil([&] { return user.People().GlobalRights() == (rights & ~0x1); }));
    ASSERT_TRUE(WaitUntil([&] { return op.People().GlobalRights() == (rights & ~0x1); }));
    EXPECT_EQ(op.findChild<TToolTipDlg *>(QStringLiteral("HelpTip")), nullptr);
    EXPECT_EQ(op.HelpTimer->Tag(), -1);

    // A list that cannot be read is reported in the error box; the lists stay as they were.
    const int32_t ownID = user.Conference().Protocol().OwnUserID();
    QList<QList<QByteArray>> bad = {MakeRecord(ownID, "u1", false), MakeRecord(1, "x", false)};
    bad[1][0] = "one";
    user.Conference().JxVeskClient1CommandReceived(user.Conference().WindowConfID, cmdUserList, MakeUserList(bad),
                                                   ownID);
    ASSERT_TRUE(WaitUntil([&] { return Modal.BoxTexts.size() == 1; }));
    EXPECT_TRUE(Modal.BoxTexts[0].startsWith(QStringLiteral("Invalid number in field")))
        << Modal.BoxTexts[0].toStdString();
    EXPECT_EQ(user.People().Count(), 2);
    EXPECT_TRUE(user.TeSGUsers->Caption->text().contains(QStringLiteral("Users: 1")));
}

// The presenter switches the layout and the pages of everybody; received bytes switch without an
// answer, bytes no page joined change nothing.
TEST_F(PeopleWindowsTest, LayoutAndPagesFollowThePresenter)
{
    TfmMain &op = Open(QStringLiteral("op1"), true);
    TfmMain &user = Open(QStringLiteral("u1"), false);
    ASSERT_TRUE(WaitUntil([&] { return op.Conference().IsLoggedIn && user.Conference().IsLoggedIn; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return op.People().Count() == 2 && user.People().Count() == 2; }));
    std::unique_ptr<TRawClient> watcher = LoginAs(Server.Port, QStringLiteral("u2"));
    ASSERT_NE(watcher->ID, 0);
    // Every holder of the co-browser right announces its layout after a list: let the announcements
    // of the watcher's lists arrive before the presenter switches.
    ASSERT_TRUE(WaitUntil([&] { return op.People().Count() == 3 && user.People().Count() == 3; }));
    user.Conference().Protocol().SendText(user.Conference().WindowConfID, "user settled");
    op.Conference().Protocol().SendText(op.Conference().WindowConfID, "operator settled");
    ASSERT_TRUE(WaitUntil(
        [&] { return Shows(op, QStringLiteral("user settled")) && Shows(user, QStringLiteral("operator settled")); }));
    const auto panelShown = [](TfmMain &w) {
        return w.findChild<QWidget *>(QStringLiteral("ParticipantPanel"))->isVisibleTo(&w);
    };
    ASSERT_TRUE(panelShown(op) && panelShown(user));
    EXPECT_EQ(op.ActSwitchView->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F11));
    EXPECT_EQ(op.ActSwitchView->toolTip(), QStringLiteral("Alt+F11 To Toggle View"));
    EXPECT_EQ(op.TeToggleView->defaultAction(), op.ActSwitchView);

    op.ActSwitchView->trigger();
    EXPECT_FALSE(op.ActSwitchView->isChecked());
    EXPECT_FALSE(panelShown(op));
    ASSERT_TRUE(WaitUntil([&] { return !panelShown(user); }));
    EXPECT_FALSE(user.ActSwitchView->isChecked());
    EXPECT_EQ(user.ChatView->parentWidget(), user.ChatInput->parentWidget()) << "the chat beside the input";
    EXPECT_FALSE(user.ActSwitchView->isEnabled()) << "a user in the wide layout the presenter chose";
    EXPECT_TRUE(op.ActSwitchView->isEnabled());
    op.ActSwitchView->trigger();
    ASSERT_TRUE(WaitUntil([&] { return panelShown(user); }));
    EXPECT_TRUE(user.ActSwitchView->isEnabled());

    // A second page in both windows joins under the whiteboard's byte.
    QWidget *opBoard = new QWidget;
    QWidget *userBoard = new QWidget;
    op.AddPage(opBoard, QStringLiteral("White Board"));
    user.AddPage(userBoard, QStringLiteral("White Board"));
    op.JoinToolSync(opBoard, TToolSync::Whiteboard);
    user.JoinToolSync(userBoard, TToolSync::Whiteboard);
    QWidget *userCoBrowser = user.CoBrowser->parentWidget();
    ASSERT_EQ(user.PageControl->currentWidget(), userCoBrowser);
    ASSERT_TRUE(Barrier(*watcher));
    watcher->UntilBarrier();

    op.PageControl->setCurrentWidget(opBoard);
    ASSERT_TRUE(WaitUntil([&] { return user.PageControl->currentWidget() == userBoard; }));
    // The user holds the Synchronize Tools right too: only the presenter's byte went out.
    QList<QByteArray> bytes;
    const auto sent = [&] {
        bytes.clear();
        for (const TRecv &r : watcher->UntilBarrier())
            if (r.Cmd() == cmdToolSync)
                bytes << r.Payload;
        return bytes;
    };
    user.Conference().Protocol().SendText(user.Conference().WindowConfID, "after the page");
    ASSERT_TRUE(WaitUntil([&] { return Shows(op, QStringLiteral("after the page")); }));
    EXPECT_EQ(sent(), QList<QByteArray>{QByteArray(1, char(TToolSync::Whiteboard))});

    // A byte no page of the window joined leaves the page as it is.
    const char presentation = char(TToolSync::Presentation);
    op.Conference().Protocol().SendPackage(op.Conference().WindowConfID, cmdToolSync, &presentation, 1);
    op.Conference().Protocol().SendText(op.Conference().WindowConfID, "after the byte");
    ASSERT_TRUE(WaitUntil([&] { return Shows(user, QStringLiteral("after the byte")); }));
    EXPECT_EQ(user.PageControl->currentWidget(), userBoard);

    // The user's own change goes to everybody; "Synchronize Tools" is in the tools menu.
    user.PageControl->setCurrentWidget(userCoBrowser);
    ASSERT_TRUE(WaitUntil([&] { return op.PageControl->currentWidget() == op.CoBrowser->parentWidget(); }));
    QMenu *tools = op.TeBtnTools->menu();
    emit tools->aboutToShow();
    QAction *sync = tools->findChild<QAction *>(QStringLiteral("ActSyncTools"));
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->isVisible());
    EXPECT_TRUE(sync->isChecked());
}

} // namespace
