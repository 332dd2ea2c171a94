/*
 * Runs the veltari-tool whose path is built in as VELTARI_TOOL, feeds input to its standard input
 * and waits at most a minute; failing to start or finish also fails the current test.
 */
#include "tests/support/RunTool.h"

#include <QProcess>
#include <gtest/gtest.h>

TToolRun RunTool(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(QStringLiteral(VELTARI_TOOL), args);
    if (!p.waitForStarted()) {
        ADD_FAILURE() << "veltari-tool did not start";
        return {};
    }
    p.write(input);
    // Ends the tool's input, so a tool that reads to the end can finish.
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(60000);
    EXPECT_TRUE(finished) << "veltari-tool did not finish";
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    return {finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}
