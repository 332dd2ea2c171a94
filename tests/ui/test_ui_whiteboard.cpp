// The "White Board" page of two main windows in one room, drawn on with the mouse.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include "base/Messages.h"
#include "client/Chat.h"
#include "client/Participants.h"
#include "client/ViewSync.h"
#include "collab/WhiteboardGestures.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"
#include "tests/server/ServerPeer.h"
#include "tests/support/Barrier.h"
#include "tests/ui/ConferenceWindowsTest.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ChatView.h"
#include "ui/FMain.h"
#include "ui/WBPage.h"
#include "ui/WBSurface.h"
#include "ui/WBTools.h"

namespace {

class WhiteBoardWindowsTest : public TConferenceWindowsTest {
protected:
    TfmMain &Open(const QString &name, bool asOperator)
    {
        TfmMain &w = TConferenceWindowsTest::Open(name, asOperator);
        w.resize(1000, 700);
        w.show();
        return w;
    }

    // An operator and a user, both logged in and listed in each other's window.
    void OpenBoth()
    {
        Op = &Open(QStringLiteral("op1"), true);
        User = &Open(QStringLiteral("u1"), false);
        ASSERT_TRUE(WaitUntil([&] { return Op->Conference().IsLoggedIn && User->Conference().IsLoggedIn; }, 30000));
        ASSERT_TRUE(WaitUntil([&] { return Op->People().Count() == 2 && User->People().Count() == 2; }));
    }

    static TWhiteBoard &Board(TfmMain &w) { return w.WhiteBoardPage->Board(); }
    static bool PageShown(TfmMain &w) { return w.PageControl->currentWidget() == w.WhiteBoardPage; }
    static void ShowPage(TfmMain &w) { w.PageControl->setCurrentWidget(w.WhiteBoardPage); }
    static void ShowCoBrowser(TfmMain &w) { w.PageControl->setCurrentWidget(w.CoBrowser->parentWidget()); }

    static void Draw(TfmMain &w, TWBTool tool, QPoint from, QPoint to)
    {
        DrawOnWhiteBoard(*w.WhiteBoardPage, tool, from, to);
    }
    // Something other than the canvas colour is shown at p.
    static bool Painted(TfmMain &w, QPoint p)
    {
        const QImage shown = w.WhiteBoardPage->Surface->grab().toImage();
        return shown.pixelColor(p) != shown.pixelColor(QPoint(2, 2));
    }
    // Both boards hold objects of these kinds, in this order, all numbered alike by the server.
    static bool SamePage(TfmMain &a, TfmMain &b, const QList<TObjectKind> &kinds)
    {
        if (Board(a).Count() != kinds.size() || Board(b).Count() != kinds.size())
            return false;
        for (int i = 0; i < kinds.size(); ++i) {
            const WhiteboardObject &x = Board(a).Object(i), &y = Board(b).Object(i);
            if (x.Kind != kinds[i] || y.Kind != kinds[i] || x.Number <= 0 || x.Number != y.Number ||
                QRect(x.Left, x.Top, x.Right - x.Left, x.Bottom - x.Top) !=
                    QRect(y.Left, y.Top, y.Right - y.Left, y.Bottom - y.Top))
                return false;
        }
        return true;
    }
    static bool Shows(const TfmMain &w, const QString &text) { return w.ChatView->toPlainText().contains(text); }
    // A chat line from `from` that arrives in `to` after everything `from` sent before it.
    static bool Settle(TfmMain &from, TfmMain &to, const QString &marker)
    {
        from.Conference().Protocol().SendText(from.Conference().WindowConfID, marker.toUtf8());
        return WaitUntil([&] { return Shows(to, marker); });
    }

    TfmMain *Op = nullptr;
    TfmMain *User = nullptr;
};

// Mouse drawings reach the open page of the other window; a page opened later gets everything drawn
// so far, and a hidden page drops what arrives; the canvas colour goes along.
TEST_F(WhiteBoardWindowsTest, DrawingsReachTheOtherPageAndLateOpenersGetThePage)
{
    OpenBoth();
    // The operator draws alone first.
    Op->Session().ViewSync().SetSyncTools(false);
    ShowPage(*Op);
    ASSERT_TRUE(Board(*Op).IsOpen());
    ASSERT_NE(Op->WhiteBoardPage->Tools(), nullptr);
    EXPECT_TRUE(Op->WhiteBoardPage->Tools()->isVisible());
    EXPECT_FALSE(Board(*User).IsOpen());

    Draw(*Op, wtLine, QPoint(40, 40), QPoint(200, 120));
    ASSERT_EQ(Board(*Op).Count(), 1);
    ASSERT_TRUE(WaitUntil([&] { return Board(*Op).Object(0).Number > 0; })) << "numbered by the server";
    EXPECT_TRUE(Painted(*Op, QPoint(120, 80)));

    ShowPage(*User);
    ASSERT_TRUE(WaitUntil([&] { return SamePage(*Op, *User, {okLine}); }))
        << "user page open " << Board(*User).IsOpen() << ", objects " << Board(*Op).Count() << " and "
        << Board(*User).Count();
    EXPECT_TRUE(Painted(*User, QPoint(120, 80)));

    // Both open: a rectangle and the pen's stroke arrive as they are drawn, and the canvas colour.
    Draw(*Op, wtRectangle, QPoint(300, 200), QPoint(250, 150));
    Draw(*Op, wtPen, QPoint(60, 220), QPoint(160, 260));
    ASSERT_TRUE(WaitUntil([&] { return SamePage(*Op, *User, {okLine, okRectangle, okFreehand}); }));
    EXPECT_TRUE(Painted(*User, QPoint(275, 175)));
    const uint32_t yellow = WBColor(255, 255, 0);
    Board(*Op).ChangeCanvasColor(yellow);
    ASSERT_TRUE(WaitUntil([&] { return Board(*User).CanvasColor() == yellow; }));
    ASSERT_TRUE(WaitUntil(
        [&] { return User->WhiteBoardPage->Surface->grab().toImage().pixelColor(2, 2) == QColor(255, 255, 0); }));

    // The user's hidden page drops the disc drawn meanwhile; showing the page again gets all four.
    ShowCoBrowser(*User);
    EXPECT_FALSE(Board(*User).IsOpen());
    EXPECT_EQ(Board(*User).Count(), 0);
    Draw(*Op, wtDisc, QPoint(400, 100), QPoint(480, 160));
    ASSERT_TRUE(Settle(*Op, *User, QStringLiteral("after the disc")));
    EXPECT_EQ(Board(*User).Count(), 0);
    ShowPage(*User);
    ASSERT_TRUE(WaitUntil([&] { return SamePage(*Op, *User, {okLine, okRectangle, okFreehand, okEllipse}); }));

    // A participant who joins now is asked whether to look at the whiteboard in use.
    TfmMain &late = Open(QStringLiteral("u2"), false);
    ASSERT_TRUE(WaitUntil([&] { return Modal.BoxTexts.contains(Msg(TMsg::sWhiteBoardInUse)); }, 30000));
    EXPECT_FALSE(PageShown(late)) << "answered No";
}

// The presenter's page byte switches the others to the whiteboard; the switched page opens and
// sends no byte back.
TEST_F(WhiteBoardWindowsTest, ThePresenterSwitchesThePageWithoutAnEcho)
{
    OpenBoth();
    std::unique_ptr<TRawClient> watcher = LoginAs(Server.Port, QStringLiteral("u2"));
    ASSERT_NE(watcher->ID, 0);
    ASSERT_TRUE(WaitUntil([&] { return Op->People().Count() == 3 && User->People().Count() == 3; }));
    ASSERT_TRUE(Settle(*User, *Op, QStringLiteral("user settled")));
    ASSERT_TRUE(Settle(*Op, *User, QStringLiteral("operator settled")));
    ASSERT_TRUE(Barrier(*watcher));
    watcher->UntilBarrier();

    ShowPage(*Op);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(*User) && Board(*User).IsOpen(); }));
    ASSERT_TRUE(Settle(*User, *Op, QStringLiteral("after the page")));
    QList<QByteArray> syncBytes;
    for (const TRecv &r : watcher->UntilBarrier())
        if (r.Cmd() == cmdToolSync)
            syncBytes << r.Payload;
    EXPECT_EQ(syncBytes, QList<QByteArray>{QByteArray(1, char(TToolSync::Whiteboard))});
}

// Without the White Board right the user's page only shows: the mouse draws nothing and sends
// nothing, and no tool window shows; the right given back makes it draw again.
TEST_F(WhiteBoardWindowsTest, AUserWithoutTheRightChangesNothing)
{
    OpenBoth();
    const TUserPtr u1 = Op->People().Users.Get(0);
    ASSERT_NE(u1, nullptr);
    Op->People().ToggleIndividualRight(*u1, riWhiteBoard);
    ASSERT_TRUE(WaitUntil([&] { return !User->People().HasRight(riWhiteBoard); }));
    ShowPage(*Op);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(*User) && Board(*User).IsOpen(); }));
    EXPECT_TRUE(User->WhiteBoardPage->Surface->ReadOnly());
    EXPECT_EQ(User->WhiteBoardPage->Tools(), nullptr);

    Draw(*User, wtLine, QPoint(40, 40), QPoint(200, 120));
    QTest::keyClick(User->WhiteBoardPage->Surface, Qt::Key_Delete);
    EXPECT_EQ(Board(*User).Count(), 0);
    ASSERT_TRUE(Settle(*User, *Op, QStringLiteral("after the user's drag")));
    EXPECT_EQ(Board(*Op).Count(), 0);

    // What the operator draws still shows.
    Draw(*Op, wtLine, QPoint(40, 40), QPoint(200, 120));
    ASSERT_TRUE(WaitUntil([&] { return SamePage(*Op, *User, {okLine}); }));

    Op->People().ToggleIndividualRight(*u1, riWhiteBoard);
    ASSERT_TRUE(WaitUntil([&] { return !User->WhiteBoardPage->Surface->ReadOnly(); }));
    ASSERT_NE(User->WhiteBoardPage->Tools(), nullptr);
    EXPECT_TRUE(User->WhiteBoardPage->Tools()->isVisible());
    Draw(*User, wtRectangle, QPoint(300, 200), QPoint(400, 260));
    ASSERT_TRUE(WaitUntil([&] { return SamePage(*Op, *User, {okLine, okRectangle}); }));
}

// The cursor tool selects with a click; the context menu's "Send to Back" and "Alpha" and the
// Delete key change the other window's page as well.
TEST_F(WhiteBoardWindowsTest, ContextMenuAndDeleteKeyReachTheOtherPage)
{
    OpenBoth();
    ShowPage(*Op);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(*User) && Board(*User).IsOpen(); }));
    Draw(*Op, wtRectangle, QPoint(30, 30), QPoint(130, 100));
    Draw(*Op, wtRectangle, QPoint(80, 60), QPoint(180, 130));
    ASSERT_TRUE(WaitUntil([&] { return SamePage(*Op, *User, {okRectangle, okRectangle}); }));
    const int32_t second = Board(*Op).Object(1).Number;

    TWBSurface *surface = Op->WhiteBoardPage->Surface;
    const QPoint onSecond(170, 120);
    Draw(*Op, wtCursor, onSecond, onSecond);
    ASSERT_EQ(Board(*Op).Selection(), QList<int>{1});
    QTest::mousePress(surface, Qt::RightButton, {}, onSecond);
    ASSERT_NE(surface->ContextMenu(), nullptr);
    EXPECT_FALSE(surface->ContextMenu()->findChild<QMenu *>(QStringLiteral("WBRatio"))->menuAction()->isVisible())
        << "a rectangle has no ratio";
    surface->ContextMenu()->findChild<QAction *>(QStringLiteral("WBSendToBack"))->trigger();
    surface->ContextMenu()->close();
    ASSERT_TRUE(WaitUntil([&] { return Board(*User).Count() == 2 && Board(*User).Object(0).Number == second; }));

    QTest::mousePress(surface, Qt::RightButton, {}, QPoint(175, 125));
    ASSERT_NE(surface->ContextMenu(), nullptr);
    surface->ContextMenu()->findChild<QAction *>(QStringLiteral("WBAlpha5"))->trigger();
    surface->ContextMenu()->close();
    ASSERT_TRUE(WaitUntil([&] { return Board(*User).Object(0).Style.Transparency == 128; }));
    EXPECT_EQ(Board(*User).Object(1).Style.Transparency, 255);

    QTest::keyClick(surface, Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([&] { return Board(*User).Count() == 1 && Board(*User).Object(0).Number != second; }));
    EXPECT_EQ(Board(*Op).Count(), 1);
}

} // namespace
