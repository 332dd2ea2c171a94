/*
 * Shared main for the test programs: points the XDG folders at a private home and sets an
 * offscreen, sandbox-free Qt environment before the application is made. When started with --child
 * and a role name it runs that registered role; otherwise it runs all Google tests. The roles and
 * the log request live in function-local statics that RegisterChildRole and WantTestLog fill
 * before main runs, so they exist whatever order the static initializers take.
 */
#include "tests/support/TestMain.h"

#include <map>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/LogFile.h"

namespace {

std::map<std::string, TChildRole> &Roles()
{
    static std::map<std::string, TChildRole> roles;
    return roles;
}

bool &LogWanted()
{
    static bool wanted = false;
    return wanted;
}

// Children started with ChildArguments inherit the folders of the program that started them, so
// that both find the same lock files and settings.
constexpr char HomeVariable[] = "VELTARI_TEST_HOME";

void UsePrivateFolders(const QString &home)
{
    const QByteArray base = QFile::encodeName(home);
    // The sound server is still found where it was when the runtime folder changes.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Only when no sound server is set and its socket exists in the current runtime folder, which
    // is replaced below.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") && !runtime.isEmpty() && QFile::exists(runtime + "/pulse/native"))
        qputenv("PULSE_SERVER", "unix:" + runtime + "/pulse/native");
    for (const char *folder : {"config", "state", "cache"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder));
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_STATE_HOME", base + "/state");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    // The private home itself becomes the runtime folder.
    qputenv("XDG_RUNTIME_DIR", base);
    // Nothing answers on this bus: every keyring job fails as it does without a keyring service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + base + "/no-bus");
    // Exported so that children reuse this home instead of making their own (see RunTestProgram).
    qputenv(HomeVariable, base);
}

} // namespace

bool WantTestLog()
{
    LogWanted() = true;
    return true;
}

QString TestLogText()
{
    TLogFile *log = LogFile();
    // Empty when no log file was created.
    if (!log)
        return {};
    QFile f(log->FileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool RegisterChildRole(const char *name, TChildRole role)
{
    Roles()[name] = role;
    return true;
}

QStringList ChildArguments(const char *role, const QStringList &args)
{
    return QStringList{QStringLiteral("--child"), QString::fromUtf8(role)} + args;
}

int RunTestProgram(int &argc, char **argv, const TMakeTestApp &makeApp)
{
    // Made even when a home is inherited; the folder is removed when RunTestProgram returns.
    QTemporaryDir ownHome;
    const QString inherited = qEnvironmentVariable(HomeVariable);
    const QString home = inherited.isEmpty() ? ownHome.path() : inherited;
    UsePrivateFolders(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");

    // Made only after the environment is set, since Qt reads the platform variable when the
    // application is built.
    const std::unique_ptr<QCoreApplication> app = makeApp(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--child")) {
        const auto role = Roles().find(arguments.at(2).toStdString());
        // An unknown role exits with 2; a known role gets the arguments after its name and its
        // result becomes the exit code.
        return role == Roles().end() ? 2 : role->second(arguments.mid(3));
    }
    if (LogWanted()) {
        CreateLogFile(home + QStringLiteral("/test.log"));
        CreateTracer(TTracerClass::VS);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (LogWanted()) {
        // Freed in reverse order of creation.
        FreeTracer();
        FreeLogFile();
    }
    return result;
}
