// Parts of veltari-server that need no sockets: the whiteboard page, the form escaping of the
// web site, rights and passwords in the configuration.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/FormEscape.h"
#include "server/ServerConfig.h"
#include "server/WebSite.h"
#include "server/Whiteboard.h"

using namespace server;

namespace {
// Encodes n with the whiteboard writer and drops the first three bytes it produces, leaving bytes
// that are appended to the hand-built packets below.
QByteArray Num(uint32_t n) { return TWBWriter(0).Number(n).Bytes().mid(3); }
} // namespace

TEST(WhiteboardPage, ChunkFromAnyoneButTheCreatorIsIgnored)
{
    TWhiteboardPage page;
    QList<TWhiteboardPage::TReply> replies;
    const QByteArray create = QByteArray("\x03WB\x6A\xFF\x07\xD0\x07\xD0\x08\x00\x08\x00", 13) + Num(10);
    ASSERT_TRUE(page.Handle(1, create, replies));
    // Drops the replies to the creation so that the checks below see only what later packets
    // cause.
    replies.clear();
    const QByteArray chunk =
        QByteArray("\x03WB\xC9", 4) + Num(1) + QByteArray(1, '\x01') + Num(0) + Num(10) + QByteArray(10, 'z');
    // Handle still reports success for peer 2's chunk; the chunk is simply not stored, which the
    // empty replies to peer 3 below prove.
    ASSERT_TRUE(page.Handle(2, chunk, replies));
    const QByteArray ask = QByteArray("\x03WB\xC8", 4) + Num(1) + Num(0);
    replies.clear();
    // Peer 3 asks for the data that only peer 2 has sent so far.
    ASSERT_TRUE(page.Handle(3, ask, replies));
    EXPECT_TRUE(replies.isEmpty()) << "data from a stranger must not be served";
    // The same chunk from peer 1, the creator, is accepted, and peer 3's earlier request is
    // answered with it.
    ASSERT_TRUE(page.Handle(1, chunk, replies));
    ASSERT_EQ(replies.size(), 1);
    // The reply goes to the peer that asked (3), not to the sender of the chunk (1).
    EXPECT_EQ(replies[0].To, 3);
    EXPECT_TRUE(replies[0].Payload.endsWith(QByteArray(10, 'z')));
    // A chunk that announces more bytes than it carries is malformed.
    EXPECT_FALSE(page.Handle(1, chunk.chopped(1), replies));
}

// The escaping itself is tested with its implementation (tests/base/test_form_escape.cpp).
TEST(FormEscaping, EscapedDataIsOneFieldOfABody)
{
    // FormEscape keeps the '&' and '=' of "x&y=z" from splitting it into further fields, so data
    // stays one field.
    const auto fields = server::TWebSite::ParseBody("fname=a.ppt&flag=1&data=" + FormEscape("x&y=z"));
    EXPECT_EQ(fields.value("fname"), "a.ppt");
    EXPECT_EQ(FormUnescape(fields.value("data"), TUnescape::Lenient), "x&y=z");
}

TEST(WebSite, PlainFileNames)
{
    // "a..b" is expected to fail even though ".." is not a path part there: any name containing
    // ".." is refused.
    for (const char *good : {"u1.png", "op 1.jpg", "a..b"})
        EXPECT_EQ(server::TWebSite::IsPlainFileName(QString::fromUtf8(good)), QByteArray(good) != "a..b") << good;
    for (const char *bad : {"", "..", "../x", "a/b", "a\\b", ".hidden", "/etc/passwd", "x\ny"})
        EXPECT_FALSE(server::TWebSite::IsPlainFileName(QString::fromUtf8(bad))) << bad;
}

TEST(ServerConfig, RightsAndPasswords)
{
    EXPECT_EQ(ParseRights("all"), Rights::All);
    EXPECT_EQ(ParseRights("Text, Voice"), Rights::Text | Rights::Voice);
    // A number is taken as a raw mask without naming rights.
    EXPECT_EQ(ParseRights("0x2001"), 0x2001u);
    EXPECT_THROW(ParseRights("Flying"), EServerConfig);
    EXPECT_THROW(ParseRights("0xFF"), EServerConfig);
    // Each byte of the All and Storable masks is checked, at shifts 0, 8, 16 and 24.
    for (uint32_t mask : {Rights::All, Rights::Storable})
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NE((mask >> shift) & 0xFF, 0xFFu) << "a mask byte of 0xFF would split the participant list";

    const QByteArray hash = HashPassword("secret", 100);
    EXPECT_TRUE(VerifyPassword(hash, "secret"));
    EXPECT_FALSE(VerifyPassword(hash, "Secret"));
    EXPECT_FALSE(VerifyPassword("secret", "secret")) << "a clear text is never a valid hash";
    // Hashing the same password twice gives different results, so each hash carries its own salt.
    EXPECT_NE(HashPassword("secret", 100), hash) << "salted";
}

TEST(ServerConfig, LoadRejectsWhatCannotWork)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("c.ini");
    // Rewrites the same file for every case; Truncate keeps a shorter text from leaving the tail
    // of a longer earlier one.
    auto load = [&](const QByteArray &text) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        f.close();
        return TServerConfig::Load(file);
    };
    const QByteArray room = "[Room1001]\nTitle=T\n";
    const QByteArray account = "[Account.u1]\nRole=user\nPasswordHash=" + HashPassword("p", 10) + "\n";
    const TServerConfig ok = load(room + account);
    ASSERT_EQ(ok.Accounts.size(), 1u);
    // The account names no room yet gets 1001, the one room in the file.
    EXPECT_EQ(ok.Accounts[0].RoomID, 1001);
    // A room with no rights given gets Rights::All.
    EXPECT_EQ(ok.Rooms.at(1001).GlobalRights, Rights::All);
    EXPECT_THROW(load(account), EServerConfig) << "no room";
    EXPECT_THROW(load(room + "[Account.u1]\nRole=user\nPassword=p\n"), EServerConfig) << "clear password";
    // Rejected for the unknown role "boss".
    EXPECT_THROW(load(room + account + "[Account.u2]\nRole=boss\nPasswordHash=" + HashPassword("p", 10) + "\n"),
                 EServerConfig);
    // Rejected for a picture path that leaves the folder.
    EXPECT_THROW(load(room + "[Account.u1]\nRole=user\nPicture=../x.png\nPasswordHash=" + HashPassword("p", 10) + "\n"),
                 EServerConfig);
    // The line follows [Room1001], so 5000 is the room's video width.
    EXPECT_THROW(load(room + "VideoWidth=5000\n" + account), EServerConfig);
}
