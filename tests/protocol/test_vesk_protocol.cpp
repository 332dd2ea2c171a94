/*
 * Tests the client protocol component TVeskProtocol against a loopback server end over a real
 * local TCP connection. The fixture wires every callback into one Events list. Each test drives
 * the peer with built or raw packets, waits with WaitUntil until the expected events are recorded,
 * and then checks their order, their fields and the connection state. Each received packet yields
 * its own event followed by a Package event, and Handled and PackagesSeen separate these two.
 * Outgoing packets are read back through Peer.Read, and log lines are checked through TestLogText.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include "base/LogFile.h"
#include "protocol/VeskProtocol.h"
#include "tests/protocol/LoopbackPeer.h"
#include "tests/support/TestMain.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Spins the Qt event loop for about d, flushing posted events once per millisecond, so that timers
// and queued handlers in the owner thread can run while a test waits a fixed time instead of
// waiting for a condition.
void Pump(std::chrono::milliseconds d)
{
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
}

QString LogText() { return TestLogText(); }

// Copies the full wire image of a package, header and payload, so several packets can be joined
// into one stream and then cut at any byte.
std::vector<uint8_t> Bytes(const TPackage &p) { return {p.Data(), p.Data() + p.Size()}; }

// Names the callback that produced an event; Package marks the OnPackageReceived that comes after
// the handled event of each received packet.
enum class Kind { Text, URL, Command, ConfConnected, Package };

// One recorded callback. Fields the callback does not supply stay 0 or empty, and Text, URL and
// ConfConnected events store the code their callback implies, so every kind can be compared by
// CmdID.
struct TEvent {
    Kind What;
    int32_t ConfID = 0;
    uint32_t CmdID = 0;
    QByteArray Data;
    int32_t UserID = 0; // Command: UserID; Text: SenderID
    int32_t DestID = 0; // Text: DestinationID
};

// Conference and user id that the simulated server confirms at login; the tests compare later
// events and sent headers against them.
constexpr int32_t MainConf = 1001;
constexpr int32_t OwnID = 7;

// One client component wired to record every event, and the server end of its connection.
class VeskProtocolTest : public ::testing::Test {
protected:
    // Handlers are wired before any test opens a connection, so the events of the very first
    // packet are recorded.
    void SetUp() override { Wire(*Proto); }

    void Wire(TVeskProtocol &p)
    {
        p.OnTextReceived = [this](TVeskProtocol *, int32_t conf, int32_t sender, int32_t dest, QByteArrayView text) {
            Events.push_back({Kind::Text, conf, cmdText, text.toByteArray(), sender, dest});
        };
        p.OnURLReceived = [this](TVeskProtocol *, int32_t conf, QByteArrayView url) {
            Events.push_back({Kind::URL, conf, cmdUrl, url.toByteArray(), 0, 0});
        };
        p.OnCommandReceived = [this](TVeskProtocol *, int32_t conf, uint32_t cmd, QByteArrayView command,
                                     int32_t user) {
            Events.push_back({Kind::Command, conf, cmd, command.toByteArray(), user});
        };
        p.OnConfConnected = [this](TVeskProtocol *, int32_t conf) {
            Events.push_back({Kind::ConfConnected, conf, cmdConfConnected, {}, 0, 0});
        };
        // Records the header fields and the raw payload, so a test can compare what the handler
        // saw with what was actually on the wire.
        p.OnPackageReceived = [this](TVeskBaseProtocol *, const TPackage &pkg) {
            Events.push_back(
                {Kind::Package, pkg.ConfID(), pkg.CmdID(), pkg.PayloadBytes(), pkg.SenderID(), pkg.TargetID()});
        };
        // Records whether the connect handler ran in the application's main thread. The field is
        // atomic and defaults to true, so a run in another thread shows up as false.
        p.OnSocketConnected = [this](TVeskBaseProtocol *) {
            ConnectedInOwnerThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            ++Connected;
        };
        // Reads MainConfID inside the handler because the component reports 0 once disconnection
        // is over, so this is the only place the value at the moment of disconnection can be seen.
        p.OnSocketDisconnected = [this](TVeskBaseProtocol *sender) {
            MainConfIDWhenDisconnected = static_cast<TVeskProtocol *>(sender)->MainConfID();
            ++Disconnected;
        };
    }

    // Points the component at the peer's listening port, opens with fixed credentials and language
    // 1, then requires that the peer accepts and the component reports connected. A failed ASSERT
    // here only leaves the helper; the calling test continues.
    void Open(const QString &address = QStringLiteral("127.0.0.1"))
    {
        Proto->SetAddress(address);
        Proto->SetPort(Peer.Port());
        Proto->Open(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("1.0.0.0.0"), false, 1);
        ASSERT_TRUE(Peer.Accept());
        ASSERT_TRUE(WaitUntil([&] { return Proto->IsConnected(); }));
    }

    // Plays the server's login confirmation: cmdConfConnected from sender 0 to OwnID for MainConf.
    // It waits until the component adopts MainConf and then clears Events, so each test sees only
    // its own traffic.
    void Login()
    {
        Open();
        Peer.Send(0, OwnID, MainConf, cmdConfConnected);
        ASSERT_TRUE(WaitUntil([&] { return Proto->MainConfID() == MainConf; }));
        Events.clear();
    }

    // The events that are not the trailing OnPackageReceived of each packet.
    std::vector<TEvent> Handled() const
    {
        std::vector<TEvent> out;
        for (const TEvent &e : Events)
            if (e.What != Kind::Package)
                out.push_back(e);
        return out;
    }
    // Counts fully received packets. Tests wait on this count because the Package event is the
    // last event of each packet, so once it reaches n, every earlier event of those packets is
    // already recorded.
    size_t PackagesSeen() const
    {
        size_t n = 0;
        for (const TEvent &e : Events)
            n += e.What == Kind::Package;
        return n;
    }

    TLoopbackPeer Peer;
    // Held by pointer so that a test can destroy the component while it is still connected.
    std::unique_ptr<TVeskProtocol> Proto = std::make_unique<TVeskProtocol>();
    std::vector<TEvent> Events;
    // Atomic because the connect handler can run in the communication thread.
    std::atomic<int> Connected{0};
    std::atomic<bool> ConnectedInOwnerThread{true};
    int Disconnected = 0;
    int32_t MainConfIDWhenDisconnected = -1;
};

// Three packets are replayed as one stream cut into repeating piece patterns: a text with an
// embedded zero byte, an empty packet, and a 180-byte packet. Every pattern must yield the same
// three events and leave the connection open.
TEST_F(VeskProtocolTest, PacketsAreAssembledWhateverPiecesTheyArriveIn)
{
    Login();
    std::vector<uint8_t> stream;
    for (const TPackage &p :
         {TPackage::Build(5, 0, -5, cmdText, "hi\0x", 4), TPackage::Build(0, 3, MainConf, cmdConfStopped, nullptr, 0),
          TPackage::Build(5, 0, MainConf, cmdVoice, std::string(180, 'v').data(), 180)}) {
        const auto b = Bytes(p);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    // With the 24-byte header, {10, 14} splits each header across two writes, {1} sends byte by
    // byte, {23, 2} cuts headers just before their last byte and lets pieces straddle packets, and
    // the last pattern sends everything in one write.
    for (const std::vector<size_t> &pieces : {std::vector<size_t>{10, 14}, {1}, {23, 2}, {stream.size()}}) {
        SCOPED_TRACE(::testing::PrintToString(pieces));
        Events.clear();
        size_t pos = 0;
        for (size_t i = 0; pos < stream.size(); ++i) {
            // The last piece is clipped to the bytes that remain, for example a pattern of 23 when
            // fewer than 23 bytes are left.
            const size_t len = std::min(pieces[i % pieces.size()], stream.size() - pos);
            Peer.SendRaw(stream.data() + pos, len);
            pos += len;
            // Let the client see each piece on its own.
            std::this_thread::sleep_for(len < 24 ? 3ms : 0ms);
        }
        ASSERT_TRUE(WaitUntil([&] { return PackagesSeen() == 3; }));
        const auto got = Handled();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].What, Kind::Text);
        EXPECT_EQ(got[0].ConfID, -5) << "ConfID travels big-endian";
        EXPECT_EQ(got[0].Data, QByteArray("hi\0x", 4)) << "zero bytes are part of the text";
        EXPECT_EQ(got[0].UserID, 5);
        EXPECT_EQ(got[1].CmdID, cmdConfStopped);
        EXPECT_TRUE(got[1].Data.isEmpty());
        EXPECT_EQ(got[1].UserID, 3);
        EXPECT_EQ(got[2].Data, QByteArray(180, 'v'));
    }
    EXPECT_TRUE(Proto->IsConnected());
}

// 3000 packets arrive in a single write. Each packet carries its index in the field that
// cmdWhiteboard reports as its user id, so the UserID sequence shows the order of dispatch.
TEST_F(VeskProtocolTest, BurstOfPacketsIsDispatchedInOrder)
{
    Login();
    std::vector<uint8_t> burst;
    constexpr int Count = 3000;
    for (int i = 0; i < Count; ++i) {
        const auto b = Bytes(TPackage::Build(5, i, MainConf, cmdWhiteboard, &i, sizeof i));
        burst.insert(burst.end(), b.begin(), b.end());
    }
    Peer.SendRaw(burst.data(), burst.size());
    ASSERT_TRUE(WaitUntil([&] { return PackagesSeen() == Count; }));
    const auto got = Handled();
    ASSERT_EQ(got.size(), size_t(Count));
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(got[size_t(i)].UserID, i) << "packet " << i << " out of order";
}

// One packet of each send method is written and read back in the order of the calls; every packet
// must carry OwnID as sender.
TEST_F(VeskProtocolTest, SentPacketsCarryOwnIdAndTheirFields)
{
    Login();
    Proto->SendText(-5, "abc", 9);
    Proto->SendRights(MainConf, 0x01020304, 3);
    Proto->SendURL(MainConf, "http://example.org/");
    Proto->SendDismiss(-5, 4);
    Proto->SendCommand(MainConf, cmdVoiceState, "", 0);

    const auto text = Peer.Read();
    ASSERT_TRUE(text);
    // Pins the complete wire image of the text packet, so the header layout, the field order and
    // the payload are all checked in one comparison.
    const std::vector<uint8_t> expected = {0xFF, 0xAA, 0xFF, 0xAA, 27,   0,    0, 0, OwnID, 0, 0,   0,   9,  0,
                                           0,    0,    0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0,     0, 'a', 'b', 'c'};
    EXPECT_EQ(Bytes(*text), expected);

    const auto rights = Peer.Read();
    ASSERT_TRUE(rights);
    EXPECT_EQ(rights->CmdID(), cmdRights);
    EXPECT_EQ(rights->TargetID(), 3);
    // The rights value 0x01020304 travels as its little-endian bytes.
    EXPECT_EQ(rights->PayloadBytes(), QByteArray("\x04\x03\x02\x01", 4));

    const auto url = Peer.Read();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->CmdID(), cmdUrl);
    EXPECT_EQ(url->TargetID(), 0);
    EXPECT_EQ(url->PayloadBytes(), QByteArray("http://example.org/"));

    const auto dismiss = Peer.Read();
    ASSERT_TRUE(dismiss);
    EXPECT_EQ(dismiss->CmdID(), cmdDismiss);
    EXPECT_EQ(dismiss->ConfID(), -5);
    EXPECT_EQ(dismiss->TargetID(), 4);
    EXPECT_EQ(dismiss->PayloadSize(), 0u);

    const auto stop = Peer.Read();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->Size(), PackageHeaderSize) << "an empty text sends no payload";
    EXPECT_EQ(stop->SenderID(), OwnID);

    // The sizes are header plus payload: 27 = 24 + "abc" and 28 = 24 + the 4-byte rights value.
    // Conferences are logged as 32-bit hex, so -5 shows as FFFFFFFB and 1001 as 3E9.
    const QString log = LogText();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Send command 0 by communication thread of size 27, Conf: FFFFFFFB, Sender: 7, Target: 9")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Send command 10001 by communication thread of size 28, Conf: 3E9, Sender: 7, Target: 3")));
    EXPECT_TRUE(log.contains(QStringLiteral("Connection timeout will be at ")));
}

// Which event each code reaches and which header field it names as the participant.
TEST_F(VeskProtocolTest, EachCodeReachesItsEventWithItsUserID)
{
    Login();
    constexpr int32_t Sender = 5, Target = 42;
    struct Case {
        uint32_t Cmd;
        int32_t SenderID;
        QByteArray Payload;
        Kind What;
        int32_t UserID;
        QByteArray Command;
    };
    // Each row gives the code, the header sender and the payload, followed by the expected event
    // kind, the id it reports and the bytes it carries. Rows with Target show codes that report
    // the header's target instead of its sender. A cmdVoiceState sent from OwnID itself reports
    // the target and "1" instead of its payload, and code 4242, which is not in the list, still
    // arrives as a command.
    const std::vector<Case> cases = {
        {cmdText, Sender, "<b>hi</b>", Kind::Text, Sender, "<b>hi</b>"},
        {cmdUrl, Sender, "http://x/", Kind::URL, 0, "http://x/"},
        {cmdVoice, Sender, "frames", Kind::Command, Sender, "frames"},
        {cmdPrivateInvite, Sender, "bob", Kind::Command, Sender, "bob"},
        {cmdVoiceState, Sender, "", Kind::Command, Sender, ""},
        {cmdVoiceState, OwnID, "zz", Kind::Command, Target, "1"},
        {cmdVideo, Sender, "\x01", Kind::Command, Sender, "\x01"},
        {cmdPresentation, Sender, "p", Kind::Command, Sender, "p"},
        {cmdVersionError, Sender, "", Kind::Command, Sender, ""},
        {cmdVersionWarning, Sender, "", Kind::Command, Sender, ""},
        {cmdPointer, Sender, "\x02", Kind::Command, Sender, "\x02"},
        {cmdAnnotations, Sender, "a", Kind::Command, Sender, "a"},
        {cmdAnnotationTool, Sender, "", Kind::Command, Sender, ""},
        {cmdCoBrowserScroll, Sender, "10", Kind::Command, Sender, "10"},
        {cmdPresenter, Sender, "", Kind::Command, Sender, ""},
        {cmdUserList, Sender,
         "a\xFF"
         "b",
         Kind::Command, Target,
         "a\xFF"
         "b"},
        {cmdWhiteboard, Sender, "w", Kind::Command, Target, "w"},
        {cmdDesktop, Sender, "\x04", Kind::Command, Target, "\x04"},
        {cmdAudioClock, Sender, "", Kind::Command, Target, ""},
        {cmdRights, Sender, QByteArray("\x01\0\0\0", 4), Kind::Command, Target, QByteArray("\x01\0\0\0", 4)},
        {cmdPing, Sender, "", Kind::Command, Target, ""},
        {4242, Sender, "unknown", Kind::Command, Target, "unknown"},
    };
    for (const Case &c : cases)
        Peer.Send(c.SenderID, Target, MainConf, c.Cmd, c.Payload);
    ASSERT_TRUE(WaitUntil([&] { return PackagesSeen() == cases.size(); }));

    // Each packet produces exactly two events, so the handled event of case i is at 2*i and its
    // Package event is at 2*i+1.
    ASSERT_EQ(Events.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const TEvent &e = Events[2 * i];
        SCOPED_TRACE(testing::Message() << "code " << c.Cmd << " from " << c.SenderID);
        EXPECT_EQ(e.What, c.What);
        EXPECT_EQ(e.ConfID, MainConf);
        EXPECT_EQ(e.Data, c.Command);
        if (c.What == Kind::Command) {
            EXPECT_EQ(e.CmdID, c.Cmd);
            EXPECT_EQ(e.UserID, c.UserID);
        } else if (c.What == Kind::Text) {
            EXPECT_EQ(e.UserID, Sender);
            EXPECT_EQ(e.DestID, Target);
        }
        const TEvent &pkg = Events[2 * i + 1];
        EXPECT_EQ(pkg.What, Kind::Package) << "OnPackageReceived follows the command's own event";
        EXPECT_EQ(pkg.CmdID, c.Cmd);
        // The Package event carries the payload as sent, even where the handled event carried
        // other bytes, such as "zz" against "1".
        EXPECT_EQ(pkg.Data, c.Payload);
    }
    EXPECT_TRUE(Proto->IsConnected());
}

// The first cmdConfConnected raises OnConfConnected and fixes MainConfID and the own id. A later
// one, for room -9 and user 8, arrives as a plain command, leaves MainConfID unchanged, and still
// replaces the own id used in outgoing headers.
TEST_F(VeskProtocolTest, OnlyTheFirstConfConnectedNamesTheMainConference)
{
    Open();
    Peer.Send(0, OwnID, MainConf, cmdConfConnected);
    ASSERT_TRUE(WaitUntil([&] { return PackagesSeen() == 1; }));
    ASSERT_EQ(Handled().size(), 1u);
    EXPECT_EQ(Handled()[0].What, Kind::ConfConnected);
    EXPECT_EQ(Handled()[0].ConfID, MainConf);
    EXPECT_EQ(Proto->MainConfID(), MainConf);
    EXPECT_EQ(Proto->OwnUserID(), OwnID);

    // A private room confirmed later.
    Peer.Send(0, 8, -9, cmdConfConnected);
    ASSERT_TRUE(WaitUntil([&] { return PackagesSeen() == 2; }));
    const TEvent e = Handled().back();
    EXPECT_EQ(e.What, Kind::Command);
    EXPECT_EQ(e.CmdID, cmdConfConnected);
    EXPECT_EQ(e.ConfID, -9);
    EXPECT_EQ(e.UserID, 8);
    EXPECT_EQ(Proto->MainConfID(), MainConf);
    EXPECT_EQ(Proto->OwnUserID(), 8) << "every 262 renews the own id";

    // The next sent packet must already carry the renewed id 8 as its sender.
    Proto->SendText(MainConf, "x");
    const auto sent = Peer.Read();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->SenderID(), 8);
}

// Parameterised over every code that can end a session, so that both tests below run once for each
// code.
class SessionEndingCodes : public VeskProtocolTest, public ::testing::WithParamInterface<uint32_t> {};

// The code addressed to the main conference is still passed to the handler, and then the
// connection ends. The disconnect handler sees MainConf, afterwards MainConfID reads 0, and the
// peer sees its socket closed.
TEST_P(SessionEndingCodes, ReceivedForTheMainConferenceEndTheConnection)
{
    Login();
    Peer.Send(0, OwnID, MainConf, GetParam());
    ASSERT_TRUE(WaitUntil([&] { return Disconnected == 1; }));
    ASSERT_FALSE(Handled().empty());
    EXPECT_EQ(Handled()[0].CmdID, GetParam()) << "the handler still sees the command";
    EXPECT_EQ(Handled()[0].UserID, OwnID);
    EXPECT_EQ(MainConfIDWhenDisconnected, MainConf);
    EXPECT_EQ(Proto->MainConfID(), 0);
    EXPECT_FALSE(Proto->IsActive());
    EXPECT_TRUE(Peer.WaitClosed());
}

// The same codes addressed to the private room -3 only reach the handler; the text sent
// afterwards, and the exchange of markers, prove that both directions still work.
TEST_P(SessionEndingCodes, ReceivedForAPrivateRoomKeepTheConnection)
{
    Login();
    Peer.Send(0, OwnID, -3, GetParam());
    Peer.Send(5, 0, MainConf, cmdText, "after");
    ASSERT_TRUE(WaitUntil([&] { return PackagesSeen() == 2; }));
    EXPECT_EQ(Handled()[0].CmdID, GetParam());
    EXPECT_EQ(Handled()[1].Data, QByteArray("after"));
    // A marker each way instead of a wait: the connection still carries both directions.
    Proto->SendText(MainConf, "marker");
    // Skips any packet that is not a text, such as a keep-alive, until the marker arrives.
    std::optional<TPackage> marker;
    do
        marker = Peer.Read();
    while (marker && marker->CmdID() != cmdText);
    ASSERT_TRUE(marker);
    Peer.Send(5, 0, MainConf, cmdText, "marker back");
    ASSERT_TRUE(WaitUntil([&] { return PackagesSeen() == 3; }));
    EXPECT_TRUE(Proto->IsConnected());
    EXPECT_EQ(Disconnected, 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, SessionEndingCodes,
                         ::testing::Values(cmdLogout, cmdRefused, cmdInvalidUser, cmdInvalidRoom, cmdUserExists,
                                           cmdDisconnected, cmdDismiss));

// A logout to a private room is written and traffic goes on. A logout to the main conference is
// written as the last packet, the text queued behind it is never sent, and the connection then
// ends.
TEST_F(VeskProtocolTest, LogoutSentToTheMainConferenceEndsTheConnectionAfterItIsWritten)
{
    Login();
    Proto->SendCommand(-3, cmdLogout, "");
    Proto->SendText(MainConf, "still here");
    auto p = Peer.Read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->CmdID(), cmdLogout);
    p = Peer.Read();
    ASSERT_TRUE(p) << "leaving a private room keeps the connection";
    EXPECT_EQ(p->PayloadBytes(), QByteArray("still here"));

    Proto->SendCommand(MainConf, cmdLogout, "");
    Proto->SendText(MainConf, "never written");
    p = Peer.Read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->CmdID(), cmdLogout);
    EXPECT_EQ(p->ConfID(), MainConf);
    EXPECT_FALSE(Peer.Read()) << "nothing follows the logout";
    ASSERT_TRUE(WaitUntil([&] { return Disconnected == 1; }));
    EXPECT_EQ(MainConfIDWhenDisconnected, MainConf);
    EXPECT_EQ(Proto->MainConfID(), 0);
}

// With a 500 ms interval, the first packet after login is a keep-alive for MainConf from OwnID
// with no payload. The twenty texts that follow, 50 ms apart, leave no gap of 500 ms, so no
// keep-alive may come between them; only the idle time after them yields the next one.
TEST_F(VeskProtocolTest, KeepAliveGoesOutWhenNothingElseIsWritten)
{
    Proto->SetPingTimeOutMs(500);
    Login();
    auto ping = Peer.Read();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->CmdID(), cmdPing);
    EXPECT_EQ(ping->ConfID(), MainConf);
    EXPECT_EQ(ping->SenderID(), OwnID);
    EXPECT_EQ(ping->PayloadSize(), 0u);

    // Writes closer together than the interval keep postponing the keep-alive.
    constexpr int Texts = 20;
    for (int i = 0; i < Texts; ++i) {
        Proto->SendText(MainConf, QByteArray::number(i));
        Pump(50ms);
    }
    for (int i = 0; i < Texts; ++i) {
        const auto p = Peer.Read();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->CmdID(), cmdText) << "keep-alive in the middle of the texts, before text " << i;
    }
    ping = Peer.Read();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->CmdID(), cmdPing);
}

// With a 400 ms receive timeout, a ping every 100 ms for about 1.2 s keeps the connection open.
// Once the pings stop, the component must end the connection by itself, log the timeout and close
// the socket.
TEST_F(VeskProtocolTest, ConnectionEndsWhenNoHeaderArrivesInTime)
{
    Proto->SetReceiveTimeOutMs(400);
    Login();
    // Headers, including keep-alives, hold the connection open.
    for (int i = 0; i < 12; ++i) {
        Peer.Send(0, 0, MainConf, cmdPing);
        Pump(100ms);
    }
    EXPECT_TRUE(Proto->IsConnected());
    EXPECT_EQ(Disconnected, 0);
    ASSERT_TRUE(WaitUntil([&] { return Disconnected == 1; }));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Connection timed out (")));
    EXPECT_TRUE(Peer.WaitClosed());
}

// Each case sends a good packet, then a 24-byte header with one bad field, then another good
// packet. Only the first packet is handled before the connection ends. ConnectionMade stays true,
// which tells this case apart from a refused connection.
TEST_F(VeskProtocolTest, DamagedHeaderEndsTheConnection)
{
    struct Case {
        const char *What;
        uint32_t Magic, Size;
    } cases[] = {
        {"bad magic", 0xAAFFAAFE, 24},
        {"size below the header", PackageMagic, 23},
        {"size above the cap", PackageMagic, MaxPackageSize + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        Disconnected = 0;
        Events.clear();
        Open();
        Peer.Send(5, 0, MainConf, cmdText, "before");
        // The header is zero apart from magic, size and code, written little-endian at byte
        // offsets 0, 4 and 20.
        uint8_t header[PackageHeaderSize] = {};
        WriteLE32(header, c.Magic);
        WriteLE32(header + 4, c.Size);
        WriteLE32(header + 20, cmdText);
        Peer.SendRaw(header, sizeof header);
        Peer.Send(5, 0, MainConf, cmdText, "after");
        ASSERT_TRUE(WaitUntil([&] { return Disconnected == 1; }));
        ASSERT_EQ(Handled().size(), 1u);
        EXPECT_EQ(Handled()[0].Data, QByteArray("before"));
        EXPECT_TRUE(Proto->ConnectionMade());
        EXPECT_TRUE(Peer.WaitClosed());
        // Resets the peer so that the next case can open a new connection on the same component.
        Peer.Close();
    }
}

// The peer closing its end must end the connection without waiting for a keep-alive or receive
// timeout.
TEST_F(VeskProtocolTest, ServerClosingEndsTheConnectionAtOnce)
{
    Proto->SetPingTimeOutInterval(60);
    Login();
    Peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return Disconnected == 1; }));
    EXPECT_EQ(MainConfIDWhenDisconnected, MainConf);
    EXPECT_FALSE(Proto->IsActive());
}

// Opens towards a port where nothing listens. The component is active at first while it tries to
// connect, then ends with OnSocketDisconnected and never OnSocketConnected. It keeps the user
// name, operator flag and language it was given.
TEST_F(VeskProtocolTest, RefusedConnectionEndsBeforeOnSocketConnected)
{
    Proto->SetAddress(QStringLiteral("127.0.0.1"));
    Proto->SetPort(TLoopbackPeer::UnusedPort());
    Proto->Open(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("1.0.0.0.0"), true, 2);
    EXPECT_TRUE(Proto->IsActive());
    ASSERT_TRUE(WaitUntil([&] { return Disconnected == 1; }));
    EXPECT_FALSE(Proto->ConnectionMade());
    EXPECT_EQ(Connected, 0);
    EXPECT_FALSE(Proto->IsActive());
    EXPECT_EQ(Proto->UserName(), QStringLiteral("alice"));
    EXPECT_TRUE(Proto->IsOperator());
    EXPECT_EQ(Proto->LanguageID(), 2);

    // Reopen uses the stored values against a server that is there now.
    Proto->SetPort(Peer.Port());
    // Reopen repeats the stored credentials against the port that now has a listening peer.
    Proto->Reopen();
    ASSERT_TRUE(Peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return Proto->ConnectionMade() && Connected == 1; }));
}

// A text sent before Open is dropped. The replaced connect handler builds a login record from the
// stored values and queues it from the communication thread, so it must be the first packet the
// peer reads. Opening via "localhost" must still report the IPv4 loopback as the local address.
TEST_F(VeskProtocolTest, ConnectedHandlerRunsInTheCommunicationThreadAndMayQueue)
{
    Proto->SendText(MainConf, "dropped while idle");
    Proto->OnSocketConnected = [this](TVeskBaseProtocol *sender) {
        ConnectedInOwnerThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        auto *p = static_cast<TVeskProtocol *>(sender);
        const QByteArray record = BuildLoginRecord(p->LanguageID(), p->UserName().toLatin1(), p->Password().toLatin1(),
                                                   p->IsOperator(), p->ClientVersion().toLatin1(), 1234);
        p->SendPackage(0, cmdLogin, record.constData(), size_t(record.size()));
        ++Connected;
    };
    Open(QStringLiteral("localhost"));
    const auto login = Peer.Read();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->CmdID(), cmdLogin) << "the packet sent while idle was dropped";
    const TLoginRecord r = TLoginRecord::Parse(login->Payload(), login->PayloadSize());
    EXPECT_EQ(r.UserName, QByteArray("alice"));
    EXPECT_EQ(r.Language, 1);
    EXPECT_FALSE(ConnectedInOwnerThread);
    EXPECT_EQ(Proto->LocalAddr(), QStringLiteral("127.0.0.1"));
}

// While active, a second Open, a Reopen, and changes of port or address throw EVeskProtocol with
// these messages and leave the stored values unchanged. Disconnect then acts at once:
// OnSocketDisconnected has already run, LocalAddr is empty and the port can be changed again.
TEST_F(VeskProtocolTest, ActiveComponentRefusesSecondOpenAndAddressChanges)
{
    Open();
    auto message = [](auto f) {
        try {
            f();
        } catch (const EVeskProtocol &e) {
            return e.Message();
        }
        return QStringLiteral("no exception");
    };
    EXPECT_EQ(message([&] { Proto->Open("bob", "pw", "1.0", false, 1); }), QStringLiteral("already connected"));
    EXPECT_EQ(message([&] { Proto->Reopen(); }), QStringLiteral("already connected"));
    EXPECT_EQ(message([&] { Proto->SetPort(1); }), QStringLiteral("Cannot set port while active"));
    EXPECT_EQ(message([&] { Proto->SetAddress("10.0.0.1"); }), QStringLiteral("Cannot set address while active"));
    EXPECT_EQ(Proto->UserName(), QStringLiteral("alice"));
    EXPECT_EQ(Proto->Port(), Peer.Port());

    Proto->Disconnect();
    EXPECT_FALSE(Proto->IsActive());
    EXPECT_EQ(Disconnected, 1);
    EXPECT_TRUE(Proto->LocalAddr().isEmpty());
    EXPECT_TRUE(Peer.WaitClosed());
    Proto->SetPort(1);
    EXPECT_EQ(Proto->Port(), 1);
}

// A handler calls Disconnect on "stop". Any of "b" and "c" already received are handled in order,
// and then OnSocketDisconnected runs, all before Disconnect returns. Even after posted events are
// flushed, nothing is handled later.
TEST_F(VeskProtocolTest, DisconnectInsideAHandlerKeepsPacketOrder)
{
    Login();
    std::vector<QByteArray> order;
    Proto->OnCommandReceived = [&](TVeskProtocol *p, int32_t, uint32_t, QByteArrayView command, int32_t) {
        order.push_back(command.toByteArray());
        if (command == QByteArrayView("stop")) {
            p->Disconnect();
            order.push_back("returned");
        }
    };
    Proto->OnSocketDisconnected = [&](TVeskBaseProtocol *) { order.push_back("disconnected"); };
    std::vector<uint8_t> burst;
    for (const char *text : {"a", "stop", "b", "c"}) {
        const auto b = Bytes(TPackage::Build(5, 0, MainConf, cmdWhiteboard, text, strlen(text)));
        burst.insert(burst.end(), b.begin(), b.end());
    }
    Peer.SendRaw(burst.data(), burst.size());
    ASSERT_TRUE(WaitUntil([&] { return !order.empty() && order.back() == "returned"; }))
        << ::testing::PrintToString(order) << Proto->IsActive();
    // Once the socket is closed nothing more can come: what was posted before is delivered now.
    EXPECT_TRUE(Peer.WaitClosed());
    QCoreApplication::sendPostedEvents();
    // Whatever was received before the end is handled before the disconnection, in order.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "a");
    EXPECT_EQ(order[1], "stop");
    // The last two entries must be "disconnected" then "returned"; the loop below allows zero, one
    // or both of "b" and "c" between "stop" and them, always in that order.
    const std::vector<QByteArray> tail(order.end() - 2, order.end());
    EXPECT_EQ(tail, (std::vector<QByteArray>{"disconnected", "returned"}));
    for (size_t i = 2; i + 2 < order.size(); ++i)
        EXPECT_EQ(order[i], i == 2 ? "b" : "c");
    EXPECT_FALSE(Proto->IsActive());
}

// Destroying the component raises OnSocketDisconnected before the reset returns, with MainConfID
// still MainConf, and closes the socket.
TEST_F(VeskProtocolTest, DestroyingTheComponentDisconnects)
{
    Login();
    Proto.reset();
    EXPECT_EQ(Disconnected, 1);
    EXPECT_EQ(MainConfIDWhenDisconnected, MainConf);
    EXPECT_TRUE(Peer.WaitClosed());
}

// Four threads each send 150 packets through SendPackage, with the sequence number as ConfID and
// the thread index as TargetID. The peer must receive every packet whole, and each thread's
// packets in their sequence, while packets from different threads may interleave.
TEST_F(VeskProtocolTest, PacketsFromSeveralThreadsArriveWholeAndInTheirOrder)
{
    Login();
    constexpr int Threads = 4, PerThread = 150;
    // Sequence numbers ending in 9 give 9000-byte payloads and the others give 0, 180 or 360
    // bytes; for example seq 4 gives 180 and seq 9 gives 9000.
    auto sizeOf = [](int seq) { return seq % 10 == 9 ? 9000 : (seq % 3) * 180; };
    std::vector<std::thread> producers;
    for (int t = 0; t < Threads; ++t)
        producers.emplace_back([&, t] {
            for (int seq = 0; seq < PerThread; ++seq) {
                const QByteArray payload(sizeOf(seq), char('A' + t));
                Proto->SendPackage(seq, cmdWhiteboard, payload.constData(), size_t(payload.size()), t);
            }
        });
    // Holds, per thread, the next sequence number expected from it.
    std::vector<int> next(Threads, 0);
    for (int i = 0; i < Threads * PerThread; ++i) {
        const auto p = Peer.Read();
        ASSERT_TRUE(p) << "after " << i << " packets";
        const int t = p->TargetID(), seq = p->ConfID();
        ASSERT_TRUE(t >= 0 && t < Threads);
        ASSERT_EQ(seq, next[size_t(t)]++) << "thread " << t;
        ASSERT_EQ(p->PayloadBytes(), QByteArray(sizeOf(seq), char('A' + t)));
    }
    for (auto &t : producers)
        t.join();
}

// A component that lets the communication thread read payloads of one code itself.
class TSyncProtocol : public TVeskProtocol {
protected:
    // Returns false only for code 4242, so packets with that code go to OnSynchronousPackage with
    // a stream over their payload instead of the normal handlers.
    bool IsAsynchronous(uint32_t CmdID) override { return CmdID != 4242; }
};

// The synchronous handler runs outside the main thread. It reads 3 of 5000 payload bytes, and
// seeking from the beginning throws. When it returns, the unread bytes are skipped, so the
// following text is still framed and delivered correctly.
TEST(VeskProtocolSync, HandlerReadsPartOfThePayloadAndTheRestIsSkipped)
{
    TLoopbackPeer peer;
    TSyncProtocol proto;
    std::atomic<int> seen{0};
    QByteArray head;
    QString seekError;
    bool inOwnerThread = true;
    proto.OnSynchronousPackage = [&](TVeskBaseProtocol *, const TPackageHeader &h, TVeskStream &s) {
        inOwnerThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        head.resize(3);
        s.Read(head.data(), 3);
        try {
            s.Seek(1, TVeskStream::SeekBeginning);
        } catch (const EVeskProtocol &e) {
            seekError = e.Message();
        }
        EXPECT_EQ(s.Seek(0, TVeskStream::SeekCurrent), 0);
        EXPECT_EQ(h.PayloadSize(), 5000u);
        ++seen;
    };
    std::vector<QByteArray> texts;
    proto.OnTextReceived = [&](TVeskProtocol *, int32_t, int32_t, int32_t, QByteArrayView t) {
        texts.push_back(t.toByteArray());
    };
    proto.SetAddress(QStringLiteral("127.0.0.1"));
    proto.SetPort(peer.Port());
    proto.Open("u", "p", "v", false, 1);
    ASSERT_TRUE(peer.Accept());
    QByteArray big(5000, 'z');
    // Distinct first bytes let the test check that the stream starts at the payload.
    big.replace(0, 3, "abc");
    peer.Send(1, 0, MainConf, 4242, big);
    peer.Send(1, 0, MainConf, cmdText, "next");
    ASSERT_TRUE(WaitUntil([&] { return texts.size() == 1; }));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(head, QByteArray("abc"));
    EXPECT_EQ(seekError, QStringLiteral("Can only seek from current position"));
    EXPECT_FALSE(inOwnerThread);
    EXPECT_EQ(texts[0], QByteArray("next")) << "the skipped payload kept the framing";
}

} // namespace
