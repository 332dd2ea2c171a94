/*
 * Tests TRecordSpx, which mixes each played block with own voice taken from a TOwnVoiceStream,
 * codes the result and writes a Speex file. Gaps between blocks are kept in the file as a silence
 * list instead of coded zeros. The fixture gives the recorder a clock that returns Now, so each
 * test sets the time of every block and of Stop, Pause and Resume by hand. Files are read back
 * through TSpxStream and as raw bytes, and log output is checked through NewLogLines.
 * TOwnVoiceStream is tested last on its own, as a bounded buffer that drops its oldest bytes.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "audio/uRecordSpx.h"
#include "protocol/Package.h"
#include "tests/audio/RecordTestKit.h"

namespace {

constexpr int CB = 150; // coded block at quality 2
// A fixed start time in milliseconds; only offsets from it matter to the recorder.
constexpr int64_t T0 = 1700000000000;

class RecordSpx : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests use speech blocks 0 to 3.
        ASSERT_GE(SpeechBlockCount(), 4);
        // Reading the log here discards lines from earlier tests, so each test sees only its own.
        NewLogLines();
    }

    std::unique_ptr<TRecordSpx> Start(int quality = 2)
    {
        Now = T0;
        // One channel, 8000 Hz, the given quality and complexity 10, with the test clock; Start
        // also resets Now to T0.
        return std::make_unique<TRecordSpx>(FileName, 1, 8000, quality, 10, [this] { return Now; });
    }
    // One played block at time t, with a full block of own voice unless told otherwise.
    void PlayAt(TRecordSpx &r, int64_t t, int block = 0)
    {
        Now = T0 + t;
        const QByteArray played = SpeechBlock(block);
        r.Record(played.constData(), played.size(), Own);
    }
    std::vector<std::pair<int, int>> FileSilences()
    {
        TSpxStream s(FileName, true);
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < s.Silences().Count(); ++i)
            out.emplace_back(s.Silences()[i].Start, s.Silences()[i].Length);
        return out;
    }

    QTemporaryDir Dir;
    QString FileName = Dir.filePath(QStringLiteral("rec.spx"));
    int64_t Now = T0;
    TOwnVoiceStream Own;
};

using Silences = std::vector<std::pair<int, int>>;

} // namespace

TEST_F(RecordSpx, RecordingOfNothingIsHeaderListAndOffset)
{
    Start()->Stop();
    QByteArray expected("SPX1.1");
    // The 6-byte tag and the settings 1, 8000, 2, 10 make a 22-byte header. It is followed by a
    // 4-byte zero for the empty list and an 8-byte 22, the end of the data, which is empty here.
    const int32_t values[] = {1, 8000, 2, 10, 0, 22, 0};
    for (int32_t v : values) {
        uint8_t b[4];
        WriteLE32(b, uint32_t(v));
        expected.append(reinterpret_cast<const char *>(b), 4);
    }
    EXPECT_EQ(FileBytes(FileName), expected);
    EXPECT_EQ(FileBytes(FileName).size(), 22 + 4 + 8);
}

TEST_F(RecordSpx, GapsBetweenBlocksBecomeSilences)
{
    // Blocks played back to back are 200 ms apart. The silence starts after the first block's CB
    // coded bytes and counts whole blocks: a 2000 ms gap gives 9, 600 ms gives 2, 700 and 900 ms
    // give 3, and gaps of 500 ms or less give none.
    struct Case {
        int64_t Gap;
        Silences Expected;
    } cases[] = {
        {2000, {{CB, 9 * CB}}},
        {400, {}},
        {500, {}},
        {600, {{CB, 2 * CB}}},
        {700, {{CB, 3 * CB}}},
        {900, {{CB, 3 * CB}}},
        {300, {}},
        {301, {}},
        {200, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.Gap);
        auto r = Start();
        PlayAt(*r, 0, 0);
        PlayAt(*r, c.Gap, 1);
        r->Stop();
        EXPECT_EQ(FileSilences(), c.Expected);
    }
}

TEST_F(RecordSpx, ReaderInsertsTheGapAsZeros)
{
    auto r = Start();
    PlayAt(*r, 0, 0);
    PlayAt(*r, 2000, 1);
    // Destroying the recorder completes the file before it is read.
    r.reset();
    TSpxStream s(FileName, true);
    // Two 3200-byte blocks plus nine silent blocks of 3200 zero bytes, matching the 9 * CB silence
    // of a 2000 ms gap.
    ASSERT_EQ(s.PcmSize(), 2 * 3200 + 28800);
    QByteArray pcm(int(s.PcmSize()), 'x');
    ASSERT_EQ(s.Read(pcm.data(), pcm.size()), s.PcmSize());
    EXPECT_EQ(pcm.mid(3200, 28800), QByteArray(28800, '\0'));
    EXPECT_NE(pcm.left(3200), QByteArray(3200, '\0'));
    EXPECT_NE(pcm.right(3200), QByteArray(3200, '\0'));
}

TEST_F(RecordSpx, FinalGapAtStop)
{
    // At Stop the counts differ from those of a gap between blocks: 700 ms gives only 2 blocks,
    // and 301 ms already gives 1.
    struct Case {
        int64_t StopAfter;
        Silences Expected;
    } cases[] = {{2000, {{CB, 9 * CB}}}, {500, {{CB, 2 * CB}}}, {700, {{CB, 2 * CB}}}, {301, {{CB, CB}}}, {300, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "stop after " << c.StopAfter);
        auto r = Start();
        PlayAt(*r, 0);
        Now = T0 + c.StopAfter;
        r->Stop();
        EXPECT_EQ(FileSilences(), c.Expected);
    }
}

TEST_F(RecordSpx, PausesNeverBecomeSilence)
{
    auto r = Start();
    PlayAt(*r, 0);
    // Pauses at 100 ms, partway through the block; RecordedTime then stays at its value from this
    // moment.
    Now = T0 + 100;
    r->Pause();
    const int atPause = r->RecordedTime();
    Now = T0 + 5100;
    EXPECT_EQ(r->RecordedTime(), atPause); // the clock stands still while paused
    Now = T0 + 10100;
    r->Resume();
    PlayAt(*r, 10200, 1);
    // Two blocks of 200 ms each; the 10 s spent paused counts for nothing.
    EXPECT_EQ(r->RecordedTime(), 400);
    // Stopping during a pause adds nothing for the pause either.
    Now = T0 + 10300;
    r->Pause();
    Now = T0 + 30000;
    r->Stop();
    EXPECT_EQ(FileSilences(), Silences{});
}

TEST_F(RecordSpx, PausedBlocksDiscardOwnVoice)
{
    auto r = Start();
    const QByteArray own = SpeechBlock(2);
    // Own voice queued before pausing.
    Own.Append(own.constData(), own.size());
    r->Pause();
    PlayAt(*r, 0);
    // A block played while paused is not recorded, but it still consumes the queued own voice.
    EXPECT_EQ(Own.Size(), 0);
    r->Resume();
    PlayAt(*r, 200);
    // After resuming, no own voice is left, so the block is recorded and the shortage is logged
    // once.
    EXPECT_TRUE(NewLogLines().filter(QStringLiteral("Not enough data in host audio stream")).size() == 1);
    r->Stop();
    // Only the block played after Resume was coded.
    EXPECT_EQ(TSpxStream(FileName, true).PcmSize(), 3200);
}

// The recording holds (own + played) div 2, or own voice alone when nothing was played.
TEST_F(RecordSpx, MixesOwnVoiceWithPlayedBlocks)
{
    TBufSpxEncoder reference(1, 8000, 2, 10);
    QByteArray expected;
    auto r = Start();
    // Codes the same PCM with a stamp-less encoder to build the bytes the file must hold.
    auto expect = [&](const QByteArray &pcm) {
        const int n = reference.Encode(pcm.constData(), int(pcm.size()));
        expected.append(reinterpret_cast<const char *>(reference.OutBuffer.get()), n);
    };
    auto mix = [](const QByteArray &own, const QByteArray &played) {
        QByteArray out(played.size(), '\0');
        for (int i = 0; i < played.size() / 2; ++i) {
            int16_t a = 0, b;
            // Samples that own lacks count as zero, so a short own voice halves the rest of the
            // played block.
            if (2 * i + 1 < own.size())
                memcpy(&a, own.constData() + 2 * i, 2);
            memcpy(&b, played.constData() + 2 * i, 2);
            const int16_t m = int16_t((a + b) / 2);
            memcpy(out.data() + 2 * i, &m, 2);
        }
        return out;
    };

    const QByteArray a = SpeechBlock(0), b = SpeechBlock(1), c = SpeechBlock(2), d = SpeechBlock(3);
    Own.Append(a.constData(), 3200);
    Now = T0;
    r->Record(b.constData(), 3200, Own);
    expect(mix(a, b));

    NewLogLines();
    // Only 1000 bytes of own voice, 500 samples, against a 3200-byte played block.
    Own.Append(c.constData(), 1000);
    Now = T0 + 200;
    r->Record(d.constData(), 3200, Own);
    expect(mix(c.left(1000), d));
    EXPECT_EQ(NewLogLines().filter(QStringLiteral("Not enough data in host audio stream")).size(), 1);

    Own.Append(a.constData(), 1600);
    Now = T0 + 400;
    // Nothing played: the 1600 own bytes are coded alone, as five 320-byte frames of 15 coded
    // bytes each.
    r->Record(nullptr, 3200, Own);
    expect(a.left(1600));

    Now = T0 + 600;
    r->Record(nullptr, 3200, Own); // nothing played, nothing spoken: nothing recorded

    // 6400 bytes of own voice: each Record takes one block's 3200 bytes, b first and then c.
    const QByteArray big = b + c;
    Own.Append(big.constData(), int(big.size()));
    Now = T0 + 800;
    r->Record(d.constData(), 3200, Own);
    expect(mix(b, d));
    Now = T0 + 1000;
    r->Record(nullptr, 3200, Own);
    expect(c);
    r->Stop();

    const QByteArray file = FileBytes(FileName);
    // No silence was written, since the blocks came 200 ms apart, so the file is header, coded
    // data and the trailing 12 bytes.
    ASSERT_EQ(file.size(), 22 + expected.size() + 4 + 8);
    EXPECT_EQ(file.mid(22, expected.size()), expected);
    // Four full blocks of CB each plus the five-frame block.
    EXPECT_EQ(expected.size(), 4 * CB + 5 * 15);
}

TEST_F(RecordSpx, BlocksLargerThanTheEncoderTakesAreCodedWhole)
{
    auto r = Start();
    const QByteArray two = SpeechBlock(0) + SpeechBlock(1);
    Now = T0;
    r->Record(two.constData(), int(two.size()), Own);
    r->Stop();
    // Both blocks of the 6400-byte input are coded, so the data ends two CB past the 22-byte
    // header.
    EXPECT_EQ(TSpxStream(FileName, true).DataEnd(), 22 + 2 * CB);
}

TEST_F(RecordSpx, RecordedTimeCountsBlocksSilencesAndPendingGap)
{
    auto r = Start();
    EXPECT_EQ(r->RecordedTime(), 0);
    PlayAt(*r, 0);
    PlayAt(*r, 200);
    PlayAt(*r, 400);
    // Each block counts 200 ms.
    EXPECT_EQ(r->RecordedTime(), 600);
    Now = T0 + 650; // 250 ms without a block: not yet a gap
    EXPECT_EQ(r->RecordedTime(), 600);
    Now = T0 + 1400; // 1 s: five blocks pending
    EXPECT_EQ(r->RecordedTime(), 1600);
    PlayAt(*r, 2400, 1); // 2 s gap: 9 blocks of silence and the block
    EXPECT_EQ(r->RecordedTime(), 2600);
}

TEST_F(RecordSpx, LogsTheRecordingsCourse)
{
    auto r = Start();
    PlayAt(*r, 0);
    PlayAt(*r, 2000, 1);
    r.reset(); // destroying completes the file
    const QStringList lines = NewLogLines();
    const QString date = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\d+ms");
    // In these texts 150 is CB, 1350 is 9 * CB of silence, 300 is the two coded blocks and 322 is
    // their end past the 22-byte header.
    const QString expected[] = {
        QStringLiteral("Encoded audio buffer size #2: 150$"),
        QStringLiteral("Start record audio: ") + date + QStringLiteral("$"),
        QStringLiteral("Adding silence: 150 - 1350\\. LastBlockTime: ") + date + QStringLiteral(", Now: ") + date +
            QStringLiteral(", BlockSize: 150$"),
        QStringLiteral("Closing SPX stream\\. DataBegin: 22 Pos: 322$"),
        QStringLiteral("Audio Length: 300$"),
        QStringLiteral("Silence List:$"),
        QStringLiteral("  Start: 150, Len: 1350$"),
        QStringLiteral("Silence List End\\. Count: 1, Total Silence: 1350$"),
        QStringLiteral("Audio \\+ Silence: 1650 \\(2s\\), Start: ") + date + QStringLiteral(", Stop: ") + date +
            QStringLiteral(", Len: 2000$"),
    };
    int at = 0;
    // Each pattern is searched from where the previous one matched, so the lines must come in this
    // order, with other lines allowed between them.
    for (const QString &pattern : expected) {
        const QRegularExpression re(pattern);
        while (at < lines.size() && !re.match(lines[at]).hasMatch())
            ++at;
        ASSERT_LT(at, lines.size()) << "missing in order: " << pattern.toStdString() << "\n"
                                    << lines.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(RecordSpx, HeaderAlwaysHoldsReadableSettings)
{
    Now = T0;
    // Channels 0, quality 0 and complexity 99 are out of range; the header stores 1, 1 and 10
    // instead.
    TRecordSpx(FileName, 0, 8000, 0, 99, [this] { return Now; }).Stop();
    TSpxStream s(FileName, true);
    EXPECT_EQ(s.Channels(), 1);
    EXPECT_EQ(s.Quality(), 1);
    EXPECT_EQ(s.Complexity(), 10);
}

TEST_F(RecordSpx, UnwritableFileIsReported)
{
    try {
        // A file in a folder that does not exist makes the constructor throw ESpxStream.
        TRecordSpx r(Dir.filePath(QStringLiteral("no/such/folder/rec.spx")), 1, 8000, 2, 10);
        FAIL() << "created";
    } catch (const ESpxStream &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot create file"))) << e.Message().toStdString();
    }
}

TEST(OwnVoiceStream, KeepsTheNewestBytesInOrder)
{
    // Holds at most 10 bytes.
    TOwnVoiceStream s(10);
    s.Append("abcdef", 6);
    char out[16] = {};
    EXPECT_EQ(s.Take(out, 4), 4);
    EXPECT_EQ(QByteArray(out, 4), QByteArray("abcd"));
    // After four bytes are taken, "ef" remains, so six more make 8.
    s.Append("ghijkl", 6); // wraps around the end
    EXPECT_EQ(s.Size(), 8);
    // Twelve bytes would exceed 10, so the oldest two, "ef", are dropped.
    s.Append("mnop", 4); // two too many: the oldest go
    EXPECT_EQ(s.Take(out, 16), 10);
    EXPECT_EQ(QByteArray(out, 10), QByteArray("ghijklmnop"));
    // Of 16 appended bytes only the newest 10 remain.
    s.Append("0123456789ABCDEF", 16);
    EXPECT_EQ(s.Take(out, 16), 10);
    EXPECT_EQ(QByteArray(out, 10), QByteArray("6789ABCDEF"));
    EXPECT_EQ(s.Take(out, 16), 0);
}
