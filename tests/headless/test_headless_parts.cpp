// The headless client's pieces on their own: the command language, the event lines, the command
// reader on a real pipe and the speaker file on the virtual audio device.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include "audio/AudioIO.h"
#include "headless/CommandReader.h"
#include "headless/EventStream.h"
#include "headless/HeadlessCommands.h"
#include "headless/SpeakerFile.h"
#include "platform/audio/WaveFile.h"
#include "tests/support/WaitUntil.h"

namespace {

using TKind = THeadlessCommand::TKind;

// ---- Command language ---------------------------------------------------------------------------

struct TGoodLine {
    // One accepted line and every field the parser must fill; fields a command does not use are
    // expected at zero, false or empty, so a stray value fails the case.
    const char *Line;
    TKind Kind;
    int32_t ID;
    // Mask is compared as a signed 32-bit value, so the unsigned mask 4294967295 is expected as
    // -1.
    int32_t Mask;
    bool On;
    const char *Text;
    // Seconds turned into milliseconds: wait 1.5 gives 1500.
    int WaitMs;
};

TEST(HeadlessCommands, ReadsEveryCommandWithItsArguments)
{
    // The cases pin the parser's rules: blanks around the line are dropped while runs of blanks
    // inside the text stay, as in "spaced  out"; markup passes through unchanged; rights reads the
    // mask in decimal or 0x hex, up to the full unsigned 32 bits.
    const TGoodLine cases[] = {
        {"say hello <b>all</b>", TKind::Say, 0, 0, false, "hello <b>all</b>", 0},
        {"  say   spaced  out  ", TKind::Say, 0, 0, false, "spaced  out", 0},
        {"private 12 <i>psst</i> more", TKind::Private, 12, 0, false, "<i>psst</i> more", 0},
        {"talk down", TKind::TalkDown, 0, 0, false, "", 0},
        {"talk up", TKind::TalkUp, 0, 0, false, "", 0},
        {"handsfree on", TKind::HandsFree, 0, 0, true, "", 0},
        {"handsfree off", TKind::HandsFree, 0, 0, false, "", 0},
        {"mute on", TKind::Mute, 0, 0, true, "", 0},
        {"push https://example.org/a?b=c", TKind::Push, 0, 0, false, "https://example.org/a?b=c", 0},
        {"rights 0 5", TKind::Rights, 0, 5, false, "", 0},
        {"rights 7 0x8001", TKind::Rights, 7, 0x8001, false, "", 0},
        {"rights 7 4294967295", TKind::Rights, 7, -1, false, "", 0},
        {"dismiss 3", TKind::Dismiss, 3, 0, false, "", 0},
        {"wait 1.5", TKind::Wait, 0, 0, false, "", 1500},
        {"wait 0", TKind::Wait, 0, 0, false, "", 0},
        {"logout", TKind::Logout, 0, 0, false, "", 0},
        {"quit", TKind::Quit, 0, 0, false, "", 0},
    };
    for (const TGoodLine &t : cases) {
        SCOPED_TRACE(t.Line);
        QString error;
        const auto c = ParseHeadlessCommand(QString::fromUtf8(t.Line), error);
        // ASSERT rather than EXPECT, because the lines below dereference the optional.
        ASSERT_TRUE(c.has_value()) << error.toStdString();
        EXPECT_EQ(c->Kind, t.Kind);
        EXPECT_EQ(c->ID, t.ID);
        EXPECT_EQ(c->Mask, t.Mask);
        EXPECT_EQ(c->On, t.On);
        EXPECT_EQ(c->Text, QString::fromUtf8(t.Text));
        EXPECT_EQ(c->WaitMs, t.WaitMs);
        // Every line in the table, a numeric wait included, leaves Until at Time.
        EXPECT_EQ(c->Until, THeadlessCommand::TUntil::Time);
    }
    QString error;
    // A word after wait selects a condition instead of a duration.
    EXPECT_EQ(ParseHeadlessCommand(u"wait connected", error)->Until, THeadlessCommand::TUntil::Connected);
    EXPECT_EQ(ParseHeadlessCommand(u"wait voice", error)->Until, THeadlessCommand::TUntil::Voice);
}

// Each line must be refused and leave a non-empty error: unknown or upper-case words, missing,
// extra or non-numeric arguments, IDs that are zero, negative or beyond 32 bits, masks beyond 32
// bits, push text that is no address, has another scheme or holds a space, and waits that are
// negative, not finite or as long as 86401 seconds.
TEST(HeadlessCommands, RefusesWhatDoesNotFit)
{
    const char *cases[] = {
        "frobnicate",
        "SAY upper case",
        "say",
        "say    ",
        "private 12",
        "private x hello",
        "private 0 hello",
        "private -4 hello",
        "private 99999999999 hello",
        "talk",
        "talk sideways",
        "talk down now",
        "handsfree",
        "handsfree yes",
        "mute on off",
        "push",
        "push not-an-address",
        "push javascript:alert(1)",
        "push file:///etc/passwd",
        "push http://a b",
        "rights 5",
        "rights -1 5",
        "rights 5 0x1FFFFFFFF",
        "rights 5 12abc",
        "dismiss",
        "dismiss 0",
        "dismiss 4 5",
        "wait",
        "wait -1",
        "wait nan",
        "wait inf",
        "wait 86401",
        "wait 2 3",
        "wait later",
        "logout now",
        "quit 0",
    };
    for (const char *line : cases) {
        SCOPED_TRACE(line);
        QString error;
        EXPECT_FALSE(ParseHeadlessCommand(QString::fromUtf8(line), error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    // One character past MaxCommandLineChars is refused whatever it holds, with an error naming
    // the length; the optional is tested through its bool conversion.
    EXPECT_FALSE(ParseHeadlessCommand(QString(MaxCommandLineChars + 1, QLatin1Char('x')), error));
    EXPECT_TRUE(error.contains(QLatin1String("longer")));
}

// roomlogin takes on, off or query; logging takes those and purge; blanks around words are dropped
// as for the other commands.
TEST(HeadlessCommands, ReadsTheRoomControls)
{
    const struct {
        const char *Line;
        TKind Kind;
        TRoomControlOp Op;
    } cases[] = {
        {"roomlogin on", TKind::RoomLogin, TRoomControlOp::On},
        {"roomlogin off", TKind::RoomLogin, TRoomControlOp::Off},
        {"roomlogin query", TKind::RoomLogin, TRoomControlOp::Query},
        {"logging on", TKind::Logging, TRoomControlOp::On},
        {"logging off", TKind::Logging, TRoomControlOp::Off},
        {"logging query", TKind::Logging, TRoomControlOp::Query},
        {"  logging   purge ", TKind::Logging, TRoomControlOp::Purge},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.Line);
        QString error;
        const auto c = ParseHeadlessCommand(QString::fromUtf8(t.Line), error);
        ASSERT_TRUE(c.has_value()) << error.toStdString();
        EXPECT_EQ(c->Kind, t.Kind);
        EXPECT_EQ(c->Op, t.Op);
    }
    // purge is refused for roomlogin though accepted for logging, and each takes exactly one word
    // after the command.
    for (const char *line :
         {"roomlogin", "roomlogin purge", "roomlogin on off", "logging", "logging yes", "logging purge now"}) {
        SCOPED_TRACE(line);
        QString error;
        EXPECT_FALSE(ParseHeadlessCommand(QString::fromUtf8(line), error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

// A broadcast without an area takes 0, 0, 800 x 540 and encoding 2; a trailing jpeg gives 1 while
// gif keeps 2; sizes up to 8192 are accepted; save takes the rest of the line as its path, spaces
// included.
TEST(HeadlessCommands, ReadsTheDesktopSharingCommands)
{
    const struct {
        const char *Line;
        TKind Kind;
        QRect Area;
        int Encoding;
        const char *Text;
        QPoint Position;
    } cases[] = {
        {"panoview broadcast", TKind::PanoviewBroadcast, QRect(0, 0, 800, 540), 2, "", {}},
        {"panoview broadcast jpeg", TKind::PanoviewBroadcast, QRect(0, 0, 800, 540), 1, "", {}},
        {"panoview broadcast 10 20 300 40", TKind::PanoviewBroadcast, QRect(10, 20, 300, 40), 2, "", {}},
        {"panoview broadcast 0 0 8192 1 gif", TKind::PanoviewBroadcast, QRect(0, 0, 8192, 1), 2, "", {}},
        {"panoview view", TKind::PanoviewView, {}, 0, "", {}},
        {"panoview stop", TKind::PanoviewStop, {}, 0, "", {}},
        {"panoview save /tmp/a b.png", TKind::PanoviewSave, {}, 0, "/tmp/a b.png", {}},
        {"screen draw pic.png 5 6", TKind::ScreenDraw, {}, 0, "pic.png", QPoint(5, 6)},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.Line);
        QString error;
        const auto c = ParseHeadlessCommand(QString::fromUtf8(t.Line), error);
        ASSERT_TRUE(c.has_value()) << error.toStdString();
        EXPECT_EQ(c->Kind, t.Kind);
        // Area and Encoding are only checked for broadcast lines.
        if (t.Kind == TKind::PanoviewBroadcast) {
            EXPECT_EQ(c->Area, t.Area);
            EXPECT_EQ(c->Encoding, t.Encoding);
        }
        EXPECT_EQ(c->Text, QString::fromUtf8(t.Text));
        EXPECT_EQ(c->Position, t.Position);
    }
    // Refused: three numbers instead of four, a size of zero or 8193, a negative origin, png as
    // encoding, extra words after view or stop, save without a path, draw without two numeric
    // coordinates, and an unknown screen verb.
    for (const char *line :
         {"panoview", "panoview show", "panoview broadcast 1 2 3", "panoview broadcast 0 0 0 10",
          "panoview broadcast 0 0 10 8193", "panoview broadcast -1 0 10 10", "panoview broadcast 0 0 10 10 png",
          "panoview view now", "panoview stop 1", "panoview save", "screen draw pic.png", "screen draw pic.png x 1",
          "screen fill pic.png 1 1"}) {
        SCOPED_TRACE(line);
        QString error;
        EXPECT_FALSE(ParseHeadlessCommand(QString::fromUtf8(line), error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(HeadlessCommands, BlankAndCommentLinesCarryNoCommand)
{
    // A line is blank when it holds only whitespace or its first non-blank character is #; a #
    // later on belongs to the command.
    for (const char *line : {"", "   ", "\t", "# a comment", "  # indented comment"})
        EXPECT_TRUE(IsBlankCommandLine(QString::fromUtf8(line))) << line;
    EXPECT_FALSE(IsBlankCommandLine(u"say # not a comment"));
}

// ---- Event lines --------------------------------------------------------------------------------

TEST(HeadlessEvents, LinesAreJsonWithTheEventFirst)
{
    // Quotes, backslashes, a newline, a tab, a control character and characters outside ASCII, one
    // of them beyond the 16-bit range, so a round trip through a real JSON parser covers every
    // kind of escaping.
    const QString tricky = QStringLiteral("a \"quote\", a \\ back\\slash,\nnew line\ttab \x01 \u00e9\u20ac \U0001F600");
    const QByteArray text = TJsonLine("chat").Add("conf", int32_t(-3)).Add("ok", true).Add("html", tricky).Text();
    EXPECT_TRUE(text.startsWith("{\"event\":\"chat\","));
    // No raw newline may remain: each event has to stay on one line, so the embedded newline must
    // be escaped.
    EXPECT_FALSE(text.contains('\n'));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    EXPECT_EQ(doc.object().value(QLatin1String("html")).toString(), tricky);
    EXPECT_EQ(doc.object().value(QLatin1String("conf")).toInt(), -3);
    EXPECT_TRUE(doc.object().value(QLatin1String("ok")).toBool());
}

// ---- Command reader -----------------------------------------------------------------------------

struct TReaderLog {
    // What the reader's three callbacks delivered, in order of arrival.
    QStringList Lines;
    QStringList Errors;
    // Set by OnEnd once the input is exhausted.
    bool Ended = false;
};

// The callbacks capture log by reference, so log must outlive anything the reader still calls.
void Attach(TCommandReader &reader, TReaderLog &log)
{
    reader.OnLine = [&log](const QString &line) { log.Lines << line; };
    reader.OnError = [&log](const QString &error) { log.Errors << error; };
    reader.OnEnd = [&log] { log.Ended = true; };
}

TEST(HeadlessReader, SplitsLinesFromAPipeAndSkipsOverlongOnes)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The reader gets the read end; the test writes to fds[1] and closes it to end the input.
    TCommandReader reader(fds[0]);
    TReaderLog log;
    Attach(reader, log);

    // Written in pieces, so that lines are put together across reads.
    const QByteArray first = "say one\r\nsay t";
    ASSERT_EQ(::write(fds[1], first.constData(), size_t(first.size())), first.size());
    // Only "say one" is complete after the first write; waiting for it makes sure "say t" is held
    // back in the reader until the rest arrives.
    ASSERT_TRUE(WaitUntil([&] { return log.Lines.size() == 1; }));
    // "wo" completes "say two"; then comes a line of over four times MaxCommandLineChars, which
    // must be dropped with one error rather than delivered in pieces.
    const QByteArray overlong = "wo\n" + QByteArray(MaxCommandLineChars * 4 + 10, 'x');
    // Written from another thread because writes this large can block until the reader drains the
    // pipe.
    std::thread writer([&] {
        ::write(fds[1], overlong.constData(), size_t(overlong.size()));
        const QByteArray rest = "xx\nquit\nlast without end";
        ::write(fds[1], rest.constData(), size_t(rest.size()));
        ::close(fds[1]);
    });
    const bool ended = WaitUntil([&] { return log.Ended; });
    // Joined before the assertion, since a std::thread destroyed while still joinable ends the
    // program.
    writer.join();
    ASSERT_TRUE(ended);
    // \r\n ends a line with the carriage return removed, text left without a newline is still
    // delivered at end of input, and nothing of the overlong line appears.
    EXPECT_EQ(log.Lines, (QStringList{"say one", "say two", "quit", "last without end"}));
    EXPECT_EQ(log.Errors.size(), 1);
}

TEST(HeadlessReader, ReadsAFileToItsEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("commands.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The empty line between commands must come through as an empty string, not be skipped, and
    // the bytes are read as UTF-8.
    file.write("say caf\xc3\xa9\n\nwait 1\n");
    file.close();
    // A plain file, not a pipe: everything is readable at once and then end of file follows.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    TCommandReader reader(fd);
    TReaderLog log;
    Attach(reader, log);
    ASSERT_TRUE(WaitUntil([&] { return log.Ended; }));
    EXPECT_EQ(log.Lines, (QStringList{QStringLiteral("say caf\u00e9"), QString(), QStringLiteral("wait 1")}));
}

// ---- Speaker file -------------------------------------------------------------------------------

struct TWaveCheck {
    TWaveSound Sound;
    qint64 FileBytes = 0;
    // RIFF chunk size at byte 4, expected to be the file length minus 8.
    uint32_t RiffSize = 0;
    // Data chunk size at byte 40, which is where it sits in the 44-byte header the checks below
    // expect.
    uint32_t DataSize = 0;
};

// The fixed offsets read the header directly, apart from ParseWave, so the sizes written on Close
// are checked on their own.
TWaveCheck ReadSpeakerFile(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    TWaveCheck check;
    check.FileBytes = bytes.size();
    check.Sound = ParseWave(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    check.RiffSize = qFromLittleEndian<uint32_t>(bytes.constData() + 4);
    check.DataSize = qFromLittleEndian<uint32_t>(bytes.constData() + 40);
    return check;
}

TEST(HeadlessSpeaker, RecordsSilenceAndWhatIsPlayedInRealTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speaker.wav"));
    auto speaker = std::make_shared<TSpeakerFile>();
    QString error;
    // The file's clock starts between these two.
    const auto opening = std::chrono::steady_clock::now();
    ASSERT_TRUE(speaker->Open(path, error)) << error.toStdString();
    const auto opened = std::chrono::steady_clock::now();
    // The output device wraps the chosen backend's device and passes what it plays to speaker.
    auto device = std::make_shared<TSpeakerDevice>(ChooseAudioBackend({}, true).Device, speaker);

    // Two blocks of a ramp that silence never looks like, played once the file has run a while.
    constexpr int BlockBytes = 3200;
    // 3200 samples counting up from 1000 to 4199: none is zero, so the sound can be found exactly
    // in a file otherwise of zero bytes.
    QByteArray sound(2 * BlockBytes, '\0');
    auto *samples = reinterpret_cast<int16_t *>(sound.data());
    for (int i = 0; i < sound.size() / 2; ++i)
        samples[i] = int16_t(1000 + i);
    int offset = 0;
    TAudioOut out(nullptr, device);
    out.SetFrameRate(8000);
    out.SetBufferSize(BlockBytes);
    // Hands out the sound in pieces of at most the requested size and returns false once all 6400
    // bytes are gone; the wait below expects the device to close after that.
    out.OnFillBuffer = [&](uint8_t *buffer, int &size) {
        size = std::min(size, int(sound.size()) - offset);
        std::memcpy(buffer, sound.constData() + offset, size_t(size));
        offset += size;
        return size > 0;
    };
    // At least 300 ms of file time pass before playing, hence the check that the sound starts no
    // earlier than 16000 * 0.25 bytes in.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(out.Start()) << out.LastError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !out.DeviceOpen(); }));
    // A condition that never holds turns WaitUntil into a 300 ms pause, so silence is recorded
    // after the sound.
    WaitUntil([] { return false; }, 300);
    // before runs from opened, the latest the file can have started, to just before Close; after
    // runs from opening to just after Close; the recorded length must lie between them.
    const double before = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    speaker->Close();
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count();

    const TWaveCheck check = ReadSpeakerFile(path);
    EXPECT_EQ(check.Sound.Format, TSpeakerFile::Format());
    EXPECT_EQ(check.RiffSize, uint32_t(check.FileBytes - 8));
    EXPECT_EQ(check.DataSize, uint32_t(check.FileBytes - 44));
    // The file runs with the clock: as long as the time it was open, never ahead of it.
    const double seconds = check.Sound.Data.size() / 16000.0;
    // (One frame of rounding either way.)
    EXPECT_GE(seconds, before - 1.0 / 8000);
    EXPECT_LE(seconds, after + 1.0 / 8000);
    // Silence, the played sound exactly once and whole, silence again.
    const qsizetype at = check.Sound.Data.indexOf(sound);
    ASSERT_GE(at, 0);
    EXPECT_GE(at, 16000 * 0.25);
    // Every byte before the sound is zero.
    EXPECT_EQ(check.Sound.Data.left(at).count('\0'), at);
    const QByteArray tail = check.Sound.Data.mid(at + sound.size());
    EXPECT_GT(tail.size(), 0);
    EXPECT_EQ(tail.count('\0'), tail.size());
}

// Frames of the speaker file's clock between its opening and a time point (the file started
// somewhere between opening and opened).
struct TFileClock {
    std::chrono::steady_clock::time_point Opening, Opened;
    qsizetype EarliestFrame(std::chrono::steady_clock::time_point t) const
    {
        // Counted from Opened, the latest the file can have started, minus one frame for rounding:
        // 0.2 s after Opened gives frame 1599 at the earliest.
        return qsizetype(std::chrono::duration<double>(t - Opened).count() * 8000) - 1;
    }
    qsizetype LatestFrame(std::chrono::steady_clock::time_point t) const
    {
        // Counted from Opening, the earliest the file can have started, plus one frame: 0.2 s
        // after Opening gives frame 1601 at the latest.
        return qsizetype(std::chrono::duration<double>(t - Opening).count() * 8000) + 1;
    }
};

TEST(HeadlessSpeaker, SoundFollowsWhatIsPendingAndOtherwiseStartsWhenHandedIn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speaker.wav"));
    TSpeakerFile speaker;
    QString error;
    TFileClock clock;
    clock.Opening = std::chrono::steady_clock::now();
    ASSERT_TRUE(speaker.Open(path, error)) << error.toStdString();
    clock.Opened = std::chrono::steady_clock::now();

    // Blocks of 200 ms that silence never looks like, each of its own.
    auto block = [](int16_t base) {
        // 1600 samples from base upward; with bases 1000, 5000 and 9000 the three blocks share no
        // value and none holds a zero.
        QByteArray b(3200, '\0');
        auto *s = reinterpret_cast<int16_t *>(b.data());
        for (int i = 0; i < 1600; ++i)
            s[i] = int16_t(base + i);
        return b;
    };
    const QByteArray a = block(1000), b = block(5000), c = block(9000);
    auto append = [&](const QByteArray &x) { speaker.Append(reinterpret_cast<const uint8_t *>(x.constData()), 3200); };

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto beforeA = std::chrono::steady_clock::now();
    append(a);
    const auto afterA = std::chrono::steady_clock::now();
    // Handed in while a is still pending, b must follow a directly instead of starting at its own
    // arrival.
    append(b);
    // Long after a and b have played and been written, c comes alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto beforeC = std::chrono::steady_clock::now();
    append(c);
    const auto afterC = std::chrono::steady_clock::now();
    // 500 ms more, so all of c is written and silence follows it.
    WaitUntil([] { return false; }, 500);
    speaker.Close();

    const QByteArray data = ReadSpeakerFile(path).Sound.Data;
    // The byte offset halved gives a frame index, the unit the clock counts in.
    const qsizetype atA = data.indexOf(a + b) / 2;
    ASSERT_TRUE(data.contains(a + b)) << "b follows a without a gap";
    // With nothing pending, a starts at the moment it was handed in, within the frames spanned by
    // beforeA and afterA.
    EXPECT_GE(atA, clock.EarliestFrame(beforeA));
    EXPECT_LE(atA, clock.LatestFrame(afterA));
    const qsizetype atC = data.indexOf(c) / 2;
    ASSERT_TRUE(data.contains(c));
    EXPECT_GE(atC, clock.EarliestFrame(beforeC));
    EXPECT_LE(atC, clock.LatestFrame(afterC));
    // Silence everywhere else.
    ASSERT_GT(atC, atA + 3200);
    const QByteArray rest =
        data.left(atA * 2) + data.mid(atA * 2 + 6400, (atC - atA) * 2 - 6400) + data.mid(atC * 2 + 3200);
    EXPECT_EQ(rest.count('\0'), rest.size());
}

TEST(HeadlessSpeaker, ARefusedFileIsReported)
{
    TSpeakerFile speaker;
    QString error;
    // A folder that does not exist makes Open fail; the failure must carry a message and leave the
    // speaker closed.
    EXPECT_FALSE(speaker.Open(QStringLiteral("/nonexistent-folder/speaker.wav"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(speaker.IsOpen());
}

} // namespace
