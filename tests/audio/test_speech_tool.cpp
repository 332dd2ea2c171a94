/*
 * Runs the tool's speech-recording commands (wav2spx, spx-info, spx2wav) as a separate process
 * through RunTool and checks their exit status, messages and output files. ParseWave splits a
 * RIFF/WAVE byte image into its format, fact and data chunk bodies, so the WAV that spx2wav writes
 * can be checked field by field. Info runs spx-info on a file and parses its standard output as a
 * JSON object. The fixture gives each test its own temporary directory, and Path names files
 * inside it. The tests cover a round trip from WAV to recording and back, how silence entries are
 * filled, and the commands' refusals.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "audio/uRecordSpx.h"
#include "protocol/Package.h"
#include "tests/audio/RecordTestKit.h"
#include "tests/audio/SpeechSample.h"
#include "tests/support/RunTool.h"

namespace {

using TResult = TToolRun;
TResult Tool(const QStringList &args) { return RunTool(args); }

class SpeechTool : public ::testing::Test {
protected:
    // Joins a file name onto the fixture's temporary directory, so no test writes outside it or
    // sees another test's files.
    QString Path(const char *name) const { return Dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir Dir;
};

// Raw chunk bodies as found in the image, left empty when a chunk is absent, plus the RIFF size
// field from offset 4.
struct TWave {
    QByteArray Format, Fact, Data;
    uint32_t RiffSize = 0;
};

// Returns an all-empty TWave unless the image has at least 12 bytes beginning "RIFF" ... "WAVE".
// Each chunk is a 4-byte id, a little-endian 32-bit length and a body. A later chunk with the same
// id replaces an earlier one, and mid clamps a body whose length runs past the image.
TWave ParseWave(const QByteArray &b)
{
    TWave w;
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return w;
    w.RiffSize = ReadLE32(reinterpret_cast<const uint8_t *>(b.constData()) + 4);
    for (qsizetype pos = 12; pos + 8 <= b.size();) {
        const QByteArray id = b.mid(pos, 4);
        const uint32_t len = ReadLE32(reinterpret_cast<const uint8_t *>(b.constData()) + pos + 4);
        const QByteArray body = b.mid(pos + 8, len);
        if (id == "fmt ")
            w.Format = body;
        else if (id == "fact")
            w.Fact = body;
        else if (id == "data")
            w.Data = body;
        // Odd chunk lengths are followed by one pad byte, so a length of 3 moves pos on by 8 + 3 +
        // 1 = 12.
        pos += 8 + len + (len & 1);
    }
    return w;
}

// Uses EXPECT rather than ASSERT so a failing run still returns a value: whatever JSON could be
// parsed, possibly an empty object.
QJsonObject Info(const QString &file)
{
    const TResult r = Tool({QStringLiteral("spx-info"), file});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    return QJsonDocument::fromJson(r.Out).object();
}

} // namespace

TEST_F(SpeechTool, WaveToSpeechRecordingAndBack)
{
    const QString wav = Path("speech.wav"), spx = Path("speech.spx"), back = Path("back.wav");
    QString error;
    ASSERT_TRUE(
        MakeSpeechWav(QStringLiteral("Please hold the line, the operator will be with you shortly."), wav, &error))
        << error.toStdString();
    const TWave source = ParseWave(FileBytes(wav));
    // By the arithmetic on the next lines, 3200 bytes is 1600 samples, or 10 frames of 160, so the
    // recording holds more than a handful of frames.
    ASSERT_GT(source.Data.size(), 3200);

    TResult r = Tool({QStringLiteral("wav2spx"), wav, spx, QStringLiteral("--quality"), QStringLiteral("4"),
                      QStringLiteral("--complexity"), QStringLiteral("3")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();

    // Samples are two bytes, and a partial last frame counts as a whole one, so this is
    // ceil(samples / 160). For example 6400 bytes give 3200 samples and 20 frames, while 6402
    // bytes give 3201 samples and 21 frames.
    const int frames = int((source.Data.size() / 2 + 159) / 160);
    const QJsonObject info = Info(spx);
    EXPECT_EQ(info.value("channels").toInt(), 1);
    EXPECT_EQ(info.value("rate").toInt(), 8000);
    EXPECT_EQ(info.value("quality").toInt(), 4);
    EXPECT_EQ(info.value("complexity").toInt(), 3);
    // 22 is the 6-byte "SPX1.1" signature plus a 16-byte header of four 32-bit fields, the same
    // layout that SpxBytes builds in the stream tests.
    EXPECT_EQ(info.value("dataBegin").toInt(), 22);
    // At quality 4 each frame is coded into 20 bytes, so 20 frames would end the data at 22 + 400
    // = 422.
    EXPECT_EQ(info.value("dataEnd").toInt(), 22 + frames * 20);
    EXPECT_EQ(info.value("silences").toArray(), QJsonArray());
    // Each frame decodes to 160 samples, or 320 bytes, so pcmSize is rounded up to whole frames
    // and can exceed the source's data size.
    EXPECT_EQ(info.value("pcmSize").toInt(), frames * 320);
    // 16000 bytes per second at 8000 Hz and 16 bits, and integer division leaves whole seconds:
    // 0.9 s reports 0.
    EXPECT_EQ(info.value("duration").toInt(), frames * 320 / 16000);

    r = Tool({QStringLiteral("spx2wav"), spx, back});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QByteArray bytes = FileBytes(back);
    const TWave w = ParseWave(bytes);
    // The RIFF size counts everything after the 8-byte RIFF header, so a file that spx2wav writes
    // must agree with its own length.
    EXPECT_EQ(w.RiffSize, uint32_t(bytes.size() - 8));
    ASSERT_EQ(w.Format.size(), 18);
    const auto *f = reinterpret_cast<const uint8_t *>(w.Format.constData());
    EXPECT_EQ(f[0] | f[1] << 8, 1);     // PCM
    EXPECT_EQ(f[2] | f[3] << 8, 1);     // mono
    EXPECT_EQ(ReadLE32(f + 4), 8000u);  // rate
    EXPECT_EQ(ReadLE32(f + 8), 16000u); // bytes a second
    EXPECT_EQ(f[12] | f[13] << 8, 2);   // block align
    EXPECT_EQ(f[14] | f[15] << 8, 16);  // bits
    EXPECT_EQ(f[16] | f[17] << 8, 0);   // extra size
    ASSERT_EQ(w.Fact.size(), 4);
    // Here the fact chunk holds the data size in bytes.
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(w.Fact.constData())), uint32_t(w.Data.size()));
    EXPECT_EQ(w.Data.size(), frames * 320);
    // Decoding the same recording through the library, with silences applied, must give exactly
    // the PCM that spx2wav wrote.
    TSpxStream s(spx, true);
    QByteArray pcm(int(s.PcmSize()), '\0');
    s.Read(pcm.data(), pcm.size());
    EXPECT_EQ(w.Data, pcm);
}

TEST_F(SpeechTool, SilencesAreFilledUnlessAskedNotTo)
{
    const QString spx = Path("rec.spx");
    // A fake millisecond clock handed to the recorder, so the gap between the two Record calls is
    // exactly what the test sets.
    int64_t now = 1700000000000;
    {
        // The arguments are in the order channels, rate, quality, complexity, as in Header in the
        // stream tests. The block scope closes the recorder before the file is read.
        TRecordSpx rec(spx, 1, 8000, 2, 10, [&] { return now; });
        TOwnVoiceStream own;
        const QByteArray a = SpeechBlock(0), b = SpeechBlock(1);
        // 3200 bytes is one block, which codes to 150 bytes at quality 2.
        rec.Record(a.constData(), 3200, own);
        // Two seconds pass on the fake clock before the second block.
        now += 2000;
        rec.Record(b.constData(), 3200, own);
    }
    const QJsonObject info = Info(spx);
    // One entry that starts at 150, just after the first coded block, with a length of 1350, which
    // is 9 blocks of 150. They decode to 9 × 3200 = 28800 zero bytes, the excess in pcmSize on the
    // next line.
    EXPECT_EQ(info.value("silences").toArray(), QJsonArray({QJsonArray({150, 1350})}));
    EXPECT_EQ(info.value("pcmSize").toInt(), 6400 + 28800);
    // Only the two recorded blocks are stored: 22 + 2 × 150.
    EXPECT_EQ(info.value("dataEnd").toInt(), 22 + 300);

    ASSERT_EQ(Tool({QStringLiteral("spx2wav"), spx, Path("with.wav")}).Status, 0);
    ASSERT_EQ(Tool({QStringLiteral("spx2wav"), spx, Path("without.wav"), QStringLiteral("--no-silence")}).Status, 0);
    const TWave with = ParseWave(FileBytes(Path("with.wav")));
    const TWave without = ParseWave(FileBytes(Path("without.wav")));
    // 35200 = 2 × 3200 recorded + 28800 filled silence.
    ASSERT_EQ(with.Data.size(), 35200);
    ASSERT_EQ(without.Data.size(), 6400);
    EXPECT_EQ(with.Data.mid(3200, 28800), QByteArray(28800, '\0'));
    // Dropping the zeros must leave exactly the two decoded blocks that --no-silence writes.
    EXPECT_EQ(with.Data.left(3200) + with.Data.right(3200), without.Data);
}

TEST_F(SpeechTool, RefusesWhatItCannotDo)
{
    const QString stereo = Path("stereo.wav");
    QString error;
    // A 16 kHz, two-channel source, whose format wav2spx has to name in its refusal.
    ASSERT_TRUE(MakeSpeechWav(QStringLiteral("stereo"), stereo, &error, {"-r", "16000", "-c", "2", "-b", "16"}))
        << error.toStdString();
    const QString garbage = Path("garbage.spx");
    // Starts with the signature but is not a valid recording, so both commands must reject it as
    // invalid rather than as unreadable.
    WriteFileBytes(garbage, QByteArray("SPX1.1 this is not a recording at all"));

    // Each case gives the arguments, the expected exit status (2 for a usage error, 1 for bad
    // input or options) and a substring that stderr must contain.
    struct Case {
        QStringList Args;
        int Status;
        const char *Err;
    } cases[] = {
        {{"wav2spx", stereo, Path("x.spx")}, 1, "16000 Hz, 2 channel(s), 16-bit"},
        {{"wav2spx", garbage, Path("x.spx")}, 1, "is not a wave file"},
        {{"wav2spx", stereo, Path("x.spx"), "--quality", "11"}, 1, "--quality must be a number from 1 to 10"},
        {{"wav2spx", stereo, Path("x.spx"), "--bogus"}, 1, "unknown option --bogus"},
        {{"wav2spx", stereo}, 2, "usage: veltari-tool wav2spx IN.wav OUT.spx"},
        {{"spx-info", garbage}, 1, "Invalid SPX file"},
        {{"spx-info", Path("missing.spx")}, 1, "Cannot open file"},
        {{"spx2wav", garbage, Path("out.wav")}, 1, "Invalid SPX file"},
        {{"spx2wav"}, 2, "usage: veltari-tool spx2wav"},
    };
    for (const Case &c : cases) {
        const TResult r = Tool(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(c.Err)) << c.Args.join(' ').toStdString() << ": " << r.Err.toStdString();
    }
    // None of the failed commands may leave a partial output file behind.
    EXPECT_FALSE(QFile::exists(Path("x.spx")));
    EXPECT_FALSE(QFile::exists(Path("out.wav")));

    // --help is not an error: status 0, with the usage text on stdout rather than stderr.
    for (const char *command : {"spx-info", "spx2wav", "wav2spx"}) {
        const TResult r = Tool({QString::fromLatin1(command), QStringLiteral("--help")});
        EXPECT_EQ(r.Status, 0);
        EXPECT_TRUE(r.Out.startsWith(QByteArray("usage: veltari-tool ") + command)) << r.Out.toStdString();
    }
}
