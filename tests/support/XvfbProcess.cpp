/*
 * Starts a private Xvfb server, learns the display it chose from the number it writes on standard
 * output, and stops it again on destruction. The constructor reports each failure through gtest
 * and returns with the display left empty, so Running() is false afterwards. The destructor first
 * asks the server to end, and kills it only if it has not finished within five seconds.
 */
#include "tests/support/XvfbProcess.h"

#include <QProcess>
#include <gtest/gtest.h>

TXvfbProcess::TXvfbProcess(int width, int height, const QStringList &extraArgs) : FProcess(std::make_unique<QProcess>())
{
    // With -displayfd 1, Xvfb writes its display number to its own standard output. The defaults
    // give a 1280x1024x24 screen, and -nolisten tcp keeps the server to local connections.
    QStringList args{QStringLiteral("-displayfd"),
                     QStringLiteral("1"),
                     QStringLiteral("-screen"),
                     QStringLiteral("0"),
                     QStringLiteral("%1x%2x24").arg(width).arg(height),
                     QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")};
    args << extraArgs;
    FProcess->setProcessChannelMode(QProcess::SeparateChannels);
    FProcess->start(QStringLiteral("Xvfb"), args);
    if (!FProcess->waitForStarted()) {
        ADD_FAILURE() << "Xvfb did not start";
        return;
    }
    // Xvfb writes the display number and a newline once it accepts clients.
    QByteArray line;
    // There are at most 30 waits of one second each, and the loop stops early on a newline or when
    // the process exits.
    for (int i = 0; i < 30 && !line.contains('\n') && FProcess->state() == QProcess::Running; ++i) {
        FProcess->waitForReadyRead(1000);
        line += FProcess->readAllStandardOutput();
    }
    bool ok = false;
    // For example, "99\n" trims to 99 and gives ":99". Empty or garbled output leaves ok false.
    const int number = line.trimmed().toInt(&ok);
    if (!ok) {
        ADD_FAILURE() << "Xvfb gave no display number: " << FProcess->readAllStandardError().constData();
        return;
    }
    FDisplay = QStringLiteral(":%1").arg(number);
}

TXvfbProcess::~TXvfbProcess()
{
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        if (!FProcess->waitForFinished(5000)) {
            FProcess->kill();
            FProcess->waitForFinished();
        }
    }
}
