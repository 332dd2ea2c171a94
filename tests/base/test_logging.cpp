/*
 * Tests FormatText placeholders, the tracer that LogMsg and LogFmt require, and TLogFile. TLogFile
 * appends one line per Add and, once the file has reached MaxSize, keeps only its last MaxSize -
 * TrimAmount bytes. Its lines stay whole when several processes append to the same file.
 * LogFileTest gives each test a temporary directory, then frees the log file and restores a Debug
 * tracer, so later tests find the same global state.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "base/LogFile.h"

TEST(FormatText, Placeholders)
{
    // "%0:x" reuses argument 0 in hex, so 26 gives 1A. %x prints negatives as 32-bit two's
    // complement, so -5 gives FFFFFFFB. A placeholder without an argument and a lone trailing "%"
    // are kept, "%%" gives one "%", and a width pads on the left, or on the right with "-".
    struct Case {
        const char *format;
        QVariantList args;
        const char *expected;
    } cases[] = {
        {"Starting %s%s %d", {QStringLiteral("meltrix"), QStringLiteral(" 1.0"), -7}, "Starting meltrix 1.0 -7"},
        {"LogFile I/O error: %d($%0:x)", {26}, "LogFile I/O error: 26($1A)"},
        {"Send command %x of size %d", {65537, 28}, "Send command 10001 of size 28"},
        {"Conf: %x", {-5}, "Conf: FFFFFFFB"},
        {"100%% sure", {}, "100% sure"},
        {"missing %s here", {}, "missing %s here"},
        {"%3d|%-3d|", {7, 8}, "  7|8  |"},
        {"trailing %", {}, "trailing %"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
}

TEST(Tracer, MissingTracerRaises)
{
    // With no tracer, logging throws ETracer; the CreateTracer call afterwards leaves a tracer in
    // place for the tests that follow.
    FreeTracer();
    try {
        LogMsg(QStringLiteral("x"));
        ADD_FAILURE() << "no exception";
    } catch (const ETracer &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("A TTracer is not initialized"));
    }
    CreateTracer(TTracerClass::Debug);
    EXPECT_NO_THROW(LogMsg(QStringLiteral("x")));
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    }
    void TearDown() override
    {
        FreeLogFile();
        CreateTracer(TTracerClass::Debug);
    }
    QByteArray Read() const
    {
        QFile f(dir.filePath(QStringLiteral("app.log")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    QTemporaryDir dir;
};

TEST_F(LogFileTest, TrimKeepsExactlyTheLastBytesOnceTheLimitIsReached)
{
    const QString name = dir.filePath(QStringLiteral("app"));
    TLogFile &log = CreateLogFile(name);
    EXPECT_TRUE(log.FileName().endsWith(QStringLiteral("app.log"))) << "a name without extension gets .log";

    // 1,048,575 bytes: below the limit, so the next append only appends.
    QByteArray content;
    // Each step appends exactly one digit, so the loop stops at MaxSize - 1 bytes and the truncate
    // only guards that length.
    for (int i = 0; content.size() < TLogFile::MaxSize - 1; ++i)
        content += QByteArray::number(i % 10);
    content.truncate(TLogFile::MaxSize - 1);
    {
        QFile f(log.FileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The file is below MaxSize, so Add only appends "A\n" and the size becomes MaxSize + 1.
    log.Add(QStringLiteral("A"));
    const QByteArray afterFirst = Read();
    ASSERT_EQ(afterFirst.size(), TLogFile::MaxSize + 1);
    EXPECT_TRUE(afterFirst.endsWith("A\n"));

    // The file is now over the limit. Add keeps the last MaxSize - TrimAmount bytes of the old
    // content and then appends "B\n", hence keep + 2.
    log.Add(QStringLiteral("B"));
    const QByteArray afterSecond = Read();
    const qint64 keep = TLogFile::MaxSize - TLogFile::TrimAmount;
    ASSERT_EQ(afterSecond.size(), keep + 2);
    EXPECT_EQ(afterSecond.left(keep), afterFirst.right(keep));
    EXPECT_TRUE(afterSecond.endsWith("B\n"));
}

TEST_F(LogFileTest, TracerLinesCarryATimeStamp)
{
    CreateLogFile(dir.filePath(QStringLiteral("app.log")));
    CreateTracer(TTracerClass::VS);
    // The empty second string argument adds nothing, so one space separates the first word from
    // 42.
    LogFmt(QStringLiteral("Starting %s%s %d"), QStringLiteral("meltrix"), QString(), 42);
    const QString text = QString::fromUtf8(Read());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^.+ \\d\\d:\\d\\d:\\d\\d \\d+ms Starting meltrix 42\\n$"))
                    .match(text)
                    .hasMatch())
        << qPrintable(text);
}

TEST_F(LogFileTest, ProcessesAppendingTogetherNeverInterleave)
{
    const QString name = dir.filePath(QStringLiteral("app.log"));
    constexpr int processes = 4, lines = 400;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        // Each child writes through its own TLogFile on the same path: 400 lines of over 200 bytes
        // each.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TLogFile log(name);
            const QString filler(200, QLatin1Char('a' + p));
            for (int i = 0; i < lines; ++i)
                log.Add(QStringLiteral("p%1 n%2 %3 end").arg(p).arg(i).arg(filler));
            // _exit ends the child without running exit handlers or the test framework's teardown.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QList<QByteArray> got = Read().split('\n');
    // The final newline leaves an empty last piece, hence one more piece than there are lines.
    ASSERT_EQ(got.size(), processes * lines + 1);
    // The back-reference requires 200 copies of one letter, so a line holding bytes from two
    // processes fails to match.
    const QRegularExpression shape(QStringLiteral("^p(\\d) n(\\d+) ([a-z])\\3{199} end$"));
    std::vector<int> next(processes, 0);
    for (int i = 0; i < processes * lines; ++i) {
        const auto m = shape.match(QString::fromUtf8(got[i]));
        ASSERT_TRUE(m.hasMatch()) << got[i].left(80).constData();
        const int p = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[p]++) << "each process's lines stay in order";
    }
}
