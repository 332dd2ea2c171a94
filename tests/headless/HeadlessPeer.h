#pragma once

// "meltrix --headless" in a child process: commands written to its standard input, events read
// from its standard output.

#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TServerProcess;

class THeadlessProcess {
public:
    using TMatch = std::function<bool(const QJsonObject &)>;

    // Per-user folders of the child (log file) go to a folder of the test's own.
    explicit THeadlessProcess(const QTemporaryDir &home);
    ~THeadlessProcess();

    // Starts "meltrix --headless" with the arguments.
    bool Start(const QStringList &arguments);
    // Logs in to the server as the account (names beginning with "op" as operators), with more
    // arguments; returns the participant id of the "connected" event, 0 when it did not come.
    int32_t Login(const TServerProcess &server, const QString &name, const QStringList &more = {});

    void Send(const QString &line);
    void CloseInput();

    // The first event of that name (and match) not taken before, waiting for it if need be.
    std::optional<QJsonObject> WaitEvent(const QString &name, const TMatch &match = {}, int timeoutMs = 15000);
    // How many such events have come so far, taken or not, without waiting.
    int CountEvents(const QString &name, const TMatch &match = {});
    bool HasEvent(const QString &name, const TMatch &match = {}) { return CountEvents(name, match) > 0; }
    // Exit code, or -1 when the program has not ended in time.
    int WaitExit(int timeoutMs = 15000);
    QByteArray StandardError() { return FStderr + Process.readAllStandardError(); }

    QList<QJsonObject> Events;
    QProcess Process;

private:
    void ReadEvents();
    std::optional<QJsonObject> Take(const QString &name, const TMatch &match);

    QList<bool> FTaken;
    QByteArray FPending;
    QByteArray FStderr;
};

// The server arguments of a headless client: its conference and web addresses.
QStringList ServerArguments(const TServerProcess &server);
// The ids of a "participants" event's list ("operators" or "users").
QList<int32_t> ParticipantIDs(const QJsonObject &event, const char *list);
