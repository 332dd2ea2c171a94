// The whiteboard's repaint on a crowded page: 10,000 strokes, lines, rectangles, ellipses, texts
// and pictures (a tenth of them semi-transparent) at 1280 x 800. A full repaint, one frame of a
// pen stroke in progress and one hit test, each also as a ratio to QPainter::drawImage of the same
// 10,000 cached images (key colour already made transparent, pictures already scaled).
// The pen frame runs as the tools paint it (the page below the gesture reused) and as a full repaint.
#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include "collab/WhiteboardGestures.h"
#include "collab/WhiteboardPainter.h"
#include "collab/wbcomp.h"

namespace {

constexpr int PageObjects = 10000;
const QSize PageSize(1280, 800);

struct TCrowdedPage {
    TWhiteBoard Board;
    // What QPainter would draw: every object's image ready to be composed, and where.
    std::vector<std::pair<QPoint, QImage>> Cached;
    double DrawImageSeconds = 0;
};

QImage ReadyToCompose(const TWhiteBoard &board, int index)
{
    const WhiteboardObject &o = board.Object(index);
    const QImage &image = board.ObjectImage(index);
    if (o.Kind == okPicture)
        return image.scaled(o.Right - o.Left, o.Bottom - o.Top).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = WBQColor(KeyColor(o)).rgb() & 0xFFFFFF;
    for (int y = 0; y < keyed.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
    }
    return keyed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void DrawCached(const TCrowdedPage &page, QImage &target)
{
    target.fill(Qt::white);
    QPainter painter(&target);
    for (const auto &[at, image] : page.Cached)
        painter.drawImage(at, image);
}

TCrowdedPage &Page()
{
    static TCrowdedPage *page = [] {
        auto *p = new TCrowdedPage;
        TWhiteBoard &b = p->Board;
        b.OnSendCommand = [](const QByteArray &) {};
        std::mt19937 random(1280);
        const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        const auto point = [&] { return QPoint(pick(PageSize.width()), pick(PageSize.height())); };
        const auto near = [&](QPoint at) { return at + QPoint(pick(161) - 80, pick(161) - 80); };
        QImage photos[3];
        for (int i = 0; i < 3; ++i) {
            photos[i] = QImage(96, 64, QImage::Format_RGB32);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 96; ++x)
                    photos[i].setPixel(x, y, qRgb(x * 2 + i * 40, y * 3, (x + y) % 256));
        }
        b.CurrentStyle.Lines = {"Agenda", "1. budget"};
        for (int i = 0; i < PageObjects; ++i) {
            b.CurrentStyle.Pen.Color = uint32_t(random()) & 0xFFFFFF;
            b.CurrentStyle.Pen.Width = pick(6) + 1;
            b.CurrentStyle.Brush.Color = uint32_t(random()) & 0xFFFFFF;
            b.CurrentStyle.Transparency = i % 10 == 0 ? uint8_t(64 + pick(128)) : uint8_t(255);
            const QPoint at = point();
            int index = -1;
            switch (i % 6) {
            case 0: {
                QList<QPoint> stroke{at};
                for (int k = pick(30) + 5; k > 0; --k)
                    stroke.append(stroke.last() + QPoint(pick(11) - 5, pick(11) - 5));
                index = b.AddFreehand(stroke);
                break;
            }
            case 1:
                index = b.AddLine(at, near(at));
                break;
            case 2:
                index = b.AddRectangle(at, near(at));
                break;
            case 3:
                index = b.AddEllipse(at, near(at));
                break;
            case 4:
                index = b.AddText(at);
                break;
            default:
                index = b.AddPicture(at, near(at), photos[pick(3)]);
                break;
            }
            // Texts and pictures start opaque; the tenth still gets its transparency.
            if (b.CurrentStyle.Transparency != 255) {
                b.SetSelection({index});
                b.SetTransparency(b.CurrentStyle.Transparency);
                b.SetSelection({});
            }
        }
        for (int i = 0; i < b.Count(); ++i)
            p->Cached.emplace_back(QPoint(b.Object(i).Left, b.Object(i).Top), ReadyToCompose(b, i));
        // The reference: the best of a few runs.
        QImage target(PageSize, QImage::Format_RGB32);
        p->DrawImageSeconds = 1e9;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            DrawCached(*p, target);
            p->DrawImageSeconds = std::min(
                p->DrawImageSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // The page's own caches warm, as after the first repaint.
        PaintWhiteboard(b, nullptr, PageSize, target);
        return p;
    }();
    return *page;
}

// Runs body per iteration and reports its time against the reference.
template <class F> void Measure(benchmark::State &state, F &&body)
{
    const TCrowdedPage &page = Page();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["vs_drawImage"] = seconds / double(state.iterations()) / page.DrawImageSeconds;
    state.counters["objects"] = page.Board.Count();
}

void BM_DrawImageOfCachedImages(benchmark::State &state)
{
    QImage target(PageSize, QImage::Format_RGB32);
    Measure(state, [&] {
        DrawCached(Page(), target);
        benchmark::DoNotOptimize(target.constBits());
    });
}
BENCHMARK(BM_DrawImageOfCachedImages)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State &state)
{
    QImage target;
    Measure(state, [&] {
        PaintWhiteboard(Page().Board, nullptr, PageSize, target);
        benchmark::DoNotOptimize(target.constBits());
    });
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// One frame while the pen draws: the page and a stroke of 200 points so far, as the tools paint
// it (the page below the gesture drawn once), and as a full repaint with the gesture.
void BM_PenStrokeFrame(benchmark::State &state)
{
    TWBGestures tools(Page().Board);
    tools.SelectTool(wtPen);
    tools.MouseDown({200, 400}, false);
    for (int i = 1; i < 200; ++i)
        tools.MouseMove(QPoint(200 + i * 4, 400 + (i % 2) * 30));
    const bool full = state.range(0) != 0;
    QImage target;
    Measure(state, [&] {
        if (full)
            PaintWhiteboard(Page().Board, &tools.View(), PageSize, target);
        else
            tools.Paint(PageSize, target);
        benchmark::DoNotOptimize(target.constBits());
    });
    state.SetLabel(full ? "full repaint" : "page below reused");
}
BENCHMARK(BM_PenStrokeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The cursor tool's search for the topmost object under the mouse.
void BM_HitTest(benchmark::State &state)
{
    std::mt19937 random(5);
    Measure(state, [&] {
        const QPoint p(int(random() % 1280), int(random() % 800));
        benchmark::DoNotOptimize(WBTopmostHit(Page().Board, p));
    });
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

} // namespace
