// Desktop capture: the grid, change rectangles, capture passes with their grabs and flags, the send
// scan, the broadcast lock and the refusals, on the virtual screen and on Xvfb.
#include <map>
#include <set>

#include <QStandardPaths>

#include <gtest/gtest.h>

#include "panoview/Panoview.h"
#include "platform/screen/VirtualScreen.h"
#include "platform/screen/X11ScreenGrabber.h"
#include "tests/panoview/TileDecode.h"
#include "tests/screen/ScreenScene.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbProcess.h"

namespace {

// A 256 x 32 bitmap tile: the 54-byte header plus four bytes per pixel, the size Setup returns for
// one tile.
constexpr int BitmapTileBytes = 54 + 256 * 32 * 4;

// A capture on a virtual screen that counts its grabs.
struct TVirtualCapture {
    std::shared_ptr<TVirtualScreen> Screen;
    std::unique_ptr<TPanoview> Pv;
    // Counts every grab of the virtual screen; OnGrab runs at the next grab only.
    int Grabs = 0;
    std::function<void()> OnGrab;

    explicit TVirtualCapture(QSize screen = QSize(1280, 1024)) : Screen(std::make_shared<TVirtualScreen>(screen))
    {
        Pv = std::make_unique<TPanoview>(std::make_unique<TVirtualScreenGrabber>(Screen));
        // The hook captures this, so the destructor removes it before the object goes away.
        Screen->SetGrabHook([this] {
            ++Grabs;
            if (OnGrab)
                std::exchange(OnGrab, nullptr)();
        });
    }
    ~TVirtualCapture() { Screen->SetGrabHook(nullptr); }

    bool AllClean()
    {
        for (int i = 0; i < Pv->Columns() * Pv->Rows(); ++i)
            if (!Pv->TileState(i).Clean)
                return false;
        return true;
    }
    // Scans (without the timers) until every tile is clean and a pass found nothing.
    bool Settle()
    {
        // CaptureScan returns true while a pass stores a tile; the 100000 limit makes a capture
        // that never settles fail instead of hang.
        for (int i = 0; i < 100000; ++i)
            if (!Pv->CaptureScan() && AllClean())
                return true;
        return false;
    }
    // Every tile the send scan hands out now, as index -> bytes.
    std::map<int, QByteArray> Drain()
    {
        std::map<int, QByteArray> sent;
        int x = 0, y = 0;
        QByteArray bytes;
        while (Pv->TakeNextTile(x, y, bytes)) {
            // Tile index from the tile's top-left pixel, which holds for the 256 x 32 tiles every
            // test here sets up.
            const int index = (y / 32) * Pv->Columns() + x / 256;
            EXPECT_EQ(x % 256, 0);
            EXPECT_EQ(y % 32, 0);
            EXPECT_FALSE(sent.count(index)) << "tile " << index << " handed out twice";
            sent[index] = bytes;
        }
        return sent;
    }
};

std::set<int> DirtyTiles(TPanoview &pv)
{
    std::set<int> dirty;
    for (int i = 0; i < pv.Columns() * pv.Rows(); ++i)
        if (!pv.TileState(i).Clean)
            dirty.insert(i);
    return dirty;
}

} // namespace

// 800 x 540 makes 4 columns (last 32 wide) and 17 rows (last 28 high); an area past the screen is
// cut, 1280 x 1024 at 100, 50 to 1180 x 974, and a negative origin moves to 0 and shrinks by what
// lay outside, -50, -20, 300 x 100 to 250 x 80.
TEST(PanoviewGrid, AreasBecomeTilesClampedToTheScreen)
{
    const struct {
        QRect Area, Clamped;
        int Columns, Rows, LastWidth, LastHeight;
    } cases[] = {
        {{0, 0, 800, 540}, {0, 0, 800, 540}, 4, 17, 32, 28},
        {{0, 0, 256, 32}, {0, 0, 256, 32}, 1, 1, 256, 32},
        {{10, 20, 257, 33}, {10, 20, 257, 33}, 2, 2, 1, 1},
        {{100, 50, 1280, 1024}, {100, 50, 1180, 974}, 5, 31, 156, 14},
        {{-50, -20, 300, 100}, {0, 0, 250, 80}, 1, 3, 250, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Area.x() << "," << c.Area.y() << " " << c.Area.width() << "x"
                                        << c.Area.height());
        TVirtualCapture capture;
        TPanoview &pv = *capture.Pv;
        EXPECT_EQ(pv.Setup(256, 32, pveBitmap, c.Area.x(), c.Area.y(), c.Area.width(), c.Area.height()),
                  BitmapTileBytes);
        EXPECT_EQ(pv.CaptureArea(), c.Clamped);
        EXPECT_EQ(pv.Columns(), c.Columns);
        EXPECT_EQ(pv.Rows(), c.Rows);
        pv.Start(true);
        ASSERT_TRUE(capture.Settle());
        // Every tile once, after the start.
        const auto sent = capture.Drain();
        ASSERT_EQ(int(sent.size()), c.Columns * c.Rows);
        const TDecodedTile last = DecodeBmp(sent.rbegin()->second);
        ASSERT_TRUE(last.Ok);
        EXPECT_EQ(last.Width, c.LastWidth);
        EXPECT_EQ(last.Height, c.LastHeight);
        // Nothing changed, so no tile is handed out again.
        EXPECT_TRUE(capture.Drain().empty());
    }
}

TEST(PanoviewGrid, SetupRefusesWhatCannotBeCaptured)
{
    TVirtualCapture capture(QSize(640, 480));
    const struct {
        int TileWidth, TileHeight, Encoding;
        QRect Area;
        const char *Error;
    } cases[] = {
        {256, 32, pveGif, {640, 0, 100, 100}, PanoviewText::AreaOutsideScreen},
        {256, 32, pveGif, {0, 0, 0, 100}, PanoviewText::AreaOutsideScreen},
        {256, 32, pveGif, {-200, 0, 100, 100}, PanoviewText::AreaOutsideScreen},
        {0, 32, pveGif, {0, 0, 100, 100}, PanoviewText::BadTileSize},
        {512, 32, pveGif, {0, 0, 100, 100}, PanoviewText::BadTileSize},
        {256, 32, 3, {0, 0, 100, 100}, PanoviewText::BadEncoding},
    };
    // Setup reports each refusal by throwing EPanoview with the expected text: an area starting at
    // the right edge, of zero width or wholly left of the screen, a tile width of 0 or 512, and
    // encoding 3.
    for (const auto &c : cases) {
        try {
            capture.Pv->Setup(c.TileWidth, c.TileHeight, c.Encoding, c.Area.x(), c.Area.y(), c.Area.width(),
                              c.Area.height());
            ADD_FAILURE() << "accepted: " << c.Error;
        } catch (const EPanoview &e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.Error));
        }
    }
}

TEST(PanoviewChanges, RectanglesMarkOnlyTheTilesTheyTouch)
{
    // Area 800 x 540 at (100, 50): 4 columns, 17 rows, tile (r, c) at index r * 4 + c.
    std::set<int> all;
    for (int i = 0; i < 68; ++i)
        all.insert(i);
    // Rectangles are in screen coordinates with the area at 100, 50: 350, 80 of 10 x 5 lies at
    // area 250..260 and 30..35, across the column line at 256 and the row line at 32, so tiles 0,
    // 1, 4 and 5.
    const struct {
        const char *Name;
        QRect Change;
        std::set<int> Dirty;
    } cases[] = {
        {"left of the area", {0, 60, 100, 10}, {}},
        {"above the area", {150, 0, 10, 50}, {}},
        {"right of the area", {900, 60, 10, 10}, {}},
        {"below the area", {150, 590, 10, 10}, {}},
        {"inside one tile", {110, 60, 10, 10}, {0}},
        {"exactly one tile", {100, 50, 256, 32}, {0}},
        {"across a corner of four", {350, 80, 10, 5}, {0, 1, 4, 5}},
        {"past the right edge", {800, 50, 1000, 1}, {2, 3}},
        {"from above into the last row",
         {150, 0, 1, 1000},
         {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64}},
        {"the whole screen", {0, 0, 1280, 1024}, all},
    };
    TVirtualCapture capture;
    TPanoview &pv = *capture.Pv;
    pv.Setup(256, 32, pveGif, 100, 50, 800, 540);
    pv.Start(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Settling before each case leaves only that case's rectangle dirty.
        ASSERT_TRUE(capture.Settle());
        pv.ChangeReport(c.Change);
        EXPECT_EQ(DirtyTiles(pv), c.Dirty);
    }
    // Drawn on the screen, a change arrives the same way.
    ASSERT_TRUE(capture.Settle());
    // Screen 400, 114 is area 300, 64: column 1, row 2, tile 2 * 4 + 1 = 9.
    capture.Screen->Fill(QRect(100 + 300, 50 + 64, 5, 5), 0xFF0000);
    EXPECT_EQ(DirtyTiles(pv), std::set<int>{9});
}

TEST(PanoviewCapture, OneGrabPerPassAndNoneWhileNothingIsDirty)
{
    TVirtualCapture capture;
    TPanoview &pv = *capture.Pv;
    pv.Setup(256, 32, pveJpeg, 0, 0, 800, 540);
    pv.Start(true);
    ASSERT_TRUE(capture.Settle());
    capture.Drain();

    const int grabs = capture.Grabs;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(pv.CaptureScan());
    // With every tile clean a pass does not grab at all.
    EXPECT_EQ(capture.Grabs, grabs);

    // Three tiles far apart change: one grab, one changed tile stored per scan.
    capture.Screen->Fill(QRect(10, 10, 20, 20), 0xFF0000);  // tile 0
    capture.Screen->Fill(QRect(780, 260, 5, 5), 0x00FF00);  // tile 8 * 4 + 3
    capture.Screen->Fill(QRect(300, 530, 30, 5), 0x0000FF); // tile 16 * 4 + 1
    int stored = 0;
    // Each pass stores at most one changed tile, and all three come from the one grab counted
    // below.
    while (pv.CaptureScan())
        ++stored;
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(capture.Grabs, grabs + 1);
    EXPECT_TRUE(capture.AllClean());
    const auto sent = capture.Drain();
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent.count(0) && sent.count(35) && sent.count(65));
}

TEST(PanoviewCapture, ChangeBetweenGrabAndCutKeepsTheTileDirty)
{
    TVirtualCapture capture;
    TPanoview &pv = *capture.Pv;
    pv.Setup(256, 32, pveBitmap, 0, 0, 512, 64);
    pv.Start(true);
    ASSERT_TRUE(capture.Settle());
    capture.Drain();

    capture.Screen->Fill(QRect(10, 10, 5, 5), 0xFF0000);
    // Right after the grab, before the tile is cut from it, the screen changes again: the grab
    // may have missed that, so the tile is left for the next pass, still dirty.
    capture.OnGrab = [&] { capture.Screen->Fill(QRect(20, 20, 2, 2), 0x00FF00); };
    const int grabs = capture.Grabs;
    // The pass grabs but stores nothing, because the fill made in the grab hook marked tile 0
    // dirty again.
    EXPECT_FALSE(pv.CaptureScan());
    EXPECT_EQ(capture.Grabs, grabs + 1);
    const TPanoview::TTileState first = pv.TileState(0);
    EXPECT_FALSE(first.Clean);
    // The stored tile still holds the picture from before the first fill, where 10, 10 was black.
    EXPECT_EQ(DecodeBmp(first.Data).At(10, 10), 0u);

    // The next pass grabs again and stores the later change too.
    ASSERT_TRUE(capture.Settle());
    const TDecodedTile fresh = DecodeBmp(pv.TileState(0).Data);
    EXPECT_EQ(fresh.At(10, 10), 0xFF0000u);
    EXPECT_EQ(fresh.At(20, 20), 0x00FF00u);
    EXPECT_EQ(capture.Drain().size(), 1u);
}

TEST(PanoviewCapture, UnchangedPicturesSendNothing)
{
    const struct {
        int Encoding;
        // 0x010101 on black: other pixels, but the same GIF picture.
        bool NearBlackSent;
    } cases[] = {{pveBitmap, true}, {pveJpeg, false}, {pveGif, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Encoding);
        TVirtualCapture capture;
        TPanoview &pv = *capture.Pv;
        pv.Setup(256, 32, c.Encoding, 0, 0, 800, 540);
        pv.Start(true);
        ASSERT_TRUE(capture.Settle());
        ASSERT_EQ(capture.Drain().size(), 68u);

        // Reported, but the pixels did not change.
        capture.Screen->Fill(QRect(0, 0, 800, 540), 0x000000);
        EXPECT_EQ(DirtyTiles(pv).size(), 68u);
        EXPECT_FALSE(pv.CaptureScan());
        EXPECT_TRUE(capture.AllClean());
        EXPECT_TRUE(capture.Drain().empty());

        capture.Screen->Fill(QRect(300, 40, 1, 1), 0x010101);
        ASSERT_TRUE(capture.Settle());
        EXPECT_EQ(capture.Drain().size(), c.NearBlackSent ? 1u : 0u);

        capture.Screen->Fill(QRect(300, 40, 8, 8), 0xFFFFFF);
        ASSERT_TRUE(capture.Settle());
        const auto sent = capture.Drain();
        EXPECT_EQ(sent.size(), 1u);
        // 300, 40 lies in column 1, row 1: tile 1 * 4 + 1 = 5.
        EXPECT_TRUE(sent.count(5));
    }
}

TEST(PanoviewCapture, WithoutChangeReportsEveryTileIsCompared)
{
    TVirtualCapture capture(QSize(640, 480));
    TPanoview &pv = *capture.Pv;
    pv.Setup(256, 32, pveGif, 0, 0, 640, 480);
    pv.Start(false);
    // Without change reports every tile is compared on each pass.
    EXPECT_TRUE(pv.FullCompare());
    // Changes are not reported to it, yet a pass sees them.
    capture.Screen->SetGrabHook(nullptr);
    while (pv.CaptureScan()) {
    }
    capture.Drain();
    const QImage red = [] {
        QImage i(30, 30, QImage::Format_RGB32);
        i.fill(Qt::red);
        return i;
    }();
    capture.Screen->Draw(QPoint(600, 400), red);
    while (pv.CaptureScan()) {
    }
    while (pv.CaptureScan()) {
    }
    const auto sent = capture.Drain();
    // 640 wide makes 3 columns; the drawing at 600, 400 covers y 400..429, rows 12 and 13 of
    // column 2.
    EXPECT_EQ(sent.size(), 2u); // columns 2 of rows 12 and 13
    EXPECT_TRUE(sent.count(12 * 3 + 2) && sent.count(13 * 3 + 2));
}

TEST(PanoviewTimers, ScanWhileTheScreenChanges)
{
    TVirtualCapture capture(QSize(640, 480));
    TPanoview &pv = *capture.Pv;
    pv.Setup(256, 32, pveJpeg, 0, 0, 640, 480);
    pv.Start(true);
    std::map<int, QByteArray> sent;
    auto collect = [&] {
        for (auto &[i, b] : capture.Drain())
            sent[i] = b;
    };
    EXPECT_TRUE(WaitUntil([&] {
        collect();
        // 640 x 480 in 256 x 32 tiles is 3 columns by 15 rows, 45 tiles.
        return sent.size() == 45u;
    }));
    sent.clear();
    capture.Screen->Fill(QRect(0, 470, 640, 10), 0x808000);
    EXPECT_TRUE(WaitUntil([&] {
        collect();
        // y 470..479 lies in row 14, all three of its columns.
        return sent.size() == 3u;
    }));
    pv.Stop();
    EXPECT_FALSE(pv.Running());
    // After Stop the capture is back to comparing every tile.
    EXPECT_TRUE(pv.FullCompare());

    // Without the timers, a posted scan goes on by itself while it finds changes.
    sent.clear();
    capture.Screen->Fill(QRect(0, 0, 640, 10), 0x008080);
    pv.PostScan();
    EXPECT_TRUE(WaitUntil([&] {
        collect();
        return sent.size() == 3u;
    }));
}

TEST(PanoviewHook, BroadcastLockHeldFromCreateToDestroy)
{
    auto screen = std::make_shared<TVirtualScreen>(QSize(320, 240));
    const QString display = TVirtualScreenGrabber(screen).DisplayName();
    // Creating a TPanoview takes a lock per display under the runtime location; a second one on
    // the same display can be made and set up, but its Start fails until the first is destroyed.
    EXPECT_FALSE(TPanoview::HookActive(display));
    auto first = std::make_unique<TPanoview>(std::make_unique<TVirtualScreenGrabber>(screen));
    EXPECT_TRUE(TPanoview::HookActive(display));
    EXPECT_TRUE(
        TPanoview::HookLockPath(display).startsWith(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)));

    TPanoview second(std::make_unique<TVirtualScreenGrabber>(screen));
    second.Setup(256, 32, pveGif, 0, 0, 320, 240);
    try {
        second.Start(true);
        ADD_FAILURE() << "a second broadcast started on the same display";
    } catch (const EPanoview &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Cannot initialize hook: another desktop broadcast runs on this display"));
    }
    EXPECT_FALSE(second.Running());
    first.reset();
    EXPECT_FALSE(TPanoview::HookActive(display));
}

TEST(PanoviewHook, RefusesWithoutAScreenOrChangeReports)
{
    const QByteArray display = qgetenv("DISPLAY");
    // DISPLAY and WAYLAND_DISPLAY are unset while ChooseScreenBackend runs, so the backend chosen
    // has no screen; DISPLAY is put back for the Xvfb part.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    SetScreenBackend(ChooseScreenBackend());
    qputenv("DISPLAY", display);
    // With or without change reports, starting without a grabber fails with the same message.
    for (const bool useHook : {true, false}) {
        TPanoview pv;
        EXPECT_EQ(pv.Grabber(), nullptr);
        try {
            pv.Start(useHook);
            ADD_FAILURE() << "started without a screen";
        } catch (const EPanoview &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Cannot initialize hook: there is no X display (DISPLAY is not set)"));
        }
        EXPECT_FALSE(pv.Running());
    }

    // Xvfb without DAMAGE: change reports are unavailable, so Start(true) fails and full compare
    // stays set.
    TXvfbProcess x(320, 240, {QStringLiteral("-extension"), QStringLiteral("DAMAGE")});
    ASSERT_TRUE(x.Running());
    QString error;
    auto grabber = OpenX11ScreenGrabber(x.Display(), error);
    ASSERT_TRUE(grabber) << error.toStdString();
    TPanoview pv(std::move(grabber));
    pv.Setup(256, 32, pveGif, 0, 0, 320, 240);
    try {
        pv.Start(true);
        ADD_FAILURE() << "started without DAMAGE";
    } catch (const EPanoview &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot initialize hook: the X server has no DAMAGE extension"));
    }
    EXPECT_TRUE(pv.FullCompare());
    EXPECT_FALSE(pv.Running());
}

TEST(PanoviewX11, CapturesWhatAWindowShows)
{
    TXvfbProcess x(640, 480);
    ASSERT_TRUE(x.Running());
    QString error;
    auto grabber = OpenX11ScreenGrabber(x.Display(), error);
    ASSERT_TRUE(grabber) << error.toStdString();
    TPanoview pv(std::move(grabber));
    pv.Setup(256, 32, pveBitmap, 0, 0, 640, 480);
    pv.Start(true);
    // With DAMAGE available, Start(true) uses change reports and full compare stays off.
    EXPECT_FALSE(pv.FullCompare());

    std::map<int, QByteArray> sent;
    auto collect = [&] {
        int tx = 0, ty = 0;
        QByteArray bytes;
        while (pv.TakeNextTile(tx, ty, bytes))
            sent[(ty / 32) * pv.Columns() + tx / 256] = bytes;
    };
    ASSERT_TRUE(WaitUntil([&] {
        collect();
        return sent.size() == 45u;
    }));

    // A window at (300, 100) of 50 x 40: tile (3, 1) and the row below.
    TScreenScene scene(x.Display(), QRect(300, 100, 50, 40));
    ASSERT_TRUE(scene.Fill(0x3366CC));
    auto shows = [&](int index, int x, int y) {
        const auto it = sent.find(index);
        if (it == sent.end())
            return false;
        const TDecodedTile tile = DecodeBmp(it->second);
        return tile.Ok && (tile.At(x, y) & 0xFFFFFF) == 0x3366CC;
    };
    EXPECT_TRUE(WaitUntil([&] {
        collect();
        // 300, 100 falls in row 3, column 1 at 44, 4; the window's last row, 139, falls in row 4
        // at 93, 11.
        return shows(3 * 3 + 1, 300 - 256, 100 - 96) && shows(4 * 3 + 1, 349 - 256, 139 - 128);
    }));
    // x 350 is one past the window's width of 50, so it must not show the colour.
    EXPECT_FALSE(shows(4 * 3 + 1, 350 - 256, 139 - 128));
}
