// A desktop broadcast end to end: "meltrix --headless" broadcasters on their virtual screens and
// headless viewers, through the real reference server.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QImage>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "panoview/GifTileEncoder.h"
#include "tests/headless/HeadlessPeer.h"
#include "tests/server/ServerPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr int AreaLeft = 100, AreaTop = 50, AreaWidth = 600, AreaHeight = 100; // 3 x 4 tiles, the last ones cut
// A whole-area JPEG made from JPEG tiles: mean difference per channel.
constexpr double JpegMeanTolerance = 10.0;

THeadlessProcess::TMatch State(const char *state)
{
    return [state](const QJsonObject &e) { return e.value(QLatin1String("state")).toString() == QLatin1String(state); };
}

int Int(const QJsonObject &e, const char *key) { return e.value(QLatin1String(key)).toInt(-1); }

// Smooth gradients without a black pixel; inverted, every pixel differs.
QImage Pattern(bool inverted)
{
    QImage image(AreaWidth, AreaHeight, QImage::Format_RGB32);
    for (int y = 0; y < AreaHeight; ++y)
        for (int x = 0; x < AreaWidth; ++x) {
            int r = 40 + x * 200 / AreaWidth, g = 40 + y * 200 / AreaHeight, b = 40 + (x + 2 * y) % 200;
            if (inverted)
                r = 255 - r, g = 255 - g, b = 255 - b;
            image.setPixel(x, y, qRgb(r, g, b));
        }
    return image;
}

// What a GIF tile shows of image: each pixel as the nearest system colour.
QImage GifMapped(const QImage &image)
{
    QImage mapped = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < mapped.height(); ++y) {
        auto *line = reinterpret_cast<uint32_t *>(mapped.scanLine(y));
        for (int x = 0; x < mapped.width(); ++x)
            line[x] = 0xFF000000u | TGifTileEncoder::SystemColours[TGifTileEncoder::NearestIndex(line[x] & 0xFFFFFFu)];
    }
    return mapped;
}

double MeanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

class PanoviewShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // A third operator: a second broadcaster on the first one's display.
        TTestConfig config;
        config.Accounts.append({QStringLiteral("op3"), QStringLiteral("operator")});
        ASSERT_TRUE(server.Start(config));
        ASSERT_TRUE(Pattern(false).save(Path("a.png")));
        ASSERT_TRUE(Pattern(true).save(Path("b.png")));
    }
    QString Path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    // A client whose broadcast lock lies in the test's own folder.
    std::unique_ptr<THeadlessProcess> Client()
    {
        auto client = std::make_unique<THeadlessProcess>(home);
        QProcessEnvironment env = client->Process.processEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        client->Process.setProcessEnvironment(env);
        return client;
    }

    // The viewer's picture, saved through the headless command.
    QImage Saved(THeadlessProcess &viewer)
    {
        const QString file = Path("viewer.png");
        viewer.Send(QStringLiteral("panoview save ") + file);
        if (!viewer.WaitEvent(QStringLiteral("panoview"), State("saved")))
            return {};
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    // Waits, tile by tile, until the viewer's picture passes the check.
    bool WaitPicture(THeadlessProcess &viewer, const std::function<bool(const QImage &)> &good)
    {
        return WaitUntil(
            [&] {
                if (good(Saved(viewer)))
                    return true;
                viewer.WaitEvent(QStringLiteral("pvtile"), {}, 2000);
                return false;
            },
            30000);
    }

    void Broadcast(THeadlessProcess &broadcaster, const char *encoding)
    {
        broadcaster.Send(QStringLiteral("panoview broadcast %1 %2 %3 %4 %5")
                             .arg(AreaLeft)
                             .arg(AreaTop)
                             .arg(AreaWidth)
                             .arg(AreaHeight)
                             .arg(QLatin1String(encoding)));
        const auto granted = broadcaster.WaitEvent(QStringLiteral("panoview"), State("granted"));
        ASSERT_TRUE(granted) << broadcaster.StandardError().toStdString();
        EXPECT_EQ(Int(*granted, "x"), AreaLeft);
        EXPECT_EQ(Int(*granted, "width"), AreaWidth);
        EXPECT_EQ(Int(*granted, "height"), AreaHeight);
    }

    QTemporaryDir home;
    TServerProcess server;
};

// A viewer present when the broadcast starts is brought in by the broadcaster's tool
// synchronisation; the GIF tiles of a changed screen then give it the area exactly, in the
// system colours; stopping ends the broadcast for both.
TEST_F(PanoviewShareTest, GifViewerSeesTheAreaExactlyAndStopEndsItForBoth)
{
    auto op = Client(), viewer = Client();
    ASSERT_GT(op->Login(server, QStringLiteral("op1")), 0);
    ASSERT_GT(viewer->Login(server, QStringLiteral("u1")), 0);
    op->Send(QStringLiteral("screen draw %1 %2 %3").arg(Path("a.png")).arg(AreaLeft).arg(AreaTop));
    ASSERT_TRUE(op->WaitEvent(QStringLiteral("drawn")));
    Broadcast(*op, "gif");

    ASSERT_TRUE(viewer->WaitEvent(QStringLiteral("panoview"), State("admitted")));
    const auto setup = viewer->WaitEvent(QStringLiteral("panoview"), State("setup"));
    ASSERT_TRUE(setup);
    EXPECT_EQ(Int(*setup, "encoding"), 2);
    EXPECT_EQ(Int(*setup, "width"), AreaWidth);
    EXPECT_EQ(Int(*setup, "height"), AreaHeight);

    // Every tile changes, so every tile reaches the viewer as GIF.
    op->Send(QStringLiteral("screen draw %1 %2 %3").arg(Path("b.png")).arg(AreaLeft).arg(AreaTop));
    const QImage expected = GifMapped(Pattern(true));
    EXPECT_TRUE(WaitPicture(*viewer, [&](const QImage &picture) { return picture == expected; }));
    // The last tile, cut to the area: 88 x 4 pixels of it are shown.
    EXPECT_GT(viewer->CountEvents(QStringLiteral("pvtile"),
                                  [](const QJsonObject &e) {
                                      return Int(e, "x") == 512 && Int(e, "y") == 96 && Int(e, "width") == 88 &&
                                             Int(e, "height") == 4;
                                  }),
              0);

    op->Send(QStringLiteral("panoview stop"));
    EXPECT_TRUE(op->WaitEvent(QStringLiteral("panoview"), State("closed")));
    EXPECT_TRUE(viewer->WaitEvent(QStringLiteral("panoview"), State("ended")));
    EXPECT_TRUE(viewer->WaitEvent(QStringLiteral("panoview"), State("closed")));
    viewer->Send(QStringLiteral("panoview save ") + Path("after.png"));
    EXPECT_TRUE(viewer->WaitEvent(QStringLiteral("error")));
}

// A viewer who comes after the broadcast began is told who broadcasts, and on joining gets the
// whole area as one picture before any tile; the JPEG path shows the area within JPEG tolerance.
TEST_F(PanoviewShareTest, LateJpegViewerGetsTheWholeAreaFirst)
{
    auto op = Client();
    ASSERT_GT(op->Login(server, QStringLiteral("op1")), 0);
    op->Send(QStringLiteral("screen draw %1 %2 %3").arg(Path("a.png")).arg(AreaLeft).arg(AreaTop));
    Broadcast(*op, "jpeg");

    auto late = Client();
    ASSERT_GT(late->Login(server, QStringLiteral("u2")), 0);
    const auto inUse = late->WaitEvent(QStringLiteral("panoview"), State("inuse"));
    ASSERT_TRUE(inUse);
    EXPECT_EQ(inUse->value(QLatin1String("broadcaster")).toString(), QStringLiteral("op1"));
    late->Send(QStringLiteral("panoview view"));
    ASSERT_TRUE(late->WaitEvent(QStringLiteral("panoview"), State("admitted")));
    const auto setup = late->WaitEvent(QStringLiteral("panoview"), State("setup"));
    ASSERT_TRUE(setup);
    EXPECT_EQ(Int(*setup, "encoding"), 1);
    const auto first = late->WaitEvent(QStringLiteral("pvtile"));
    ASSERT_TRUE(first);
    EXPECT_EQ(Int(*first, "x"), 0);
    EXPECT_EQ(Int(*first, "y"), 0);
    EXPECT_EQ(Int(*first, "width"), AreaWidth);
    EXPECT_EQ(Int(*first, "height"), AreaHeight);

    const QImage expected = Pattern(false);
    EXPECT_TRUE(WaitPicture(*late, [&](const QImage &p) { return MeanDifference(p, expected) < JpegMeanTolerance; }))
        << MeanDifference(Saved(*late), expected);

    // The broadcaster's program ends while it sends: the session stops the sender on its way out,
    // and the server ends the broadcast for the viewer.
    op->Send(QStringLiteral("quit"));
    EXPECT_EQ(op->WaitExit(), 0) << op->StandardError().toStdString();
    EXPECT_TRUE(late->WaitEvent(QStringLiteral("panoview"), State("ended")));
}

// One broadcaster per conference: a second one is refused by the server with the broadcaster's
// name; one on the same display is stopped before it asks.
TEST_F(PanoviewShareTest, SecondBroadcasterIsRefused)
{
    auto op = Client(), other = Client(), sameDisplay = Client();
    ASSERT_GT(op->Login(server, QStringLiteral("op1")), 0);
    ASSERT_GT(
        other->Login(server, QStringLiteral("op2"), {QStringLiteral("--screen"), QStringLiteral("virtual:640x480")}),
        0);
    Broadcast(*op, "gif");

    // Brought in as a viewer by the tool synchronisation; it leaves and asks to broadcast.
    ASSERT_TRUE(other->WaitEvent(QStringLiteral("panoview"), State("admitted")));
    other->Send(QStringLiteral("panoview stop"));
    ASSERT_TRUE(other->WaitEvent(QStringLiteral("panoview"), State("closed")));
    other->Send(QStringLiteral("panoview broadcast 0 0 320 200 gif"));
    const auto refused = other->WaitEvent(QStringLiteral("panoview"), State("refused"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->value(QLatin1String("text")).toString().contains(QLatin1String("op1")));
    EXPECT_FALSE(refused->value(QLatin1String("message")).toString().isEmpty());
    EXPECT_TRUE(other->WaitEvent(QStringLiteral("panoview"), State("closed")));

    ASSERT_GT(sameDisplay->Login(server, QStringLiteral("op3")), 0);
    sameDisplay->Send(QStringLiteral("panoview broadcast"));
    const auto error = sameDisplay->WaitEvent(QStringLiteral("error"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->value(QLatin1String("text")).toString().contains(QLatin1String("already running")));

    // The first broadcast goes on.
    EXPECT_FALSE(op->HasEvent(QStringLiteral("panoview"), State("closed")));
}

} // namespace
