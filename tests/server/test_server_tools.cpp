// veltari-server's shared tools (whiteboard, desktop sharing, video, presentations) and its web
// site, driven through the real server binary.
#include <gtest/gtest.h>

#include <zlib.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include "base/FormEscape.h"
#include "client/CommandLine.h"
#include "collab/WhiteboardProtocol.h"
#include "server/ServerConfig.h"
#include "server/WebSite.h"
#include "tests/server/ServerPeer.h"

namespace {

// The conference every test joins; the same number is sent as ConfID or confid in web requests and
// names the per-conference folders such as presentations/1001 and movies/1001.
constexpr int32_t RoomID = 1001;

// Builds a whiteboard payload: a fixed three-byte prefix, one code byte, then the body. The tests
// pair codes such as 102 sent by the creator with 2 forwarded to others, and 111 replied to the
// creator.
QByteArray Wb(uint8_t code, const QByteArray &rest = {}) { return QByteArray("\x03WB", 3) + char(code) + rest; }

// Encodes a number the same way the whiteboard writer does, then keeps only what follows the
// writer's first three bytes, so the result can be spliced straight into Wb bodies and compared
// byte for byte.
QByteArray Number(uint32_t n) { return TWBWriter(0).Number(n).Bytes().mid(3); }

// Line: pen colour, pen width, transparency, four coordinates.
QByteArray LineBody() { return QByteArray("\xFF\x00\x00\x03\xFF\x07\xD0\x07\xD0\x08\x00\x08\x00", 13); }

// Encodes the image as JPEG at quality 90 in memory; used for desktop tiles and for picture
// uploads.
QByteArray Jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Each test gets a fresh server process started from Config, so state such as whiteboard numbering
// or uploaded files never carries over between tests. Derived fixtures edit Config before calling
// SetUp, and some tests stop the server and restart it with changed settings.
class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(Server.Start(Config));
    }
    // Uses EXPECT rather than ASSERT so that a failed login still returns the client, and the user
    // name is printed with the failure.
    std::unique_ptr<TRawClient> LoggedIn(const QString &name)
    {
        auto c = LoginAs(Server.Port, name);
        EXPECT_NE(c->ID, 0) << name.toStdString();
        return c;
    }
    TTestConfig Config;
    TServerProcess Server;
};

} // namespace

// Create codes 102 and 103 are numbered separately: the steps expect 1, 2 for two creates of 102,
// then 1 for 103, then 3 for the next 102. After a clear (code 7), numbering starts again at 1.
TEST_F(ToolsTest, WhiteboardNumbersPerKindAndFromOneAfterClear)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    // Pairs a create code with the number the server is expected to hand back for it.
    struct Step {
        uint8_t create;
        uint32_t number;
    } steps[] = {{102, 1}, {102, 2}, {103, 1}, {102, 3}};
    for (const Step &s : steps) {
        // The two trailing zero bytes are part of the body and must reach the other client
        // unchanged.
        a->Send(a->ID, 0, RoomID, cmdWhiteboard, Wb(s.create, LineBody() + QByteArray(2, '\0')));
        const auto reply = a->WaitFor(cmdWhiteboard);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Payload, Wb(111, Number(s.number)));
        const auto forwarded = b->WaitFor(cmdWhiteboard);
        ASSERT_TRUE(forwarded);
        EXPECT_EQ(forwarded->Header.SenderID, a->ID);
        // The forwarded form drops 100 from the code and puts the assigned number in front of the
        // body. For example, step {102, 1} is forwarded as Wb(2, Number(1) + LineBody() + two zero
        // bytes).
        EXPECT_EQ(forwarded->Payload, Wb(s.create - 100, Number(s.number) + LineBody() + QByteArray(2, '\0')));
    }
    // The clear is relayed verbatim; the predicate skips any earlier whiteboard traffic still
    // queued for b.
    a->Send(a->ID, 0, RoomID, cmdWhiteboard, Wb(7));
    EXPECT_TRUE(b->WaitFor(cmdWhiteboard, 5000, [](const TRecv &r) { return r.Payload == Wb(7); }));
    // Sent without the trailing zero bytes; the reply still carries number 1, showing the counter
    // was reset by the clear.
    a->Send(a->ID, 0, RoomID, cmdWhiteboard, Wb(102, LineBody()));
    const auto reply = a->WaitFor(cmdWhiteboard);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Payload, Wb(111, Number(1)));
}

TEST_F(ToolsTest, WhiteboardPageIsReplayedToLateJoinerAndReportedInUse)
{
    auto a = LoggedIn("u1");
    a->Send(a->ID, 0, RoomID, cmdWhiteboard, Wb(102, LineBody()));
    ASSERT_TRUE(a->WaitFor(cmdWhiteboard));
    // Code 10 addressed to the object numbered 1 that was created just above; the late joiner must
    // receive it after that object.
    const QByteArray move = Wb(10, Number(0) + QByteArray("\x02", 1) + Number(1) + QByteArray("\x07\xD0\x07\xD0", 4));
    a->Send(a->ID, 0, RoomID, cmdWhiteboard, move);
    // Makes sure the server has stored both messages before the second client logs in; otherwise
    // the replay could be incomplete.
    a->Barrier();

    auto late = std::make_unique<TRawClient>(Server.Port);
    late->SendLogin("u2", "u2-pw", false);
    const auto state = late->WaitFor(cmdSessionState);
    ASSERT_TRUE(state);
    // Byte 8 of the session state reports whether the whiteboard is empty; with one line drawn it
    // must not be 1.
    EXPECT_NE(state->Payload[8], 1) << "the whiteboard is in use";
    // The client logged in by hand rather than through LoggedIn, so its ID is read from the target
    // of the first message skipped while waiting for the session state.
    late->ID = late->Skipped.first().Header.TargetID;
    // A single 0x01 byte asks for the stored page. The replay arrives in drawing order: first the
    // create, in its forwarded form with code 2, then the move exactly as sent.
    late->Send(late->ID, 0, RoomID, cmdWhiteboard, QByteArray(1, '\x01')); // opened the page
    const auto first = late->WaitFor(cmdWhiteboard);
    const auto second = late->WaitFor(cmdWhiteboard);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Payload, Wb(2, Number(1) + LineBody()));
    EXPECT_EQ(second->Payload, move);
}

// A picture object carries only its size (20000) at the end of its body. The server then pulls the
// bytes from the creator with code 200 requests and serves other clients from what it has stored.
TEST_F(ToolsTest, WhiteboardPictureDataComesFromTheServer)
{
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    const uint32_t size = 20000;
    const QByteArray picture(int(size), '\x42');
    const QByteArray body = QByteArray("\xFF\x07\xD0\x07\xD0\x08\x00\x08\x00", 9) + Number(size);
    a->Send(a->ID, 0, RoomID, cmdWhiteboard, Wb(106, body));
    // The predicate waits for the number reply and ignores any other whiteboard message that
    // arrives first.
    ASSERT_TRUE(a->WaitFor(cmdWhiteboard, 5000, [](const TRecv &r) { return r.Payload == Wb(111, Number(1)); }));
    const auto ask = a->WaitFor(cmdWhiteboard);
    ASSERT_TRUE(ask);
    // The request names object 1 and offset 0.
    EXPECT_EQ(ask->Payload, Wb(200, Number(1) + Number(0))) << "the server fetches the data from the creator";
    const auto created = b->WaitFor(cmdWhiteboard);
    ASSERT_TRUE(created);
    // Other clients get the create body with the assigned number appended at the end rather than
    // in front of it.
    EXPECT_EQ(created->Payload, Wb(6, body + Number(1)));

    // b asks for offset 0 before the creator has sent any data, so the server has nothing to
    // answer with yet.
    b->Send(b->ID, 0, RoomID, cmdWhiteboard, Wb(200, Number(1) + Number(0)));
    EXPECT_FALSE(b->ReceivedBeforeBarrier(cmdWhiteboard)) << "no data yet";
    // Code 201 carries the object number, a flag byte, the offset, the length and the bytes. The
    // flag is 0 here and 1 on the chunk that completes the 20000 bytes.
    a->Send(a->ID, 0, RoomID, cmdWhiteboard,
            Wb(201, Number(1) + QByteArray(1, '\0') + Number(0) + Number(16384) + picture.left(16384)));
    const auto chunk = b->WaitFor(cmdWhiteboard);
    ASSERT_TRUE(chunk);
    // The chunk is addressed to b alone, because b's request was still pending when the data
    // arrived.
    EXPECT_EQ(chunk->Header.TargetID, b->ID);
    EXPECT_EQ(chunk->Payload,
              Wb(201, Number(1) + QByteArray(1, '\0') + Number(0) + Number(16384) + picture.left(16384)));
    const auto next = a->WaitFor(cmdWhiteboard);
    ASSERT_TRUE(next);
    // After storing the first 16384 bytes, the server asks the creator for the next offset by
    // itself.
    EXPECT_EQ(next->Payload, Wb(200, Number(1) + Number(16384)));
    a->Send(a->ID, 0, RoomID, cmdWhiteboard,
            Wb(201, Number(1) + QByteArray(1, '\x01') + Number(16384) + Number(size - 16384) + picture.mid(16384)));
    // This request comes after the data has already been sent, so the answer must come from the
    // server's stored copy.
    b->Send(b->ID, 0, RoomID, cmdWhiteboard, Wb(200, Number(1) + Number(16384)));
    const auto last = b->WaitFor(cmdWhiteboard);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Payload,
              Wb(201, Number(1) + QByteArray(1, '\x01') + Number(16384) + Number(size - 16384) + picture.mid(16384)));
}

// An operator restricts u1 to Rights::Text; u1's create must then get neither a number reply nor a
// forward to anyone.
TEST_F(ToolsTest, WhiteboardDrawingNeedsTheRight)
{
    auto op = LoggedIn("op1");
    auto u = LoggedIn("u1");
    op->Send(op->ID, u->ID, RoomID, cmdRights, LE32Bytes(server::Rights::Text));
    ASSERT_TRUE(u->WaitFor(cmdRights));
    u->Send(u->ID, 0, RoomID, cmdWhiteboard, Wb(102, LineBody()));
    EXPECT_FALSE(u->ReceivedBeforeBarrier(cmdWhiteboard));
    EXPECT_FALSE(op->ReceivedBeforeBarrier(cmdWhiteboard));
}

// Code 5 asks to broadcast: the first caller gets 6, and any later caller gets 7 with the
// broadcaster's name. A viewer who joins late receives the whole composed area before any live
// tiles.
TEST_F(ToolsTest, DesktopBroadcastLateViewerGetsWholeAreaFirst)
{
    auto caster = LoggedIn("u1");
    auto viewer = LoggedIn("u2");
    auto other = LoggedIn("u3");
    caster->Send(caster->ID, 0, RoomID, cmdDesktop, QByteArray(1, '\x05'));
    const auto granted = caster->WaitFor(cmdDesktop);
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->Payload.at(0), 6);
    other->Send(other->ID, 0, RoomID, cmdDesktop, QByteArray(1, '\x05'));
    const auto refused = other->WaitFor(cmdDesktop);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Payload.at(0), 7);
    EXPECT_TRUE(refused->Payload.contains("u1"));

    // Fields separated by 0xFF; 512 and 64 turn out to be the area's width and height, checked on
    // the composed image below.
    const QByteArray setup = QByteArray("\x08"
                                        "1\xFF"
                                        "512\xFF"
                                        "64",
                                        10);
    caster->Send(caster->ID, 0, RoomID, cmdDesktop, setup);
    QImage red(256, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    // A 256x32 red tile placed at x 256, y 32, so it covers columns 256 to 511 and rows 32 to 63
    // of the 512x64 area.
    caster->Send(caster->ID, 0, RoomID, cmdDesktop,
                 QByteArray("\x03"
                            "256\xFF"
                            "32\xFF",
                            8) +
                     Jpeg(red));
    caster->Barrier();

    // The state given to a joiner names the broadcaster.
    auto late = std::make_unique<TRawClient>(Server.Port);
    // Only the session state is checked here; this client never joins the broadcast.
    late->SendLogin("op1", "op1-pw", true);
    const auto state = late->WaitFor(cmdSessionState);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->Payload.mid(9).startsWith("u1"));

    // A single 0x01 byte joins as a viewer. Three replies follow in order: admission (6), the
    // setup relayed unchanged, and the area as one code 4 message.
    viewer->Send(viewer->ID, 0, RoomID, cmdDesktop, QByteArray(1, '\x01'));
    const auto admitted = viewer->WaitFor(cmdDesktop);
    const auto relayedSetup = viewer->WaitFor(cmdDesktop);
    const auto area = viewer->WaitFor(cmdDesktop);
    ASSERT_TRUE(admitted && relayedSetup && area);
    EXPECT_EQ(admitted->Payload.at(0), 6);
    EXPECT_EQ(relayedSetup->Payload, setup);
    ASSERT_EQ(area->Payload.at(0), 4);
    // Splitting on 0xFF is used only for the four leading fields. The JPEG data can itself contain
    // 0xFF bytes, which is why the check below asks for at least five pieces rather than exactly
    // five.
    const QList<QByteArray> parts = area->Payload.mid(1).split('\xFF');
    ASSERT_GE(parts.size(), 5);
    EXPECT_EQ(parts[2], "512");
    EXPECT_EQ(parts[3], "64");
    // The image starts after the code byte, the four fields and their four separators.
    const qsizetype jpegStart = 1 + parts[0].size() + parts[1].size() + parts[2].size() + parts[3].size() + 4;
    QImage whole;
    ASSERT_TRUE(whole.loadFromData(area->Payload.mid(jpegStart), "JPG"));
    EXPECT_EQ(whole.size(), QSize(512, 64));
    // Pixel (300, 40) lies inside the tile placed at (256, 32), so it must be red. Pixel (10, 10)
    // lies outside the tile and was never drawn.
    const QColor tile = whole.pixelColor(300, 40);
    EXPECT_GT(tile.red(), 200);
    EXPECT_LT(tile.green(), 60);
    EXPECT_GT(whole.pixelColor(10, 10).green(), 200) << "untouched parts stay white";

    // Once the viewer has joined, a new code 3 tile is relayed live as code 4 with the same
    // position prefix.
    caster->Send(caster->ID, 0, RoomID, cmdDesktop,
                 QByteArray("\x03"
                            "0\xFF"
                            "0\xFF",
                            5) +
                     Jpeg(red));
    const auto tileMsg = viewer->WaitFor(cmdDesktop);
    ASSERT_TRUE(tileMsg);
    EXPECT_EQ(tileMsg->Payload.left(5), QByteArray("\x04"
                                                   "0\xFF"
                                                   "0\xFF",
                                                   5));
    EXPECT_EQ(tileMsg->Header.SenderID, caster->ID);
    ASSERT_TRUE(caster->Barrier());
    // u3 only asked to broadcast and was refused; it never joined as a viewer, so it must receive
    // no tiles.
    EXPECT_FALSE(other->ReceivedBeforeBarrier(cmdDesktop)) << "tiles go to viewers only";

    // Code 2 ends the broadcast and is passed on to the viewer.
    caster->Send(caster->ID, 0, RoomID, cmdDesktop, QByteArray(1, '\x02'));
    const auto ended = viewer->WaitFor(cmdDesktop);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Payload.at(0), 2);
}

TEST_F(ToolsTest, VideoFramesGoToSubscribersOnly)
{
    auto caster = LoggedIn("u1");
    auto subscriber = LoggedIn("u2");
    auto bystander = LoggedIn("u3");
    // Code 3 starts a video broadcast. The caster gets 1, and the other users get code 6 listing
    // the caster's ID as a little-endian 32-bit value.
    caster->Send(caster->ID, 0, RoomID, cmdVideo, QByteArray(1, '\x03'));
    const auto granted = caster->WaitFor(cmdVideo);
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->Payload, QByteArray(1, '\x01'));
    const auto list = subscriber->WaitFor(cmdVideo);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Payload, QByteArray(1, '\x06') + LE32Bytes(uint32_t(caster->ID)));

    // Code 7 with the caster's ID subscribes to that caster's frames.
    subscriber->Send(subscriber->ID, 0, RoomID, cmdVideo, QByteArray(1, '\x07') + LE32Bytes(uint32_t(caster->ID)));
    subscriber->Barrier();
    // Drains the broadcaster list from u3's queue so that the later barrier check sees only
    // frames.
    bystander->WaitFor(cmdVideo); // the broadcaster list
    const QByteArray frame = LE32Bytes(1234) + QByteArray("\xFF\xD8jpeg-bytes", 12);
    // Frames are sent as code 8 and delivered as code 9 with the same bytes, only to subscribers.
    caster->Send(caster->ID, 0, RoomID, cmdVideo, QByteArray(1, '\x08') + frame);
    const auto got = subscriber->WaitFor(cmdVideo);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Payload, QByteArray(1, '\x09') + frame);
    EXPECT_EQ(got->Header.SenderID, caster->ID);
    ASSERT_TRUE(caster->Barrier());
    EXPECT_FALSE(bystander->ReceivedBeforeBarrier(cmdVideo));

    // Code 0x0A ends the video and reaches everyone, the bystander included.
    caster->Send(caster->ID, 0, RoomID, cmdVideo, QByteArray(1, '\x0A'));
    const auto stopped = bystander->WaitFor(cmdVideo);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->Payload, QByteArray(1, '\x0A'));
    EXPECT_EQ(stopped->Header.SenderID, caster->ID);
}

TEST_F(ToolsTest, PresenterIsReportedToJoinersAndClearedWhenItLeaves)
{
    auto presenter = LoggedIn("u1");
    auto viewer = LoggedIn("u2");
    // cmdPresenter with no payload; the viewer sees it with the presenter as sender.
    presenter->Send(presenter->ID, 0, RoomID, cmdPresenter);
    const auto announced = viewer->WaitFor(cmdPresenter);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->Header.SenderID, presenter->ID);
    auto late = std::make_unique<TRawClient>(Server.Port);
    late->SendLogin("u3", "u3-pw", false);
    const auto state = late->WaitFor(cmdSessionState);
    ASSERT_TRUE(state);
    // Bytes 4 to 7 of the session state hold the presenter's ID as a little-endian 32-bit value.
    EXPECT_EQ(int32_t(ReadLE32(reinterpret_cast<const uint8_t *>(state->Payload.constData() + 4))), presenter->ID);
    // Closing the presenter's connection must make the server end the presentation with a 0x02
    // payload.
    presenter.reset();
    const auto ended = viewer->WaitFor(cmdPresentation);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Payload, QByteArray(1, '\x02'));
}

TEST_F(ToolsTest, WebSiteServesEmoticonsPicturesAndPages)
{
    // The list has one emoticon code per line. The GIFs are numbered from 01 in two digits, one
    // for each line, and each is 20x20.
    const THttpReply list = HttpRequest(Server.WebPort, "GET", "/ghosts/emoticons/Emoticons.ini");
    ASSERT_EQ(list.Status, 200);
    const QList<QByteArray> codes = list.Body.trimmed().split('\n');
    ASSERT_GE(codes.size(), 5);
    for (int i = 0; i < codes.size(); ++i) {
        const THttpReply gif = HttpRequest(
            Server.WebPort, "GET", "/ghosts/emoticons/" + QByteArray::number(i + 1).rightJustified(2, '0') + ".gif");
        ASSERT_EQ(gif.Status, 200) << i;
        QImage img;
        EXPECT_TRUE(img.loadFromData(gif.Body, "GIF")) << i;
        EXPECT_EQ(img.size(), QSize(20, 20));
    }
    QImage hand;
    EXPECT_TRUE(hand.loadFromData(HttpRequest(Server.WebPort, "GET", "/ghosts/emoticons/hand.gif").Body, "GIF"));

    QDir().mkpath(Server.DataFolder() + "/uploads/users");
    QFile pic(Server.DataFolder() + "/uploads/users/u1.png");
    ASSERT_TRUE(pic.open(QIODevice::WriteOnly));
    pic.write("PNGDATA");
    pic.close();
    EXPECT_EQ(HttpRequest(Server.WebPort, "GET", "/uploads/users/u1.png").Body, "PNGDATA");
    // Encoded and plain parent references, another upload folder, and an encoded absolute path
    // must all give 404, so that only files directly inside uploads/users are served.
    for (const QByteArray path : {"/uploads/users/..%2F..%2Fveltari-server.log", "/uploads/users/%2E%2E",
                                  "/uploads/users/..", "/uploads/operators/u1.png", "/uploads/users/%2Fetc%2Fpasswd"})
        EXPECT_EQ(HttpRequest(Server.WebPort, "GET", path).Status, 404) << path.constData();

    for (const QByteArray path : {"/", "/conference.html?ConfID=1001", "/download.html", "/help.html", "/faq.html",
                                  "/controlpanel/login.php"}) {
        const THttpReply page = HttpRequest(Server.WebPort, "GET", path);
        EXPECT_EQ(page.Status, 200) << path.constData();
        EXPECT_TRUE(page.Body.contains("<html>")) << path.constData();
    }
    // The operator's success page is recognised by the text "an operator". A failed login must not
    // contain a /login: token.
    EXPECT_TRUE(HttpRequest(Server.WebPort, "POST", "/controlpanel/login.php", "user=op1&password=op1-pw")
                    .Body.contains("an operator"));
    const THttpReply wrong = HttpRequest(Server.WebPort, "POST", "/controlpanel/login.php", "user=op1&password=wrong");
    EXPECT_TRUE(wrong.Body.contains("Login failed"));
    EXPECT_FALSE(wrong.Body.contains("/login:"));
    // The settings window's link to the audio section.
    EXPECT_TRUE(HttpRequest(Server.WebPort, "GET", "/faq.html").Body.contains("id=\"audio_troubleshooting\""));
}

TEST_F(ToolsTest, AccountPageHandsOutLoginTokensTheClientAccepts)
{
    // The token is the /login: text followed by uppercase hex digits; the whole match, not just
    // the hex digits, is given to the command-line parser.
    static const QRegularExpression tokenText(QStringLiteral("/login:([0-9A-F]+)"));
    for (const auto &[name, asOperator] : {std::pair{"op1", true}, std::pair{"u1", false}}) {
        const THttpReply page = HttpRequest(Server.WebPort, "POST", "/controlpanel/login.php",
                                            QByteArray("user=") + name + "&password=" + name + "-pw");
        const QRegularExpressionMatch m = tokenText.match(QString::fromUtf8(page.Body));
        ASSERT_TRUE(m.hasMatch()) << name;
        const std::optional<TCommandLineLogin> login = ParseCommandLine({m.captured(0)}).Login();
        ASSERT_TRUE(login) << name;
        EXPECT_EQ(login->UserName, QString::fromLatin1(name));
        EXPECT_EQ(login->IsOperator, asOperator);
        EXPECT_EQ(login->Password, QString::fromLatin1(name) + "-pw");
        TRawClient client(Server.Port);
        client.SendLogin(login->UserName, login->Password, login->IsOperator);
        // Reaching cmdConfConnected shows that the parsed name, password and operator flag are
        // accepted by the real server.
        EXPECT_TRUE(client.WaitFor(cmdConfConnected)) << name;
    }
}

TEST_F(ToolsTest, PresentationUploadDownloadAndCleanUp)
{
    QByteArray file;
    // 7 and 256 share no factor, so i * 7 runs through all 256 byte values in every 256 steps.
    for (int i = 0; i < 40000; ++i)
        file.append(char(i * 7)); // every byte value, the escaped ones among them
    const QByteArray common = "fname=Presentation.ppt&ConfID=1001&opid=1&binary=1&flag=";
    const QByteArray user = "&user=u1&password=u1-pw";
    auto post = [&](const QByteArray &body) {
        return HttpRequest(Server.WebPort, "POST", "/ghosts/upload_ppt.php", body).Body;
    };
    // Flag -1 queries the stored file; with nothing uploaded yet the answer is OK|0.
    EXPECT_EQ(post(common + "-1" + user), "OK|0");
    EXPECT_TRUE(post(common + "0" + "&user=u1&password=bad&position=0&data=x").startsWith("ERROR"));
    qsizetype pos = 0;
    // The first chunk uses flag 0 and carries the credentials; later chunks use flag 1 without
    // them. 40000 bytes go up as 16384, 16384 and 7232.
    for (int flag = 0; pos < file.size(); flag = 1) {
        const QByteArray chunk = file.mid(pos, 16384);
        ASSERT_EQ(post(common + QByteArray::number(flag) + (flag == 0 ? user : QByteArray()) +
                       "&position=" + QByteArray::number(pos) + "&data=" + FormEscape(chunk)),
                  "OK");
        pos += chunk.size();
    }
    // Flag 2 with empty data completes the upload at the final position.
    ASSERT_EQ(post(common + "2" + user + "&position=" + QByteArray::number(pos) + "&data="), "OK");
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(file.constData()), uInt(file.size()));
    // After the upload, the flag -1 query reports the zlib CRC-32 of the whole file in decimal.
    EXPECT_EQ(post(common + "-1" + user), "OK|" + QByteArray::number(qulonglong(crc)));

    auto get = [&](const QByteArray &body) {
        return HttpRequest(Server.WebPort, "POST", "/ghosts/download_ppt.php", body).Body;
    };
    // Opening with flag 0 answers OK|size|internal name; later reads go by that internal name
    // instead of the file name.
    const QByteArray open = get("fname=Presentation.ppt&user=u2&password=u2-pw&ConfID=1001&binary=1&flag=0");
    const QList<QByteArray> parts = open.split('|');
    ASSERT_EQ(parts.size(), 3) << open.constData();
    EXPECT_EQ(parts[0], "OK");
    EXPECT_EQ(parts[1].toInt(), file.size());
    QByteArray received;
    while (received.size() < file.size()) {
        const QByteArray answer = get("internal_name=" + parts[2] + "&position=" + QByteArray::number(received.size()) +
                                      "&size=32768&ConfID=1001&binary=1&flag=1");
        // Only the first two separators are located, because the data that follows may contain '|'
        // bytes.
        const qsizetype first = answer.indexOf('|');
        const qsizetype second = answer.indexOf('|', first + 1);
        ASSERT_GT(second, first);
        const QByteArray data = answer.mid(second + 1);
        ASSERT_EQ(data.size(), answer.mid(first + 1, second - first - 1).toInt());
        ASSERT_FALSE(data.isEmpty());
        received += data;
    }
    EXPECT_EQ(received, file);
    // A file that does not exist is answered with "2", not with an ERROR text.
    EXPECT_EQ(get("fname=Missing.ppt&user=u2&password=u2-pw&ConfID=1001&binary=1&flag=0"), "2");

    // The clean-up asked by the last participant leaving.
    auto a = LoggedIn("u1");
    auto b = LoggedIn("u2");
    // With both u1 and u2 connected, the flag 3 clean-up is refused and the file stays.
    EXPECT_TRUE(
        HttpRequest(Server.WebPort, "GET", "/ghosts/download_ppt.php?ConfID=1001&flag=3").Body.startsWith("ERROR"));
    EXPECT_TRUE(QFile::exists(Server.DataFolder() + "/presentations/1001/Presentation.ppt"));
    b.reset();
    // Waiting for the presence notice makes sure the server has processed u2's departure before
    // the clean-up is asked again; with only u1 left, it deletes the file.
    a->WaitFor(cmdUserPresence);
    EXPECT_EQ(HttpRequest(Server.WebPort, "GET", "/ghosts/download_ppt.php?ConfID=1001&flag=3").Body, "OK");
    EXPECT_FALSE(QFile::exists(Server.DataFolder() + "/presentations/1001/Presentation.ppt"));
}

// Sets a 100000-byte document quota and gives op1 and u2 account numbers. doc_list.php identifies
// callers by account number through opid.
class DocumentCenter : public ToolsTest {
protected:
    void SetUp() override
    {
        Config.Server["DocumentQuota"] = "100000";
        Config.AccountExtra["op1"]["AccountNumber"] = "7";
        Config.AccountExtra["u2"]["AccountNumber"] = "42";
        ToolsTest::SetUp();
    }
    QByteArray Post(const QByteArray &script, const QByteArray &body)
    {
        return HttpRequest(Server.WebPort, "POST", "/ghosts/" + script, body).Body;
    }
    // The client's upload: the name URL-encoded, chunks of 16384 bytes, a final empty request.
    QByteArray Upload(const QByteArray &user, const QByteArray &name, const QByteArray &file)
    {
        const QByteArray common = "fname=" + name.toPercentEncoding() + "&fsize=" + QByteArray::number(file.size()) +
                                  "&user=" + user + "&password=" + user + "-pw&opid=1&confid=1001";
        qsizetype pos = 0;
        for (int flag = 1; pos < file.size(); flag = 2) {
            const QByteArray chunk = file.mid(pos, 16384);
            const QByteArray answer =
                Post("doc_upload.php", common + "&flag=" + QByteArray::number(flag) +
                                           "&position=" + QByteArray::number(pos) + "&data=" + FormEscape(chunk));
            if (answer != "OK")
                return answer;
            pos += chunk.size();
        }
        return Post("doc_upload.php", common + "&flag=3&position=" + QByteArray::number(pos) + "&data=");
    }
};

TEST_F(DocumentCenter, UploadListDownloadDelete)
{
    QByteArray file;
    for (int i = 0; i < 30000; ++i)
        file.append(char(i * 13));
    EXPECT_EQ(Upload("u1", "report 1.txt", file), "OK");
    EXPECT_EQ(Upload("u1", "empty.txt", {}), "OK");
    // Listed names come back decoded, each followed by its size, with a trailing separator.
    EXPECT_EQ(Post("doc_list.php", "opid=42&confid=1001&pass=u2-pw"), "empty.txt|0|report 1.txt|30000|");
    EXPECT_TRUE(Post("doc_list.php", "opid=42&confid=1001&pass=wrong").startsWith("ERROR"));

    const QByteArray login = "fname=report%201.txt&user=u2&password=u2-pw&confid=1001&binary=1&flag=";
    const QList<QByteArray> open = Post("doc_download.php", login + "0").split('|');
    ASSERT_EQ(open.size(), 3);
    EXPECT_EQ(open[1].toInt(), file.size());
    const QByteArray chunk =
        Post("doc_download.php", "internal_name=" + open[2] + "&position=29000&size=32768&confid=1001&binary=1&flag=1");
    EXPECT_EQ(chunk, "OK|1000|" + file.mid(29000));

    // The files= field asks for deletion; u2 is refused, while op1 (account 7) gets an empty
    // answer.
    EXPECT_TRUE(Post("doc_list.php", "opid=42&confid=1001&pass=u2-pw&files=empty.txt|").startsWith("ERROR"))
        << "users do not delete";
    EXPECT_EQ(Post("doc_list.php", "opid=7&confid=1001&pass=op1-pw&files=empty.txt|report%201.txt|"), "");
}

TEST_F(DocumentCenter, QuotaAndRights)
{
    // 150000 bytes exceed the 100000-byte quota, and the refusal is the code "33" rather than an
    // ERROR text.
    EXPECT_EQ(Upload("u1", "big.bin", QByteArray(150000, 'b')), "33");
    auto op = LoggedIn("op1");
    auto u = LoggedIn("u3");
    // u3 is restricted to Rights::Text, which must stop it from both uploading and downloading
    // documents.
    op->Send(op->ID, u->ID, RoomID, cmdRights, LE32Bytes(server::Rights::Text));
    ASSERT_TRUE(u->WaitFor(cmdRights));
    EXPECT_TRUE(Upload("u3", "x.txt", "data").startsWith("ERROR"));
    EXPECT_EQ(Upload("u1", "x.txt", "data"), "OK");
    EXPECT_TRUE(
        Post("doc_download.php", "fname=x.txt&user=u3&password=u3-pw&confid=1001&binary=1&flag=0").startsWith("ERROR"));
    // A parent reference in the name is refused, even for a user allowed to upload.
    EXPECT_TRUE(Upload("u1", "../x.txt", "data").startsWith("ERROR"));
}

TEST_F(ToolsTest, OwnPictureUploadIsServedAndListed)
{
    QImage face(40, 30, QImage::Format_RGB32);
    face.fill(Qt::blue);
    const QByteArray jpeg = Jpeg(face);
    // The picture goes as uppercase hex in Upload_File, with its byte count in Upload_Size.
    auto post = [&](const QByteArray &pass, const QByteArray &data) {
        return HttpRequest(Server.WebPort, "POST", "/ghosts/picture_upload.php",
                           "Upload_name=u1&Upload_pass=" + pass + "&Upload_type=2&Upload_Size=" +
                               QByteArray::number(data.size()) + "&Upload_File=" + data.toHex().toUpper())
            .Body;
    };
    EXPECT_FALSE(post("wrong", jpeg).contains("Upload OK"));
    EXPECT_FALSE(post("u1-pw", "not a picture").contains("Upload OK"));
    EXPECT_TRUE(post("u1-pw", jpeg).contains("Upload OK"));
    // Stored under the user's name with a .jpg extension after a successful upload.
    EXPECT_EQ(HttpRequest(Server.WebPort, "GET", "/uploads/users/u1.jpg").Body, jpeg)
        << "a user's picture, whatever the form says";
    auto u = LoggedIn("u1");
    const auto list =
        std::find_if(u->Skipped.begin(), u->Skipped.end(), [](const TRecv &r) { return r.Cmd() == cmdUserList; });
    ASSERT_NE(list, u->Skipped.end());
    // Entry 15 (9 + 6) of the split user list holds the picture's file name.
    EXPECT_EQ(SplitList(list->Payload).value(9 + 6), "u1.jpg");
}

TEST_F(ToolsTest, AddressBookHoldsInvitedPeopleForTheConnectedOperator)
{
    // Restarts the server because the address book password and account number are read from
    // Config at start.
    Server.Stop();
    Config.Server["AddressBookPass"] = "abcdef";
    Config.AccountExtra["op1"]["AccountNumber"] = "7";
    ASSERT_TRUE(Server.Start(Config));
    auto book = [&](const QByteArray &body) {
        return HttpRequest(Server.WebPort, "POST", "/ghosts/addressbook.php", body).Body;
    };
    // The address book answers only while the operator with that account number is connected.
    EXPECT_TRUE(book("OpID=7&Pass=abcdef&Flag=1&language=1").startsWith("ERROR")) << "the operator is not logged in";
    auto op = LoggedIn("op1");
    op->Send(op->ID, 0, RoomID, cmdMailInvitation, QByteArray("guest_1\xFFguest@example.org\xFF\xFF\xFF") + '\0');
    op->Send(op->ID, 0, RoomID, cmdMailInvitation, QByteArray("guest_2\xFFother@example.org\xFF\xFF\xFF") + '\0');
    op->Barrier();
    EXPECT_TRUE(book("OpID=7&Pass=wrong&Flag=1&language=1").startsWith("ERROR"));
    // Each invitation becomes a numbered entry of the form number|name|address.
    EXPECT_EQ(book("OpID=7&Pass=abcdef&Flag=1&language=1"),
              "OK\n1|guest_1|guest@example.org\n2|guest_2|other@example.org\n");

    const int before = QDir(Server.DataFolder() + "/mail").entryList(QDir::Files).size();
    // Flag 3 mails the entries named in List, here only entry 2, and writes exactly one message-*
    // file into the mail folder.
    EXPECT_EQ(book("List=2|&Subject=Agenda&Content=See%20you&OpID=7&Pass=abcdef&Flag=3&language=1"), "OK");
    const QStringList after = QDir(Server.DataFolder() + "/mail").entryList({"message-*"}, QDir::Files);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(QDir(Server.DataFolder() + "/mail").entryList(QDir::Files).size(), before + 1);
    QFile message(Server.DataFolder() + "/mail/" + after[0]);
    ASSERT_TRUE(message.open(QIODevice::ReadOnly));
    const QByteArray text = message.readAll();
    EXPECT_TRUE(text.contains("other@example.org"));
    EXPECT_TRUE(text.contains("See you"));

    // Flag 2 deletes entry 1; the remaining entry keeps its number 2.
    EXPECT_EQ(book("List=1|&OpID=7&Pass=abcdef&Flag=2&language=1"), "OK");
    EXPECT_EQ(book("OpID=7&Pass=abcdef&Flag=1&language=1"), "OK\n2|guest_2|other@example.org\n");
}

TEST_F(ToolsTest, VideoMessageUploadSpaceNameCheckAndAccountPage)
{
    // Restarts with a 100000-byte movie quota and the login token key 33.
    Server.Stop();
    Config.Server["MovieQuota"] = "100000";
    Config.Server["LoginTokenKey"] = "33";
    Config.AccountExtra["u1"]["AccountNumber"] = "9";
    ASSERT_TRUE(Server.Start(Config));
    auto get = [&](const QByteArray &path) { return HttpRequest(Server.WebPort, "GET", path).Body; };
    auto post = [&](const QByteArray &body) {
        return HttpRequest(Server.WebPort, "POST", "/ghosts/upload_movie.php", body).Body;
    };
    EXPECT_EQ(get("/ghosts/sleft.php?ConfID=1001"), "100000");
    EXPECT_EQ(get("/ghosts/exists.php?ConfID=1001&fname=hello%2Ewmv"), "0");

    QByteArray movie;
    for (int i = 0; i < 40000; ++i)
        movie.append(char(i * 3));
    const QByteArray login = "user=u1&password=u1-pw&opid=9&ConfID=1001&";
    qsizetype pos = 0;
    // Same pattern as the presentation upload: flag 0 with the login, flag 1 without it, then flag
    // 2 to complete.
    for (int flag = 0; pos < movie.size(); flag = 1) {
        const QByteArray chunk = movie.mid(pos, 16384);
        ASSERT_EQ(post("fname=hello.wmv&binary=1&flag=" + QByteArray::number(flag) +
                       "&position=" + QByteArray::number(pos) + "&" + (flag == 0 ? login : QByteArray()) +
                       "data=" + FormEscape(chunk)),
                  "OK");
        pos += chunk.size();
    }
    ASSERT_EQ(post("fname=hello.wmv&binary=1&flag=2&position=" + QByteArray::number(pos) + "&" + login + "data="),
              "OK");
    QFile stored(Server.DataFolder() + "/movies/1001/hello.wmv");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), movie);
    EXPECT_EQ(get("/ghosts/exists.php?ConfID=1001&fname=hello%2Ewmv"), "1");
    // 100000 - 40000 = 60000 bytes of movie space remain.
    EXPECT_EQ(get("/ghosts/sleft.php?ConfID=1001"), "60000");

    // Beyond the space left, and without a login, nothing is stored.
    EXPECT_TRUE(post("fname=big.wmv&binary=1&flag=0&position=0&" + login + "data=" + FormEscape(QByteArray(70000, 'x')))
                    .startsWith("ERROR"));
    EXPECT_TRUE(post("fname=x.wmv&binary=1&flag=0&position=0&user=u1&password=bad&opid=9&ConfID=1001&data=x")
                    .startsWith("ERROR"));
    // A continuation chunk with no upload opened by a flag 0 request is refused.
    EXPECT_TRUE(post("fname=x.wmv&binary=1&flag=1&position=0&data=x").startsWith("ERROR"));

    // The token is account 9 as a little-endian 32-bit value, one byte 5 and the password, each
    // byte XORed with the key 33, sent as uppercase hex.
    QByteArray token = LE32Bytes(9) + char(5) + "u1-pw";
    for (char &c : token)
        c = char(c ^ 33);
    EXPECT_TRUE(get("/qlogin/login.php?login=" + token.toHex().toUpper()).contains("hello.wmv"));
    // Byte 6 is the second byte of the password, so flipping one of its bits must make the login
    // fail.
    token[6] = char(token[6] ^ 1);
    EXPECT_TRUE(get("/qlogin/login.php?login=" + token.toHex().toUpper()).contains("Login failed"));
}

// Recordings are read straight from the recordings folder through the web site, in blocks.
TEST_F(ToolsTest, ScreenRecordingStreamsInBlocks)
{
    QDir().mkpath(Server.DataFolder() + "/recordings");
    QByteArray recording;
    for (int i = 0; i < 5000; ++i)
        recording.append(char(i * 11));
    QFile f(Server.DataFolder() + "/recordings/talk.vsr");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(recording);
    f.close();
    auto get = [&](const QByteArray &path) { return HttpRequest(Server.WebPort, "GET", path).Body; };
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(recording.constData()), uInt(recording.size()));
    // Flag -1 answers OK, the size and the zlib CRC-32 of the file.
    EXPECT_EQ(get("/recordings/vsr_download.php?fname=recordings/talk.vsr&flag=-1"),
              "OK|5000|" + QByteArray::number(qulonglong(crc)));
    // A 2000-byte read at offset 4000 of a 5000-byte file yields the final 1000 bytes, after "OK|"
    // with no length field.
    EXPECT_EQ(get("/recordings/vsr_download.php?fname=recordings/talk.vsr&flag=1&position=4000&size=2000"),
              "OK|" + recording.mid(4000));
    // A missing file and a name climbing out of the folder both answer with the code "22".
    EXPECT_EQ(get("/vsr_download.php?fname=missing.vsr&flag=-1"), "22");
    EXPECT_EQ(get("/vsr_download.php?fname=..%2Fveltari-server.log&flag=-1"), "22");
}
