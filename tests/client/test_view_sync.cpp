// What participants see alike: the presenter's layout, the page the tool synchronisation names and
// the session state of a joining participant, between real clients through veltari-server.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "client/ViewSync.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"
#include "tests/client/PeopleKit.h"

namespace {

// Users hold Text and Voice only: no Co-Browser Control, no Synchronize Tools. Operators hold all.
class ViewSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TTestConfig config;
        config.Room[QStringLiteral("GlobalRights")] = QStringLiteral("0x5");
        ASSERT_TRUE(Server.Start(config));
        Op = std::make_unique<TPeopleClient>(Server.Port, QStringLiteral("op1"), true);
        User = std::make_unique<TPeopleClient>(Server.Port, QStringLiteral("u1"), false);
        ASSERT_TRUE(Op->Login());
        ASSERT_TRUE(User->Login());
        Watcher = LoginAs(Server.Port, QStringLiteral("u2"));
        ASSERT_TRUE(Watcher->ID != 0);
        // Everything about the logins has passed.
        ASSERT_TRUE(Barrier(*Op, *User));
        Watcher->UntilBarrier();
    }
    static TViewSync &Sync(TPeopleClient &c) { return c.Session->ViewSync(); }
    static int32_t ID(TPeopleClient &c) { return c.Conf->Protocol().OwnUserID(); }
    static void Send(TPeopleClient &c, uint32_t cmd, char byte)
    {
        c.Conf->Protocol().SendPackage(c.Conf->WindowConfID, cmd, &byte, 1);
    }
    // The watcher's packets of cmd since its last barrier, once the clients' have passed.
    QList<TRecv> Seen(uint32_t cmd)
    {
        EXPECT_TRUE(Barrier(*Op, *User));
        QList<TRecv> seen;
        for (const TRecv &r : Watcher->UntilBarrier())
            if (r.Cmd() == cmd)
                seen << r;
        return seen;
    }

    TServerProcess Server;
    std::unique_ptr<TPeopleClient> Op;
    std::unique_ptr<TPeopleClient> User;
    std::unique_ptr<TRawClient> Watcher;
};

TEST_F(ViewSyncTest, PresenterSwitchesTheLayoutOfEveryone)
{
    QSignalSpy userLayout(&Sync(*User), &TViewSync::LayoutChanged);
    EXPECT_TRUE(Sync(*User).NormalLayout());

    Sync(*Op).SwitchView();
    EXPECT_FALSE(Sync(*Op).NormalLayout());
    ASSERT_TRUE(WaitUntil([&] { return !Sync(*User).NormalLayout(); }));
    ASSERT_EQ(userLayout.size(), 1);
    EXPECT_FALSE(userLayout[0][0].toBool());
    // The user takes the presenter's layout without answering.
    QList<TRecv> sent = Seen(cmdViewMode);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Header.SenderID, ID(*Op));
    EXPECT_EQ(sent[0].Payload, QByteArray(1, '\x00'));

    // In the wide layout only an operator, or who switched himself, may switch.
    EXPECT_TRUE(Sync(*Op).ToggleViewEnabled());
    EXPECT_FALSE(Sync(*User).ToggleViewEnabled());

    // The state the user has already changes nothing.
    Send(*Op, cmdViewMode, '\x00');
    ASSERT_TRUE(Barrier(*Op, *User));
    EXPECT_EQ(userLayout.size(), 1);

    // A newcomer is told the layout after its first participant list.
    TPeopleClient late(Server.Port, QStringLiteral("u3"), false);
    ASSERT_TRUE(late.Login());
    EXPECT_TRUE(WaitUntil([&] { return !Sync(late).NormalLayout(); }));

    // Without the Co-Browser Control right the user's own switch stays his own.
    Sync(*User).SwitchView();
    EXPECT_TRUE(Sync(*User).NormalLayout());
    EXPECT_TRUE(Sync(*User).ToggleViewEnabled());
    sent = Seen(cmdViewMode);
    for (const TRecv &r : sent)
        EXPECT_NE(r.Header.SenderID, ID(*User));
    EXPECT_FALSE(Sync(*Op).NormalLayout());

    Sync(*Op).SwitchView();
    EXPECT_TRUE(WaitUntil([&] { return Sync(late).NormalLayout(); }));
}

TEST_F(ViewSyncTest, ReceivedToolShowsItsPageUnderTheGuard)
{
    // A second operator holds the Synchronize Tools right: only the guard keeps it from answering.
    TPeopleClient op2(Server.Port, QStringLiteral("op2"), true);
    ASSERT_TRUE(op2.Login());
    // The pages as a window joins them: showing a page reports it, as the page's show handler does.
    QList<TToolSync> shown;
    QList<bool> guarded;
    QList<bool> sentBack;
    for (TToolSync tool : {TToolSync::CoBrowser, TToolSync::Whiteboard})
        Sync(op2).JoinToolSync(tool, [&, tool] {
            shown << tool;
            guarded << Sync(op2).Guard();
            sentBack << Sync(op2).PageShown(tool);
        });
    for (TToolSync tool : {TToolSync::CoBrowser, TToolSync::Whiteboard})
        Sync(*Op).JoinToolSync(tool, [] {});
    ASSERT_TRUE(Barrier(op2));
    Watcher->UntilBarrier();

    ASSERT_TRUE(Sync(*Op).PageShown(TToolSync::Whiteboard));
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QList<TToolSync>{TToolSync::Whiteboard});
    EXPECT_EQ(guarded, QList<bool>{true});
    EXPECT_EQ(sentBack, QList<bool>{false});
    EXPECT_FALSE(Sync(op2).Guard());
    ASSERT_TRUE(Barrier(op2));
    QList<TRecv> sent = Seen(cmdToolSync);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Header.SenderID, ID(*Op));
    EXPECT_EQ(sent[0].Payload, QByteArray(1, char(TToolSync::Whiteboard)));

    // Shown by its own user, the page is told to the others.
    EXPECT_TRUE(Sync(op2).PageShown(TToolSync::CoBrowser));
    ASSERT_TRUE(Barrier(op2));
    sent = Seen(cmdToolSync);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Header.SenderID, ID(op2));

    // Bytes no page joined change nothing: a page this client lacks, and no page at all.
    Send(*Op, cmdToolSync, char(TToolSync::Presentation));
    Send(*Op, cmdToolSync, '\x7F');
    ASSERT_TRUE(Barrier(*Op, op2));
    EXPECT_EQ(shown.size(), 1);

    // Without the Synchronize Tools right a page change stays the user's own.
    Sync(*User).JoinToolSync(TToolSync::CoBrowser, [] {});
    EXPECT_FALSE(Sync(*User).PageShown(TToolSync::CoBrowser));
    EXPECT_FALSE(Sync(*User).SetSyncTools(false));
    EXPECT_TRUE(Sync(*User).SyncTools());

    // "Synchronize Tools" unchecked keeps the operator's pages to himself; the next session has
    // it checked again.
    ASSERT_TRUE(Sync(*Op).SetSyncTools(false));
    EXPECT_FALSE(Sync(*Op).PageShown(TToolSync::CoBrowser));
    sent = Seen(cmdToolSync);
    EXPECT_EQ(sent.size(), 2) << "only the two bytes sent by hand";
    ASSERT_TRUE(Op->LogoutAndWait());
    EXPECT_TRUE(Sync(*Op).SyncTools());
}

TEST_F(ViewSyncTest, SessionStateArrivesAfterTheDispatch)
{
    TPeopleClient late(Server.Port, QStringLiteral("u3"), false);
    QList<TSessionState> states;
    QList<bool> dispatching;
    QObject::connect(&Sync(late), &TViewSync::SessionStateArrived, [&](const TSessionState &state) {
        states << state;
        dispatching << (late.Conf->DispatchState == TConference::dsDispatching);
    });
    ASSERT_TRUE(late.Login());
    ASSERT_TRUE(WaitUntil([&] { return !states.isEmpty(); }));
    EXPECT_EQ(states[0].PresenterID, 0);
    EXPECT_EQ(states[0].WhiteboardState, uint8_t(TWhiteboardState::Free));
    EXPECT_TRUE(states[0].Broadcaster.isEmpty());
    EXPECT_EQ(dispatching, QList<bool>{false});
}

} // namespace
