// Writing and reading a screen recording: image records through the segment streams, beside plain
// zlib on the same bytes. The screen is rendered like a desktop session (windows, text being typed,
// a scrolling editor, a slide with a gradient) and cut into the recorder's 256 x 32 tiles; only the
// tiles that changed from one frame to the next become records, and every tenth frame is a key frame.
#include <benchmark/benchmark.h>

#include <vector>

#include <zlib.h>

#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include "base/LogFile.h"
#include "recorder/RecordBitmap.h"
#include "recorder/VSRFile.h"

namespace {

// 1920 / 256 = 7.5 and 1080 / 32 = 33.75, so the last column of tiles is 128 wide and the last row
// is 24 high. That gives 8 x 34 = 272 tiles per frame.
constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
constexpr int TileWidth = 256;
constexpr int TileHeight = 32;
constexpr int Frames = 40;
constexpr int KeyFrameEvery = 10;

// One image record: its time, the tile's top-left corner and the encoded bitmap.
struct TRecord {
    uint32_t Time;
    int X, Y;
    QByteArray Bits;
};

struct TSession {
    // Records in file order; a key frame starts a new segment.
    std::vector<std::vector<TRecord>> Segments;
    // Segment 0 has no key frame. With 40 frames and a key frame every 10, frames 10, 20 and 30
    // start segments 1 to 3.
    std::vector<QByteArray> KeyFrames; // full-screen bitmaps of segments 1..n
    qint64 RecordBytes = 0;            // uncompressed bytes of all records, headers included
};

QImage RenderScreen(int frame)
{
    QImage screen(ScreenWidth, ScreenHeight, QImage::Format_RGB32);
    screen.fill(QColor(0x2E, 0x55, 0x8C));
    QPainter p(&screen);
    QFont font(QStringLiteral("DejaVu Sans"), 10);
    p.setFont(font);
    // Panel at the bottom with a clock.
    p.fillRect(0, ScreenHeight - 40, ScreenWidth, 40, QColor(0xEE, 0xEE, 0xEE));
    p.setPen(Qt::black);
    // The clock changes every frame. Frame 0 shows 10:12:00 and frame 61 would show 10:13:01.
    p.drawText(ScreenWidth - 90, ScreenHeight - 14,
               QStringLiteral("10:%1:%2").arg(12 + frame / 60).arg(frame % 60, 2, 10, QLatin1Char('0')));
    // Editor window: a line is typed every frame, the view scrolls every 15 frames.
    const QRect editor(60, 60, 1000, 760);
    p.fillRect(editor, Qt::white);
    p.fillRect(editor.x(), editor.y(), editor.width(), 28, QColor(0x3C, 0x3F, 0x41));
    p.setPen(Qt::white);
    p.drawText(editor.x() + 10, editor.y() + 19, QStringLiteral("notes.txt - Editor"));
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    const int scroll = (frame / 15) * 12;
    // At most 40 lines are drawn, and only lines numbered below 60 + frame.
    for (int line = 0; line < 40 && line + scroll < 60 + frame; ++line) {
        const int n = line + scroll;
        QString text = QStringLiteral("%1  Agenda item %2: review the quarterly figures with the team, owner #%3")
                           .arg(n + 1, 3)
                           .arg(n % 7 + 1)
                           .arg((n * 37) % 101);
        if (n == 59 + frame)
            text.truncate(20 + (frame * 7) % 40); // the line being typed
        p.drawText(editor.x() + 8, editor.y() + 48 + line * 18, text);
    }
    // Slide window with a gradient and a chart.
    const QRect slide(1100, 100, 760, 520);
    QLinearGradient gradient(slide.topLeft(), slide.bottomRight());
    gradient.setColorAt(0, QColor(0xFA, 0xFA, 0xFF));
    gradient.setColorAt(1, QColor(0xC8, 0xD8, 0xF0));
    p.fillRect(slide, gradient);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold));
    p.drawText(slide.adjusted(30, 20, -30, 0), QStringLiteral("Quarterly results"));
    for (int bar = 0; bar < 6; ++bar)
        p.fillRect(slide.x() + 60 + bar * 110, slide.bottom() - 40 - (bar + 2) * 40, 70, (bar + 2) * 40,
                   QColor::fromHsv(bar * 50, 160, 200));
    // Chat window: a message arrives every 4 frames.
    const QRect chat(1100, 650, 760, 360);
    p.fillRect(chat, QColor(0xF7, 0xF7, 0xF7));
    p.setFont(font);
    // One message per 4 frames, capped at 16. Frame 0 shows 1 message and frame 39 shows 10.
    for (int m = 0; m <= frame / 4 && m < 16; ++m) {
        p.setPen(m % 2 ? Qt::darkBlue : Qt::darkGreen);
        p.drawText(chat.x() + 10, chat.y() + 22 + m * 20,
                   QStringLiteral("user%1: message number %2 about the slide").arg(m % 3).arg(m));
    }
    // RGB555 uses 2 bytes per pixel, which TileChanged's byte offsets rely on.
    return screen.convertToFormat(QImage::Format_RGB555);
}

// Compares a tile row by row, bottom row included, as raw 2-byte pixels. It stops at the first row
// that differs.
bool TileChanged(const QImage &a, const QImage &b, const QRect &tile)
{
    for (int y = tile.top(); y <= tile.bottom(); ++y)
        if (std::memcmp(a.constScanLine(y) + tile.left() * 2, b.constScanLine(y) + tile.left() * 2,
                        size_t(tile.width()) * 2) != 0)
            return true;
    return false;
}

const TSession &Session()
{
    // Frame 0 has no previous frame, so all of its 272 tiles become records. On a key frame, the
    // full-screen record opens the new segment, and that frame's changed tiles follow in the same
    // segment.
    static const TSession session = [] {
        TSession s;
        s.Segments.emplace_back();
        QImage previous;
        for (int frame = 0; frame < Frames; ++frame) {
            const QImage screen = RenderScreen(frame);
            // Frames are 500 apart on the record time scale.
            const uint32_t time = uint32_t(frame) * 500;
            if (frame > 0 && frame % KeyFrameEvery == 0) {
                QByteArray full;
                EncodeRecordBitmap(screen, full);
                // Each record is counted with its header, so RecordBytes is the uncompressed size
                // that the ratio uses.
                s.RecordBytes += ImageRecordHeaderSize + full.size();
                s.KeyFrames.push_back(full);
                s.Segments.emplace_back();
                s.Segments.back().push_back({time, 0, 0, full});
            }
            for (int y = 0; y < ScreenHeight; y += TileHeight)
                for (int x = 0; x < ScreenWidth; x += TileWidth) {
                    const QRect tile(x, y, std::min(TileWidth, ScreenWidth - x),
                                     std::min(TileHeight, ScreenHeight - y));
                    if (!previous.isNull() && !TileChanged(previous, screen, tile))
                        continue;
                    QByteArray bits;
                    EncodeRecordBitmap(screen.copy(tile), bits);
                    s.RecordBytes += ImageRecordHeaderSize + bits.size();
                    s.Segments.back().push_back({time, x, y, bits});
                }
            // Changes are always found against the frame just before, including on key frames.
            previous = screen;
        }
        return s;
    }();
    return session;
}

// Segment 0 is written as plain images. Every later segment starts with its full-screen record
// through StartKeyFrame. It returns the name so callers can write and use the path in one step.
QString WriteRecording(const QString &fileName)
{
    const TSession &s = Session();
    TScreenRecorderFile file(fileName);
    file.SetScreenSize(ScreenWidth, ScreenHeight);
    for (size_t segment = 0; segment < s.Segments.size(); ++segment) {
        const auto &records = s.Segments[segment];
        size_t first = 0;
        if (segment > 0) {
            const TRecord &full = records[0];
            file.StartKeyFrame(full.Time, full.Bits.constData(), uint32_t(full.Bits.size()));
            first = 1;
        }
        for (size_t i = first; i < records.size(); ++i) {
            const TRecord &r = records[i];
            file.AddImage(r.Time, r.X, r.Y, r.Bits.constData(), uint32_t(r.Bits.size()));
        }
    }
    file.Close();
    return fileName;
}

// The same record bytes as the file's segments, one buffer per segment.
const std::vector<QByteArray> &SegmentBytes()
{
    // The headers here are zero-filled, so the sizes match RecordBytes but the header contents are
    // not the recorder's.
    static const std::vector<QByteArray> segments = [] {
        std::vector<QByteArray> out;
        for (const auto &records : Session().Segments) {
            QByteArray bytes;
            for (const TRecord &r : records) {
                char head[ImageRecordHeaderSize] = {};
                bytes.append(head, ImageRecordHeaderSize);
                bytes.append(r.Bits);
            }
            out.push_back(bytes);
        }
        return out;
    }();
    return segments;
}

// The ratio is uncompressed record bytes over the compressed size. For example, 12 MB of records
// stored in 3 MB gives 4.
void SetCounters(benchmark::State &state, qint64 compressed)
{
    state.SetBytesProcessed(state.iterations() * Session().RecordBytes);
    state.counters["records_MB"] = double(Session().RecordBytes) / 1e6;
    state.counters["ratio"] = double(Session().RecordBytes) / double(compressed);
}

void BM_WriteRecording(benchmark::State &state)
{
    // The file is rewritten on every iteration. Its size is taken after the last write, and the
    // temporary directory goes away when it goes out of scope.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("bench.vsr"));
    for (auto _ : state)
        WriteRecording(name);
    SetCounters(state, QFileInfo(name).size());
}
BENCHMARK(BM_WriteRecording)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflate(benchmark::State &state)
{
    const auto &segments = SegmentBytes();
    // The buffer starts large enough for four times the first segment and grows below if a segment
    // needs more.
    QByteArray out(qsizetype(compressBound(uLong(segments[0].size() * 4))), '\0');
    qint64 compressed = 0;
    for (auto _ : state) {
        // Reset on every pass so the counter reflects a single pass over all segments.
        compressed = 0;
        for (const QByteArray &segment : segments) {
            // compressBound is zlib's worst case, so compress2 always has room. On return, length
            // holds the compressed size.
            uLongf length = compressBound(uLong(segment.size()));
            if (out.size() < qsizetype(length))
                out.resize(qsizetype(length));
            compress2(reinterpret_cast<Bytef *>(out.data()), &length,
                      reinterpret_cast<const Bytef *>(segment.constData()), uLong(segment.size()),
                      Z_DEFAULT_COMPRESSION);
            compressed += qint64(length);
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state, compressed);
}
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond);

void BM_ReadRecording(benchmark::State &state)
{
    QTemporaryDir dir;
    // Written once, outside the timing, so only reading is measured.
    const QString name = WriteRecording(dir.filePath(QStringLiteral("bench.vsr")));
    QByteArray bits;
    TImageRecord record;
    for (auto _ : state) {
        // A new reader each iteration so every pass reads the whole file from the start.
        TScreenRecorderPlaybackFile reader(name);
        while (reader.ReadNextImage(record, bits))
            benchmark::DoNotOptimize(bits.constData());
    }
    SetCounters(state, QFileInfo(name).size());
}
BENCHMARK(BM_ReadRecording)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State &state)
{
    // Segments are compressed once, before timing, so only inflation is measured.
    std::vector<QByteArray> compressed;
    qint64 total = 0;
    for (const QByteArray &segment : SegmentBytes()) {
        uLongf length = compressBound(uLong(segment.size()));
        QByteArray out(qsizetype(length), '\0');
        compress2(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(segment.constData()),
                  uLong(segment.size()), Z_DEFAULT_COMPRESSION);
        out.resize(qsizetype(length));
        total += length;
        compressed.push_back(out);
    }
    QByteArray plain;
    for (auto _ : state) {
        for (size_t i = 0; i < compressed.size(); ++i) {
            // The original segment size is exactly the output length uncompress needs.
            uLongf length = uLongf(SegmentBytes()[i].size());
            plain.resize(qsizetype(length));
            uncompress(reinterpret_cast<Bytef *>(plain.data()), &length,
                       reinterpret_cast<const Bytef *>(compressed[i].constData()), uLong(compressed[i].size()));
        }
        benchmark::DoNotOptimize(plain.data());
    }
    SetCounters(state, total);
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// Serialising one tile from a 32-bit screen grab, as the capture loop does for every changed tile.
void BM_EncodeTile(benchmark::State &state)
{
    // Converted back to 32 bits to match what a live grab hands the encoder.
    const QImage screen = RenderScreen(3).convertToFormat(QImage::Format_RGB32);
    QByteArray bits;
    int x = 0;
    for (auto _ : state) {
        EncodeRecordBitmap(screen.copy(x, 320, TileWidth, TileHeight), bits);
        // Steps x through 0, 256 and on to 1536. The next value is 1792 % 1664 = 128. x stays at
        // or below 1664, so a 256-wide tile always fits in the 1920-wide screen.
        x = (x + TileWidth) % (ScreenWidth - TileWidth);
        benchmark::DoNotOptimize(bits.constData());
    }
    // Uses the last tile's encoded size for every iteration.
    state.SetBytesProcessed(state.iterations() * bits.size());
}
BENCHMARK(BM_EncodeTile);

} // namespace

int main(int argc, char **argv)
{
    // Defaults to the offscreen platform so the benchmarks run without a display. An explicit
    // QT_QPA_PLATFORM setting is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    CreateTracer(TTracerClass::Debug);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Renders and encodes the session before any benchmark starts, so that work is not timed in
    // the first one.
    Session();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
