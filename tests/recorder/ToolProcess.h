#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// Runs the veltari-tool built with the tests (VELTARI_TOOL) and collects what it printed.
struct TToolRun {
    int Status = -1; // -1 when it crashed or did not finish
    QByteArray Out, Err;
};

inline TToolRun RunTool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(VELTARI_TOOL), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}
