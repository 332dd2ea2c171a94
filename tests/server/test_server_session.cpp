// veltari-server as the client sees it: login, refusals, lists and rights, relaying, private
// rooms, the conference clock, keep-alive, robustness and the room controls. Every test runs
// the real server binary and talks to it with raw protocol clients on loopback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "server/ServerConfig.h"
#include "tests/server/ServerPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

// The only room in the generated configuration, its [Room1001] section.
constexpr int32_t RoomID = 1001;

// SetUp starts a fresh server from Config for every test. Derived fixtures change Config before
// calling ServerTest::SetUp, and tests that set keys later stop and start the server themselves.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ensures an application object exists before the test uses any process or socket.
        TestApp();
        ASSERT_TRUE(Server.Start(Config)) << "server did not start";
    }
    std::unique_ptr<TRawClient> Connect() { return std::make_unique<TRawClient>(Server.Port); }
    // A failed login records a non-fatal failure but still hands back the client, with ID 0.
    std::unique_ptr<TRawClient> LoggedIn(const QString &name)
    {
        auto c = LoginAs(Server.Port, name);
        EXPECT_NE(c->ID, 0) << name.toStdString();
        return c;
    }
    static bool Has(const QList<TRecv> &list, uint32_t cmd)
    {
        return std::any_of(list.begin(), list.end(), [cmd](const TRecv &r) { return r.Cmd() == cmd; });
    }

    TTestConfig Config;
    TServerProcess Server;
};

// Fields of one participant in a list payload, found by name.
QList<QByteArray> Record(const QByteArray &listPayload, const QByteArray &name)
{
    // A list has 9 leading fields, then 11 per participant, with the name second in each record.
    // Two participants give 9 + 22 = 31 fields, with records starting at 9 and 20. The bound stops
    // at the last whole record, and an unknown name gives an empty list.
    const QList<QByteArray> f = SplitList(listPayload);
    for (qsizetype i = 9; i + 11 <= f.size(); i += 11)
        if (f[i + 1] == name)
            return f.mid(i, 11);
    return {};
}

} // namespace

TEST_F(ServerTest, LoginConfirmsThenSendsListRightsStateAndClock)
{
    auto op = Connect();
    // SendLogin rather than Login, so the test itself can check the order of the joining packets.
    op->SendLogin("op1", "op1-pw", true);
    const auto confirmed = op->WaitFor(cmdConfConnected);
    ASSERT_TRUE(confirmed);
    EXPECT_GT(confirmed->Header.TargetID, 0);
    EXPECT_EQ(confirmed->Header.ConfID, RoomID);
    const int32_t id = confirmed->Header.TargetID;

    const auto list = op->WaitFor(cmdUserList);
    ASSERT_TRUE(list);
    EXPECT_TRUE(op->Skipped.isEmpty()) << "262 must come first, then the list";
    const QList<QByteArray> f = SplitList(list->Payload);
    // Checks that the fields after the 9 leading ones form whole records; f[1] must be a link to
    // the server's web port.
    ASSERT_EQ((f.size() - 9) % 11, 0);
    EXPECT_EQ(f[2], "2");
    EXPECT_EQ(f[3], "10");
    EXPECT_TRUE(f[1].startsWith("http://127.0.0.1:" + QByteArray::number(Server.WebPort) + "/")) << f[1].constData();
    const QList<QByteArray> own = Record(list->Payload, "op1");
    ASSERT_EQ(own.size(), 11);
    EXPECT_EQ(own[0].toInt(), id);
    EXPECT_EQ(own[2], "1");
    EXPECT_EQ(own[3], "no city entered");
    // The record's last field is the participant's 4-byte little-endian rights mask.
    ASSERT_EQ(own[10].size(), 4);
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(own[10].constData())), server::Rights::All);

    const auto rights = op->WaitFor(cmdRights);
    ASSERT_TRUE(rights);
    EXPECT_EQ(rights->Header.TargetID, 0) << "an operator gets the global mask first";
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(rights->Payload.constData())), server::Rights::All);

    const auto state = op->WaitFor(cmdSessionState);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->Payload.size(), 10); // reserved, presenter, whiteboard state, empty name
    EXPECT_EQ(state->Payload[8], 1) << "whiteboard not in use";
    EXPECT_EQ(state->Payload[9], 0);

    const auto clock = op->WaitFor(cmdAudioClock);
    ASSERT_TRUE(clock);
    // The clock tick travels in the header's ConfID.
    EXPECT_GT(clock->Header.ConfID, 0);
}

TEST_F(ServerTest, SecondParticipantAppearsInListAndOthersGetPresence)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    // Waits for the list that already names both participants (9 + 22 fields), skipping the one
    // sent when only u1 was present.
    const auto list =
        a->WaitFor(cmdUserList, 5000, [](const TRecv &r) { return SplitList(r.Payload).size() == 9 + 22; });
    ASSERT_TRUE(list);
    EXPECT_EQ(Record(list->Payload, "u2").value(0).toInt(), b->ID);
    const auto presence = a->WaitFor(cmdUserPresence);
    ASSERT_TRUE(presence);
    EXPECT_TRUE(presence->Payload.endsWith('Y'));
    EXPECT_TRUE(presence->Payload.contains("u2"));
    EXPECT_EQ(presence->Payload.count("%s"), 2);

    // Destroying the client closes its socket without a logout packet.
    b.reset(); // closing the connection leaves the room
    const auto gone = a->WaitFor(cmdUserPresence);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->Payload.endsWith('N'));
}

TEST_F(ServerTest, UserGetsOnlyItsOwnMaskAndOperatorGetsEveryUsers)
{
    auto user = LoggedIn("u1");
    // The user's masks are among Skipped, because Login's waits passed over them.
    const QList<TRecv> userRights = [&] {
        QList<TRecv> r;
        for (const TRecv &p : user->Skipped)
            if (p.Cmd() == cmdRights)
                r.append(p);
        return r;
    }();
    ASSERT_EQ(userRights.size(), 1) << "a user's client takes every mask as its own";
    EXPECT_EQ(userRights[0].Header.TargetID, user->ID);

    auto op = Connect();
    op->SendLogin("op1", "op1-pw", true);
    // An operator first gets the global mask (TargetID 0), then one mask per user present,
    // addressed by that user's id.
    ASSERT_TRUE(op->WaitFor(cmdRights, 5000, [](const TRecv &r) { return r.Header.TargetID == 0; }));
    const auto individual = op->WaitFor(cmdRights);
    ASSERT_TRUE(individual);
    EXPECT_EQ(individual->Header.TargetID, user->ID);
}

TEST_F(ServerTest, RefusalsCloseTheConnection)
{
    // Each refusal must bring its own command, with no confirmation before it, and then the server
    // closes the connection.
    struct Case {
        const char *what;
        QString name, password;
        bool asOperator;
        int32_t conf;
        uint32_t expected;
    } cases[] = {
        {"wrong password", "u1", "nope", false, 0, cmdInvalidUser},
        {"unknown user", "ghost", "ghost-pw", false, 0, cmdInvalidUser},
        {"user as operator", "u1", "u1-pw", true, 0, cmdInvalidUser},
        {"operator as user", "op1", "op1-pw", false, 0, cmdInvalidUser},
        {"unknown room", "u1", "u1-pw", false, 999, cmdInvalidRoom},
    };
    for (const Case &c : cases) {
        auto client = Connect();
        client->SendLogin(c.name, c.password, c.asOperator, c.conf);
        const auto reply = client->WaitFor(c.expected, 5000);
        EXPECT_TRUE(reply) << c.what;
        EXPECT_FALSE(Has(client->Skipped, cmdConfConnected)) << c.what;
        EXPECT_TRUE(client->WaitClosed()) << c.what;
    }
    // A second login with a name already present gets cmdUserExists and is closed, while the first
    // connection stays.
    auto first = LoggedIn("u2");
    auto again = Connect();
    again->SendLogin("u2", "u2-pw", false);
    EXPECT_TRUE(again->WaitFor(cmdUserExists));
    EXPECT_TRUE(again->WaitClosed());
    EXPECT_TRUE(first->Connected());
}

// An account named with an umlaut, its hash made by --hash-password from a UTF-8 terminal: the
// login record's name and password count in the server's wire encoding, and only in it.
TEST(ServerAccounts, NamesAndPasswordsCompareInTheWireEncoding)
{
    TestApp();
    QProcess hash;
    hash.start(QStringLiteral(VELTARI_SERVER_BIN), {QStringLiteral("--hash-password")});
    ASSERT_TRUE(hash.waitForStarted());
    // The password goes in as the UTF-8 bytes of the name plus "-pw"; the hash is read back from
    // standard output.
    hash.write("J\xC3\xBCrgen-pw\n");
    hash.closeWriteChannel();
    ASSERT_TRUE(hash.waitForFinished());
    const QString passwordHash = QString::fromLatin1(hash.readAllStandardOutput().trimmed());
    ASSERT_TRUE(passwordHash.startsWith(QLatin1String("pbkdf2-sha256$"))) << passwordHash.toStdString();

    // The same name appears in two byte encodings. In each case only the bytes in the configured
    // WireEncoding log in, while the account's name and hash stay the same.
    const QByteArray cp1252Name = "J\xFCrgen", utf8Name = "J\xC3\xBCrgen";
    const struct {
        const char *Encoding;
        QByteArray Name, Other;
    } cases[] = {{"Windows-1252", cp1252Name, utf8Name}, {"UTF-8", utf8Name, cp1252Name}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Encoding);
        TTestConfig config;
        config.Server[QStringLiteral("WireEncoding")] = QString::fromLatin1(c.Encoding);
        const QString name = QStringLiteral("J\u00FCrgen");
        config.Accounts.append({name, QStringLiteral("user")});
        config.AccountExtra[name][QStringLiteral("PasswordHash")] = passwordHash;
        TServerProcess server;
        ASSERT_TRUE(server.Start(config));

        TRawClient wrong(server.Port);
        // Login records with raw byte names are built here directly, because SendLogin would
        // convert a QString with toLatin1; the sender is 0 since no id exists yet.
        wrong.Send(0, 0, 0, cmdLogin, BuildLoginRecord(1, c.Other, c.Other + "-pw", false, "1.0.0.0.0", 42));
        EXPECT_TRUE(wrong.WaitFor(cmdInvalidUser)) << "the other encoding's bytes name nobody";
        TRawClient right(server.Port);
        right.Send(0, 0, 0, cmdLogin, BuildLoginRecord(1, c.Name, c.Name + "-pw", false, "1.0.0.0.0", 42));
        const auto confirmed = right.WaitFor(cmdConfConnected);
        ASSERT_TRUE(confirmed);
        const auto list = right.WaitFor(cmdUserList);
        ASSERT_TRUE(list);
        EXPECT_FALSE(Record(list->Payload, c.Name).isEmpty()) << "the list names the account in the encoding";
    }
}

// A text sent before any login closes the connection, and so does a login whose payload is 100
// filler bytes.
TEST_F(ServerTest, FirstPacketMustBeALogin)
{
    auto client = Connect();
    client->Send(0, 0, RoomID, cmdText, "hello");
    EXPECT_TRUE(client->WaitClosed());
    auto shortLogin = Connect();
    shortLogin->Send(0, 0, 0, cmdLogin, QByteArray(100, 'x'));
    EXPECT_TRUE(shortLogin->WaitClosed());
}

TEST_F(ServerTest, PublicTextReachesEveryoneWithTheRealSenderID)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    auto c = LoggedIn("u3");
    // u1 pretends to be u2: the server must not believe it.
    a->Send(b->ID, 0, RoomID, cmdText, "<B>u1: </B>hi all");
    for (TRawClient *r : {a.get(), b.get(), c.get()}) {
        const auto t = r->WaitFor(cmdText);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->Header.SenderID, a->ID);
        EXPECT_EQ(t->Header.TargetID, 0);
        EXPECT_EQ(t->Payload, "<B>u1: </B>hi all");
    }
}

TEST_F(ServerTest, PrivateTextGoesToAddresseeAndBackToSenderOnly)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    auto c = LoggedIn("u3");
    a->Send(0, b->ID, RoomID, cmdText, "psst");
    for (TRawClient *r : {a.get(), b.get()}) {
        const auto t = r->WaitFor(cmdText);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->Header.SenderID, a->ID);
        EXPECT_EQ(t->Header.TargetID, b->ID);
    }
    // a's barrier first proves the server has handled the text. c's barrier afterwards then proves
    // c never received it.
    ASSERT_TRUE(a->Barrier());
    EXPECT_FALSE(c->ReceivedBeforeBarrier(cmdText));
}

TEST_F(ServerTest, SenderGetsBackOnlyWhatItsClientActsOn)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    // echoed says whether the sender receives its own packet back as well as the others.
    struct Case {
        uint32_t cmd;
        QByteArray payload;
        bool echoed;
    } cases[] = {
        {cmdAnnotationTool, "1", true},                   // the tool is taken when the claim comes back
        {cmdCoBrowserScroll, QByteArray(20, '\0'), true}, // the annotation owner follows its own scroll
        {cmdPresenter, {}, true},                         // the claimant starts presenting on its own claim
        {cmdPointer, QByteArray(1, '\x01'), false},
        {cmdAnnotations, QByteArray(12, '\0'), false},
        {cmdToolSync, QByteArray(1, '\x03'), false},
        {cmdUrl, "http://127.0.0.1/", false},
    };
    for (const Case &c : cases) {
        // Cleared so an echo left from an earlier case cannot count for this one.
        a->Skipped.clear();
        a->Send(a->ID, 0, RoomID, c.cmd, c.payload);
        const auto other = b->WaitFor(c.cmd);
        ASSERT_TRUE(other) << c.cmd;
        EXPECT_EQ(other->Header.SenderID, a->ID);
        EXPECT_EQ(other->Payload, c.payload);
        a->Barrier(); // anything the server sent back arrived before the confirmation
        EXPECT_EQ(Has(a->Skipped, c.cmd), c.echoed) << c.cmd;
    }
}

TEST_F(ServerTest, OperatorCommandsFromUsersAreRefused)
{
    auto op = LoggedIn("op1");
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    // A user sends four operator-only commands; none of them may take effect. The mail
    // invitation's fields are separated by 0xFF, and the test later checks that no mail folder was
    // created.
    a->Send(a->ID, 0, RoomID, cmdRights, LE32Bytes(0));
    a->Send(a->ID, b->ID, RoomID, cmdDismiss);
    a->Send(a->ID, 0, RoomID, cmdRoomLogin, QByteArray(1, '\x00'));
    a->Send(a->ID, 0, RoomID, cmdMailInvitation, "x\xFFx@example.org\xFF\xFF\xFF\0");
    ASSERT_TRUE(a->Barrier());
    const QList<TRecv> atB = b->UntilBarrier();
    EXPECT_FALSE(HasCommand(atB, cmdRights));
    EXPECT_FALSE(op->ReceivedBeforeBarrier(cmdRights));
    EXPECT_FALSE(HasCommand(atB, cmdDismiss));
    EXPECT_TRUE(b->Connected());
    auto late = LoggedIn("u3"); // logins still allowed
    EXPECT_NE(late->ID, 0);
    EXPECT_FALSE(QDir(Server.DataFolder() + "/mail").exists());

    // The same from an operator works, and a global change reaches every user as its own mask.
    op->Send(op->ID, 0, RoomID, cmdRights, LE32Bytes(server::Rights::Text));
    const auto mask = b->WaitFor(cmdRights);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->Header.TargetID, b->ID);
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(mask->Payload.constData())), server::Rights::Text);
}

// The individual mask 0x2001 differs from the global 0x0001 only by bit 0x2000. The new global
// 0x0005 adds bit 0x0004, and the user keeps its own extra bit, so the result is 0x2005.
TEST_F(ServerTest, IndividualRightsFollowGlobalChangesBitByBit)
{
    auto op = LoggedIn("op1");
    auto u = LoggedIn("u1");
    op->Send(op->ID, 0, RoomID, cmdRights, LE32Bytes(0x0001));
    ASSERT_TRUE(u->WaitFor(cmdRights));
    op->Send(op->ID, u->ID, RoomID, cmdRights, LE32Bytes(0x2001));
    ASSERT_TRUE(u->WaitFor(cmdRights));
    op->Send(op->ID, 0, RoomID, cmdRights, LE32Bytes(0x0005));
    const auto r = u->WaitFor(cmdRights);
    ASSERT_TRUE(r);
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(r->Payload.constData())), 0x2005u);
    // Bits outside the defined rights are never stored, so no mask byte can be 0xFF in a list.
    op->Send(op->ID, u->ID, RoomID, cmdRights, LE32Bytes(0xFFFFFFFF));
    const auto all = u->WaitFor(cmdRights);
    ASSERT_TRUE(all);
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(all->Payload.constData())), server::Rights::Storable);
    // Skips lists sent before the change until one shows u1's record with the Storable mask.
    const auto list = op->WaitFor(cmdUserList, 5000, [&](const TRecv &l) {
        const auto rec = Record(l.Payload, "u1");
        return rec.size() == 11 &&
               ReadLE32(reinterpret_cast<const uint8_t *>(rec[10].constData())) == server::Rights::Storable;
    });
    EXPECT_TRUE(list);
}

TEST_F(ServerTest, TextNeedsTheTextRight)
{
    auto op = LoggedIn("op1");
    auto u = LoggedIn("u1");
    // The mask holds Voice but not Text. u's barrier runs before op's, so op's check covers the
    // text.
    op->Send(op->ID, u->ID, RoomID, cmdRights, LE32Bytes(server::Rights::Voice));
    ASSERT_TRUE(u->WaitFor(cmdRights));
    u->Send(u->ID, 0, RoomID, cmdText, "not allowed");
    ASSERT_TRUE(u->Barrier());
    EXPECT_FALSE(op->ReceivedBeforeBarrier(cmdText));
}

TEST_F(ServerTest, PrivateRoomInvitationJoinAndText)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    auto c = LoggedIn("u3");
    const int32_t room = a->OpenPrivateRoom();
    // Private room ids are negative.
    EXPECT_LT(room, 0);
    EXPECT_TRUE(a->WaitFor(cmdUserList, 5000, [room](const TRecv &r) { return r.Header.ConfID == room; }));

    // An uninvited login is refused for that room only; the connection stays.
    c->SendLogin("u3", "u3-pw", false, room);
    const auto refused = c->WaitFor(cmdInvalidRoom);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Header.ConfID, room);
    EXPECT_TRUE(c->Barrier() && c->Connected());

    // The invitation carries the invitee's id as text. The invitee receives instead the inviter's
    // name, as the check on the payload shows.
    a->Send(a->ID, b->ID, room, cmdPrivateInvite, QByteArray::number(b->ID));
    const auto invite = b->WaitFor(cmdPrivateInvite);
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->Header.SenderID, a->ID);
    EXPECT_EQ(invite->Header.ConfID, room);
    EXPECT_EQ(invite->Payload, "u1") << "the invitee's client shows the payload as the inviter's name";

    // Joining is a second login on the same connection, naming the private room.
    b->SendLogin("u2", "u2-pw", false, room);
    const auto joined = b->WaitFor(cmdConfConnected);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->Header.ConfID, room);
    EXPECT_EQ(joined->Header.TargetID, b->ID);
    const auto list = a->WaitFor(cmdUserList, 5000, [room](const TRecv &r) {
        return r.Header.ConfID == room && SplitList(r.Payload).size() == 9 + 22;
    });
    EXPECT_TRUE(list);
    EXPECT_TRUE(a->WaitFor(cmdUserPresence, 5000, [room](const TRecv &r) { return r.Header.ConfID == room; }));

    b->Send(b->ID, 0, room, cmdText, "in private");
    EXPECT_TRUE(a->WaitFor(cmdText, 5000, [room](const TRecv &r) { return r.Header.ConfID == room; }));
    ASSERT_TRUE(b->Barrier());
    EXPECT_FALSE(c->ReceivedBeforeBarrier(cmdText));

    // Leaving the private room with a logout keeps the main session.
    b->Send(b->ID, 0, room, cmdLogout);
    EXPECT_TRUE(a->WaitFor(cmdUserPresence, 5000,
                           [room](const TRecv &r) { return r.Header.ConfID == room && r.Payload.endsWith('N'); }));
    EXPECT_TRUE(b->Barrier() && b->Connected());
}

TEST_F(ServerTest, DeclinedInvitationReachesTheInviter)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    const int32_t room = a->OpenPrivateRoom();
    const auto invite = a->Invite(*b, room);
    ASSERT_TRUE(invite);
    // The rejection goes to the inviter in the main room and carries the invitation's payload.
    b->Send(b->ID, a->ID, RoomID, cmdPrivateRejected, invite->Payload);
    const auto rejected = a->WaitFor(cmdPrivateRejected);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->Header.SenderID, b->ID);
    // The answered invitation is gone: joining now is refused.
    b->SendLogin("u2", "u2-pw", false, room);
    EXPECT_TRUE(b->WaitFor(cmdInvalidRoom));
}

TEST_F(ServerTest, PrivateRoomNeedsARight)
{
    auto op = LoggedIn("op1");
    auto u = LoggedIn("u1");
    // Text and Voice without the private-room right make a room request come back as
    // cmdPrivateDenied.
    op->Send(op->ID, u->ID, RoomID, cmdRights, LE32Bytes(server::Rights::Text | server::Rights::Voice));
    ASSERT_TRUE(u->WaitFor(cmdRights));
    u->Send(u->ID, 0, RoomID, cmdPrivateRequest);
    EXPECT_TRUE(u->WaitFor(cmdPrivateDenied));
}

class ShortInvitation : public ServerTest {
protected:
    void SetUp() override
    {
        // 0.3 seconds, well inside the 3 seconds the test waits for the time-out.
        Config.Server["InvitationTimeout"] = "0.3";
        ServerTest::SetUp();
    }
};

TEST_F(ShortInvitation, UnansweredInvitationTimesOut)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    const int32_t room = a->OpenPrivateRoom();
    ASSERT_TRUE(a->Invite(*b, room));
    const auto timeout = a->WaitFor(cmdInvitationTimeout, 3000);
    ASSERT_TRUE(timeout);
    // The client shows the text from the first "[" behind a 0xFF and the text between the first
    // two 0xFF less its last character.
    const QList<QByteArray> f = SplitList(timeout->Payload);
    ASSERT_EQ(f.size(), 3);
    EXPECT_EQ(f[1].chopped(1), "u2");
    EXPECT_TRUE(f[2].startsWith('['));
    b->SendLogin("u2", "u2-pw", false, room);
    EXPECT_TRUE(b->WaitFor(cmdInvalidRoom));
}

TEST_F(ServerTest, OperatorDismissesFromPrivateRoomAndBansFromMain)
{
    auto op = LoggedIn("op1");
    auto u = LoggedIn("u1");
    const int32_t room = op->OpenPrivateRoom();
    ASSERT_TRUE(op->Invite(*u, room));
    u->SendLogin("u1", "u1-pw", false, room);
    ASSERT_TRUE(u->WaitFor(cmdConfConnected));

    // A dismissal addressed to the private room removes u only from that room. Text u then sends
    // to the room reaches nobody there.
    op->Send(op->ID, u->ID, room, cmdDismiss);
    const auto dismissed = u->WaitFor(cmdDismiss);
    ASSERT_TRUE(dismissed);
    EXPECT_EQ(dismissed->Header.ConfID, room);
    EXPECT_TRUE(u->Barrier() && u->Connected()) << "a dismissal from a private room keeps the session";
    u->Send(u->ID, 0, room, cmdText, "still here?");
    ASSERT_TRUE(u->Barrier());
    EXPECT_FALSE(op->ReceivedBeforeBarrier(cmdText));

    // A dismissal addressed to the main room closes the connection and bans the account: a new
    // login gets cmdDisconnected and is closed.
    op->Send(op->ID, u->ID, RoomID, cmdDismiss);
    const auto banned = u->WaitFor(cmdDismiss);
    ASSERT_TRUE(banned);
    EXPECT_EQ(banned->Header.ConfID, RoomID);
    EXPECT_TRUE(u->WaitClosed());
    auto back = Connect();
    back->SendLogin("u1", "u1-pw", false);
    EXPECT_TRUE(back->WaitFor(cmdDisconnected));
    EXPECT_TRUE(back->WaitClosed());
}

TEST_F(ServerTest, ClockHandshakeRunsFiveRoundsAndRestartsOnEmptyVoiceState)
{
    // SendLogin rather than Login, so the test answers every clock packet itself from the first
    // one on.
    auto a = Connect();
    a->SendLogin("u1", "u1-pw", false);
    int32_t tick = 0;
    int rounds = 0;
    for (; rounds < 5; ++rounds) {
        const auto clock = a->WaitFor(cmdAudioClock, 3000);
        ASSERT_TRUE(clock) << "round " << rounds + 1;
        EXPECT_GE(clock->Header.ConfID, tick) << "the clock never runs backwards";
        tick = clock->Header.ConfID;
        // The id is still 0 here; the confirmation arrived before the first clock and is found
        // among Skipped.
        if (a->ID == 0)
            for (const TRecv &r : a->Skipped)
                if (r.Cmd() == cmdConfConnected)
                    a->ID = r.Header.TargetID;
        // Each answer carries the received tick plus one in ConfID. After five answers, no sixth
        // clock may come within 700 ms.
        a->Send(a->ID, 0, tick + 1, cmdAudioClock);
    }
    EXPECT_FALSE(a->WaitFor(cmdAudioClock, 700)) << "five echoes end the handshake";

    auto b = LoggedIn("u2");
    // A talker's end of speech reaches the others and asks for the clock again.
    a->Send(a->ID, 0, RoomID, cmdVoiceState);
    const auto stopped = b->WaitFor(cmdVoiceState);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->Header.SenderID, a->ID);
    EXPECT_TRUE(stopped->Payload.isEmpty());
    const auto again = a->WaitFor(cmdAudioClock);
    ASSERT_TRUE(again);
    EXPECT_GE(again->Header.ConfID, tick);

    // A voice state with a payload would set the receivers' clocks: not from a client.
    a->Send(a->ID, 0, RoomID, cmdVoiceState, "1");
    ASSERT_TRUE(a->Barrier());
    EXPECT_FALSE(b->ReceivedBeforeBarrier(cmdVoiceState));
}

TEST_F(ServerTest, ClockRequestFromClientStartsAHandshake)
{
    auto a = LoggedIn("u1");
    const auto first = a->WaitFor(cmdAudioClock);
    ASSERT_TRUE(first);
    a->FinishClockHandshake(first->Header.ConfID);
    EXPECT_FALSE(a->WaitFor(cmdAudioClock, 700));
    a->Send(a->ID, 0, 0, cmdAudioClock); // a resynchronising client sends ConfID 0
    EXPECT_TRUE(a->WaitFor(cmdAudioClock));
}

TEST_F(ServerTest, VoiceReachesOthersButNotTheMutedOrTheSender)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    auto c = LoggedIn("u3");
    // A mute byte of 0 stops c receiving voice, and 1 restores it. c's barrier makes sure each
    // change is in effect before a talks.
    c->Send(c->ID, 0, RoomID, cmdMute, QByteArray(1, '\x00'));
    c->Barrier();
    const QByteArray voice(204, '\x5A');
    // Sent with sender 0, yet b must see a's id.
    a->Send(0, 0, RoomID, cmdVoice, voice);
    const auto heard = b->WaitFor(cmdVoice);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->Header.SenderID, a->ID);
    EXPECT_EQ(heard->Payload, voice);
    // The sender gets no copy of its own voice, and the muted c gets none either.
    EXPECT_FALSE(a->ReceivedBeforeBarrier(cmdVoice));
    EXPECT_FALSE(c->ReceivedBeforeBarrier(cmdVoice));

    c->Send(c->ID, 0, RoomID, cmdMute, QByteArray(1, '\x01'));
    c->Barrier();
    a->Send(a->ID, 0, RoomID, cmdVoice, voice);
    EXPECT_TRUE(c->WaitFor(cmdVoice));
}

TEST_F(ServerTest, KeepAliveIsAnsweredOnceNotBouncedForEver)
{
    auto a = LoggedIn("u1");
    a->Send(a->ID, 0, RoomID, cmdPing);
    const auto pong = a->WaitFor(cmdPing);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->Header.ConfID, RoomID);
    // The client answers every ping; the server must not answer that answer.
    a->Send(a->ID, 0, RoomID, cmdPing);
    // ReceivedBeforeBarrier sends the barrier after this second ping, so any reply to it would
    // arrive before the marker.
    EXPECT_FALSE(a->ReceivedBeforeBarrier(cmdPing));
}

class ShortTimeouts : public ServerTest {
protected:
    void SetUp() override
    {
        // 1.5 seconds of silence drops a client, and the server pings every 0.3 seconds. The
        // test's 3.5 second loop is more than twice the time-out.
        Config.Server["ReceiveTimeout"] = "1.5";
        Config.Server["PingInterval"] = "0.3";
        ServerTest::SetUp();
    }
};

TEST_F(ShortTimeouts, SilentClientIsDroppedOneThatAnswersStays)
{
    auto silent = LoggedIn("u1");
    auto lively = LoggedIn("u2");
    QDeadlineTimer deadline(3500);
    while (!deadline.hasExpired()) {
        // lively answers every ping within about 100 ms and so keeps sending, while silent sends
        // nothing after its login and is dropped.
        if (lively->WaitFor(cmdPing, 100))
            lively->Send(lively->ID, 0, RoomID, cmdPing);
    }
    EXPECT_TRUE(silent->WaitClosed(2000));
    EXPECT_TRUE(lively->Connected());
    auto idle = Connect(); // connected, never logs in
    // A connection that never logs in is closed as well.
    EXPECT_TRUE(idle->WaitClosed(5000));
}

TEST_F(ServerTest, MalformedPacketDropsOnlyThatConnection)
{
    auto good = LoggedIn("u1");
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"bad magic", QByteArray("\x01\x02\x03\x04\x18\x00\x00\x00", 8) + QByteArray(16, '\0')},
        {"size below the header", QByteArray("\xFF\xAA\xFF\xAA\x10\x00\x00\x00", 8) + QByteArray(16, '\0')},
        {"size above the cap", QByteArray("\xFF\xAA\xFF\xAA\x00\x00\x00\x7F", 8) + QByteArray(16, '\0')},
    };
    // Each case logs in u2 afresh; the previous u2 was closed by then, so the name is free. Each
    // packet is an 8-byte header start followed by 16 zero bytes, 24 bytes in all.
    for (const Case &c : cases) {
        auto bad = LoggedIn("u2");
        bad->SendRaw(c.bytes);
        EXPECT_TRUE(bad->WaitClosed()) << c.what;
    }
    auto rights = LoggedIn("op1");
    // The malformed mask closes only the operator's own connection.
    rights->Send(rights->ID, 0, RoomID, cmdRights, "ab"); // a mask needs four bytes
    EXPECT_TRUE(rights->WaitClosed());
    good->Send(good->ID, 0, RoomID, cmdText, "still fine");
    EXPECT_TRUE(good->WaitFor(cmdText));
}

TEST_F(ServerTest, SlowClientIsDroppedOthersCarryOn)
{
    // SetUp has already started the server, so it is restarted to take the new key, which also
    // gives it new ports.
    Server.Stop();
    Config.Server["MaxOutputQueue"] = "4194304";
    ASSERT_TRUE(Server.Start(Config));
    auto talker = LoggedIn("u1");
    auto listener = LoggedIn("u3");
    // Muted, so the listener does not receive the voice flood itself and can still see the
    // presence report.
    listener->Send(listener->ID, 0, RoomID, cmdMute, QByteArray(1, '\x00'));
    listener->Barrier();
    // The slow client has a 4096-byte receive buffer and reads nothing after its login. 384 blocks
    // of 64 KiB add up to 24 MiB of voice, far more than the 4194304-byte limit, which is 4 MiB.
    auto slow = std::make_unique<TRawClient>(Server.Port, 4096);
    ASSERT_NE(slow->Login("u2", false), 0);
    const QByteArray block(64 * 1024, '\x11');
    for (int i = 0; i < 384; ++i)
        talker->Send(talker->ID, 0, RoomID, cmdVoice, block);
    const auto left = listener->WaitFor(cmdUserPresence, 10000, [](const TRecv &r) { return r.Payload.endsWith('N'); });
    ASSERT_TRUE(left) << "the slow client was not dropped";
    EXPECT_TRUE(left->Payload.contains("u2"));
    talker->Send(talker->ID, 0, RoomID, cmdText, "carry on");
    EXPECT_TRUE(listener->WaitFor(cmdText));
}

TEST_F(ServerTest, RoomLoginControl)
{
    auto op = LoggedIn("op1");
    auto op2 = LoggedIn("op2");
    // Per the message below, 2 is the query; the answer 1 says logins are allowed.
    op->Send(op->ID, 0, RoomID, cmdRoomLogin, QByteArray(1, '\x02'));
    const auto state = op->WaitFor(cmdRoomLogin);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->Payload, QByteArray(1, '\x01'));
    ASSERT_TRUE(op->Barrier());
    EXPECT_FALSE(op2->ReceivedBeforeBarrier(cmdRoomLogin)) << "a query is answered to the asker only";

    // 0 switches logins off, and the change also reaches the other operator.
    op->Send(op->ID, 0, RoomID, cmdRoomLogin, QByteArray(1, '\x00'));
    const auto off = op2->WaitFor(cmdRoomLogin);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->Payload, QByteArray(1, '\x00'));

    auto user = Connect();
    user->SendLogin("u1", "u1-pw", false);
    // A user is then told cmdLoginDenied, then cmdRefused, and is closed.
    EXPECT_TRUE(user->WaitFor(cmdLoginDenied));
    EXPECT_TRUE(user->WaitFor(cmdRefused));
    EXPECT_TRUE(user->WaitClosed());
    // op2 leaves first, so its new login is not refused as a duplicate.
    op2.reset();
    auto operatorStillIn = Connect();
    EXPECT_NE(operatorStillIn->Login("op2", true), 0);
}

TEST_F(ServerTest, OperatorCommandsStopTheConferenceAndExpireAccounts)
{
    auto op = LoggedIn("op1");
    auto u1 = LoggedIn("u1");
    auto u2 = LoggedIn("u2");

    // Stopped: everybody present is told and stays; nobody logs in until it starts again.
    EXPECT_TRUE(Server.OperatorCommand("stop 1001").startsWith("conference 1001 stopped"));
    for (TRawClient *c : {op.get(), u1.get(), u2.get()})
        EXPECT_TRUE(c->WaitFor(cmdConfStopped));
    EXPECT_TRUE(u1->Barrier()) << "still connected";
    // While the conference is stopped, users and operators alike get cmdConfStopped, then
    // cmdRefused, and are closed.
    for (const auto &[name, asOperator] : {std::pair{"u3", false}, std::pair{"op2", true}}) {
        auto late = Connect();
        late->SendLogin(name, QString::fromLatin1(name) + "-pw", asOperator);
        EXPECT_TRUE(late->WaitFor(cmdConfStopped)) << name;
        EXPECT_TRUE(late->WaitFor(cmdRefused)) << name;
        EXPECT_TRUE(late->WaitClosed()) << name;
    }
    EXPECT_TRUE(Server.OperatorCommand("start 1001").startsWith("conference 1001 started"));
    auto u3 = LoggedIn("u3");

    // Expired: the account's connection is told and closed, the others are not told; it cannot log in again.
    EXPECT_TRUE(Server.OperatorCommand("expire u2").startsWith("account u2 expired, 1"));
    EXPECT_TRUE(u2->WaitFor(cmdAccountExpired));
    EXPECT_TRUE(u2->WaitClosed());
    ASSERT_TRUE(u1->Barrier());
    ASSERT_TRUE(op->Barrier());
    EXPECT_FALSE(op->ReceivedBeforeBarrier(cmdAccountExpired));
    EXPECT_FALSE(u1->ReceivedBeforeBarrier(cmdAccountExpired));
    auto again = Connect();
    again->SendLogin("u2", "u2-pw", false);
    EXPECT_TRUE(again->WaitFor(cmdAccountExpired));
    EXPECT_TRUE(again->WaitFor(cmdRefused));
    EXPECT_TRUE(again->WaitClosed());

    // Stopped with disconnection: everybody is told and sent away.
    EXPECT_TRUE(Server.OperatorCommand("stop-disconnect 1001").startsWith("conference 1001 stopped, 3"));
    for (TRawClient *c : {op.get(), u1.get(), u3.get()}) {
        EXPECT_TRUE(c->WaitFor(cmdConfStoppedDisconnect));
        EXPECT_TRUE(c->WaitClosed());
    }

    // Unknown rooms, missing or non-numeric arguments, unknown accounts and unknown commands all
    // answer with "error:".
    for (const char *wrong : {"stop 42", "stop", "expire nobody", "dance 1001", "start x"})
        EXPECT_TRUE(Server.OperatorCommand(wrong).startsWith("error:")) << wrong;
}

TEST_F(ServerTest, RoomFullRefusesUsers)
{
    // Restarted so that the room key takes effect.
    Server.Stop();
    Config.Room["MaxUsers"] = "1";
    ASSERT_TRUE(Server.Start(Config));
    auto first = LoggedIn("u1");
    auto second = Connect();
    second->SendLogin("u2", "u2-pw", false);
    EXPECT_TRUE(second->WaitFor(cmdMaxUsers));
    EXPECT_TRUE(second->WaitFor(cmdRefused));
    EXPECT_TRUE(second->WaitClosed());
}

TEST_F(ServerTest, ConferenceLoggingWritesAndPurges)
{
    auto op = LoggedIn("op1");
    const QString log = Server.DataFolder() + "/logs/conference-1001.log";
    // Payload 2 is answered with the current state, 0 at first; 1 switches logging on and 3
    // removes the log file.
    op->Send(op->ID, 0, RoomID, cmdConfLogging, QByteArray(1, '\x02'));
    const auto initial = op->WaitFor(cmdConfLogging);
    ASSERT_TRUE(initial);
    EXPECT_EQ(initial->Payload, QByteArray(1, '\x00'));
    op->Send(op->ID, 0, RoomID, cmdText, "not logged");
    // The text's return to the sender marks the point by which the server has handled it, before
    // the file is read.
    ASSERT_TRUE(op->WaitFor(cmdText));
    op->Send(op->ID, 0, RoomID, cmdConfLogging, QByteArray(1, '\x01'));
    ASSERT_TRUE(op->WaitFor(cmdConfLogging, 5000, [](const TRecv &r) { return r.Payload == QByteArray(1, '\x01'); }));
    op->Send(op->ID, 0, RoomID, cmdText, "minutes of the meeting");
    ASSERT_TRUE(op->WaitFor(cmdText));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    EXPECT_TRUE(content.contains("minutes of the meeting"));
    EXPECT_FALSE(content.contains("not logged"));
    f.close();
    op->Send(op->ID, 0, RoomID, cmdConfLogging, QByteArray(1, '\x03'));
    ASSERT_TRUE(op->WaitFor(cmdConfLogging));
    EXPECT_FALSE(QFile::exists(log));
}

TEST_F(ServerTest, LanguageChangeIsConfirmed)
{
    auto u = LoggedIn("u1");
    u->Send(u->ID, 0, RoomID, cmdLanguage, LE32Bytes(2));
    const auto confirmed = u->WaitFor(cmdLanguage);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->Payload, LE32Bytes(2));
}

TEST_F(ServerTest, MailInvitationIsWrittenToTheDataFolder)
{
    auto op = LoggedIn("op1");
    // Fields are separated by 0xFF, URL-encoded, and the payload ends with a NUL; the written file
    // must hold the decoded "New York" and "See you there".
    op->Send(op->ID, 0, RoomID, cmdMailInvitation,
             QByteArray("guest_1\xFFguest@example.org\xFFNew%20York\xFFUSA\xFFSee%20you%20there") + '\0');
    QDir mail(Server.DataFolder() + "/mail");
    QStringList files;
    // Polls the folder until the server has written a file; exactly one is expected.
    WaitUntil([&] {
        files = mail.entryList(QDir::Files);
        return !files.isEmpty();
    });
    ASSERT_EQ(files.size(), 1);
    QFile f(mail.filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("guest@example.org"));
    EXPECT_TRUE(text.contains("New York"));
    EXPECT_TRUE(text.contains("See you there"));
}

TEST_F(ServerTest, ShutdownClosesConnectionsSoClientsReconnect)
{
    auto u = LoggedIn("u1");
    // SIGTERM must end the server with exit code 0.
    EXPECT_EQ(Server.Stop(), 0);
    EXPECT_TRUE(u->WaitClosed());
    // WaitClosed kept everything that arrived before the close in the buffer, so Collect can still
    // inspect it.
    for (const TRecv &r : u->Collect(100))
        EXPECT_NE(r.Cmd(), cmdDisconnected) << "a 266 would stop the client from reconnecting";
}
