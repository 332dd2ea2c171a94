/*
 * Round-trip and damage tests for the screen-recording file format. A fixture writes recordings
 * through TScreenRecorderFile with a fixed clock, and TScreenRecorderPlaybackFile reads them back
 * to check the header, the key-frame and cursor tables, the image records, seeking and skipping.
 * Other tests build raw files with TRawRecording, or patch single header, table or trailer fields,
 * and expect the reader to throw EScreenRecorderFile with its fixed message. The last tests cover
 * speech and overlay parts appended behind a trailer, reading from any QIODevice, and the bitmap
 * encoding used for image records.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "recorder/RecordBitmap.h"
#include "tests/recorder/RecordingTestUtil.h"

namespace {

// One image record, either as the writer was given it or as the reader returned it; ExpectSame
// compares lists of these field by field.
struct TWritten {
    uint32_t Time;
    int32_t X, Y;
    QByteArray Bits;
};

// Deterministic filler: byte i is (i * 7 + seed * 13) mod 256, so seed 1 starts 13, 20, 27.
// Different seeds give different contents, so a record read back in the wrong place fails the
// comparison.
QByteArray Bits(int seed, int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed * 13) & 0xFF);
    return b;
}

class VSRFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureTracer();
        // Every Path() below lies inside this directory, so a failed directory stops the test
        // here.
        ASSERT_TRUE(Dir.isValid());
    }
    QString Path(const char *name) const { return Dir.filePath(QString::fromLatin1(name)); }

    // Writes a recording with `segments` segments: the first holds two tiles, every later one a
    // full-screen image and one tile. Returns every record in file order.
    std::vector<TWritten> WriteRecording(const QString &name, int segments, uint32_t segmentMs = 10000)
    {
        std::vector<TWritten> written;
        TScreenRecorderFile file(name, Clock);
        file.SetScreenSize(640, 480);
        for (int s = 0; s < segments; ++s) {
            // Segment s starts at s * segmentMs; with the default 10000 and four segments, the
            // segments start at 0, 10000, 20000 and 30000.
            const uint32_t t = s * segmentMs;
            // Segment 0 opens without a call, so only later segments call StartKeyFrame, each with
            // a 3000-byte full-screen image at the segment's start.
            if (s > 0) {
                const QByteArray full = Bits(s, 3000);
                file.StartKeyFrame(t, full.constData(), uint32_t(full.size()));
                written.push_back({t, 0, 0, full});
            }
            for (int i = 0; i < (s == 0 ? 2 : 1); ++i) {
                // Tile i of segment s is 500 + 37 * i bytes, at time t + 100 + i, x 256 * i and y
                // 32 * s; segment 0's second tile is 537 bytes at time 101 and x 256.
                const QByteArray tile = Bits(100 + s * 2 + i, 500 + 37 * i);
                file.AddImage(t + 100 + i, 256 * i, 32 * s, tile.constData(), uint32_t(tile.size()));
                written.push_back({t + 100 + uint32_t(i), 256 * i, 32 * s, tile});
            }
            // Cursor samples are not images, so they never appear in the returned list; segment s
            // gets one sample at t + 50 with position (10s, -5s).
            file.AddCursor(t + 50, QPoint(10 * s, -5 * s));
        }
        // The clock is advanced by 90000 ticks and half a time unit before Close, which gives the
        // header a known stop tick and end time; with 700 paused, the length is 90000 - 700 =
        // 89300.
        file.SetPausedTotal(700);
        Clock.TickValue += 90000;
        Clock.NowValue += 0.5;
        file.Close();
        return written;
    }

    QTemporaryDir Dir;
    // Every writer the fixture creates shares this clock, so a test can read its start values
    // before writing and predict the header.
    TFixedClock Clock;
};

// Reads records until ReadNextImage returns false. A damaged record may come back with no bits;
// any other record must carry exactly its Length in bits.
std::vector<TWritten> ReadAllImages(TCustomScreenRecorderPlaybackFile &reader)
{
    std::vector<TWritten> out;
    TImageRecord r;
    QByteArray bits;
    while (reader.ReadNextImage(r, bits)) {
        EXPECT_TRUE(bits.isEmpty() || bits.size() == qsizetype(r.Length));
        out.push_back({r.Time, r.X, r.Y, bits});
    }
    return out;
}

void ExpectSame(const std::vector<TWritten> &a, const std::vector<TWritten> &b)
{
    // ASSERT returns on a size mismatch before the loop can index past the shorter list; each
    // later failure is tagged with the index of the differing record.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Time, b[i].Time) << i;
        EXPECT_EQ(a[i].X, b[i].X) << i;
        EXPECT_EQ(a[i].Y, b[i].Y) << i;
        EXPECT_EQ(a[i].Bits, b[i].Bits) << i;
    }
}

// A test-side reader over any device, as the streaming reader uses the base class.
class TDeviceReader : public TCustomScreenRecorderPlaybackFile {
public:
    explicit TDeviceReader(QIODevice *device)
    {
        // The header is read before the tables because the tables are found through offsets stored
        // in the header.
        SetStream(device);
        ReadHeader();
        ReadTables();
    }
};

// Passes only if the callable throws EScreenRecorderFile with the generic message. A normal return
// is recorded as a failure, and an exception of any other type escapes and fails the test.
void ExpectInvalid(const std::function<void()> &open)
{
    try {
        open();
        ADD_FAILURE() << "no error";
    } catch (const EScreenRecorderFile &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid Screen Recorder File"));
    }
}

} // namespace

TEST_F(VSRFileTest, WriterAndReaderAgreeOnEveryRecordAndTable)
{
    // The start values are taken before writing because the writer takes its start tick and start
    // time from this same clock.
    const uint32_t startTick = Clock.TickValue;
    const double startTime = Clock.NowValue;
    const auto written = WriteRecording(Path("a.vsr"), 4);

    TScreenRecorderPlaybackFile reader(Path("a.vsr"));
    const TScreenRecorderHeader &h = reader.Header();
    EXPECT_EQ(h.StartTick, startTick);
    // The stop tick is the start plus the 90000 ticks added in WriteRecording, less the 700
    // paused.
    EXPECT_EQ(h.StopTickLessPauses, startTick + 90000 - 700);
    EXPECT_EQ(h.LengthMs(), 89300u);
    EXPECT_DOUBLE_EQ(h.StartTime, startTime);
    EXPECT_DOUBLE_EQ(h.EndTime, startTime + 0.5);
    EXPECT_EQ(h.Width, 640);
    EXPECT_EQ(h.Height, 480);
    EXPECT_EQ(h.KeyFrameLeft, 0);
    EXPECT_EQ(h.KeyFrameTop, 0);
    // Nothing has been appended yet, so the recording data runs to the end of the file.
    EXPECT_EQ(h.EndOfRecordingData, QFileInfo(Path("a.vsr")).size());

    ASSERT_EQ(reader.KeyFrames().size(), 4u);
    // The first segment starts right after the header.
    EXPECT_EQ(reader.KeyFrames()[0].Offset, VSRHeaderSize);
    EXPECT_EQ(reader.KeyFrames()[0].Time, 0u);
    // The first segment has no full-screen image: two tiles only.
    EXPECT_EQ(reader.KeyFrames()[0].UncompressedLength, quint64(2 * ImageRecordHeaderSize + 500 + 537));
    for (size_t i = 1; i < 4; ++i) {
        // Segment i starts at i * 10000. Each later segment holds the 3000-byte full image and one
        // 500-byte tile, hence two record headers plus 3500 bytes.
        EXPECT_EQ(reader.KeyFrames()[i].Time, i * 10000);
        EXPECT_GT(reader.KeyFrames()[i].Offset, reader.KeyFrames()[i - 1].Offset);
        EXPECT_EQ(reader.KeyFrames()[i].UncompressedLength, quint64(2 * ImageRecordHeaderSize + 3000 + 500));
    }
    ASSERT_EQ(reader.Cursors().size(), 4u);
    // The fourth segment's sample is at 30000 + 50, with position (10 * 3, -5 * 3).
    EXPECT_EQ(reader.Cursors()[3].Time, 30050u);
    EXPECT_EQ(reader.Cursors()[3].X, 30);
    EXPECT_EQ(reader.Cursors()[3].Y, -15);

    ExpectSame(ReadAllImages(reader), written);
    // After all eight records (two per segment), one more read must still return false.
    TImageRecord r;
    QByteArray bits;
    EXPECT_FALSE(reader.ReadNextImage(r, bits));
}

TEST_F(VSRFileTest, HeaderAndSegmentsLieWhereTheLayoutSays)
{
    WriteRecording(Path("a.vsr"), 3);
    const QByteArray file = ReadAll(Path("a.vsr"));
    const uint8_t *p = reinterpret_cast<const uint8_t *>(file.constData());
    // The header starts with a six-character magic padded with zeros to eight bytes; width and
    // height are little-endian at offsets 48 and 52.
    EXPECT_EQ(file.left(8), QByteArray("VSR2.1\0\0", 8));
    EXPECT_EQ(qFromLittleEndian<qint32>(p + 48), 640);
    EXPECT_EQ(qFromLittleEndian<qint32>(p + 52), 480);

    TScreenRecorderPlaybackFile reader(Path("a.vsr"));
    const TKFList &kf = reader.KeyFrames();
    // Each segment, and each table, is a complete zlib stream of its own at the default level.
    std::vector<qint64> starts;
    // Stream boundaries are every segment offset, then both table offsets and the end of data, so
    // stream i runs from starts[i] to starts[i + 1]. The last stream is the cursor table.
    for (const TKeyFrameEntry &e : kf)
        starts.push_back(e.Offset);
    starts.push_back(reader.Header().KeyFrameTableOffset);
    starts.push_back(reader.Header().CursorTableOffset);
    starts.push_back(reader.Header().EndOfRecordingData);
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        // 0x78 0x9C is the zlib header for the default compression level.
        EXPECT_EQ(uint8_t(file[starts[i]]), 0x78);
        EXPECT_EQ(uint8_t(file[starts[i] + 1]), 0x9C);
        // One MiB of output is far more than any segment here needs; the largest holds two record
        // headers plus 3500 bytes.
        QByteArray out(1 << 20, '\0');
        uLongf outLength = uLongf(out.size());
        uLong inLength = uLong(starts[i + 1] - starts[i]);
        ASSERT_EQ(uncompress2(reinterpret_cast<Bytef *>(out.data()), &outLength,
                              reinterpret_cast<const Bytef *>(file.constData() + starts[i]), &inLength),
                  Z_OK);
        // uncompress2 sets inLength to the bytes it consumed, so equality shows the streams are
        // packed with no gap and no overlap.
        EXPECT_EQ(qint64(inLength), starts[i + 1] - starts[i])
            << "stream " << i << " does not end where the next begins";
        // Only segments have an uncompressed length in the key-frame table; the two tables are
        // checked for decoding alone.
        if (i < kf.size()) {
            EXPECT_EQ(outLength, kf[i].UncompressedLength);
        }
    }
}

TEST_F(VSRFileTest, RecordingWithoutImagesHasOneEmptySegment)
{
    {
        // Closing at once still writes one empty segment at time 0. Adding an image or a key frame
        // after Close must throw, and the scope destroys the writer before the reader opens the
        // file.
        TScreenRecorderFile file(Path("empty.vsr"), Clock);
        file.Close();
        EXPECT_THROW(file.AddImage(0, 0, 0, "x", 1), EScreenRecorderFile);
        EXPECT_THROW(file.StartKeyFrame(0, "x", 1), EScreenRecorderFile);
    }
    TScreenRecorderPlaybackFile reader(Path("empty.vsr"));
    ASSERT_EQ(reader.KeyFrames().size(), 1u);
    EXPECT_EQ(reader.KeyFrames()[0].UncompressedLength, 0u);
    EXPECT_EQ(reader.KeyFrames()[0].Time, 0u);
    TImageRecord r;
    QByteArray bits;
    EXPECT_FALSE(reader.ReadNextImage(r, bits));
    EXPECT_TRUE(reader.Cursors().empty());
    // With nothing appended after the recording, LocateParts reports no overlay and an empty
    // speech range.
    const TRecordingParts parts = reader.LocateParts();
    EXPECT_FALSE(parts.HasOverlay);
    EXPECT_EQ(parts.SpeechBegin, parts.SpeechEnd);
}

TEST_F(VSRFileTest, MemoryStreamVariantStartsAtZero)
{
    const auto written = WriteRecording(Path("a.vsr"), 2);
    TScreenRecorderPlaybackFile reader(Path("a.vsr"));
    QBuffer stream;
    TImageRecord r;
    for (const TWritten &w : written) {
        // This overload fills the buffer with the record's bits and leaves it at position 0, so
        // readAll returns exactly those bits.
        ASSERT_TRUE(reader.ReadNextImage(r, stream));
        EXPECT_EQ(stream.pos(), 0);
        EXPECT_EQ(stream.readAll(), w.Bits);
        EXPECT_EQ(r.Time, w.Time);
    }
    EXPECT_FALSE(reader.ReadNextImage(r, stream));
}

TEST_F(VSRFileTest, SeekToTimeStartsAtTheFirstSegmentAtOrAfterTheTime)
{
    const auto written = WriteRecording(Path("a.vsr"), 4);
    TScreenRecorderPlaybackFile reader(Path("a.vsr"));
    const uint32_t end = reader.Header().StopTickLessPauses;
    // Each case holds the requested time, the time SeekToTime returns, and the time of the next
    // record. Time 0 stays in segment 0, whose first record is the tile at 100. Time 1 already
    // lies past segment 0's start, so the seek goes to the segment at 10000 and the next record is
    // that segment's full image. Time 15000 goes to 20000.
    struct {
        uint32_t Target;
        uint32_t Reached;
        uint32_t FirstTime; // of the next record read
    } cases[] = {{0, 0, 100}, {1, 10000, 10000}, {15000, 20000, 20000}, {30000, 30000, 30000}};
    TImageRecord r;
    QByteArray bits;
    for (const auto &c : cases) {
        EXPECT_EQ(reader.SeekToTime(c.Target), c.Reached) << c.Target;
        ASSERT_TRUE(reader.ReadNextImage(r, bits));
        EXPECT_EQ(r.Time, c.FirstTime) << c.Target;
    }
    // Past the last segment nothing moves: reading goes on where it was.
    EXPECT_EQ(reader.SeekToTime(30001), end);
    // One record of the segment at 30000 was already read, so the next is the last tile at 30100,
    // and after it reading ends.
    ASSERT_TRUE(reader.ReadNextImage(r, bits));
    EXPECT_EQ(r.Time, written.back().Time);
    EXPECT_FALSE(reader.ReadNextImage(r, bits));
}

TEST_F(VSRFileTest, LogsTheImageCountAndEverySegmentMove)
{
    // The VS tracer class is switched on so the writer and the reader log their counts and segment
    // moves; Debug is set back afterwards.
    CreateTracer(TTracerClass::VS);
    if (!LogFile())
        CreateLogFile(Path("test.log"));
    // Only text written after this size is searched, because the log file may hold output from
    // earlier tests.
    const qint64 before = QFileInfo(LogFile()->FileName()).size();
    WriteRecording(Path("a.vsr"), 2); // three tiles and one full-screen image
    {
        TScreenRecorderPlaybackFile reader(Path("a.vsr"));
        ReadAllImages(reader);
    }
    CreateTracer(TTracerClass::Debug);
    const QByteArray log = ReadAll(LogFile()->FileName()).mid(before);
    // Index -1 is the reader's position before its first segment. Reading both segments to the end
    // moves it to 0, to 1 and then to 2, one past the last.
    for (const char *line :
         {"Total images written: 3", "Next KeyFrame: -1 -> 0", "Next KeyFrame: 0 -> 1", "Next KeyFrame: 1 -> 2"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.constData();
}

TEST(VSRSkip, StepIsATwentiethRoundedHalfToEven)
{
    // SkipStep(n) is n / 20 rounded half to even, with a minimum of 1. So 30 gives 1.5 -> 2, 50
    // gives 2.5 -> 2, 70 gives 3.5 -> 4, 90 gives 4.5 -> 4, and 7 gives 0.35, which is raised to
    // 1.
    const std::pair<int, int> cases[] = {{0, 1},  {7, 1},  {10, 1}, {20, 1},  {29, 1},  {30, 2},  {31, 2},
                                         {50, 2}, {70, 4}, {90, 4}, {110, 6}, {130, 6}, {200, 10}};
    for (auto [n, step] : cases)
        EXPECT_EQ(TCustomScreenRecorderPlaybackFile::SkipStep(n), step) << n;
}

TEST_F(VSRFileTest, SkipKeyFramesMovesByTheStepAndStopsAtBothEnds)
{
    WriteRecording(Path("a.vsr"), 50, 1000); // step 2
    TScreenRecorderPlaybackFile reader(Path("a.vsr"));
    const uint32_t end = reader.Header().StopTickLessPauses;
    TImageRecord r;
    QByteArray bits;
    ASSERT_TRUE(reader.ReadNextImage(r, bits)); // in segment 0

    // Stepping forward by 2 from segment 0 reaches segment 2, which starts at 2 * 1000.
    EXPECT_EQ(reader.SkipKeyFrames(true), 2000u);
    ASSERT_TRUE(reader.ReadNextImage(r, bits));
    EXPECT_EQ(r.Time, 2000u);
    EXPECT_EQ(reader.KeyFrameIndex(), 2);

    EXPECT_EQ(reader.SkipKeyFrames(false), 0u); // 2 - 2 - 1 = -1
    ASSERT_TRUE(reader.ReadNextImage(r, bits));
    EXPECT_EQ(r.Time, 100u);
    EXPECT_EQ(reader.SkipKeyFrames(false), 0u); // never before the first segment

    // From segment 47, one step forward reaches 49, the last segment. A second step has nowhere to
    // go: it returns the stop tick, keeps the index at 49, and reading ends.
    reader.SeekToTime(47000);
    ASSERT_TRUE(reader.ReadNextImage(r, bits));
    EXPECT_EQ(reader.SkipKeyFrames(true), 49000u);
    EXPECT_EQ(reader.SkipKeyFrames(true), end);
    EXPECT_EQ(reader.KeyFrameIndex(), 49);
    EXPECT_FALSE(reader.ReadNextImage(r, bits));
}

TEST_F(VSRFileTest, CursorIsTheFirstSampleAfterTheTime)
{
    TRawRecording raw;
    raw.Segments.push_back({RecordBytes(0, 0, 0, "x"), 0});
    raw.Cursors = {{100, 1, 1}, {200, 2, 2}, {300, 3, 3}};
    WriteFile(Path("c.vsr"), raw.Build());
    TScreenRecorderPlaybackFile reader(Path("c.vsr"));
    // The samples are at 100, 200 and 300, and CursorAfter returns the first sample strictly later
    // than the time. So 100 gives the sample at 200, and 300 or later gives null, which the cases
    // mark with x 0.
    const std::pair<uint32_t, int> cases[] = {{0, 1}, {99, 1}, {100, 2}, {250, 3}, {300, 0}, {5000, 0}};
    for (auto [t, x] : cases) {
        const TCursorSample *c = reader.CursorAfter(t);
        if (x == 0) {
            EXPECT_EQ(c, nullptr) << t;
        } else {
            ASSERT_TRUE(c && c->X == x) << t;
        }
    }
}

TEST_F(VSRFileTest, DamagedHeadersAndTablesAreRejected)
{
    WriteRecording(Path("good.vsr"), 3);
    const QByteArray good = ReadAll(Path("good.vsr"));
    const qint64 size = good.size();
    // Each patch copies the good file and overwrites one little-endian field. The cases treat
    // offset 32 as the end of recording data, 48 and 52 as width and height, 56 as the key-frame
    // table offset and 64 as the cursor table offset.
    auto patch64 = [&](int offset, qint64 value) {
        QByteArray b = good;
        qToLittleEndian<qint64>(value, b.data() + offset);
        return b;
    };
    auto patch32 = [&](int offset, qint32 value) {
        QByteArray b = good;
        qToLittleEndian<qint32>(value, b.data() + offset);
        return b;
    };
    TScreenRecorderPlaybackFile reader(Path("good.vsr"));
    const qint64 kfOffset = reader.Header().KeyFrameTableOffset;

    // Every case must be rejected when the file is opened. A zeroed header stands for a file that
    // was never closed, and a cut of three bytes leaves the cursor table incomplete. A key-frame
    // table offset equal to the cursor table offset gives that table no bytes, and a cursor table
    // starting exactly at the file size is rejected too.
    const std::pair<const char *, QByteArray> cases[] = {
        {"shorter than a header", good.left(71)},
        {"other magic", QByteArray("VSR2.0") + good.mid(6)},
        {"never closed", QByteArray(VSRHeaderSize, '\0') + good.mid(VSRHeaderSize)},
        {"key-frame table inside the header", patch64(56, 10)},
        {"key-frame table past the end", patch64(56, size + 100)},
        {"key-frame table offset negative", patch64(56, -1)},
        {"cursor table before the key-frame table", patch64(64, kfOffset - 1)},
        {"cursor table past the end", patch64(64, size)},
        {"end of data past the end", patch64(32, size + 1)},
        {"negative width", patch32(48, -640)},
        {"absurd height", patch32(52, 1 << 20)},
        {"cut inside the cursor table", good.left(size - 3)},
        {"key-frame table of no bytes", patch64(56, reader.Header().CursorTableOffset)},
    };
    for (const auto &[what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteFile(Path("bad.vsr"), bytes);
        ExpectInvalid([&] { TScreenRecorderPlaybackFile bad(Path("bad.vsr")); });
    }
}

TEST_F(VSRFileTest, LyingTableContentIsRejectedWithoutReadingOn)
{
    // Builds a key-frame table of a 32-bit count followed by one entry whose first eight bytes are
    // a segment offset; the count may disagree with the single entry.
    auto table = [](quint32 count, qint64 offset) {
        QByteArray t(4 + KeyFrameEntrySize, '\0');
        qToLittleEndian<quint32>(count, t.data());
        qToLittleEndian<qint64>(offset, t.data() + 4);
        return t;
    };
    struct {
        const char *What;
        QByteArray Table;
    } cases[] = {
        {"count far beyond the entries", table(0xFFFFFFF0u, VSRHeaderSize)},
        {"segment inside the header", table(1, 8)},
        {"segment past the key-frame table", table(1, 1 << 30)},
        {"no count at all", QByteArray("\x01\x00", 2)},
    };
    // Each raw file holds one valid segment, so the replaced table alone must make the open fail;
    // two bytes are too few even for the count.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        TRawRecording raw;
        raw.Segments.push_back({RecordBytes(0, 0, 0, "abc"), 0});
        raw.KeyFrameTableOverride = c.Table;
        WriteFile(Path("bad.vsr"), raw.Build());
        ExpectInvalid([&] { TScreenRecorderPlaybackFile bad(Path("bad.vsr")); });
    }
}

TEST_F(VSRFileTest, DamagedSegmentsEndReadingOrYieldEmptyBitmaps)
{
    const QByteArray bits = Bits(1, 200);
    // Two whole records of 200 bytes each, at times 10 and 20.
    const QByteArray two = RecordBytes(10, 1, 2, bits) + RecordBytes(20, 3, 4, bits);
    // A segment is given as its bytes, its time and, optionally, the uncompressed length the table
    // claims. A record whose bits are cut, or whose length runs past the segment, yields an empty
    // bitmap, and reading stops there. A record whose fields are cut yields nothing. When the
    // table claims only the first record's length, the second record is never read.
    struct {
        const char *What;
        TRawRecording::TSegment Segment;
        std::vector<int> Expected; // bitmap sizes of the records read before the end (-1: none)
    } cases[] = {
        {"whole records", {two, 0}, {200, 200}},
        {"second record cut inside its bits", {two.left(two.size() - 50), 0}, {200, 0}},
        {"second record cut inside its fields", {two.left(ImageRecordHeaderSize + 200 + 9), 0}, {200}},
        {"length beyond the segment", {RecordBytes(10, 0, 0, bits, 0x7FFFFFF0) + RecordBytes(20, 0, 0, bits), 0}, {0}},
        {"length beyond any bitmap", {RecordBytes(10, 0, 0, bits, 0xFFFFFFFF), 0, int64_t(1) << 40}, {0}},
        {"table claims less than the segment holds", {two, 0, ImageRecordHeaderSize + 200}, {200}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        TRawRecording raw;
        raw.Segments.push_back(c.Segment);
        WriteFile(Path("seg.vsr"), raw.Build());
        TScreenRecorderPlaybackFile reader(Path("seg.vsr"));
        std::vector<int> sizes;
        for (const TWritten &w : ReadAllImages(reader))
            sizes.push_back(int(w.Bits.size()));
        EXPECT_EQ(sizes, c.Expected);
    }
}

TEST_F(VSRFileTest, CorruptCompressedDataNeverCrashes)
{
    WriteRecording(Path("good.vsr"), 3);
    const QByteArray good = ReadAll(Path("good.vsr"));
    TScreenRecorderPlaybackFile reader(Path("good.vsr"));
    const qint64 segmentsEnd = reader.Header().KeyFrameTableOffset;
    int complete = 0;
    // Starting two bytes past the header skips the first segment's zlib header; every 97th byte of
    // segment data is flipped, each in its own copy of the file.
    for (qint64 at = VSRHeaderSize + 2; at < segmentsEnd; at += 97) {
        QByteArray bad = good;
        bad[at] = char(bad[at] ^ 0x5A);
        WriteFile(Path("bad.vsr"), bad);
        TScreenRecorderPlaybackFile damaged(Path("bad.vsr"));
        // Each damaged copy must open and read without crashing, and the number of copies that
        // still read this many records must stay below the number of copies made.
        if (ReadAllImages(damaged).size() == 7)
            ++complete;
    }
    EXPECT_LT(complete, (segmentsEnd - VSRHeaderSize) / 97);
}

TEST_F(VSRFileTest, SpeechAndOverlayAreFoundThroughTheTrailer)
{
    const auto written = WriteRecording(Path("a.vsr"), 2);
    const qint64 recordingSize = QFileInfo(Path("a.vsr")).size();
    // The speech part is a six-byte magic followed by 5000 filler bytes.
    QByteArray speech("SPX1.1");
    speech += Bits(9, 5000);
    WriteFile(Path("a.spx"), speech);
    TScreenRecorderOverlayFile overlay;
    overlay.URL = QStringLiteral("https://example.org/after");
    overlay.PictureTime = 5;
    overlay.URLDelay = 2;
    overlay.SaveToFile(Path("a.ovl"));
    const qint64 overlaySize = QFileInfo(Path("a.ovl")).size();

    // Without overlay: the speech runs to the end and nothing looks like a trailer.
    QFile::copy(Path("a.vsr"), Path("plain.vsr"));
    // With a missing overlay file, only the speech is appended and no trailer is written.
    AppendRecordingParts(Path("plain.vsr"), Path("a.spx"), Path("missing.ovl"));
    {
        TScreenRecorderPlaybackFile reader(Path("plain.vsr"));
        const TRecordingParts parts = reader.LocateParts();
        EXPECT_FALSE(parts.HasOverlay);
        EXPECT_EQ(parts.SpeechBegin, recordingSize);
        EXPECT_EQ(parts.SpeechEnd, recordingSize + speech.size());
        EXPECT_EQ(reader.LoadOverlay(), nullptr);
        EXPECT_FALSE(ReadAll(Path("plain.vsr")).right(VSRTrailerSize).startsWith("VSROVL1.0"));
    }

    // Appending to a recording that does not exist throws and creates no file.
    EXPECT_THROW(AppendRecordingParts(Path("none.vsr"), Path("a.spx"), Path("a.ovl")), EScreenRecorderFile);
    EXPECT_FALSE(QFile::exists(Path("none.vsr")));
    AppendRecordingParts(Path("a.vsr"), Path("a.spx"), Path("a.ovl"));
    const QByteArray file = ReadAll(Path("a.vsr"));
    ASSERT_EQ(file.size(), recordingSize + speech.size() + overlaySize + VSRTrailerSize);
    const QByteArray trailer = file.right(VSRTrailerSize);
    // After 16 bytes of padded magic, the trailer holds the speech end, which is also where the
    // overlay starts, and the overlay end, which is where the trailer starts.
    EXPECT_EQ(trailer.left(16), QByteArray("VSROVL1.0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(qFromLittleEndian<qint64>(trailer.constData() + 16), recordingSize + speech.size());
    EXPECT_EQ(qFromLittleEndian<qint64>(trailer.constData() + 24), file.size() - VSRTrailerSize);

    TScreenRecorderPlaybackFile reader(Path("a.vsr"));
    const TRecordingParts parts = reader.LocateParts();
    EXPECT_TRUE(parts.HasOverlay);
    EXPECT_EQ(parts.SpeechBegin, recordingSize);
    EXPECT_EQ(parts.SpeechEnd, recordingSize + speech.size());
    QBuffer copied;
    copied.open(QIODevice::WriteOnly);
    reader.CopySpeech(copied);
    EXPECT_EQ(copied.data(), speech);
    const auto loaded = reader.LoadOverlay();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->URL, overlay.URL);
    EXPECT_EQ(loaded->PictureTime, 5);
    EXPECT_EQ(loaded->URLDelay, 2);
    // Reading images is not disturbed by looking at the tail.
    ExpectSame(ReadAllImages(reader), written);

    // A trailer pointing outside the file or before the speech is damage.
    const std::pair<int, qint64> lies[] = {{16, recordingSize - 1}, {24, file.size()}, {16, file.size() - 10}};
    // The cases put the speech end one byte before the recording's end, the overlay end at the
    // file size so the overlay covers the trailer, and the speech end 10 bytes from the end, past
    // the overlay end. LocateParts and LoadOverlay must both throw.
    for (auto [offset, value] : lies) {
        QByteArray bad = file;
        qToLittleEndian<qint64>(value, bad.data() + bad.size() - VSRTrailerSize + offset);
        WriteFile(Path("bad.vsr"), bad);
        TScreenRecorderPlaybackFile damaged(Path("bad.vsr"));
        ExpectInvalid([&] { damaged.LocateParts(); });
        ExpectInvalid([&] { damaged.LoadOverlay(); });
    }
}

TEST_F(VSRFileTest, ReaderWorksOnAnyDevice)
{
    const auto written = WriteRecording(Path("a.vsr"), 3);
    QByteArray bytes = ReadAll(Path("a.vsr"));
    // Reads the same bytes through a QBuffer instead of a file.
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    TDeviceReader reader(&device);
    ExpectSame(ReadAllImages(reader), written);
}

TEST(RecordBitmap, RoundTripKeepsPixelsAndPadsRows)
{
    QImage image(13, 5, QImage::Format_RGB555);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            reinterpret_cast<quint16 *>(image.scanLine(y))[x] = quint16((x * 977 + y * 31) & 0x7FFF);
    QByteArray bytes;
    EncodeRecordBitmap(image, bytes);
    const int stride = 28; // 13 * 2 = 26, padded to 28
    ASSERT_EQ(bytes.size(), RecordBitmapHeaderSize + stride * 5);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    // The 40-byte header must hold header size 40, width 13, a positive height of 5 (rows stored
    // bottom-up), 1 plane, 16 bits per pixel, compression 0 and a pixel byte count of 28 * 5 =
    // 140.
    EXPECT_EQ(qFromLittleEndian<quint32>(p), 40u);
    EXPECT_EQ(qFromLittleEndian<qint32>(p + 4), 13);
    EXPECT_EQ(qFromLittleEndian<qint32>(p + 8), 5);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 12), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 14), 16);
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 16), 0u);
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 20), quint32(stride * 5));
    // Bottom-up: the file's first row is the image's last.
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 40), reinterpret_cast<const quint16 *>(image.constScanLine(4))[0]);

    QImage back;
    ASSERT_TRUE(DecodeRecordBitmap(p, size_t(bytes.size()), back));
    EXPECT_EQ(back, image);

    auto patched = [&](int offset, qint32 value) {
        QByteArray b = bytes;
        qToLittleEndian<qint32>(value, b.data() + offset);
        return b;
    };
    // Each of these must fail to decode: a header one byte short, pixel data one byte short,
    // header size 41, width 0, height -5, width 2^20, 24 bits per pixel, and compression 3.
    const QByteArray bad[] = {bytes.left(39), bytes.left(bytes.size() - 1), patched(0, 41),  patched(4, 0),
                              patched(8, -5), patched(4, 1 << 20),          patched(14, 24), patched(16, 3)};
    for (const QByteArray &b : bad)
        EXPECT_FALSE(DecodeRecordBitmap(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()), back));
}
