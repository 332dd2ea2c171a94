// Desktop capture on a 1280 x 1024 scene: a full pass of capture, comparison and encoding of
// every changed tile, beside the bare encoders on the same tiles (libjpeg-turbo's tjCompress2; the
// 15-bit table quantisation with giflib), the cost of a scan of a still screen, and one MIT-SHM
// grab of the whole screen from an Xvfb (the virtual screen's grab is a plain copy).
#include <cstring>
#include <random>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <turbojpeg.h>

#include "panoview/GifTileEncoder.h"
#include "panoview/Panoview.h"
#include "platform/screen/VirtualScreen.h"
#include "platform/screen/X11ScreenGrabber.h"
#include "tests/support/XvfbProcess.h"

namespace {

// A 1280 x 1024 scene in 256 x 32 tiles gives 5 columns by 32 rows, which is 160 tiles.
constexpr int SceneWidth = 1280;
constexpr int SceneHeight = 1024;

// Something like a desktop: a gradient, flat windows with title bars, and lines of "text".
QImage Scene(uint32_t seed)
{
    // The seed fixes the layout, so Scene(1) and Scene(2) differ but each is the same on every
    // run.
    std::mt19937 random(seed);
    QImage image(SceneWidth, SceneHeight, QImage::Format_RGB32);
    for (int y = 0; y < SceneHeight; ++y) {
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int x = 0; x < SceneWidth; ++x)
            line[x] = 0xFF000000u | uint32_t(x * 255 / SceneWidth) << 16 | uint32_t(y * 255 / SceneHeight) << 8 | 0x60;
    }
    QPainter p(&image);
    for (int w = 0; w < 6; ++w) {
        // Origins go up to (899, 699) and sizes to 599 x 499, so a window may reach past the scene
        // edge, where QPainter clips it.
        const QRect window(int(random() % 900), int(random() % 700), 300 + int(random() % 300),
                           200 + int(random() % 300));
        p.fillRect(window, QColor(0xF0, 0xF0, 0xF0));
        p.fillRect(window.x(), window.y(), window.width(), 24, QColor(0x20, 0x40, 0x90 + int(random() % 100)));
        // Glyph boxes of 5 x 9 every 7 pixels on rows 16 pixels apart. A draw of random() % 5 that
        // is zero leaves a gap, about one box in five.
        for (int ty = window.y() + 30; ty < window.bottom() - 12; ty += 16)
            for (int tx = window.x() + 8; tx < window.right() - 8; tx += 7)
                if (random() % 5)
                    p.fillRect(tx, ty, 5, 9, QColor(int(random() % 80), int(random() % 80), int(random() % 80)));
    }
    return image;
}

// Each tile points into the image's pixels rather than copying them, so the image must outlive the
// tiles.
struct TTiles {
    std::vector<TTilePixels> Items;
    explicit TTiles(const QImage &image)
    {
        const auto *pixels = reinterpret_cast<const uint32_t *>(image.constBits());
        // Stride is the scene width in pixels. A tile at (x, y) starts y * 1280 + x pixels into
        // the image.
        for (int y = 0; y < SceneHeight; y += 32)
            for (int x = 0; x < SceneWidth; x += 256)
                Items.push_back({pixels + size_t(y) * SceneWidth + size_t(x), 256, 32, SceneWidth});
    }
};

// Alternates two different scenes so every pass finds changed tiles. Drawing into the virtual
// screen is paused out of the timing. The pass runs until CaptureScan returns false, and each true
// return is counted.
void CapturePass(benchmark::State &state, int encoding)
{
    const QImage frames[2] = {Scene(1), Scene(2)};
    auto screen = std::make_shared<TVirtualScreen>(QSize(SceneWidth, SceneHeight));
    TPanoview pv(std::make_unique<TVirtualScreenGrabber>(screen));
    pv.Setup(256, 32, encoding, 0, 0, SceneWidth, SceneHeight);
    pv.Start(true);
    int frame = 0;
    int64_t tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // frame ^= 1 toggles between 0 and 1, so the first iteration draws frames[1] and the next
        // draws frames[0].
        screen->Draw(QPoint(0, 0), frames[frame ^= 1]);
        state.ResumeTiming();
        while (pv.CaptureScan())
            ++tiles;
    }
    // kIsRate divides the counted tiles by the measured time.
    state.counters["tiles/s"] = benchmark::Counter(double(tiles), benchmark::Counter::kIsRate);
}

void BM_CapturePassJpeg(benchmark::State &state) { CapturePass(state, pveJpeg); }
void BM_CapturePassGif(benchmark::State &state) { CapturePass(state, pveGif); }

void BM_TjCompress2Tiles(benchmark::State &state)
{
    const QImage frames[2] = {Scene(1), Scene(2)};
    const TTiles tiles[2] = {TTiles(frames[0]), TTiles(frames[1])};
    tjhandle handle = tjInitCompress();
    // The buffer is sized by tjBufSize for one 256 x 32 tile at 4:2:0. With TJFLAG_NOREALLOC,
    // tjCompress2 writes into it instead of allocating its own.
    std::vector<unsigned char> buffer(tjBufSize(256, 32, TJSAMP_420));
    int frame = 0;
    for (auto _ : state) {
        for (const TTilePixels &t : tiles[frame ^= 1].Items) {
            unsigned char *out = buffer.data();
            unsigned long size = 0;
            // The pitch is in bytes: the stride in pixels times 4. TJPF_BGRX matches the bytes of
            // a little-endian 0xFFRRGGBB pixel.
            tjCompress2(handle, reinterpret_cast<const unsigned char *>(t.Pixels), t.Width, t.Stride * 4, t.Height,
                        TJPF_BGRX, &out, &size, TJSAMP_420, 21, TJFLAG_NOREALLOC);
            benchmark::DoNotOptimize(size);
        }
    }
    tjDestroy(handle);
}

// Output callback for EGifOpen. It appends the bytes to the vector given as user data and returns
// the full length as written.
int WriteToVector(GifFileType *gif, const GifByteType *data, int length)
{
    auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

void BM_GiflibTiles(benchmark::State &state)
{
    const QImage frames[2] = {Scene(1), Scene(2)};
    const TTiles tiles[2] = {TTiles(frames[0]), TTiles(frames[1])};
    // A 32-entry palette. Only the first SystemColourCount entries are filled; the rest stay zero.
    std::vector<GifColorType> colours(32);
    for (int i = 0; i < TGifTileEncoder::SystemColourCount; ++i) {
        const uint32_t c = TGifTileEncoder::SystemColours[size_t(i)];
        colours[size_t(i)] = {GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
    }
    std::vector<GifByteType> indexes(256 * 32);
    std::vector<uint8_t> out;
    int frame = 0;
    for (auto _ : state) {
        for (const TTilePixels &t : tiles[frame ^= 1].Items) {
            for (int y = 0; y < t.Height; ++y)
                for (int x = 0; x < t.Width; ++x)
                    indexes[size_t(y * t.Width + x)] = TGifTileEncoder::NearestIndex(t.Line(y)[x]);
            // Cleared so each tile's output holds one complete GIF of its own.
            out.clear();
            int error = 0;
            GifFileType *gif = EGifOpen(&out, WriteToVector, &error);
            ColorMapObject *map = GifMakeMapObject(32, colours.data());
            EGifPutScreenDesc(gif, t.Width, t.Height, 8, 0, map);
            EGifPutImageDesc(gif, 0, 0, t.Width, t.Height, false, nullptr);
            for (int y = 0; y < t.Height; ++y)
                EGifPutLine(gif, indexes.data() + size_t(y * t.Width), t.Width);
            // Closing writes the trailer into the vector. The colour map made for this tile is
            // freed on the next line.
            EGifCloseFile(gif, &error);
            GifFreeMapObject(map);
            benchmark::DoNotOptimize(out.data());
        }
    }
}

void BM_GifEncoderTiles(benchmark::State &state)
{
    const QImage frames[2] = {Scene(1), Scene(2)};
    const TTiles tiles[2] = {TTiles(frames[0]), TTiles(frames[1])};
    // The project's own encoder on the same 160 tiles per frame, for comparison with the giflib
    // path.
    TGifTileEncoder encoder(TGifMode::Lzw);
    std::vector<uint8_t> out;
    int frame = 0;
    for (auto _ : state)
        for (const TTilePixels &t : tiles[frame ^= 1].Items) {
            encoder.Encode(t, out);
            benchmark::DoNotOptimize(out.data());
        }
}

// The first scan is run to completion before timing, so the measured scans see a screen with
// nothing changed.
void BM_StillScreenScan(benchmark::State &state)
{
    auto screen = std::make_shared<TVirtualScreen>(QSize(SceneWidth, SceneHeight));
    screen->Draw(QPoint(0, 0), Scene(1));
    TPanoview pv(std::make_unique<TVirtualScreenGrabber>(screen));
    pv.Setup(256, 32, pveJpeg, 0, 0, SceneWidth, SceneHeight);
    pv.Start(true);
    while (pv.CaptureScan()) {
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(pv.CaptureScan());
}

void BM_X11GrabWholeScreen(benchmark::State &state)
{
    TXvfbProcess x(SceneWidth, SceneHeight);
    QString error;
    // The grabber is opened only if the Xvfb process started. Without it, or without a grabber,
    // the benchmark is skipped with an error instead of failing.
    auto grabber = x.Running() ? OpenX11ScreenGrabber(x.Display(), error) : nullptr;
    if (!grabber) {
        state.SkipWithError("no Xvfb with MIT-SHM");
        return;
    }
    // One buffer is reused for every grab.
    TScreenBuffer buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(grabber->Grab(QRect(0, 0, SceneWidth, SceneHeight), buffer, error));
}

} // namespace

// Registration order is the order the benchmarks run in.
BENCHMARK(BM_X11GrabWholeScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapturePassJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TjCompress2Tiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapturePassGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifEncoderTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillScreenScan)->Unit(benchmark::kMicrosecond);
