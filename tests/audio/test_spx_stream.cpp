/*
 * Checks TSpxStream against recordings laid out by SpxBytes: the "SPX1.1" signature, a header of
 * four 32-bit fields (channels, rate, quality, complexity), the coded blocks, a 32-bit count of
 * (start, length) silence pairs measured in coded bytes, and a trailer holding the list's 64-bit
 * offset. Coded encodes four speech blocks once, and Decoded decodes a run of them with a fresh
 * decoder. The expected PCM is assembled from those pieces and zero runs, so each test states
 * exactly what the stream must produce. The tests cover where silences are inserted, files without
 * a signature, rejection of every malformed layout as one error, reads of truncated or corrupted
 * files, seeking to whole blocks, and the read-only contract.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "audio/uRecordSpx.h"
#include "base/LittleEndian.h"
#include "protocol/Package.h"
#include "tests/audio/RecordTestKit.h"

namespace {

// CB is the size of one coded block at quality 2, and every PCM block is 3200 bytes. Silence
// starts and lengths in the list are multiples of it.
constexpr int CB = 150, EFS = 15;
using Silences = std::vector<std::pair<int32_t, int32_t>>;

// The defaults match the encoder settings that Coded uses, so SpxBytes(Coded(), ...) is a
// consistent file.
QByteArray Header(int32_t channels = 1, int32_t rate = 8000, int32_t quality = 2, int32_t complexity = 10)
{
    return LE32Bytes(channels) + LE32Bytes(rate) + LE32Bytes(quality) + LE32Bytes(complexity);
}

// The trailer is the offset of the count field, split into low and high 32-bit halves. For the
// four sample blocks that offset is 22 + 600 = 622.
QByteArray SpxBytes(const QByteArray &coded, const Silences &silences, const QByteArray &header = Header())
{
    QByteArray out = QByteArray("SPX1.1") + header + coded + LE32Bytes(int32_t(silences.size()));
    for (const auto &[start, length] : silences)
        out += LE32Bytes(start) + LE32Bytes(length);
    const uint64_t offset = 22 + uint64_t(coded.size());
    return out + LE32Bytes(uint32_t(offset & 0xFFFFFFFF)) + LE32Bytes(uint32_t(offset >> 32));
}

// Four coded speech blocks at quality 2.
const QByteArray &Coded()
{
    // Encoded once and shared by every test. The encoder keeps its state from block to block, and
    // Decoded indexes the result at k × CB, so each block must come out exactly CB bytes long.
    static const QByteArray coded = [] {
        TBufSpxEncoder e(1, 8000, 2, 10);
        QByteArray c;
        for (int k = 0; k < 4; ++k) {
            const QByteArray pcm = SpeechBlock(k);
            c.append(reinterpret_cast<const char *>(e.OutBuffer.get()), e.Encode(pcm.constData(), 3200));
        }
        return c;
    }();
    return coded;
}

// The coded blocks from block `first` on, decoded by a fresh decoder.
QByteArray Decoded(int first, int count)
{
    // A fresh decoder per call, so Decoded(k, n) is what a stream gives when decoding restarts at
    // block k. It need not equal a slice of Decoded(0, 4).
    TSpxDecoder d(1, 8000, 2, 10);
    QByteArray pcm;
    for (int k = first; k < first + count; ++k)
        pcm.append(reinterpret_cast<const char *>(d.DecodeBlock(Coded().constData() + k * CB, CB)), 3200);
    return pcm;
}

QByteArray Zeros(int n) { return QByteArray(n, '\0'); }

// Reads in fixed chunks until Read returns 0 or less. Different chunk sizes exercise reads that
// straddle block and silence boundaries.
QByteArray ReadAll(TSpxStream &s, int chunk)
{
    QByteArray out;
    QByteArray buf(chunk, '\0');
    for (;;) {
        const int64_t n = s.Read(buf.data(), chunk);
        if (n <= 0)
            break;
        out.append(buf.constData(), n);
    }
    return out;
}

class SpxStream : public ::testing::Test {
protected:
    QString Write(const QByteArray &bytes, const QString &name = QStringLiteral("t.spx"))
    {
        const QString f = Dir.filePath(name);
        WriteFileBytes(f, bytes);
        return f;
    }
    QString SampleFile() { return Write(SpxBytes(Coded(), Sample)); }

    QTemporaryDir Dir;
    TMemoryFile Memory;
    // Silences before, between, on the same spot and after the four blocks.
    const Silences Sample{{0, 2 * CB}, {2 * CB, CB}, {2 * CB, 0}, {4 * CB, 3 * CB}};
    // The decoded sample: 2 blocks silence, blocks 0-1, 1 block silence, blocks 2-3, 3 blocks silence.
    QByteArray SampleStream()
    {
        // 6400 + 6400 + 3200 + 6400 + 9600 = 32000. Blocks 2 and 3 come from Decoded(0, 4), not
        // from a fresh decoder, because a read from the start decodes straight through the
        // silence.
        return Zeros(6400) + Decoded(0, 2) + Zeros(3200) + Decoded(0, 4).mid(6400) + Zeros(9600);
    }
};

} // namespace

TEST_F(SpxStream, InsertsSilencesAtTheirPositions)
{
    // The second argument turns on applying the silence list.
    TSpxStream s(SampleFile(), true);
    EXPECT_TRUE(s.HasSignature());
    EXPECT_EQ(s.DataBegin(), 22);
    EXPECT_EQ(s.DataEnd(), 22 + 4 * CB);
    EXPECT_EQ(s.CodedBlock(), CB);
    EXPECT_EQ(s.PcmBlock(), 3200);
    // 4 blocks of data (12800) + 6 blocks of silence (19200), and Duration is 32000 / 16000 = 2
    // seconds.
    EXPECT_EQ(s.PcmSize(), 32000);
    EXPECT_EQ(s.Duration(), 2);
    // The zero-length entry is kept in the count.
    EXPECT_EQ(s.Silences().Count(), 4);
    const QByteArray expected = SampleStream();
    // From single bytes up to more than the whole stream, rewinding before each pass.
    for (int chunk : {1, 7, 333, 3200, 4096, 100000}) {
        SCOPED_TRACE(chunk);
        s.SetPosition(0);
        EXPECT_EQ(ReadAll(s, chunk), expected);
        EXPECT_EQ(s.Position(), s.PcmSize());
    }
}

TEST_F(SpxStream, WithoutApplySilenceOnlyTheDataIsRead)
{
    // With silences off, the list is neither applied nor reported, and only the coded data is
    // decoded.
    TSpxStream s(SampleFile(), false);
    EXPECT_FALSE(s.ApplySilence());
    EXPECT_EQ(s.Silences().Count(), 0);
    EXPECT_EQ(s.PcmSize(), 4 * 3200);
    EXPECT_EQ(ReadAll(s, 1000), Decoded(0, 4));
}

TEST_F(SpxStream, HeaderlessFileIsReadWithoutSilences)
{
    // Without the signature the header starts at offset 0, so the data starts at 16, and no list
    // or trailer is looked for.
    TSpxStream s(Write(Header() + Coded()), true);
    EXPECT_FALSE(s.HasSignature());
    EXPECT_FALSE(s.ApplySilence());
    EXPECT_EQ(s.DataBegin(), 16);
    EXPECT_EQ(s.DataEnd(), 16 + 4 * CB);
    EXPECT_EQ(ReadAll(s, 3200), Decoded(0, 4));
}

TEST_F(SpxStream, RejectsFilesThatDoNotFitTheLayout)
{
    const QByteArray good = SpxBytes(Coded(), Sample);
    const int64_t size = good.size();
    // Swaps only the 8-byte trailer, leaving the list itself in place.
    auto withTrailer = [&](uint64_t offset) {
        return good.left(good.size() - 8) + LE32Bytes(uint32_t(offset & 0xFFFFFFFF)) +
               LE32Bytes(uint32_t(offset >> 32));
    };
    // Overwrites the count field, which sits at 22 + 600 in the good image ahead of its four
    // pairs.
    auto withCount = [&](int32_t count) {
        QByteArray b = good;
        b.replace(22 + Coded().size(), 4, LE32Bytes(count));
        return b;
    };
    struct Case {
        const char *What;
        QByteArray Bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"signature only", QByteArray("SPX1.1")},
        {"short header", QByteArray("SPX1.1") + Header().left(15)},
        {"no list", QByteArray("SPX1.1") + Header()},
        {"quality 0", SpxBytes(Coded(), {}, Header(1, 8000, 0, 10))},
        {"quality 11", SpxBytes(Coded(), {}, Header(1, 8000, 11, 10))},
        {"complexity 0", SpxBytes(Coded(), {}, Header(1, 8000, 2, 0))},
        {"complexity 11", SpxBytes(Coded(), {}, Header(1, 8000, 2, 11))},
        {"channels 0", SpxBytes(Coded(), {}, Header(0, 8000, 2, 10))},
        {"channels 3", SpxBytes(Coded(), {}, Header(3, 8000, 2, 10))},
        {"list before the data", withTrailer(21)},
        {"list at 0", withTrailer(0)},
        {"list too near the end", withTrailer(uint64_t(size - 11))},
        {"list beyond the end", withTrailer(uint64_t(1) << 40)},
        {"list offset negative", withTrailer(~uint64_t(0) - 5)},
        {"negative count", withCount(-1)},
        {"count beyond the file", withCount(5)},
        {"huge count", withCount(0x7FFFFFFF)},
        {"silence beyond the data", SpxBytes(Coded(), {{4 * CB + EFS, CB}})},
        {"silence inside a frame", SpxBytes(Coded(), {{10, CB}})},
        {"silence negative start", SpxBytes(Coded(), {{-EFS, CB}})},
        {"silences out of order", SpxBytes(Coded(), {{2 * CB, CB}, {CB, CB}})},
        {"negative silence", SpxBytes(Coded(), {{0, -CB}})},
        {"data not whole frames", SpxBytes(Coded().left(4 * CB - 1), {})},
        {"header-less too short", Header().left(12)},
        {"header-less quality 0", Header(1, 8000, 0, 10) + Coded()},
        {"header-less data not whole frames", Header() + Coded().left(7)},
    };
    // Every malformed layout must fail the same way, with one message and one key.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        try {
            // Read from the in-memory file rather than from disk.
            TSpxStream s(Memory.Set(c.Bytes), true);
            ADD_FAILURE() << "accepted";
        } catch (const ESpxStream &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid SPX file"));
            EXPECT_EQ(e.Key, QStringLiteral("sInvalidSpxFile"));
        }
    }
    // The bounds themselves are fine.
    EXPECT_NO_THROW(TSpxStream(Write(SpxBytes({}, {}, Header(2, 8000, 10, 1))), true));
    // A zero-length silence exactly at the end of the data, 600, is allowed, whereas one starting
    // past it is not.
    EXPECT_NO_THROW(TSpxStream(Write(SpxBytes(Coded(), {{4 * CB, 0}})), true));
    EXPECT_NO_THROW(TSpxStream(Write(withCount(3)), true));  // a shorter list, the rest ignored
    EXPECT_NO_THROW(TSpxStream(Write(withCount(5)), false)); // the list is not read at all
}

TEST_F(SpxStream, SurvivesEveryTruncationAndCorruption)
{
    const QByteArray good = SpxBytes(Coded(), Sample);
    QByteArray buffer(4096, '\0');
    auto tryRead = [&](const QByteArray &bytes) {
        try {
            TSpxStream s(Memory.Set(bytes), true);
            // Corrupted lengths must not inflate PcmSize beyond 2^61, and reading from the start
            // and from the end must end without any exception other than ESpxStream.
            ASSERT_LE(s.PcmSize(), int64_t(1) << 61);
            s.Read(buffer.data(), buffer.size());
            s.Seek(-4096, TSeekOrigin::End);
            while (s.Read(buffer.data(), buffer.size()) > 0) {
            }
        } catch (const ESpxStream &) {
        }
    };
    // Every prefix, the empty image included.
    for (int n = 0; n < good.size(); ++n)
        tryRead(good.left(n));
    // Every byte of header, data and list flipped in turn, a few patterns each.
    for (int i = 0; i < good.size(); ++i)
        for (uint8_t x : {0xFF, 0x80, 0x01}) {
            QByteArray b = good;
            b[i] = char(uint8_t(b[i]) ^ x);
            tryRead(b);
        }
}

TEST_F(SpxStream, HugeSilenceCostsNothing)
{
    TSpxStream s(Write(SpxBytes(Coded(), {{CB, 0x7FFFFFFF}})), true);
    // The silence length in PCM bytes is the length in coded bytes × 3200 / CB, rounded down to an
    // even count: 2147483647 × 3200 / 150 = 45812984469, which becomes 45812984468.
    const int64_t silence = (int64_t(0x7FFFFFFF) * 3200 / CB) & ~int64_t(1);
    EXPECT_EQ(s.PcmSize(), 4 * 3200 + silence);
    // Seeking rounds down to a multiple of 3200 from the start of the stream. Here PcmSize is
    // 45812997268, so −3200 gives 45812994068, which lands on 45812992000 and leaves 5268 bytes.
    EXPECT_EQ(s.Seek(-3200, TSeekOrigin::End), (s.PcmSize() - 3200) / 3200 * 3200);
    const int64_t left = s.PcmSize() - s.Position();
    const QByteArray tail = ReadAll(s, 3200);
    EXPECT_EQ(tail.size(), left);
    // The tail holds decoded speech, so the read got past the silence without stepping through all
    // of it.
    EXPECT_NE(tail, Zeros(int(left)));
    s.SetPosition(3200 + silence / 2);
    // Prefilled with 'x' so the check proves that Read wrote the zeros.
    QByteArray chunk(3200, 'x');
    EXPECT_EQ(s.Read(chunk.data(), 3200), 3200);
    EXPECT_EQ(chunk, Zeros(3200));
}

TEST_F(SpxStream, SeeksToWholeBlocksWithinTheStream)
{
    TSpxStream s(SampleFile(), true);
    struct Case {
        int64_t From, Offset;
        TSeekOrigin Origin;
        int64_t Expected;
    } cases[] = {
        {0, 5000, TSeekOrigin::Beginning, 3200},
        {0, 3200, TSeekOrigin::Beginning, 3200},
        {0, 40000, TSeekOrigin::Beginning, 32000},
        {0, -100, TSeekOrigin::Beginning, 0},
        {3200, 3200, TSeekOrigin::Current, 6400},
        {6400, -3199, TSeekOrigin::Current, 3200},
        {0, -1, TSeekOrigin::End, 28800},
        {0, 1, TSeekOrigin::End, 32000},
        {9600, INT64_MAX, TSeekOrigin::Current, 32000},
        {9600, INT64_MIN, TSeekOrigin::Current, 0},
    };
    for (const Case &c : cases) {
        s.SetPosition(c.From);
        EXPECT_EQ(s.Seek(c.Offset, c.Origin), c.Expected) << c.From << " + " << c.Offset;
        EXPECT_EQ(s.Position(), c.Expected);
    }
    s.SetPosition(5000);
    // SetPosition rounds down in the same way: 5000 becomes 3200.
    EXPECT_EQ(s.Position(), 3200);
}

TEST_F(SpxStream, ReadsFromWhereverItWasPlaced)
{
    TSpxStream s(SampleFile(), true);
    const QByteArray whole = SampleStream();
    // Decoding starts anew at the coded block a position lands on.
    struct Case {
        int64_t Position;
        QByteArray Expected;
    } cases[] = {
        {0, whole},
        {3200, whole.mid(3200)},
        {6400, whole.mid(6400)},
        {9600, Decoded(1, 1) + Zeros(3200) + Decoded(1, 3).mid(3200) + Zeros(9600)},
        {12800, whole.mid(12800, 3200) + Decoded(2, 2) + Zeros(9600)},
        {16000, Decoded(2, 2) + Zeros(9600)},
        {19200, Decoded(3, 1) + Zeros(9600)},
        {25600, Zeros(6400)},
        {32000, QByteArray()},
    };
    for (const Case &c : cases) {
        s.SetPosition(c.Position);
        EXPECT_EQ(ReadAll(s, 1234), c.Expected) << c.Position;
    }
}

TEST_F(SpxStream, IsReadOnly)
{
    TSpxStream s(SampleFile(), true);
    try {
        // Writing is refused with an exception, not with a short count.
        s.Write("x", 1);
        FAIL() << "written";
    } catch (const ESpxStream &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot write to a SPX file opened readonly"));
    }
    try {
        // A missing file fails in the constructor, with a message that starts "Cannot open file".
        TSpxStream missing(Dir.filePath(QStringLiteral("none.spx")), true);
        FAIL() << "opened";
    } catch (const ESpxStream &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open file"))) << e.Message().toStdString();
    }
}
