/*
 * Shared helpers for recording tests: a process-wide log created lazily in a temporary directory,
 * synthesized speech cut into 3200-byte blocks, whole-file read and write, and a memory-backed
 * file reachable by path. NewLogLines resumes where its last call stopped.
 */
#include "tests/audio/RecordTestKit.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/LogFile.h"
#include "tests/audio/SpeechSample.h"

namespace {

struct TLog {
    TLog()
    {
        CreateTracer(TTracerClass::VS);
        CreateLogFile(Dir.filePath(QStringLiteral("test.log")));
    }
    QTemporaryDir Dir;
    qint64 Offset = 0;
};

TLog &Log()
{
    // A function-local static creates the tracer and log file on first use and keeps the directory
    // alive until the process ends.
    static TLog log;
    return log;
}

} // namespace

QStringList NewLogLines()
{
    TLog &log = Log();
    QFile f(LogFile()->FileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(log.Offset);
    const QByteArray text = f.readAll();
    log.Offset += text.size();
    QStringList lines;
    for (const QByteArray &line : text.split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    return lines;
}

static const QByteArray &Speech()
{
    static const QByteArray pcm = [] {
        Log(); // the log file exists before the first recording
        QString error;
        QByteArray p =
            MakeSpeechPcm(QStringLiteral("This conference is being recorded. Speak after the tone."), &error);
        // Fewer than four blocks reports a failure but still returns the short result, which stays
        // cached for the whole process.
        if (p.size() < 3200 * 4)
            ADD_FAILURE() << "no speech: " << error.toStdString();
        return p;
    }();
    return pcm;
}

int SpeechBlockCount() { return int(Speech().size() / 3200); }

// index wraps modulo the block count, so tests may ask for more blocks than the speech holds; with
// 10 blocks, index 12 gives bytes 6400 to 9599.
QByteArray SpeechBlock(int index) { return Speech().mid(qsizetype(index % SpeechBlockCount()) * 3200, 3200); }

QByteArray FileBytes(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFileBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << fileName.toStdString();
}

TMemoryFile::TMemoryFile() : FFd(memfd_create("spx-test", MFD_CLOEXEC)) {}

TMemoryFile::~TMemoryFile()
{
    if (FFd >= 0)
        close(FFd);
}

QString TMemoryFile::Name() const { return QStringLiteral("/proc/self/fd/%1").arg(FFd); }

QString TMemoryFile::Set(const QByteArray &bytes)
{
    if (ftruncate(FFd, 0) != 0 || pwrite(FFd, bytes.constData(), size_t(bytes.size()), 0) != bytes.size())
        ADD_FAILURE() << "cannot write the memory file";
    return Name();
}
