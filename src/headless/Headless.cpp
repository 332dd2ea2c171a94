/*
 * Runs the conference client without windows. It checks the parsed arguments, opens every file
 * they name before any connection starts, picks the audio and screen backends, and then runs the
 * Qt event loop around a THeadlessClient until the client ends it. SIGTERM and SIGINT only write a
 * byte to a non-blocking pipe; a socket notifier reads that byte on the event loop and asks the
 * client to quit in an orderly way. The exit code is the client's own when it set one, otherwise
 * the loop's. Afterwards the speaker file, the audio backend and the event stream are closed, in
 * that order.
 */
#include "headless/Headless.h"

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/CommandLine.h"
#include "client/InterfaceLanguage.h"
#include "client/Settings.h"
#include "headless/HeadlessClient.h"
#include "headless/SpeakerFile.h"
#include "platform/audio/WaveFile.h"
#include "platform/screen/ScreenGrabber.h"

namespace {

// The virtual screen used when --screen is not given, as the usage text says.
constexpr const char *DefaultHeadlessScreen = "virtual:1024x768";

// SIGTERM and SIGINT reach the event loop through this pipe.
int SignalPipe[2] = {-1, -1};

void SignalHandler(int)
{
    // The handler only calls write, which may be called from a signal handler. With a full pipe
    // the non-blocking write fails instead of blocking, and a byte already waiting in the pipe
    // wakes the loop anyway.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

bool InstallSignalPipe()
{
    // O_NONBLOCK keeps both the handler's write and the drain loop in RunHeadless from blocking.
    // O_CLOEXEC keeps both ends from being passed on to programs started with exec.
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = SignalHandler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A reader that went away must not end the program in the middle of a write.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Empty error: the reasons are out already (the program entry prints the parser's errors).
int BadArguments(const QString &error)
{
    if (!error.isEmpty())
        std::fprintf(stderr, "meltrix: %s\n", error.toLocal8Bit().constData());
    std::fputs(HeadlessUsage(), stderr);
    return heBadArguments;
}

// The reason the arguments do not make a headless run, or empty.
QString CheckArguments(const TCommandLine &cl)
{
    if (cl.Mode() != TProgramMode::Conference)
        return QStringLiteral("--headless runs the conference client only, not the players");
    if (!cl.Files.isEmpty())
        return QStringLiteral("unexpected argument \"%1\"").arg(cl.Files.first());
    // A /login: token stands in for name and password, so no /p: is asked for in that case.
    if (cl.LoginToken) {
        if (!cl.Login())
            return QStringLiteral("the /login: token is not valid");
        return {};
    }
    // The checks go from the general to the specific: with no login at all the message names both
    // parts, and with only a name it names the password.
    if (!cl.Login())
        return QStringLiteral("--headless needs /u:NAME or /o:NAME, and /p:PASSWORD");
    if (!cl.Password)
        return QStringLiteral("--headless needs /p:PASSWORD");
    return {};
}

} // namespace

const char *HeadlessUsage()
{
    return "Usage: meltrix --headless [/server:HOST[:PORT]] (/u:NAME | /o:NAME) /p:PASSWORD\n"
           "                (without /server: and /web: the settings file names the servers)\n"
           "                [--mic FILE.wav] [--speaker FILE.wav] [--handsfree]\n"
           "                [--events FILE] [--commands FILE] [--screen virtual:WxH]\n"
           "Commands, one per line: say HTML | private ID HTML | talk down|up | handsfree on|off |\n"
           "  mute on|off | push URL | rights ID MASK | dismiss ID | logout | quit |\n"
           "  roomlogin on|off|query | logging on|off|query|purge (operators) |\n"
           "  wait SECONDS | wait connected (logged in, rights known) | wait voice (talking possible) |\n"
           "  panoview broadcast [X Y W H] [jpeg|gif] | panoview view | panoview stop |\n"
           "  panoview save FILE.png | screen draw FILE X Y (the virtual screen; without --screen\n"
           "  a virtual screen of 1024 x 768)\n"
           "Events: one JSON object per line.\n";
}

int RunHeadless(int &argc, char **argv, const TCommandLine &arguments)
{
    // The parser's errors are printed already, so only the usage text follows.
    if (!arguments.Errors.isEmpty())
        return BadArguments(QString());
    if (const QString error = CheckArguments(arguments); !error.isEmpty())
        return BadArguments(error);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("meltrix"));
    // The same settings file as the windows: where the servers are, and the wire encoding.
    TCommandLine commandLine = arguments;
    // The settings are applied to a copy, because the arguments come in as const.
    ApplyDeployment(TMainSettings::Read(*OpenSettingsFile()), commandLine);

    // Files the arguments name are opened before anything starts, so that a bad one is an
    // argument error.
    TEventStream events;
    QString error;
    if (!events.Open(commandLine.Events, error))
        return BadArguments(error);
    if (!commandLine.Mic.isEmpty()) {
        try {
            // The microphone file is read here only to check it, and the result is discarded. An
            // EWaveFile failure becomes an argument error that names the file.
            ReadWaveFile(commandLine.Mic);
        } catch (const EWaveFile &e) {
            return BadArguments(QStringLiteral("%1: %2").arg(commandLine.Mic, e.Message()));
        }
    }
    TAudioBackend backend = ChooseAudioBackend(TVirtualAudioFiles{commandLine.Mic, QString()}, true);
    std::shared_ptr<TSpeakerFile> speaker;
    if (!commandLine.Speaker.isEmpty()) {
        speaker = std::make_shared<TSpeakerFile>();
        if (!speaker->Open(commandLine.Speaker, error))
            return BadArguments(error);
        // The speaker device wraps the chosen device and shares the TSpeakerFile with this
        // function. This function keeps its own pointer so that it can close the file after the
        // client is gone.
        backend.Device = std::make_shared<TSpeakerDevice>(backend.Device, speaker);
    }
    THeadlessOptions options{commandLine, STDIN_FILENO, backend.Device};
    if (!commandLine.Commands.isEmpty()) {
        // A command file replaces standard input. A directory can be opened read-only, so fstat
        // and S_ISDIR reject it here; a failed fstat also counts as unreadable.
        options.CommandFd = ::open(QFile::encodeName(commandLine.Commands).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info = {};
        if (options.CommandFd >= 0 && (::fstat(options.CommandFd, &info) != 0 || S_ISDIR(info.st_mode))) {
            ::close(options.CommandFd);
            options.CommandFd = -1;
        }
        if (options.CommandFd < 0)
            return BadArguments(QStringLiteral("cannot read %1").arg(commandLine.Commands));
    }
    LogMsg(QStringLiteral("Headless audio: ") + backend.Status);
    // Without a display of its own the headless client shares a virtual screen.
    if (commandLine.Screen.isEmpty())
        SetScreenBackend(ChooseScreenBackend(QString::fromLatin1(DefaultHeadlessScreen)));
    LogMsg(QStringLiteral("Headless screen: ") + ScreenBackend().Status);
    SetAudioBackend(backend);

    // Without the pipe, SIGTERM and SIGINT keep their default action, and the notifier below is
    // never created.
    if (!InstallSignalPipe())
        LogMsg(QStringLiteral("Headless: no signal pipe; SIGTERM ends the program at once"));

    TInterfaceLanguage language(Messages());
    int exitCode = heOk;
    {
        THeadlessClient client(options, events);
        QObject::connect(&language, &TInterfaceLanguage::LanguageNotFound, &client,
                         [&events](const QString &message) { events.Write(TJsonLine("error").Add("text", message)); });
        // A negative language value is clamped to 0.
        language.SetLanguage(std::max(commandLine.Language, 0), true);
        if (!commandLine.BasicURL.isEmpty())
            Messages().SetBasicURL(commandLine.BasicURL);

        std::unique_ptr<QSocketNotifier> signalNotifier;
        if (SignalPipe[0] >= 0) {
            signalNotifier = std::make_unique<QSocketNotifier>(qintptr(SignalPipe[0]), QSocketNotifier::Read);
            QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &client, [&client] {
                char bytes[16];
                // Every waiting byte is read so that the notifier stops firing. Several signals
                // are harmless, because Finish ignores every call after the first.
                while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
                }
                LogMsg(QStringLiteral("Headless client: ending on a signal"));
                client.Quit();
            });
        }
        client.Start();
        const int loopResult = QCoreApplication::exec();
        // An exit code set by the client, such as the one for a refused login, wins over the
        // result of the loop.
        exitCode = client.ExitCode().value_or(loopResult);
    }
    // The connection is closed; what the speakers played so far is in the file.
    if (speaker)
        speaker->Close();
    SetAudioBackend({});
    events.Close();
    return exitCode;
}
