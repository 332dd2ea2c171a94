/*
 * Runs the program binary with --headless as a child process for tests, with every XDG directory
 * pointed at one temporary home, and turns each line of its standard output into a JSON event
 * object. Tests start it directly or through Login, write command lines to its input, and then
 * wait for or count events by their "event" field. Events and FTaken grow in step, so index i of
 * both describes the same line. Take and WaitEvent hand out each event at most once, while
 * CountEvents also counts events already handed out. A process still running at destruction is
 * killed.
 */
#include "tests/headless/HeadlessPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTest>

#include "tests/server/ServerPeer.h"
#include "tests/support/WaitUntil.h"

THeadlessProcess::THeadlessProcess(const QTemporaryDir &home)
{
    TestApp();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(QString::fromLatin1(name), home.path());
    Process.setProcessEnvironment(env);
    QObject::connect(&Process, &QProcess::readyReadStandardOutput, [this] { ReadEvents(); });
}

THeadlessProcess::~THeadlessProcess()
{
    // Killing and waiting up to 5 s keeps the QProcess from being destroyed while its child still
    // runs.
    if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

bool THeadlessProcess::Start(const QStringList &arguments)
{
    Process.start(QStringLiteral(MELTRIX_BIN), QStringList{QStringLiteral("--headless")} + arguments);
    return Process.waitForStarted(10000);
}

int32_t THeadlessProcess::Login(const TServerProcess &server, const QString &name, const QStringList &more)
{
    // A name starting with "op" logs in with /o:, any other with /u:, so "op1" gives "/o:op1" and
    // "/p:op1-pw".
    const QString role = name.startsWith(QLatin1String("op")) ? QStringLiteral("/o:") : QStringLiteral("/u:");
    if (!Start(ServerArguments(server) +
               QStringList{role + name, QStringLiteral("/p:") + name + QStringLiteral("-pw")} + more))
        return 0;
    const auto connected = WaitEvent(QStringLiteral("connected"));
    // Gives 0 when the start fails or no "connected" event comes in time.
    return connected ? connected->value(QLatin1String("id")).toInt() : 0;
}

void THeadlessProcess::Send(const QString &line) { Process.write((line + QLatin1Char('\n')).toUtf8()); }

void THeadlessProcess::CloseInput() { Process.closeWriteChannel(); }

void THeadlessProcess::ReadEvents()
{
    // An unfinished last line stays in FPending until its newline arrives.
    FPending += Process.readAllStandardOutput();
    for (;;) {
        const qsizetype end = FPending.indexOf('\n');
        if (end < 0)
            break;
        const QByteArray line = FPending.left(end);
        FPending.remove(0, end + 1);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // A line that is no JSON object is kept as such, so that a test sees it.
        Events << (doc.isObject() ? doc.object()
                                  : QJsonObject{{QStringLiteral("event"), QStringLiteral("not-json")},
                                                {QStringLiteral("line"), QString::fromUtf8(line)}});
        // Marks the new event as not yet returned by Take.
        FTaken << false;
    }
}

std::optional<QJsonObject> THeadlessProcess::Take(const QString &name, const TMatch &match)
{
    // The oldest untaken event with this name that passes match wins; an empty match accepts any.
    for (qsizetype i = 0; i < Events.size(); ++i) {
        if (FTaken[i] || Events[i].value(QLatin1String("event")).toString() != name)
            continue;
        if (match && !match(Events[i]))
            continue;
        FTaken[i] = true;
        return Events[i];
    }
    return std::nullopt;
}

std::optional<QJsonObject> THeadlessProcess::WaitEvent(const QString &name, const TMatch &match, int timeoutMs)
{
    std::optional<QJsonObject> found;
    // Found or not, what has come is looked at once more below.
    (void)WaitUntil(
        [&] {
            ReadEvents();
            found = Take(name, match);
            // Waiting ends early once the process has exited, since no more output can arrive.
            return found.has_value() || Process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!found) {
        ReadEvents();
        found = Take(name, match);
    }
    return found;
}

int THeadlessProcess::CountEvents(const QString &name, const TMatch &match)
{
    ReadEvents();
    int count = 0;
    for (const QJsonObject &e : Events)
        if (e.value(QLatin1String("event")).toString() == name && (!match || match(e)))
            ++count;
    return count;
}

int THeadlessProcess::WaitExit(int timeoutMs)
{
    // Gives -1 on timeout or on a crash exit, otherwise the exit code.
    if (Process.state() != QProcess::NotRunning &&
        !WaitUntil([&] { return Process.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    ReadEvents();
    FStderr += Process.readAllStandardError();
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
}

QStringList ServerArguments(const TServerProcess &server)
{
    return {QStringLiteral("/server:127.0.0.1:%1").arg(server.Port),
            QStringLiteral("/web:http://127.0.0.1:%1").arg(server.WebPort)};
}

QList<int32_t> ParticipantIDs(const QJsonObject &event, const char *list)
{
    QList<int32_t> ids;
    // A missing list gives an empty result, and an entry without "id" gives 0.
    for (const QJsonValue &v : event.value(QLatin1String(list)).toArray())
        ids << v.toObject().value(QLatin1String("id")).toInt();
    return ids;
}
