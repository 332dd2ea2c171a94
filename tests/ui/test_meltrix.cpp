// The program entry of meltrix, run as a child process.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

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
