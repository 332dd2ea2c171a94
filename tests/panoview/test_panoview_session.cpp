// The broadcast controllers of two sessions in this process, the broadcaster capturing an Xvfb of
// the test's own, through the reference server.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "base/Messages.h"
#include "panoview/GifTileEncoder.h"
#include "panoview/PanoviewControl.h"
#include "platform/screen/VirtualScreen.h"
#include "platform/screen/X11ScreenGrabber.h"
#include "tests/client/PeopleKit.h"
#include "tests/screen/ScreenScene.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbProcess.h"

namespace {

// True only when the picture has the given size and every pixel equals the GIF system colour
// nearest to rgb. GIF tiles show the palette colour, not the raw one, so the raw rgb would fail
// for most inputs. An empty size matches only an empty picture.
bool PictureIs(const QImage &picture, const QSize &size, uint32_t rgb)
{
    if (picture.size() != size)
        return false;
    // The palette entry is ORed with an opaque alpha so that it can equal what QImage::pixel
    // reports.
    const QRgb want = 0xFF000000u | TGifTileEncoder::SystemColours[TGifTileEncoder::NearestIndex(rgb)];
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != want)
                return false;
    return true;
}

// Any line containing the HTML-escaped text of the message counts. An empty chat gives false.
bool ChatHas(const TRecordingView &view, TMsg key)
{
    for (const QString &line : view.Chat)
        if (line.contains(Msg(key).toHtmlEscaped()))
            return true;
    return false;
}

TEST(PanoviewSession, X11BroadcastReachesTheViewerAndClosingEndsIt)
{
    // 640 x 480 is large enough to hold the 300 x 100 area at (100, 50) that is used below.
    TXvfbProcess x(640, 480);
    ASSERT_TRUE(x.Running());
    TServerProcess server;
    ASSERT_TRUE(server.Start());
    TPeopleClient op(server.Port, QStringLiteral("op1"), true), viewer(server.Port, QStringLiteral("u1"), false);
    ASSERT_TRUE(op.Login());
    ASSERT_TRUE(viewer.Login());

    TPanoviewControl &sender = op.Session->Panoview();
    TPanoviewControl &watcher = viewer.Session->Panoview();
    const QString display = x.Display();
    // The factory copies the display name and opens an X11 grabber on the test's own Xvfb, filling
    // error if that fails.
    sender.SetGrabberFactory([display](QString &error) { return OpenX11ScreenGrabber(display, error); });
    // The spies are made before any request, so signals that arrive later are counted.
    QSignalSpy granted(&sender, &TPanoviewControl::Granted);
    QSignalSpy ended(&watcher, &TPanoviewControl::Ended);

    // Nobody broadcasts yet: joining is refused.
    QSignalSpy refused(&watcher, &TPanoviewControl::Refused);
    // View only sends the request, so it returns true. The refusal comes back asynchronously from
    // the server.
    ASSERT_TRUE(watcher.View());
    ASSERT_TRUE(WaitUntil([&] { return refused.size() == 1; }));
    EXPECT_EQ(refused.at(0).at(0).toString(), Msg(TMsg::sPVConnectRefused));
    EXPECT_EQ(watcher.Mode(), TPanoviewControl::TMode::None);

    const QRect area(100, 50, 300, 100);
    EXPECT_TRUE(sender.MayBroadcast());
    ASSERT_TRUE(sender.Broadcast(area, pveGif));
    // Asked again while broadcasting: nothing happens.
    EXPECT_FALSE(sender.Broadcast(area, pveGif));
    // Granted comes from the server after Broadcast returns, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return granted.size() == 1; }));
    EXPECT_EQ(sender.CaptureArea(), area);
    EXPECT_EQ(sender.Status(), Msg(TMsg::sPVEmiterInitialized));
    EXPECT_TRUE(ChatHas(op.View, TMsg::sPVEmiterInitialized));

    // The broadcaster's first tile brings the viewer in by the tool synchronisation.
    ASSERT_TRUE(WaitUntil([&] { return watcher.BroadcastUp() && watcher.Viewer().HasGrid(); }));
    EXPECT_EQ(watcher.Mode(), TPanoviewControl::TMode::Viewer);
    EXPECT_EQ(watcher.Status(), Msg(TMsg::sPVClientInitialized));

    // The scene paints directly on the captured area of the same display the grabber reads.
    TScreenScene scene(display, area);
    // Two colours in turn show that the viewer keeps receiving tiles after the first change. Each
    // colour gets up to 20000 ms to arrive.
    for (uint32_t rgb : {0x3366CCu, 0xCC3300u}) {
        SCOPED_TRACE(rgb);
        ASSERT_TRUE(scene.Fill(rgb));
        // The viewer's picture has the size of the area, not of the whole 640 x 480 screen.
        EXPECT_TRUE(WaitUntil([&] { return PictureIs(watcher.Viewer().Picture(), area.size(), rgb); }, 20000));
    }

    // Close changes the sender's mode at once. The viewer learns of the end only through the
    // server, hence the wait for Ended.
    sender.Close();
    EXPECT_EQ(sender.Mode(), TPanoviewControl::TMode::None);
    EXPECT_TRUE(ChatHas(op.View, TMsg::sPVSessionClosedByTheUser));
    ASSERT_TRUE(WaitUntil([&] { return ended.size() == 1; }));
    EXPECT_EQ(watcher.Mode(), TPanoviewControl::TMode::None);
    EXPECT_FALSE(watcher.BroadcastUp());
    // Ending the broadcast drops the viewer's picture, so later views start from nothing.
    EXPECT_TRUE(watcher.Viewer().Picture().isNull());
    EXPECT_TRUE(ChatHas(viewer.View, TMsg::sPVClientDisconnected));
    // The display is free for the next broadcast.
    EXPECT_TRUE(sender.Broadcast(area, pveJpeg));
    EXPECT_TRUE(WaitUntil([&] { return granted.size() == 2; }));
}

// Capture that cannot start after the grant ends the broadcast at the server too: another
// operator is granted next.
TEST(PanoviewSession, CaptureThatCannotStartGivesTheBroadcastBack)
{
    TXvfbProcess x(320, 240, {QStringLiteral("-extension"), QStringLiteral("DAMAGE")});
    ASSERT_TRUE(x.Running());
    TServerProcess server;
    ASSERT_TRUE(server.Start());
    TPeopleClient op(server.Port, QStringLiteral("op1"), true), other(server.Port, QStringLiteral("op2"), true);
    ASSERT_TRUE(op.Login());
    ASSERT_TRUE(other.Login());
    const QString display = x.Display();
    TPanoviewControl &failing = op.Session->Panoview();
    failing.SetGrabberFactory([display](QString &error) { return OpenX11ScreenGrabber(display, error); });
    QSignalSpy failed(&failing, &TPanoviewControl::StartFailed);
    QSignalSpy granted(&failing, &TPanoviewControl::Granted);

    ASSERT_TRUE(failing.Broadcast(QRect(0, 0, 320, 240), pveGif));
    ASSERT_TRUE(WaitUntil([&] { return failed.size() == 1; }));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QLatin1String("DAMAGE")));
    EXPECT_EQ(granted.size(), 0);
    EXPECT_EQ(failing.Mode(), TPanoviewControl::TMode::None);

    TPanoviewControl &next = other.Session->Panoview();
    // A screen size of its own: the broadcast lock is per display name, and other tests lock theirs.
    next.SetGrabberFactory([](QString &) {
        return std::make_unique<TVirtualScreenGrabber>(std::make_shared<TVirtualScreen>(QSize(331, 217)));
    });
    QSignalSpy nextGranted(&next, &TPanoviewControl::Granted);
    ASSERT_TRUE(next.Broadcast(QRect(0, 0, 331, 217), pveJpeg));
    EXPECT_TRUE(WaitUntil([&] { return nextGranted.size() == 1; }));
}

} // namespace
