// meltrix: the conference client. The command line chooses the program: the audio player
// ("/player"), the screen-recording player ("/vplayer") or the conference main window.

#include <cstdio>
#include <exception>

#include <QFileInfo>
#include <QNetworkProxy>
#include <QScreen>
#include <QStringList>

#include "audio/QuelphDll.h"
#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/CommandLine.h"
#include "headless/Headless.h"
#include "platform/screen/ScreenGrabber.h"
#include "protocol/MachineID.h"
#include "ui/Application.h"
#include "ui/FMain.h"
#include "ui/MessageBoxes.h"

namespace {

QString ProgramName(const char *argv0) { return QFileInfo(QString::fromLocal8Bit(argv0)).fileName(); }

// Set in the environment, a start-up failure is only written to the error output and the log: no
// message box waits for a user who is not there (scripts, the tests).
constexpr char UnattendedVariable[] = "VELTARI_UNATTENDED";

// The speech codec library must be there, and new enough, before any window shows: the report
// goes to the log as the exception handler writes it, to the error output, and in a box.
bool CodecUsable(const QString &program)
{
    const QString error = CheckQuelphDll();
    if (error.isEmpty())
        return true;
    LogFmt(QStringLiteral("Exception %s: %s"), QStringLiteral("EDllError"), error);
    std::fprintf(stderr, "%s: %s\n", program.toLocal8Bit().constData(), error.toLocal8Bit().constData());
    if (!qEnvironmentVariableIsSet(UnattendedVariable))
        ShowErrorDlg(nullptr, QString(error).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    return false;
}

[[noreturn]] void CrashHandler()
{
    try {
        if (const std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
    } catch (const std::exception &e) {
        LogFmt(QStringLiteral("Exception %s: %s"), ExceptionClassName(e), QString::fromUtf8(e.what()));
    } catch (...) {
    }
    LogMsg(QStringLiteral("Cool exception handler: crash!!!"));
    std::_Exit(1);
}

int RunWindows(int &argc, char **argv, const TCommandLine &commandLine, const QString &program)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TVeltariApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("meltrix"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(VELTARI_FILE_VERSION));

    switch (commandLine.Mode()) {
    case TProgramMode::AudioPlayer:
        MessageDlg(nullptr,
                   QStringLiteral("The audio player is not available in this version of %1.").arg(ProductCaption),
                   TMsgDlgType::Information);
        return 0;
    case TProgramMode::ScreenPlayer:
        MessageDlg(
            nullptr,
            QStringLiteral("The screen recording player is not available in this version of %1.").arg(ProductCaption),
            TMsgDlgType::Information);
        return 0;
    case TProgramMode::Conference:
        break;
    }
    if (!CodecUsable(program))
        return 1;

    // The web views take the application's proxy when the web engine starts, so it is set first.
    if (const QNetworkProxy proxy = commandLine.NetworkProxy(); proxy.type() != QNetworkProxy::NoProxy)
        QNetworkProxy::setApplicationProxy(proxy);
    TfmMain main(commandLine);
    int exitCode = 0;
    bool terminated = false;
    QObject::connect(&main, &TfmMain::TerminateRequested, &app, [&](int code) {
        exitCode = code;
        terminated = true;
        QCoreApplication::exit(code);
    });
    // Without a window manager "maximised" means nothing; the screen's size then stands in.
    if (const QScreen *screen = main.screen())
        main.setGeometry(screen->availableGeometry());
    main.showMaximized();
    const int loopResult = app.exec();
    return terminated ? exitCode : loopResult;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Read before anything starts: help and the window-free mode need no window system.
    const TCommandLine commandLine = ParseCommandLine(arguments);
    const QString program = ProgramName(argv[0]);
    if (commandLine.Help) {
        std::fputs(CommandLineHelp(program).toLocal8Bit().constData(), stdout);
        return 0;
    }
    for (const QString &error : commandLine.Errors)
        std::fprintf(stderr, "%s: %s\n", program.toLocal8Bit().constData(), error.toLocal8Bit().constData());

    CreateLogFile();
    CreateTracer(TTracerClass::VS);
    std::set_terminate(CrashHandler);
    LogFmt(QStringLiteral("Starting %s%s %d"), program, QStringLiteral(" " VELTARI_FILE_VERSION), MachineID());
    for (const QString &error : commandLine.Errors)
        LogMsg(QStringLiteral("Command line: ") + error);

    SetScreenBackend(ChooseScreenBackend(commandLine.Screen));
    int exitCode = 0;
    if (commandLine.Headless) {
        exitCode = RunHeadless(argc, argv, commandLine);
    } else {
        try {
            exitCode = RunWindows(argc, argv, commandLine, program);
        } catch (const std::exception &e) {
            LogFmt(QStringLiteral("Exception %s: %s"), ExceptionClassName(e), QString::fromUtf8(e.what()));
            LogMsg(QStringLiteral("Cool exception handler: crash!!!"));
            exitCode = 1;
        }
    }

    try {
        DoneQuelphDll();
    } catch (const std::exception &e) {
        LogFmt(QStringLiteral("Exception %s: %s"), ExceptionClassName(e), QString::fromUtf8(e.what()));
    }
    LogMsg(QStringLiteral("Application terminated."));
    if (TLogFile *log = LogFile()) {
        log->Add(QString());
        log->Add(QString());
    }
    FreeTracer();
    FreeLogFile();
    return exitCode;
}
