#pragma once

#include <QByteArray>
#include <QStringList>

// The veltari-tool built with the tests, run with input on its standard input; what it printed.
struct TToolRun {
    int Status = -1; // -1 when it crashed or did not finish
    QByteArray Out, Err;
};
TToolRun RunTool(const QStringList &args, const QByteArray &input = {});
