/*
 * Tests uploading the user's own picture, from the editor's buttons through TPictureUpload to the
 * web site, the own record, the picture cache and another client's participant list. A four-colour
 * PNG written by WritePicture gives the editor and TOwnPicture a known source, and TBasicURL
 * points Messages at the test server for one test. The first test follows a successful upload
 * through to cache deletion and re-download. The second covers a refused login and an unreachable
 * host. The third drives the editor's step buttons, mouse drag, wheel and background with no
 * server.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "base/Messages.h"
#include "client/OwnPicture.h"
#include "client/UserPictures.h"
#include "tests/client/PeopleKit.h"
#include "ui/PictureEditor.h"

namespace {

// 200 x 150 in four colours, saved as a PNG file.
QString WritePicture(const QTemporaryDir &dir)
{
    // Top-left red, top-right green, bottom-left blue, bottom-right white, split at x 100 and y
    // 75.
    QImage image(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           y < 75 ? (x < 100 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                  : (x < 100 ? qRgb(0, 0, 255) : qRgb(255, 255, 255)));
    const QString file = dir.filePath(QStringLiteral("me.png"));
    // An empty path is returned when saving fails, so the following import fails rather than
    // reading a stale file.
    return image.save(file, "PNG") ? file : QString();
}

QString WebBase(const TServerProcess &server) { return QStringLiteral("http://127.0.0.1:%1").arg(server.WebPort); }

// Sets the basic URL of Messages for the lifetime of the object and clears it again on
// destruction, so later tests do not keep this server's address.
struct TBasicURL {
    explicit TBasicURL(const QString &url) { Messages().SetBasicURL(url); }
    ~TBasicURL() { Messages().SetBasicURL(QString()); }
};

} // namespace

TEST(PictureUpload, TheEditorUploadsAndTheOwnRecordShowsThePicture)
{
    TServerProcess server;
    ASSERT_TRUE(StartServer(server, QMap<QString, QString>{}));
    // The upload is sent to the address set here, which is why the button click below needs no
    // URL.
    TBasicURL base(WebBase(server));
    TPeopleClient me(server.Port, QStringLiteral("u1"), false);

    TOwnPictureEditor editor(*me.People);
    // Keeps result messages out of message boxes, so the outcome is read from the UploadFinished
    // signal instead.
    editor.ShowMessages = false;
    editor.show();
    QTemporaryDir dir;
    // Before import and login, the save, snapshot and save-snapshot buttons are disabled and the
    // move/zoom box is hidden.
    EXPECT_FALSE(editor.BtnSavePicture->isEnabled()) << "no picture, not logged in";
    EXPECT_FALSE(editor.BtnSnapshot->isEnabled());
    EXPECT_FALSE(editor.BtnSaveSnapshot->isEnabled());
    EXPECT_TRUE(editor.MoveZoomBox->isHidden());
    // Importing a picture shows the move/zoom box, but saving stays disabled until login.
    ASSERT_TRUE(editor.ImportPicture(WritePicture(dir)));
    EXPECT_FALSE(editor.MoveZoomBox->isHidden());
    EXPECT_FALSE(editor.BtnSavePicture->isEnabled()) << "not logged in";

    ASSERT_TRUE(me.Login());
    ASSERT_TRUE(me.People->OwnUser());
    EXPECT_TRUE(editor.BtnSavePicture->isEnabled());
    // One step is applied before the JPEG is taken, and the upload is later compared with these
    // exact bytes.
    editor.Picture().Step(5);
    const QByteArray jpeg = editor.Picture().Jpeg();
    QSignalSpy finished(&editor, &TOwnPictureEditor::UploadFinished);
    QSignalSpy pictures(me.People, &TParticipants::PicturesChanged);
    editor.BtnSavePicture->click();
    // While an upload runs, the button is disabled and a second Start returns nullptr.
    EXPECT_FALSE(editor.BtnSavePicture->isEnabled()) << "one upload at a time";
    EXPECT_TRUE(TPictureUpload::Running(*me.People));
    EXPECT_EQ(TPictureUpload::Start(*me.People, WebBase(server), jpeg), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished[0][0].value<TPictureUpload::TOutcome>(), TPictureUpload::TOutcome::Success);
    EXPECT_EQ(finished[0][1].toString(), Msg(TMsg::sUploadSuccess));
    EXPECT_TRUE(editor.BtnSavePicture->isEnabled());

    // The web site serves what was sent.
    const THttpReply served = HttpRequest(server.WebPort, "GET", "/uploads/users/u1.jpg");
    // The site serves the uploaded file under the user's name with the same bytes as sent.
    EXPECT_EQ(served.Status, 200);
    EXPECT_EQ(served.Body, jpeg);

    // The own record has it, under its own name, and so has the cache.
    const TUserPtr own = me.People->OwnUser();
    // The own record names the file after the account and holds the decoded picture, and the cache
    // file decodes to the same image.
    EXPECT_EQ(own->PictureFile, QStringLiteral("u1.jpg"));
    EXPECT_EQ(own->Picture, QImage::fromData(jpeg, "JPEG"));
    EXPECT_GE(pictures.count(), 1);
    EXPECT_EQ(ReadCachedPicture(PictureCacheFile(*own), own->PictureFile), QImage::fromData(jpeg, "JPEG"));

    // The password never reaches the log.
    const QString log = TestLogText();
    // The logged request masks the password as "***", and the password itself does not appear
    // anywhere in the log.
    EXPECT_TRUE(
        log.contains(QStringLiteral("Upload_name=u1&Upload_pass=***&Upload_type=1&Upload_Size=%1").arg(jpeg.size())))
        << log.right(2000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("u1-pw")));
    EXPECT_TRUE(log.contains(QStringLiteral("Picture upload reply: Upload OK")));

    // Another participant's list now names the picture.
    TPeopleClient other(server.Port, QStringLiteral("u2"), false);
    // A second client learns the picture file name from the server's participant list.
    ASSERT_TRUE(other.Login());
    ASSERT_TRUE(WaitUntil([&] {
        const TUserPtr u1 = other.People->FindByID(own->ID);
        return u1 && u1->PictureFile == QStringLiteral("u1.jpg");
    }));

    // "Delete Cache" empties the folder; the pictures then come from the web site again.
    const QDir cache(QFileInfo(PictureCacheFile(*own)).absolutePath());
    // An unrelated file is written into the cache folder to check that deletion empties the folder
    // rather than only removing known pictures.
    QFile stray(cache.filePath(QStringLiteral("stray.bin")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    // After the cache is deleted, the picture is fetched from the site again and written back into
    // the cache.
    other.People->DeletePictureCache();
    EXPECT_FALSE(QFileInfo::exists(PictureCacheFile(*own)));
    EXPECT_FALSE(stray.exists());
    ASSERT_TRUE(WaitUntil([&] {
        const TUserPtr u1 = other.People->FindByID(own->ID);
        return u1 && !u1->Downloading && other.People->PictureFor(*u1) == QImage::fromData(jpeg, "JPEG");
    }));
    EXPECT_TRUE(QFileInfo::exists(PictureCacheFile(*own))) << "the download is cached again";

    // After logout, the save button is disabled again.
    ASSERT_TRUE(me.LogoutAndWait());
    EXPECT_FALSE(editor.BtnSavePicture->isEnabled()) << "logged out";
}

TEST(PictureUpload, RefusalsAndFailuresShowTheFailureAndStillSetThePicture)
{
    TServerProcess server;
    ASSERT_TRUE(StartServer(server, QMap<QString, QString>{}));
    TPeopleClient me(server.Port, QStringLiteral("op1"), true);
    ASSERT_TRUE(me.Login());
    TOwnPicture picture;
    QTemporaryDir dir;
    ASSERT_TRUE(picture.ImportFile(WritePicture(dir)));
    const QByteArray jpeg = picture.Jpeg();

    // The explicit name, password and final true replace the values the first test took from the
    // logged-in client; a wrong password makes the site refuse.
    TPictureUpload *upload = TPictureUpload::Start(*me.People, WebBase(server), jpeg, QStringLiteral("op1"),
                                                   QStringLiteral("wrong-pw"), true);
    ASSERT_TRUE(upload);
    QSignalSpy refused(upload, &TPictureUpload::Finished);
    ASSERT_TRUE(WaitUntil([&] { return refused.count() == 1; }));
    EXPECT_EQ(refused[0][0].value<TPictureUpload::TOutcome>(), TPictureUpload::TOutcome::Refused);
    EXPECT_EQ(refused[0][1].toString(), Msg(TMsg::sUploadFail) + QStringLiteral("\nUpload failed: login failed"));
    // A refused upload leaves nothing on the site, yet the own record still takes the picture file
    // name and image.
    EXPECT_EQ(HttpRequest(server.WebPort, "GET", "/uploads/operators/op1.jpg").Status, 404);
    // Whatever the outcome, the own record shows the picture.
    EXPECT_EQ(me.People->OwnUser()->PictureFile, QStringLiteral("op1.jpg"));
    EXPECT_FALSE(me.People->OwnUser()->Picture.isNull());
    EXPECT_FALSE(TestLogText().contains(QStringLiteral("wrong-pw")));

    // Nobody answers on this port.
    QTcpServer closed;
    // The port is bound and then closed, so nothing listens on it and the upload fails to connect.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    // Clearing the picture first means the check after the failure shows that the failed upload
    // set it again.
    me.People->OwnUser()->Picture = QImage();
    // Without a name and password, the upload uses the logged-in client's account.
    upload = TPictureUpload::Start(*me.People, QStringLiteral("http://127.0.0.1:%1").arg(deadPort), jpeg);
    ASSERT_TRUE(upload);
    QSignalSpy failed(upload, &TPictureUpload::Finished);
    ASSERT_TRUE(WaitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed[0][0].value<TPictureUpload::TOutcome>(), TPictureUpload::TOutcome::Failed);
    EXPECT_EQ(failed[0][1].toString(), Msg(TMsg::sUploadFail));
    EXPECT_FALSE(me.People->OwnUser()->Picture.isNull());
    // A finished upload, even a failed one, no longer counts as running.
    EXPECT_FALSE(TPictureUpload::Running(*me.People));
}

// The client is built with port 1 and never logs in, so the editor is used entirely on its own.
TEST(PictureEditorWidget, HeldButtonsRepeatDragMovesAndTheWheelZooms)
{
    // Never logged in: the editor works on its own.
    TPeopleClient me(1, QStringLiteral("u3"), false);
    TOwnPictureEditor editor(*me.People);
    editor.ShowMessages = false;
    editor.show();
    QTemporaryDir dir;
    // Importing a missing file reports failure.
    EXPECT_FALSE(editor.ImportPicture(dir.filePath(QStringLiteral("missing.png"))));
    ASSERT_TRUE(editor.ImportPicture(WritePicture(dir)));
    TOwnPicture &picture = editor.Picture();
    // Scale 100 is the starting value, and step buttons and the wheel change it 5 at a time.
    ASSERT_EQ(picture.Scale(), 100);

    // Grid places: tag 1 above tag 2, 3 left, 4 right, 5 and 6 below.
    const auto pos = [&](int tag) { return editor.StepButtons[tag - 1]->geometry().center(); };
    EXPECT_LT(pos(1).y(), pos(2).y());
    EXPECT_EQ(pos(1).x(), pos(2).x());
    EXPECT_LT(pos(3).x(), pos(1).x());
    EXPECT_GT(pos(4).x(), pos(1).x());
    EXPECT_GT(pos(5).y(), pos(2).y());
    EXPECT_LT(pos(5).x(), pos(6).x());

    // Index 5 is the button with tag 6, one of the two below the grid; larger Scale values zoom
    // out.
    QToolButton *zoomOut = editor.StepButtons[5];
    QTest::mousePress(zoomOut, Qt::LeftButton);
    // Pressing applies one step at once, giving 105, and holding lets the repeat timer take it
    // past 110.
    EXPECT_EQ(picture.Scale(), 105) << "one step at once";
    EXPECT_TRUE(WaitUntil([&] { return picture.Scale() > 110; }));
    QTest::mouseRelease(zoomOut, Qt::LeftButton);
    const int held = picture.Scale();
    EXPECT_GT(held, 110) << "the held button repeats";
    // The repeat timer is the only source of steps: stopped, nothing more comes.
    const auto *stepTimer = editor.findChild<QTimer *>(QStringLiteral("StepTimer"));
    ASSERT_NE(stepTimer, nullptr);
    EXPECT_FALSE(stepTimer->isActive()) << "releasing stops";
    // Processing pending events after release must not add a step, because the stopped timer is
    // the only source of steps.
    QCoreApplication::processEvents();
    EXPECT_EQ(picture.Scale(), held) << "releasing stops";
    const QString log = TestLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Mouse down: Clicked on 6")));
    EXPECT_TRUE(log.contains(QStringLiteral("Mouse up")));

    // Reset returns the scale to 100 before the drag.
    editor.BtnReset->click();
    EXPECT_EQ(picture.Scale(), 100);
    // The mouse moves by (+10, −5); the expected centre (90, 80) differs from the picture's middle
    // (100, 75) by the opposite of that movement.
    QTest::mousePress(editor.Frame, Qt::LeftButton, {}, QPoint(60, 45));
    QTest::mouseMove(editor.Frame, QPoint(70, 40));
    QTest::mouseRelease(editor.Frame, Qt::LeftButton, {}, QPoint(70, 40));
    EXPECT_EQ(picture.CenterX(), 90) << "the picture follows the mouse";
    EXPECT_EQ(picture.CenterY(), 80);

    // A positive angle delta of 120 is one wheel notch away from the user, and it lowers the scale
    // from 100 to 95.
    QWheelEvent up(QPointF(60, 45), editor.Frame->mapToGlobal(QPointF(60, 45)), {}, QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor.Frame, &up);
    EXPECT_EQ(picture.Scale(), 95) << "the wheel away magnifies";

    // With a yellow background and the view at (0, 0) and scale 100, the frame's top-left pixel is
    // expected to be yellow.
    editor.SetBackground(QColor(255, 255, 0));
    picture.SetView(0, 0, 100);
    EXPECT_EQ(editor.Frame->grab().toImage().pixel(0, 0), qRgb(255, 255, 0)) << "the frame shows the picture";
}
