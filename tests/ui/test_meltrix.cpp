// The program entry of meltrix, run as a child process.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "tests/support/WaitUntil.h"

namespace {

struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

TRun RunMeltrix(const QStringList &arguments, const QString &home, const QString &program = QStringLiteral(MELTRIX_BIN),
                const QProcessEnvironment &extra = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    TRun r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QString Log(const QString &home)
{
    QFile f(home + QStringLiteral("/state/veltari/veltari.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Meltrix, HelpNeedsNoWindowSystemAndWritesNoLog)
{
    QTemporaryDir home;
    const TRun r = RunMeltrix({QStringLiteral("--help")}, home.path());
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Out.contains(QStringLiteral("/server:HOST[:PORT]"))) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("/vplayer")));
    EXPECT_TRUE(Log(home.path()).isEmpty());
}

// A window-free run that cannot start still opens and closes the log in the usual frame.
TEST(Meltrix, RefusedHeadlessRunFramesTheLog)
{
    QTemporaryDir home;
    const TRun r = RunMeltrix({QStringLiteral("--headless")}, home.path());
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_FALSE(r.Err.isEmpty());
    const QString log = Log(home.path());
    EXPECT_TRUE(log.contains(QStringLiteral(" Starting meltrix " VELTARI_FILE_VERSION " "))) << log.toStdString();
    // The last line of a run, then two empty ones.
    EXPECT_TRUE(log.endsWith(QStringLiteral("Application terminated.\n\n\n"))) << log.toStdString();
}

// The program in a folder of its own, without the codec library beside it (a hard link keeps the
// path the program finds itself under; a copy where links cannot be made).
QString ProgramApart(const QTemporaryDir &dir)
{
    const QString linked = dir.filePath(QStringLiteral("meltrix"));
    if (::link(MELTRIX_BIN, QFile::encodeName(linked).constData()) != 0 &&
        !QFile::copy(QStringLiteral(MELTRIX_BIN), linked))
        return {};
    return linked;
}

// Without a usable codec library the program reports why, shows no window and ends with 1; the
// log is framed as in every run.
TEST(Meltrix, CodecLibraryMissingOrOldEndsTheProgram)
{
    const struct {
        const char *Name;
        const char *Library; // copied as libquelph.so onto the library path; none when null
        QString Message;
    } cases[] = {
        {"missing", nullptr, QStringLiteral("Quelph.dll not found!")},
        {"old", DLLPROBE_PATH,
         QStringLiteral("Incorrect Quelph.dll version. Version 31 required, 7 currently found!\r"
                        "Play && Record features will be disabled!")},
    };
    const QString binFolder = QFileInfo(QStringLiteral(MELTRIX_BIN)).absolutePath();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir home;
        // Beside the built program, so that a hard link can be made.
        QTemporaryDir programDir(binFolder + QStringLiteral("/apart-XXXXXX"));
        ASSERT_TRUE(programDir.isValid());
        const QString program = ProgramApart(programDir);
        ASSERT_FALSE(program.isEmpty());
        QTemporaryDir libraries;
        if (c.Library) {
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(c.Library), libraries.filePath(QStringLiteral("libquelph.so"))));
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), libraries.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELTARI_UNATTENDED"), QStringLiteral("1"));

        const TRun r = RunMeltrix({}, home.path(), program, env);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains(QStringLiteral("meltrix: ") + c.Message)) << r.Err.toStdString();
        const QString log = Log(home.path());
        EXPECT_TRUE(log.contains(QStringLiteral("Exception EDllError: ") + c.Message)) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Main Thread ID"))) << "no main window was made";
        EXPECT_TRUE(log.endsWith(QStringLiteral("Application terminated.\n\n\n"))) << log.toStdString();
    }
}

} // namespace

// "/proxy:" holds for the web views too: the co-browser asks the proxy for the start page. The site
// has a name that is not loopback, which Chromium would never send through a proxy; the request
// ends at the test's own socket.
TEST(Meltrix, WebViewsAskTheProxyOfTheCommandLine)
{
    QTemporaryDir home;
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
    QByteArray asked;
    QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = proxy.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, [&asked, s] { asked += s->readAll(); });
    });
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    // No sound server: the window takes the virtual device and leaves the mixer tests' lines alone.
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home.path() + QStringLiteral("/no-pulse"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MELTRIX_BIN),
            {QStringLiteral("/proxy:127.0.0.1:%1").arg(proxy.serverPort()),
             QStringLiteral("/web:http://veltari.test:8080"), QStringLiteral("/server:127.0.0.1:1")});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_TRUE(WaitUntil([&] { return asked.contains("GET http://veltari.test:8080/"); }, 60000))
        << asked.toStdString();
    p.kill();
    p.waitForFinished();
}
