// veltari-server: the reference conference server and web site.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include "base/LogFile.h"
#include "base/Paths.h"
#include "server/ConfServer.h"
#include "server/Pictures.h"
#include "server/ServerConfig.h"
#include "server/WebSite.h"

using namespace server;

namespace {

// Self-pipe for SIGINT and SIGTERM. The handler writes one byte to end 1, and the event loop
// watches end 0, so the shutdown itself runs outside signal context.
int gSignalPipe[2] = {-1, -1};

// Only write is called, since it is async-signal-safe. The result is ignored because a pipe too
// full to write already holds a pending wakeup.
void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// A port given on the command line overrides the configured fallback. The value is range-checked
// before narrowing, so 70000 is rejected instead of wrapping to 4464.
quint16 PortOption(const QCommandLineParser &args, const QString &name, int fallback)
{
    if (!args.isSet(name))
        return quint16(fallback);
    bool ok = false;
    const int port = args.value(name).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        throw EServerConfig(FormatText(QStringLiteral("--%s needs a port number from 0 to 65535"), {name}));
    return quint16(port);
}

// Participant pictures for accounts that name one the data folder lacks, so that a demo room
// shows faces without shipping any.
void GeneratePictures(const TServerConfig &config, const QString &data)
{
    for (const TAccount &a : config.Accounts) {
        // Accounts without a picture name are skipped, and an existing file is never overwritten.
        if (a.Picture.isEmpty())
            continue;
        const QString folder = data + QLatin1Char('/') + TConfServer::PictureFolder(a.IsOperator);
        const QString file = folder + QLatin1Char('/') + a.Picture;
        if (QFile::exists(file))
            continue;
        QDir().mkpath(folder);
        // A failed write is only logged; start-up goes on without that picture.
        if (!SavePicture(MakeAvatar(a.Name), file))
            LogFmt(QStringLiteral("Cannot write picture %s"), file);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veltari-server"));

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Veltari reference conference server and web site"));
    args.addHelpOption();
    args.addOption({QStringLiteral("config"), QStringLiteral("Configuration file (INI)."), QStringLiteral("file")});
    args.addOption(
        {QStringLiteral("port"), QStringLiteral("Conference port (0: any free port)."), QStringLiteral("n")});
    args.addOption(
        {QStringLiteral("web-port"), QStringLiteral("Web site port (0: any free port)."), QStringLiteral("n")});
    args.addOption({QStringLiteral("data"), QStringLiteral("Data folder (pictures, presentations, logs, mail)."),
                    QStringLiteral("dir")});
    args.addOption({QStringLiteral("hash-password"),
                    QStringLiteral("Read a password from standard input and print its PasswordHash value.")});
    args.process(app);

    // Hash mode reads one line, prints its hash and exits before a configuration is demanded.
    if (args.isSet(QStringLiteral("hash-password"))) {
        std::string line;
        std::getline(std::cin, line);
        std::printf("%s\n", HashPassword(AccountPassword(QString::fromLocal8Bit(line))).constData());
        return 0;
    }
    // Exit code 2 marks a usage error, and 1 marks a failure reported through EVeltari.
    if (!args.isSet(QStringLiteral("config"))) {
        std::fprintf(stderr, "veltari-server: --config FILE is required\n");
        return 2;
    }

    try {
        const TServerConfig config = TServerConfig::Load(args.value(QStringLiteral("config")));
        const QString data = QDir(args.isSet(QStringLiteral("data")) ? args.value(QStringLiteral("data"))
                                                                     : StateFolder() + QStringLiteral("/server"))
                                 .absolutePath();
        if (!QDir().mkpath(data))
            throw EServerConfig(FormatText(QStringLiteral("cannot create the data folder %s"), {data}));
        // The log file lives inside the data folder, so logging can start only after that folder
        // exists.
        CreateTracer(TTracerClass::VS);
        CreateLogFile(data + QStringLiteral("/veltari-server.log"));
        LogMsg(QStringLiteral("Starting veltari-server"));
        if (config.GeneratePictures)
            GeneratePictures(config, data);

        TConfServer server(config, data);
        TWebSite web(server);
        // The web site listens first so that its actual port, chosen by the system when 0 is
        // given, reaches the conference server before conference clients can connect.
        const quint16 webPort =
            web.Listen(config.ListenAddress, PortOption(args, QStringLiteral("web-port"), config.WebPort));
        server.SetWebPort(webPort);
        const quint16 confPort =
            server.Listen(config.ListenAddress, PortOption(args, QStringLiteral("port"), config.ConferencePort));
        LogFmt(QStringLiteral("Listening on %s: conference port %d, web port %d"), config.ListenAddress.toString(),
               int(confPort), int(webPort));

        // SOCK_CLOEXEC keeps the pipe out of any child process.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
            throw EServerConfig("cannot create the signal pipe");
        struct sigaction sa = {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART makes system calls interrupted by these signals resume instead of failing.
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &c, 1);
            // The notifier is disabled after the first signal, so a repeated signal does not start
            // a second shutdown.
            notifier.setEnabled(false);
            LogMsg(QStringLiteral("Stopping veltari-server"));
            server.Shutdown();
            // Let the goodbyes reach the clients.
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
        });

        // The operator's commands, one a line on standard input; each is answered on standard output.
        // Started in the background of a terminal, the server must not be stopped for reading it:
        // the read fails instead and the commands end.
        std::signal(SIGTTIN, SIG_IGN);
        // Commands are read through the event loop, so reading stdin never blocks the server.
        QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
        QByteArray pending;
        QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // End of input or a read error turns command reading off for good.
            if (n <= 0) {
                commands.setEnabled(false);
                return;
            }
            pending.append(buffer, n);
            // More than 64 KiB without a newline is discarded, so a runaway line cannot grow the
            // buffer forever.
            if (pending.size() > 65536 && !pending.contains('\n'))
                pending.clear(); // no command is that long
            // Each complete line is taken out and answered, and an unfinished tail stays in
            // pending for the next read.
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QString line = QString::fromUtf8(pending.left(end)).trimmed();
                pending.remove(0, end + 1);
                // A command with an empty answer prints nothing.
                const QString answer = server.Notices().Command(line);
                if (!answer.isEmpty()) {
                    std::printf("veltari-server: %s\n", answer.toLocal8Bit().constData());
                    std::fflush(stdout);
                }
            }
        });

        // These are the ports actually in use, which matters when 0 asked for any free port.
        std::printf("veltari-server: conference port %u, web port %u\n", unsigned(confPort), unsigned(webPort));
        std::fflush(stdout);
        const int rc = app.exec();
        LogMsg(QStringLiteral("veltari-server stopped"));
        return rc;
    } catch (const EVeltari &e) {
        std::fprintf(stderr, "veltari-server: %s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
}
