// "meltrix --headless" end to end: real client processes logged in to the real reference server.

#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>

#include "platform/audio/WaveFile.h"
#include "protocol/Commands.h"
#include "tests/headless/HeadlessPeer.h"
#include "tests/server/ServerPeer.h"

namespace {

// Fixture for the tests that need a server: each test gets a fresh temporary folder and a started
// reference server. An ASSERT failing in SetUp stops the test before its body, so no body ever
// runs without both.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.Start());
    }
    // Builds a path inside the test's temporary folder, so files such as tones, speaker output and
    // command files are removed along with the QTemporaryDir when the test ends.
    QString Path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    QTemporaryDir home;
    TServerProcess server;
};

// Matches events whose "html" text contains the given text. The lambda keeps the pointer, not a
// copy, and decodes it as UTF-8 on each call, so the text must outlive the matcher; the string
// literals used here do.
THeadlessProcess::TMatch HtmlContains(const char *text)
{
    return [text](const QJsonObject &e) {
        return e.value(QLatin1String("html")).toString().contains(QString::fromUtf8(text));
    };
}

// All three conditions must hold: sender id, addressee id and a piece of the html. The tests pass
// 0 as the addressee for lines said to everyone and a participant id for private lines.
THeadlessProcess::TMatch ChatFrom(int32_t from, int32_t to, const char *text)
{
    return [=](const QJsonObject &e) {
        return e.value(QLatin1String("from")).toInt() == from && e.value(QLatin1String("to")).toInt() == to &&
               e.value(QLatin1String("html")).toString().contains(QString::fromUtf8(text));
    };
}

// A key the event lacks reads as 0 through toInt(), so Field(key, 0) would also match events
// without that key.
THeadlessProcess::TMatch Field(const char *key, int value)
{
    return [=](const QJsonObject &e) { return e.value(QLatin1String(key)).toInt() == value; };
}

// A missing key reads as false through toBool(), so Flag(key, false) also matches events that lack
// the key entirely.
THeadlessProcess::TMatch Flag(const char *key, bool value)
{
    return [=](const QJsonObject &e) { return e.value(QLatin1String(key)).toBool() == value; };
}

// Syllables of a 440 Hz tone, loud enough to count as speech.
void WriteTone(const QString &path, double seconds)
{
    // Eight thousand 16-bit mono frames per second, truncated: 1.5 s gives 12000 frames and a
    // 24000-byte buffer.
    const int frames = int(8000 * seconds);
    QByteArray data(frames * 2, '\0');
    // Samples are written through the byte buffer in host byte order, and the writer then receives
    // those raw bytes.
    auto *s = reinterpret_cast<int16_t *>(data.data());
    for (int i = 0; i < frames; ++i) {
        const double t = i / 8000.0;
        // Within each 0.5 s cycle the first 0.4 s is at full level and the last 0.1 s at one
        // fifth. For example, t = 0.45 gives fmod 0.45, so 0.2; t = 0.9 gives 0.4, which is not
        // below 0.4, so 0.2 as well.
        const double syllable = std::fmod(t, 0.5) < 0.4 ? 1.0 : 0.2;
        // Peak amplitude is 12000 in the loud part and 2400 in the quiet part, both well inside
        // the int16 range.
        s[i] = int16_t(12000 * syllable * std::sin(2 * M_PI * 440 * t));
    }
    TWaveFileWriter writer;
    QString error;
    // The declared format, 8000 Hz mono 16-bit, must agree with the frame rate and sample size
    // used above. An ASSERT in a void helper only returns from the helper; the calling test
    // continues.
    ASSERT_TRUE(writer.Open(path, TWaveFormat::Pcm(8000, 1, 16), error)) << error.toStdString();
    ASSERT_TRUE(writer.Write(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())));
}

// Pairs the parsed sound with a separate check of the raw header sizes, because a parser may
// accept a file whose size fields were never updated.
struct TSpeakerWave {
    TWaveSound Sound;
    bool SizesMatchFile = false;
    // Reads the data bytes as int16 samples in host byte order. An odd trailing byte is dropped by
    // the integer division.
    std::vector<int16_t> Samples() const
    {
        std::vector<int16_t> s(size_t(Sound.Data.size() / 2));
        std::memcpy(s.data(), Sound.Data.constData(), s.size() * 2);
        return s;
    }
};

// Reads a speaker file and checks that its RIFF and data sizes describe the whole file.
TSpeakerWave ReadSpeaker(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = f.readAll();
    TSpeakerWave wave;
    // Anything shorter than the 44-byte canonical header returns the default: SizesMatchFile false
    // and an empty Sound.
    if (bytes.size() < 44)
        return wave;
    // This assumes the canonical layout: the RIFF size at offset 4 equals the file size minus 8,
    // and the data size at offset 40 equals the file size minus 44. For a 16044-byte file these
    // are 16036 and 16000.
    wave.SizesMatchFile = qFromLittleEndian<uint32_t>(bytes.constData() + 4) == uint32_t(bytes.size() - 8) &&
                          qFromLittleEndian<uint32_t>(bytes.constData() + 40) == uint32_t(bytes.size() - 44);
    // Parsing is independent of the size check above, so a file can parse yet still report
    // SizesMatchFile false.
    wave.Sound = ParseWave(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    return wave;
}

// ---- Session ------------------------------------------------------------------------------------

TEST_F(HeadlessTest, LoginReportsTheParticipantsAndTheEndOfInputQuits)
{
    // Both clients share the fixture's folder for their per-user files.
    THeadlessProcess op(home), user(home);
    const int32_t opID = op.Login(server, QStringLiteral("op1"));
    ASSERT_GT(opID, 0);
    const int32_t userID = user.Login(server, QStringLiteral("u1"));
    ASSERT_GT(userID, 0);
    EXPECT_NE(opID, userID);
    // The connected event arrived during Login, so HasEvent can check it without waiting.
    EXPECT_TRUE(op.HasEvent(QStringLiteral("connected"), Field("conf", 1001)));

    // Lists sent before the user joined do not match and are skipped; only a list that already
    // contains the user is taken.
    const auto list = op.WaitEvent(QStringLiteral("participants"),
                                   [&](const QJsonObject &e) { return ParticipantIDs(e, "users").contains(userID); });
    ASSERT_TRUE(list);
    EXPECT_EQ(ParticipantIDs(*list, "operators"), QList<int32_t>{opID});
    // The first entry of the users list is read, which is the only user at this point.
    EXPECT_EQ(list->value(QLatin1String("users")).toArray().at(0).toObject().value(QLatin1String("name")).toString(),
              QStringLiteral("u1"));
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("status"), HtmlContains("u1")));
    // A user's rights are its own.
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("rights"), Field("user", userID)));

    // An explicit quit ends with 0. The operator then sees a list with no users left.
    user.Send(QStringLiteral("quit"));
    EXPECT_EQ(user.WaitExit(), 0);
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("participants"),
                             [&](const QJsonObject &e) { return ParticipantIDs(e, "users").isEmpty(); }));
    // Closing standard input is the other way to quit and must also end with 0.
    op.CloseInput();
    EXPECT_EQ(op.WaitExit(), 0);
    // Checked after exit, so every line the operator printed has been read by then.
    EXPECT_FALSE(op.HasEvent(QStringLiteral("not-json")));
}

TEST_F(HeadlessTest, LogoutTellsTheServerAndEndsWithZero)
{
    THeadlessProcess op(home), user(home);
    ASSERT_GT(op.Login(server, QStringLiteral("op1")), 0);
    ASSERT_GT(user.Login(server, QStringLiteral("u1")), 0);
    // Waiting for "joined" ensures the user is fully in, so the later "left" status comes from
    // this logout.
    ASSERT_TRUE(op.WaitEvent(QStringLiteral("status"), HtmlContains("joined")));

    user.Send(QStringLiteral("logout"));
    // Commands after the logout are not carried out.
    user.Send(QStringLiteral("say too late"));
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("status"), HtmlContains("logged out")));
    // connectionMade true marks the end of a connection that had worked, not a failed attempt.
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("disconnected"), Flag("connectionMade", true)));
    EXPECT_EQ(user.WaitExit(), 0);
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("status"), HtmlContains("left")));
    op.Send(QStringLiteral("quit"));
    EXPECT_EQ(op.WaitExit(), 0);
    // Checked after the operator has exited, so no late chat can still arrive.
    EXPECT_FALSE(op.HasEvent(QStringLiteral("chat")));
}

TEST_F(HeadlessTest, ARefusedLoginEndsWithThree)
{
    THeadlessProcess user(home);
    // Start is called instead of Login because this login is meant to fail (wrong password).
    ASSERT_TRUE(user.Start(ServerArguments(server) + QStringList{"/u:u1", "/p:wrong"}));
    const auto refused = user.WaitEvent(QStringLiteral("refused"));
    ASSERT_TRUE(refused);
    // The refused event carries the server's command number, which is compared as-is.
    EXPECT_EQ(refused->value(QLatin1String("cmd")).toInt(), 259);
    // A refused login exits with 3, distinct from 0 for a normal end and 2 for bad arguments.
    EXPECT_EQ(user.WaitExit(), 3);
    EXPECT_TRUE(user.HasEvent(QStringLiteral("status"), HtmlContains("#FF0000")));
    EXPECT_FALSE(user.HasEvent(QStringLiteral("connected")));
}

TEST_F(HeadlessTest, ALostConnectionStartsTheReconnectionCountdown)
{
    THeadlessProcess user(home);
    ASSERT_GT(user.Login(server, QStringLiteral("u1")), 0);
    // Gone without a word, as a crashed server or a broken line.
    server.Process.kill();
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("disconnected"), Flag("connectionMade", true)));
    // The status announcing reconnection is marked with a countdown flag.
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("status"), Flag("countdown", true)));
    // While disconnected, commands are answered with an error instead of being queued.
    user.Send(QStringLiteral("say nobody hears this"));
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("error"), [](const QJsonObject &e) {
        return e.value(QLatin1String("text")).toString() == QLatin1String("not logged in");
    }));
    user.Send(QStringLiteral("quit"));
    EXPECT_EQ(user.WaitExit(), 0);
}

// Plain test without the fixture: no server is started. Every case must exit with 2, print the
// usage to standard error, and emit no event on standard output.
TEST(HeadlessArguments, BadArgumentsEndWithTwoAndTheUsage)
{
    QTemporaryDir home;
    const QString notWave = home.filePath(QStringLiteral("not.wav"));
    {
        QFile f(notWave);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Starts with the RIFF magic but is not a wave file, so rejection has to go beyond the
        // first bytes.
        f.write("RIFF nonsense");
    }
    const QString server = QStringLiteral("/server:127.0.0.1:9");
    // Covers missing credentials, an unknown option, a bad flag value, missing or unusable file
    // arguments, a stray positional argument, and a port above 65535.
    const QList<QStringList> cases = {
        {server},
        {server, "/u:u1"},
        {server, "/o:op1"},
        {server, "/login:ABCDEF0123456789"},
        {server, "/u:u1", "/p:x", "--bogus"},
        {server, "/u:u1", "/p:x", "--handsfree=yes"},
        {server, "/u:u1", "/p:x", "--mic"},
        {server, "/u:u1", "/p:x", "--mic", home.filePath(QStringLiteral("missing.wav"))},
        {server, "/u:u1", "/p:x", "--mic", notWave},
        {server, "/u:u1", "/p:x", "--speaker", "/nonexistent-folder/out.wav"},
        {server, "/u:u1", "/p:x", "--events", "/nonexistent-folder/events"},
        {server, "/u:u1", "/p:x", "--commands", home.filePath(QStringLiteral("missing.txt"))},
        {server, "/u:u1", "/p:x", "--commands", home.path()},
        {server, "/u:u1", "/p:x", "stray-file"},
        {server, "/u:u1", "/p:x", "/player"},
        {"/server:127.0.0.1:99999", "/u:u1", "/p:x"},
    };
    for (const QStringList &arguments : cases) {
        // Labels any failure with the argument line of the case that caused it.
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        // A fresh client per case; it is destroyed before the next case starts.
        THeadlessProcess client(home);
        ASSERT_TRUE(client.Start(arguments));
        EXPECT_EQ(client.WaitExit(), 2);
        EXPECT_TRUE(client.StandardError().contains("Usage: meltrix --headless"));
        EXPECT_TRUE(client.Events.isEmpty());
    }
}

// ---- Chat, rights, pages ------------------------------------------------------------------------

TEST_F(HeadlessTest, PublicAndPrivateChatReachTheirAddressees)
{
    THeadlessProcess op(home), u1(home), u2(home);
    const int32_t opID = op.Login(server, QStringLiteral("op1"));
    const int32_t u1ID = u1.Login(server, QStringLiteral("u1"));
    const int32_t u2ID = u2.Login(server, QStringLiteral("u2"));
    ASSERT_TRUE(opID > 0 && u1ID > 0 && u2ID > 0);
    // Waits until u1 sees u2, so all three are in the conference before anyone chats.
    ASSERT_TRUE(u1.WaitEvent(QStringLiteral("participants"),
                             [&](const QJsonObject &e) { return ParticipantIDs(e, "users").contains(u2ID); }));

    // HTML markup and a non-ASCII character must reach every participant unchanged.
    op.Send(QStringLiteral("say hello <i>everyone</i> \u00e9"));
    // The sender receives its own public line as well.
    for (THeadlessProcess *p : {&op, &u1, &u2}) {
        const auto chat = p->WaitEvent(QStringLiteral("chat"), ChatFrom(opID, 0, "hello <i>everyone</i> \u00e9"));
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->value(QLatin1String("conf")).toInt(), 1001);
        EXPECT_TRUE(chat->value(QLatin1String("html")).toString().contains(QLatin1String("op1")));
    }

    // The event carries the line as the chat shows it: private prefix, buzz replaced.
    u1.Send(QStringLiteral("private %1 just for you").arg(opID));
    // WaitEvent takes this private chat event. HasEvent also counts taken events, so the next line
    // can check other parts of the very same event.
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("chat"), ChatFrom(u1ID, opID, "[</B></FONT><a href=\"http://private/")));
    EXPECT_TRUE(op.HasEvent(QStringLiteral("chat"), ChatFrom(u1ID, opID, "Private from u1")));
    EXPECT_TRUE(u1.WaitEvent(QStringLiteral("chat"), ChatFrom(u1ID, opID, "Private to op1")));
    EXPECT_TRUE(u1.HasEvent(QStringLiteral("chat"), ChatFrom(u1ID, opID, "just for you")));
    u2.Send(QStringLiteral("say wake up ///"));
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("chat"), ChatFrom(u2ID, 0, "wake up \u00abBuzz...\u00bb")));
    EXPECT_FALSE(op.HasEvent(QStringLiteral("chat"), HtmlContains("///")));

    // Malformed or impossible commands answer with an error and send nothing.
    const QStringList refused = {QStringLiteral("private 999999 lost in transit"), QStringLiteral("talk sideways"),
                                 QStringLiteral("rights 0 0"), QStringLiteral("dismiss %1").arg(u2ID),
                                 QStringLiteral("shout lost in transit")};
    // All five refused lines go out before the marker. Once the marker reaches u2, u1 has got past
    // them, so the absence checks below are meaningful.
    for (const QString &line : refused)
        u1.Send(line);
    u1.Send(QStringLiteral("say marker"));
    ASSERT_TRUE(u2.WaitEvent(QStringLiteral("chat"), ChatFrom(u1ID, 0, "marker")));
    // Each WaitEvent takes a different error event, so five waits need five separate errors, one
    // per refused line.
    for (int i = 0; i < refused.size(); ++i)
        EXPECT_TRUE(u1.WaitEvent(QStringLiteral("error"))) << refused[i].toStdString();
    EXPECT_FALSE(u2.HasEvent(QStringLiteral("chat"), HtmlContains("just for you")));
    EXPECT_FALSE(u2.HasEvent(QStringLiteral("chat"), HtmlContains("lost")));
    EXPECT_FALSE(op.HasEvent(QStringLiteral("chat"), HtmlContains("lost")));
    // The user's dismiss attempt had no effect: u2 is still listed.
    EXPECT_TRUE(u2.HasEvent(QStringLiteral("participants"),
                            [&](const QJsonObject &e) { return ParticipantIDs(e, "users").contains(u2ID); }));
}

TEST_F(HeadlessTest, ARightsChangeReachesTheUserAndTakesEffect)
{
    THeadlessProcess op(home), user(home);
    const int32_t opID = op.Login(server, QStringLiteral("op1"));
    const int32_t userID = user.Login(server, QStringLiteral("u1"));
    ASSERT_TRUE(opID > 0 && userID > 0);
    // Voice starts out available, so the change after the rights update can be observed.
    ASSERT_TRUE(user.WaitEvent(QStringLiteral("voice"), Flag("available", true)));
    ASSERT_TRUE(op.WaitEvent(QStringLiteral("participants"),
                             [&](const QJsonObject &e) { return ParticipantIDs(e, "users").contains(userID); }));

    // Text only: no voice, no co-browser.
    op.Send(QStringLiteral("rights %1 1").arg(userID));
    // Mask 1 is the text-only rights value the operator just sent.
    const auto rights = user.WaitEvent(QStringLiteral("rights"), Field("mask", 1));
    ASSERT_TRUE(rights);
    EXPECT_EQ(rights->value(QLatin1String("user")).toInt(), userID);
    // Losing the voice right turns voice off on the client.
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("voice"), Flag("available", false)));

    // Both commands are refused locally with errors naming the missing right.
    user.Send(QStringLiteral("talk down"));
    user.Send(QStringLiteral("push http://127.0.0.1:1/page.html"));
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("error"), [](const QJsonObject &e) {
        return e.value(QLatin1String("text")).toString().contains(QLatin1String("talk"));
    }));
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("error"), [](const QJsonObject &e) {
        return e.value(QLatin1String("text")).toString().contains(QLatin1String("Co-Browser"));
    }));

    // The operator pushes a page; the user follows.
    op.Send(QStringLiteral("push http://127.0.0.1:1/page.html"));
    // The pushed page arrives as a url event for the user.
    const auto url = user.WaitEvent(QStringLiteral("url"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->value(QLatin1String("url")).toString(), QStringLiteral("http://127.0.0.1:1/page.html"));
    EXPECT_EQ(url->value(QLatin1String("conf")).toInt(), 1001);

    // Dismissed: the server bans the user, whose client ends as refused.
    op.Send(QStringLiteral("dismiss %1").arg(userID));
    // A dismissed user's client ends exactly like a refused login, with exit code 3.
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("refused")));
    EXPECT_EQ(user.WaitExit(), 3);
}

TEST_F(HeadlessTest, OperatorsSwitchRoomLoginsAndConferenceLogging)
{
    THeadlessProcess op(home), user(home);
    ASSERT_GT(op.Login(server, QStringLiteral("op1")), 0);
    ASSERT_GT(user.Login(server, QStringLiteral("u1")), 0);

    // Only operators may change room logins; a user gets an error that says so.
    user.Send(QStringLiteral("roomlogin off"));
    EXPECT_TRUE(user.WaitEvent(QStringLiteral("error"), [](const QJsonObject &e) {
        return e.value(QLatin1String("text")).toString().contains(QLatin1String("operators"));
    }));

    // A query reports the state without changing it; room logins start out on.
    op.Send(QStringLiteral("roomlogin query"));
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("roomlogin"), Flag("on", true)));
    op.Send(QStringLiteral("roomlogin off"));
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("roomlogin"), Flag("on", false)));
    {
        // While room logins are off, a new raw login must be denied. The block destroys the raw
        // client before logins are turned on again.
        TRawClient late(server.Port);
        late.SendLogin(QStringLiteral("u2"), QStringLiteral("u2-pw"), false);
        EXPECT_TRUE(late.WaitFor(cmdLoginDenied).has_value());
    }
    op.Send(QStringLiteral("roomlogin on"));
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("roomlogin"), Flag("on", true)));

    op.Send(QStringLiteral("logging query"));
    // Conference logging starts out off.
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("logging"), Flag("on", false)));
    op.Send(QStringLiteral("logging on"));
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("logging"), Flag("on", true)));
    // The log file is named after the conference and lives in the server's data folder.
    const QString log = server.DataFolder() + QStringLiteral("/logs/conference-1001.log");
    op.Send(QStringLiteral("say minutes of the meeting"));
    // Waiting until the user receives the line ensures the server has handled it before the file
    // is checked.
    ASSERT_TRUE(user.WaitEvent(QStringLiteral("chat"), HtmlContains("minutes of the meeting")));
    EXPECT_TRUE(QFile::exists(log));
    // A purge deletes the log file but leaves logging on.
    op.Send(QStringLiteral("logging purge"));
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("logging"), Flag("on", true)));
    EXPECT_FALSE(QFile::exists(log));

    // An operator's logout also ends with 0.
    op.Send(QStringLiteral("logout"));
    EXPECT_EQ(op.WaitExit(), 0);
}

TEST_F(HeadlessTest, CommandsAndEventsMayBeFiles)
{
    THeadlessProcess op(home), user(home);
    const int32_t opID = op.Login(server, QStringLiteral("op1"));
    ASSERT_GT(opID, 0);
    const QString commands = Path("commands.txt");
    const QString events = Path("events.jsonl");
    {
        QFile f(commands);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# greet, then leave\nwait connected\nsay from a file\r\nwait 0.2\nquit\nsay never sent\n");
    }
    ASSERT_TRUE(user.Start(ServerArguments(server) +
                           QStringList{"/u:u2", "/p:u2-pw", "--commands", commands, "--events", events}));
    // The client ends on its own through the file's quit.
    EXPECT_EQ(user.WaitExit(), 0);
    EXPECT_TRUE(user.Events.isEmpty());
    EXPECT_TRUE(op.WaitEvent(QStringLiteral("chat"), HtmlContains("from a file")));

    QFile f(events);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList names;
    // The events file holds one JSON object per line; empty lines, such as the one after the final
    // newline, are skipped.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        ASSERT_TRUE(doc.isObject()) << line.constData();
        names << doc.object().value(QLatin1String("event")).toString();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("connected")));
    EXPECT_TRUE(names.contains(QStringLiteral("chat")));
    // No error means every line, including the comment and the CRLF line, was accepted.
    EXPECT_FALSE(names.contains(QStringLiteral("error")));
    op.Send(QStringLiteral("quit"));
    EXPECT_EQ(op.WaitExit(), 0);
    EXPECT_FALSE(op.HasEvent(QStringLiteral("chat"), HtmlContains("never")));
}

// ---- Voice --------------------------------------------------------------------------------------

TEST_F(HeadlessTest, SpokenWaveArrivesInTheOtherSpeakerFile)
{
    const QString tone = Path("tone.wav");
    const QString heard = Path("heard.wav");
    // 1.5 s at 8000 Hz: three loud syllables.
    WriteTone(tone, 1.5);
    THeadlessProcess listener(home), speaker(home);
    // The listener writes everything it plays into the heard file.
    ASSERT_GT(listener.Login(server, QStringLiteral("op1"), {"--speaker", heard}), 0);
    // In handsfree mode the speaker talks whenever the microphone file carries speech, without any
    // talk commands.
    ASSERT_GT(speaker.Login(server, QStringLiteral("u1"), {"--mic", tone, "--handsfree"}), 0);

    EXPECT_TRUE(speaker.WaitEvent(QStringLiteral("talking"), Flag("on", true)));
    EXPECT_TRUE(listener.WaitEvent(QStringLiteral("playback"), Flag("on", true)));
    // The spurt ends in silence after the file; the listener hears the end of speech.
    EXPECT_TRUE(speaker.WaitEvent(QStringLiteral("talking"), Flag("on", false)));
    EXPECT_TRUE(listener.WaitEvent(QStringLiteral("playback"), Flag("on", false)));
    // Both clients quit before the file is read, so the speaker file is finished.
    listener.Send(QStringLiteral("quit"));
    EXPECT_EQ(listener.WaitExit(), 0);
    speaker.Send(QStringLiteral("quit"));
    EXPECT_EQ(speaker.WaitExit(), 0);

    const TSpeakerWave wave = ReadSpeaker(heard);
    EXPECT_TRUE(wave.SizesMatchFile);
    EXPECT_EQ(wave.Sound.Format, TWaveFormat::Pcm(8000, 1, 16));
    const std::vector<int16_t> s = wave.Samples();
    // More than 8000 samples means over one second was recorded.
    ASSERT_GT(s.size(), 8000u);
    // Before the speaker had even started: silence.
    for (size_t i = 0; i < 1600; ++i)
        ASSERT_EQ(s[i], 0) << i;
    // The loudest 0.4 s carries the tone: its zero crossings count its pitch.
    constexpr size_t Window = 3200;
    // Slides a 3200-sample window (0.4 s at 8000 Hz) in 400-sample steps (0.05 s) and keeps the
    // start with the highest energy. Ties keep the earlier window.
    size_t best = 0;
    double bestEnergy = 0;
    for (size_t at = 0; at + Window <= s.size(); at += 400) {
        double energy = 0;
        for (size_t i = at; i < at + Window; ++i)
            energy += double(s[i]) * s[i];
        if (energy > bestEnergy) {
            bestEnergy = energy;
            best = at;
        }
    }
    // A pure sine with a peak of 12000 has an RMS of about 8485, so 2000 leaves room for level
    // changes along the way.
    const double rms = std::sqrt(bestEnergy / Window);
    EXPECT_GT(rms, 2000.0);
    int crossings = 0;
    // Counts sign changes. A sine crosses zero twice per cycle, so 440 Hz over 0.4 s gives about
    // 352 crossings.
    for (size_t i = best + 1; i < best + Window; ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    // 352 / 2 / 0.4 = 440 Hz.
    const double pitch = crossings / 2.0 / (Window / 8000.0);
    EXPECT_NEAR(pitch, 440.0, 60.0);
}

TEST_F(HeadlessTest, TheSpeakerFileIsCompleteAfterSigterm)
{
    const QString heard = Path("sigterm.wav");
    THeadlessProcess user(home);
    ASSERT_GT(user.Login(server, QStringLiteral("u1"), {"--speaker", heard}), 0);
    ASSERT_TRUE(user.WaitEvent(QStringLiteral("voice"), Flag("available", true)));
    // terminate() sends SIGTERM on Unix. The client must still end with 0 and finish the speaker
    // file.
    user.Process.terminate();
    EXPECT_EQ(user.WaitExit(), 0);

    const TSpeakerWave wave = ReadSpeaker(heard);
    EXPECT_TRUE(wave.SizesMatchFile);
    EXPECT_EQ(wave.Sound.Format, TWaveFormat::Pcm(8000, 1, 16));
    // Nobody spoke, so the file must contain data and every byte of it must be zero.
    EXPECT_GT(wave.Sound.Data.size(), 0);
    EXPECT_EQ(wave.Sound.Data.count('\0'), wave.Sound.Data.size());
}

TEST_F(HeadlessTest, PushToTalkAndMuteFollowTheCommands)
{
    const QString tone = Path("talk.wav");
    // Five seconds of tone, so the file still has sound left while the talk commands come.
    WriteTone(tone, 5);
    THeadlessProcess listener(home), speaker(home);
    ASSERT_GT(listener.Login(server, QStringLiteral("op1")), 0);
    // Without handsfree, op2 talks only between talk down and talk up.
    ASSERT_GT(speaker.Login(server, QStringLiteral("op2"), {"--mic", tone}), 0);
    ASSERT_TRUE(speaker.WaitEvent(QStringLiteral("voice"), Flag("available", true)));
    ASSERT_TRUE(listener.WaitEvent(QStringLiteral("voice"), Flag("available", true)));

    speaker.Send(QStringLiteral("talk up"));
    // Releasing the talk key before pressing it is an error.
    EXPECT_TRUE(speaker.WaitEvent(QStringLiteral("error")));
    speaker.Send(QStringLiteral("talk down"));
    EXPECT_TRUE(speaker.WaitEvent(QStringLiteral("talking"), Flag("on", true)));
    EXPECT_TRUE(listener.WaitEvent(QStringLiteral("playback"), Flag("on", true)));
    speaker.Send(QStringLiteral("talk up"));
    EXPECT_TRUE(speaker.WaitEvent(QStringLiteral("talking"), Flag("on", false)));
    EXPECT_TRUE(listener.WaitEvent(QStringLiteral("playback"), Flag("on", false)));

    // Muted, the listener plays nothing of the next spurt.
    const int played = listener.CountEvents(QStringLiteral("playback"), Flag("on", true));
    listener.Send(QStringLiteral("mute on"));
    // The listener handles its lines in order. Once the speaker sees "muted", the mute command has
    // already been carried out.
    listener.Send(QStringLiteral("say muted"));
    ASSERT_TRUE(speaker.WaitEvent(QStringLiteral("chat"), HtmlContains("muted")));
    speaker.Send(QStringLiteral("talk down"));
    EXPECT_TRUE(speaker.WaitEvent(QStringLiteral("talking"), Flag("on", true)));
    // The wait is a command in the speaker's own stream, so talk up follows one second later.
    speaker.Send(QStringLiteral("wait 1"));
    speaker.Send(QStringLiteral("talk up"));
    EXPECT_TRUE(speaker.WaitEvent(QStringLiteral("talking"), Flag("on", false)));
    speaker.Send(QStringLiteral("say done"));
    // The "done" line reaching the listener marks the point by which the spurt's sound would have
    // arrived. The count must be unchanged.
    ASSERT_TRUE(listener.WaitEvent(QStringLiteral("chat"), HtmlContains("done")));
    EXPECT_EQ(listener.CountEvents(QStringLiteral("playback"), Flag("on", true)), played);
    speaker.Send(QStringLiteral("quit"));
    listener.Send(QStringLiteral("quit"));
    EXPECT_EQ(speaker.WaitExit(), 0);
    EXPECT_EQ(listener.WaitExit(), 0);
}

} // namespace

// ---- Deployment settings and text on the wire ---------------------------------------------------

namespace {

// The client's settings file in the per-user folder of a home.
void WriteClientSettings(const QTemporaryDir &clientHome, const QByteArray &mainSection)
{
    // Creates the per-user settings folder under the given home, which the client reads its
    // settings from.
    ASSERT_TRUE(QDir().mkpath(clientHome.filePath(QStringLiteral("veltari"))));
    QFile f(clientHome.filePath(QStringLiteral("veltari/veltari.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // mainSection holds key=value lines, each ending in a newline, placed under the main section
    // header.
    f.write("[TfmMain]\n" + mainSection);
}

// A port on this machine where nothing listens.
quint16 ClosedPort()
{
    // Port 0 lets the system choose a free port. The probe closes when it goes out of scope, so
    // nothing listens there afterwards.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

} // namespace

TEST_F(HeadlessTest, SettingsNameTheServersAndSwitchesWinOverThem)
{
    const QByteArray web = "WebBaseURL=http://127.0.0.1:" + QByteArray::number(server.WebPort) + '\n';
    const struct {
        const char *Name;
        QByteArray Settings;
        QStringList Switches;
    } cases[] = {
        {"only the settings name the server",
         "ServerHost=127.0.0.1\nServerPort=" + QByteArray::number(server.Port) + '\n' + web,
         {}},
        {"the switch wins over a server nobody answers on",
         "ServerHost=127.0.0.1\nServerPort=" + QByteArray::number(ClosedPort()) + '\n' + web,
         {QStringLiteral("/server:127.0.0.1:%1").arg(server.Port)}},
    };
    // Each case gets a fresh client home holding only its own settings.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir clientHome;
        ASSERT_TRUE(clientHome.isValid());
        WriteClientSettings(clientHome, c.Settings);
        THeadlessProcess client(clientHome);
        // In the second case the settings name a closed port, so connecting at all shows that the
        // switch took precedence.
        ASSERT_TRUE(client.Start(c.Switches + QStringList{QStringLiteral("/u:u1"), QStringLiteral("/p:u1-pw")}));
        const auto connected = client.WaitEvent(QStringLiteral("connected"));
        // On failure, the client's standard error explains why.
        ASSERT_TRUE(connected) << client.StandardError().toStdString();
        EXPECT_EQ(connected->value(QLatin1String("conf")).toInt(), 1001);
        client.Send(QStringLiteral("quit"));
        EXPECT_EQ(client.WaitExit(), 0);
    }
}

// A participant whose name the code page holds logs in to a server of the same encoding, and chat
// reaches the others: in the code page on the wire, with what it lacks as character references.
TEST_F(HeadlessTest, NamesAndChatTravelInTheConfiguredEncoding)
{
    const struct {
        const char *Name;
        const char *Encoding;
        QString User;
        QByteArray UserOnWire;
        QByteArray ChatOnWire; // of "Grüße, 5 € ☃"
        QString ChatShown;
    } cases[] = {
        {"Windows-1252", "Windows-1252", QStringLiteral("J\u00FCrgen"), "J\xFCrgen",
         "Gr\xFC\xDF"
         "e, 5 \x80 &#9731;",
         QStringLiteral("Gr\u00FC\u00DFe, 5 \u20AC &#9731;")},
        {"UTF-8", "UTF-8", QStringLiteral("\u0141ukasz"), "\xC5\x81ukasz",
         "Gr\xC3\xBC\xC3\x9F"
         "e, 5 \xE2\x82\xAC \xE2\x98\x83",
         QStringLiteral("Gr\u00FC\u00DFe, 5 \u20AC \u2603")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The server uses the case's encoding on the wire and gets an account for the case's name.
        TTestConfig config;
        config.Server[QStringLiteral("WireEncoding")] = QString::fromLatin1(c.Encoding);
        config.Accounts.append({c.User, QStringLiteral("user")});
        // A separate server per case, so each gets its own encoding.
        TServerProcess own;
        ASSERT_TRUE(own.Start(config));
        QTemporaryDir clientHome;
        ASSERT_TRUE(clientHome.isValid());
        // The client is set to the same encoding as its server.
        WriteClientSettings(clientHome, QByteArray("WireEncoding=") + c.Encoding + '\n');

        // The raw client sees the bytes on the wire; it comes first so that the list naming the
        // user arrives after its login.
        TRawClient raw(own.Port);
        ASSERT_GT(raw.Login(QStringLiteral("u2"), false), 0);
        THeadlessProcess user(clientHome), other(clientHome);
        const int32_t otherID = other.Login(own, QStringLiteral("u1"));
        const int32_t userID = user.Login(own, c.User);
        ASSERT_TRUE(otherID > 0 && userID > 0) << user.StandardError().toStdString();
        // Waits up to 5000 ms for a participant list whose raw bytes contain the name encoded as
        // expected.
        const auto list =
            raw.WaitFor(cmdUserList, 5000, [&](const TRecv &r) { return r.Payload.contains(c.UserOnWire); });
        EXPECT_TRUE(list) << "the participant list names the user in the encoding";
        // The headless client decodes the name back to the same text.
        ASSERT_TRUE(other.WaitEvent(QStringLiteral("participants"), [&](const QJsonObject &e) {
            for (const QJsonValue u : e.value(QLatin1String("users")).toArray())
                if (u.toObject().value(QLatin1String("name")).toString() == c.User)
                    return true;
            return false;
        }));

        // Queued in the user's own command stream, so the say runs only after the connected wait.
        user.Send(QStringLiteral("wait connected"));
        user.Send(QStringLiteral("say Gr\u00FC\u00DFe, 5 \u20AC \u2603"));
        const auto shown = other.WaitEvent(QStringLiteral("chat"), [&](const QJsonObject &e) {
            return e.value(QLatin1String("from")).toInt() == userID;
        });
        ASSERT_TRUE(shown);
        const QString html = shown->value(QLatin1String("html")).toString();
        EXPECT_TRUE(html.contains(c.User)) << html.toStdString();
        EXPECT_TRUE(html.contains(c.ChatShown)) << html.toStdString();
        // The raw client sees the chat as sent: the name and the text bytes in the encoding.
        const auto wire = raw.WaitFor(cmdText);
        ASSERT_TRUE(wire);
        EXPECT_TRUE(wire->Payload.contains(c.UserOnWire)) << wire->Payload.toHex().toStdString();
        EXPECT_TRUE(wire->Payload.contains(c.ChatOnWire)) << wire->Payload.toHex().toStdString();
    }
}

// A name the code page cannot carry is not sent at all: as "?" it could match another account.
TEST_F(HeadlessTest, ANameOutsideTheCodePageIsNotSent)
{
    THeadlessProcess client(home);
    // No settings file is written in the fixture's home, so the client uses its default code page.
    ASSERT_TRUE(
        client.Start(ServerArguments(server) + QStringList{QStringLiteral("/u:\u0141ukasz"), QStringLiteral("/p:x")}));
    EXPECT_TRUE(client.WaitEvent(QStringLiteral("status"), HtmlContains("cannot be sent in Windows-1252")));
    // The client refused before logging in: the error status has already been taken and there is
    // no connected event.
    EXPECT_FALSE(client.HasEvent(QStringLiteral("connected")));
}
