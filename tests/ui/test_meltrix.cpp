// The program entry of meltrix, run as a child process.

#include <gtest/gtest.h>

#include <QFile>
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

TRun RunMeltrix(const QStringList &arguments, const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MELTRIX_BIN), arguments);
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
