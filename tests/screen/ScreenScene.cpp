/*
 * Runs the screen_scene helper process on a display and window geometry. Fill sends one hex colour
 * per line and waits for a "drawn" reply.
 */
#include "tests/screen/ScreenScene.h"

#include <gtest/gtest.h>

TScreenScene::TScreenScene(const QString &display, const QRect &window)
{
    FProcess.start(QStringLiteral(SCREEN_SCENE), {display, QString::number(window.x()), QString::number(window.y()),
                                                  QString::number(window.width()), QString::number(window.height())});
    EXPECT_TRUE(FProcess.waitForStarted()) << "screen_scene did not start";
}

TScreenScene::~TScreenScene()
{
    // The write channel is closed first; the process is killed only if it has not finished within
    // five seconds.
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished();
    }
}

bool TScreenScene::Fill(uint32_t rgb)
{
    FProcess.write(QByteArray::number(rgb, 16) + '\n');
    while (!FProcess.canReadLine()) {
        // Fails when the process has stopped or no line arrives within ten seconds.
        if (FProcess.state() != QProcess::Running || !FProcess.waitForReadyRead(10000))
            return false;
    }
    return FProcess.readLine().trimmed() == "drawn";
}
