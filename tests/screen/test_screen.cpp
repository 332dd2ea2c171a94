// The screen service: the X11 backend on an Xvfb of each test's own, drawn into by a real X
// client, the virtual screen, and the choice of backend with its refusals.
#include <QCoreApplication>
#include <QObject>
#include <QRegion>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "platform/screen/ScreenGrabber.h"
#include "platform/screen/VirtualScreen.h"
#include "platform/screen/X11ScreenGrabber.h"
#include "tests/screen/ScreenScene.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbProcess.h"

namespace {

// Keeps the low 24 bits of the pixel, so 0xRRGGBB colours compare equal whatever the top byte
// holds.
uint32_t PixelAt(const TScreenBuffer &buffer, int x, int y) { return buffer.Line(y)[x] & 0x00FFFFFFu; }

// Collects change reports on this thread.
struct TChangeLog {
    // The receiver context given to StartChangeReports; it belongs to the test thread, so reports
    // land in Changes on that thread.
    QObject Context;
    QList<QRect> Changes;
    TScreenChangeHandler Handler()
    {
        // The handler captures this, so the log must stay alive for as long as reports can arrive.
        return [this](const QRect &r) { Changes << r; };
    }
    bool Covered(const QRect &area) const
    {
        // Builds the union of every report and subtracts it from area. For window (100,80,200,100)
        // with reports (100,80,200,50) and (100,130,200,50), nothing is left and the result is
        // true. With only the first report, (100,130,200,50) remains and the result is false.
        QRegion all;
        for (const QRect &r : Changes)
            all += r;
        return (QRegion(area) - all).isEmpty();
    }
};

} // namespace

TEST(X11ScreenGrabber, GrabsAndReportsWhatAnotherClientDraws)
{
    TXvfbProcess x(640, 480);
    ASSERT_TRUE(x.Running());
    QString error;
    auto grabber = OpenX11ScreenGrabber(x.Display(), error);
    ASSERT_TRUE(grabber) << error.toStdString();
    EXPECT_EQ(grabber->ScreenGeometry(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(grabber->ScreenGeometry().contains(grabber->PrimaryGeometry()));
    EXPECT_TRUE(grabber->ScreenGeometry().contains(grabber->CursorPos()));

    TChangeLog log;
    // Reports start before the scene's window exists, so mapping the window may report changes as
    // well; the loop clears the log before each fill.
    ASSERT_TRUE(grabber->StartChangeReports(&log.Context, log.Handler(), error)) << error.toStdString();
    const QRect window(100, 80, 200, 100);
    TScreenScene scene(x.Display(), window);
    TScreenBuffer buffer;
    for (const uint32_t colour : {0xFF0000u, 0x00FF80u}) {
        // Emptied before each fill so that Covered judges only the reports of this colour.
        log.Changes.clear();
        ASSERT_TRUE(scene.Fill(colour));
        EXPECT_TRUE(WaitUntil([&] { return log.Covered(window); }));
        // The grab is 10 pixels larger than the window on each side. Buffer (10,10) is screen
        // (100,80), the window's top-left pixel. Buffer (209,109) is screen (299,179), its
        // bottom-right pixel. Buffer (5,5) is screen (95,75), which lies outside the window.
        ASSERT_TRUE(grabber->Grab(QRect(90, 70, 220, 120), buffer, error)) << error.toStdString();
        ASSERT_EQ(buffer.Width, 220);
        ASSERT_EQ(buffer.Height, 120);
        EXPECT_EQ(PixelAt(buffer, 10, 10), colour);
        EXPECT_EQ(PixelAt(buffer, 209, 109), colour);
        EXPECT_NE(PixelAt(buffer, 5, 5), colour); // outside the window
    }

    // After the stop, drawing reports nothing more; the grab still shows it.
    grabber->StopChangeReports();
    // The grab is taken after the stop, so it reads the screen as it is now rather than relying on
    // any report.
    log.Changes.clear();
    ASSERT_TRUE(scene.Fill(0x0000FFu));
    ASSERT_TRUE(grabber->Grab(window, buffer, error));
    EXPECT_EQ(PixelAt(buffer, 0, 0), 0x0000FFu);
    // Lets a report that was already queued be delivered, so a report sent after the stop would
    // show up in the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.Changes.isEmpty());
}

TEST(X11ScreenGrabber, EachThreadGrabsWithItsOwnConnection)
{
    TXvfbProcess x(640, 480);
    ASSERT_TRUE(x.Running());
    // The window sits at the origin and is 64 pixels wide and high, so screen pixel (63,63) is its
    // bottom-right corner in any full-screen grab.
    TScreenScene scene(x.Display(), QRect(0, 0, 64, 64));
    ASSERT_TRUE(scene.Fill(0xABCDEF));
    // Like a recorder beside a broadcast: two threads, a grabber each, grabbing at the same time.
    std::atomic<int> good{0};
    // Each thread opens its own grabber, which the test name calls its own connection. A thread
    // that cannot open one returns at once, which lowers the count.
    auto grabLoop = [&] {
        QString error;
        auto grabber = OpenX11ScreenGrabber(x.Display(), error);
        if (!grabber)
            return;
        TScreenBuffer buffer;
        for (int i = 0; i < 50; ++i)
            if (grabber->Grab(QRect(0, 0, 640, 480), buffer, error) && PixelAt(buffer, 63, 63) == 0xABCDEF)
                ++good;
    };
    std::thread a(grabLoop), b(grabLoop);
    a.join();
    b.join();
    // Two threads times 50 grabs: every grab must succeed and see the colour.
    EXPECT_EQ(good, 100);
}

TEST(X11ScreenGrabber, GrabOutsideTheScreenFails)
{
    TXvfbProcess x(320, 240);
    ASSERT_TRUE(x.Running());
    QString error;
    auto grabber = OpenX11ScreenGrabber(x.Display(), error);
    ASSERT_TRUE(grabber) << error.toStdString();
    TScreenBuffer buffer;
    // The buffer is given an odd size first, so the test can show that a failed grab leaves it
    // untouched.
    buffer.Resize(7, 3);
    // The rectangle reaches x 340 and y 240, which lies past the edges of a 320 by 240 screen.
    EXPECT_FALSE(grabber->Grab(QRect(300, 200, 40, 40), buffer, error));
    EXPECT_EQ(error, QLatin1String(ScreenText::OutsideScreen));
    EXPECT_EQ(buffer.Width, 7); // left as it was
}

TEST(X11ScreenGrabber, RefusesWithoutTheExtensionsItNeeds)
{
    {
        // Without MIT-SHM the grabber cannot be opened at all.
        TXvfbProcess x(320, 240, {QStringLiteral("-extension"), QStringLiteral("MIT-SHM")});
        ASSERT_TRUE(x.Running());
        QString error;
        EXPECT_FALSE(OpenX11ScreenGrabber(x.Display(), error));
        EXPECT_EQ(error, QLatin1String(ScreenText::NoShm));
    }
    {
        // Without DAMAGE, opening still succeeds and only the change reports are refused; grabbing
        // does not depend on that extension.
        TXvfbProcess x(320, 240, {QStringLiteral("-extension"), QStringLiteral("DAMAGE")});
        ASSERT_TRUE(x.Running());
        QString error;
        auto grabber = OpenX11ScreenGrabber(x.Display(), error);
        ASSERT_TRUE(grabber) << error.toStdString();
        TChangeLog log;
        EXPECT_FALSE(grabber->StartChangeReports(&log.Context, log.Handler(), error));
        EXPECT_EQ(error, QLatin1String(ScreenText::NoDamage));
    }
}

TEST(ScreenBackend, ChoiceAndRefusals)
{
    // The environment is saved so it can be restored at the end, because every ChooseScreenBackend
    // call reads these variables.
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY"),
                     session = qgetenv("XDG_SESSION_TYPE");
    // Cleared so that each choice below depends only on the variables the test sets.
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");

    qunsetenv("DISPLAY");
    TScreenBackend none = ChooseScreenBackend();
    EXPECT_EQ(none.Kind, TScreenBackendKind::None);
    EXPECT_EQ(none.Refusal, QLatin1String(ScreenText::NoDisplay));
    QString error;
    EXPECT_FALSE(OpenScreenGrabber(none, error));
    EXPECT_EQ(error, QLatin1String(ScreenText::NoDisplay));

    // Even with DISPLAY set, a WAYLAND_DISPLAY makes the choice a refusal rather than X11.
    qputenv("DISPLAY", ":5");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    TScreenBackend onWayland = ChooseScreenBackend();
    EXPECT_EQ(onWayland.Kind, TScreenBackendKind::None);
    EXPECT_EQ(onWayland.Refusal, QLatin1String(ScreenText::Wayland));
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(ChooseScreenBackend().Kind, TScreenBackendKind::X11);

    // --screen virtual:WxH forces the virtual screen.
    TScreenBackend forced = ChooseScreenBackend(QStringLiteral("virtual:320x200"));
    ASSERT_EQ(forced.Kind, TScreenBackendKind::Virtual);
    auto grabber = OpenScreenGrabber(forced, error);
    ASSERT_TRUE(grabber);
    EXPECT_EQ(grabber->ScreenGeometry(), QRect(0, 0, 320, 200));

    struct TCase {
        const char *Option;
        bool Valid;
    };
    // Sizes from 1 to 8192 per side pass; zero, 8193, a missing height, a negative size and a
    // number too large for the parser fail, and "x11" is not accepted as an option.
    const TCase cases[] = {{"virtual:1x1", true},      {"virtual:8192x8192", true},     {"virtual:0x10", false},
                           {"virtual:8193x10", false}, {"virtual:10", false},           {"x11", false},
                           {"virtual:-5x5", false},    {"virtual:99999999999x1", false}};
    for (const TCase &c : cases) {
        QSize size;
        EXPECT_EQ(ParseScreenOption(QString::fromLatin1(c.Option), size, error), c.Valid) << c.Option;
        // An invalid option gives None even though DISPLAY is still ":5"; the choice never falls
        // back to X11.
        if (!c.Valid) {
            EXPECT_EQ(ChooseScreenBackend(QString::fromLatin1(c.Option)).Kind, TScreenBackendKind::None) << c.Option;
        }
    }

    // DISPLAY is always put back, even when it was empty; the other two are put back only when
    // they held a value.
    qputenv("DISPLAY", display);
    if (!wayland.isEmpty())
        qputenv("WAYLAND_DISPLAY", wayland);
    if (!session.isEmpty())
        qputenv("XDG_SESSION_TYPE", session);
}

TEST(VirtualScreen, ShowsAndReportsWhatIsDrawn)
{
    // Shared, because the test draws into the screen while the grabber reads it.
    auto screen = std::make_shared<TVirtualScreen>(QSize(100, 50));
    TVirtualScreenGrabber grabber(screen);
    TChangeLog log;
    QString error;
    ASSERT_TRUE(grabber.StartChangeReports(&log.Context, log.Handler(), error));

    // Fill (90,40,20,20) on a 100 by 50 screen keeps only x 90 to 99 and y 40 to 49, giving the
    // reported (90,40,10,10).
    screen->Fill(QRect(90, 40, 20, 20), 0x123456); // clipped to the screen
    ASSERT_EQ(log.Changes, QList<QRect>{QRect(90, 40, 10, 10)});
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(QColor(0xAB, 0xCD, 0xEF));
    // The 3 by 2 picture placed at x -1 loses its first column, so it covers x 0 to 1 and y 0 to
    // 1. That gives the report (0,0,2,2), and pixel (2,1) stays at its undrawn value 0.
    screen->Draw(QPoint(-1, 0), picture);
    EXPECT_EQ(log.Changes.last(), QRect(0, 0, 2, 2));

    TScreenBuffer buffer;
    ASSERT_TRUE(grabber.Grab(QRect(0, 0, 100, 50), buffer, error));
    EXPECT_EQ(PixelAt(buffer, 95, 45), 0x123456u);
    EXPECT_EQ(PixelAt(buffer, 1, 1), 0xABCDEFu);
    EXPECT_EQ(PixelAt(buffer, 2, 1), 0u);
    // x 50 plus width 51 reaches 101, one past the screen's width, so the grab is refused.
    EXPECT_FALSE(grabber.Grab(QRect(50, 0, 51, 1), buffer, error));

    // A change drawn on another thread arrives on the owner thread, queued.
    std::thread drawer([&] { screen->Fill(QRect(0, 0, 1, 1), 1); });
    drawer.join();
    EXPECT_EQ(log.Changes.size(), 2);
    EXPECT_TRUE(WaitUntil([&] { return log.Changes.size() == 3; }));

    // After the stop, a fill leaves the count at 3, while the cursor position set on the screen
    // still reads back through the grabber.
    grabber.StopChangeReports();
    screen->Fill(QRect(0, 0, 5, 5), 2);
    EXPECT_EQ(log.Changes.size(), 3);
    screen->SetCursorPos(QPoint(7, 8));
    EXPECT_EQ(grabber.CursorPos(), QPoint(7, 8));
}
