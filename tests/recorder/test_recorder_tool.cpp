/*
 * Runs the command-line tool built with the tests and checks its output. The first test records a
 * real file with a fixed clock, appends speech and overlay parts, and checks the JSON that
 * vsr-info prints. The second test checks exit codes and error text for a broken file, a missing
 * file, a missing argument and --help.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/recorder/RecordingTestUtil.h"
#include "tests/support/RunTool.h"

TEST(RecorderTool, VsrInfoDescribesAWholeRecording)
{
    EnsureTracer();
    QTemporaryDir dir;
    const QString vsr = dir.filePath("r.vsr");
    TFixedClock clock;
    // Tick 1000 at creation and 61000 when the file is closed at the end of the block give
    // lengthMs 60000.
    clock.TickValue = 1000;
    {
        TScreenRecorderFile file(vsr, clock);
        file.SetScreenSize(1024, 768);
        const QByteArray tile(300, 'a');
        file.AddImage(10, 0, 0, tile.constData(), 300);
        file.AddImage(20, 256, 0, tile.constData(), 300);
        file.StartKeyFrame(10000, tile.constData(), 300);
        file.AddCursor(5, QPoint(1, 2));
        file.AddCursor(15, QPoint(3, 4));
        clock.TickValue = 61000;
    }
    WriteFile(dir.filePath("r.spx"), QByteArray(1234, 's'));
    TScreenRecorderOverlayFile overlay;
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    overlay.StartPicture = TOverlayPicture::FromImage(picture, TPictureKind::Jpeg);
    overlay.SamePicture = true;
    overlay.PictureTime = 4;
    overlay.URLDelay = 6;
    overlay.URL = QStringLiteral("https://example.org/bye");
    overlay.SaveToFile(dir.filePath("r.ovl"));
    AppendRecordingParts(vsr, dir.filePath("r.spx"), dir.filePath("r.ovl"));

    const TToolRun run = RunTool({QStringLiteral("vsr-info"), vsr});
    ASSERT_EQ(run.Status, 0) << run.Err.constData();
    QJsonParseError error;
    const QJsonObject info = QJsonDocument::fromJson(run.Out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.Out.constData();

    const QJsonObject header = info["header"].toObject();
    EXPECT_EQ(header["magic"].toString(), "VSR2.1");
    EXPECT_EQ(header["width"].toInt(), 1024);
    EXPECT_EQ(header["height"].toInt(), 768);
    EXPECT_EQ(header["lengthMs"].toInteger(), 60000);
    const QJsonArray keyFrames = info["keyFrames"].toArray();
    ASSERT_EQ(keyFrames.size(), 2);
    EXPECT_EQ(keyFrames[0].toObject()["offset"].toInteger(), 72);
    EXPECT_EQ(keyFrames[1].toObject()["time"].toInteger(), 10000);
    EXPECT_EQ(keyFrames[1].toObject()["uncompressedLength"].toInteger(), 316);
    EXPECT_EQ(info["cursorSamples"].toInt(), 2);
    // The two AddImage calls plus the image passed to StartKeyFrame make three records.
    EXPECT_EQ(info["imageRecords"].toInt(), 3);

    const QJsonObject speech = info["speech"].toObject();
    // Speech begins where the recording data ends, and the overlay begins where the speech ends,
    // which matches the order in which the parts were appended.
    EXPECT_EQ(speech["begin"].toInteger(), header["endOfRecordingData"].toInteger());
    EXPECT_EQ(speech["length"].toInteger(), 1234);
    const QJsonObject ovl = info["overlay"].toObject();
    EXPECT_EQ(ovl["begin"].toInteger(), speech["end"].toInteger());
    EXPECT_EQ(ovl["startPicture"].toObject()["kind"].toString(), "jpeg");
    // Only the start picture was set; with SamePicture on, the end picture is reported with the
    // start picture's kind.
    EXPECT_EQ(ovl["endPicture"].toObject()["kind"].toString(), "jpeg");
    EXPECT_TRUE(ovl["samePicture"].toBool());
    EXPECT_EQ(ovl["pictureTime"].toInt(), 4);
    EXPECT_EQ(ovl["urlDelay"].toInt(), 6);
    EXPECT_EQ(ovl["url"].toString(), "https://example.org/bye");
}

TEST(RecorderTool, VsrInfoFailsCleanly)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("bad.vsr"), QByteArray(100, 'x'));
    struct {
        QStringList Args;
        int Status;
        const char *Err;
    } cases[] = {
        {{"vsr-info", dir.filePath("bad.vsr")}, 1, "Invalid Screen Recorder File"},
        {{"vsr-info", dir.filePath("none.vsr")}, 1, "Cannot open"},
        {{"vsr-info"}, 2, "usage: veltari-tool vsr-info FILE.vsr"},
        {{"vsr-info", "--help"}, 0, ""},
    };
    // The empty expected error of the --help case matches any stderr, so that case checks only the
    // exit status.
    for (const auto &c : cases) {
        const TToolRun run = RunTool(c.Args);
        EXPECT_EQ(run.Status, c.Status) << c.Args.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(c.Err)) << run.Err.constData();
        // Failing runs must print nothing on stdout, so that a script cannot mistake partial
        // output for JSON.
        if (c.Status != 0) {
            EXPECT_TRUE(run.Out.isEmpty());
        }
    }
}
