#pragma once

#include <memory>

#include <QString>
#include <QStringList>

class QProcess;

// An X server of the test's own: Xvfb picks a free display number and tells it through
// -displayfd, so tests running in parallel never share a screen. Stopped when destroyed.
class TXvfbProcess {
public:
    // extraArgs, e.g. {"-extension", "DAMAGE"}, are passed on to Xvfb.
    explicit TXvfbProcess(int width = 1280, int height = 1024, const QStringList &extraArgs = {});
    ~TXvfbProcess();

    bool Running() const { return !FDisplay.isEmpty(); }
    // ":N", or empty when the server did not start (the test has failed already).
    QString Display() const { return FDisplay; }

private:
    std::unique_ptr<QProcess> FProcess;
    QString FDisplay;
};
