/*
 * Formats log text and writes it through a process-wide tracer and an optional shared log file.
 * FormatText expands printf-like placeholders from a QVariant list. The global tracer is created
 * as a debug tracer during static initialisation and can be replaced by CreateTracer; the VS class
 * also writes to the log file. TLogFile::Add takes the cross-process lock, trims the file once it
 * reaches MaxSize, then appends one line.
 */
#include "base/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include "base/ExClasses.h"
#include "base/Paths.h"

QString FormatText(const QString &format, const QVariantList &args)
{
    QString out;
    out.reserve(format.size() + 16 * args.size());
    qsizetype next = 0;
    // A '%' that is last in the format is copied as is.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // %[index:][-][width]type
        qsizetype j = i + 1;
        // An explicit index also moves the running counter: with arguments a and b, "%s %0:s %s"
        // gives "a a b".
        qsizetype index = -1;
        qsizetype k = j;
        while (k < format.size() && format.at(k).isDigit())
            ++k;
        if (k < format.size() && k > j && format.at(k) == QLatin1Char(':')) {
            index = format.mid(j, k - j).toLongLong();
            j = k + 1;
        }
        bool left = false;
        if (j < format.size() && format.at(j) == QLatin1Char('-')) {
            left = true;
            ++j;
        }
        qsizetype w = j;
        while (w < format.size() && format.at(w).isDigit())
            ++w;
        const int width = w > j ? format.mid(j, w - j).toInt() : 0;
        // A placeholder cut off by the end of the format is copied literally.
        if (w >= format.size()) {
            out += format.mid(i);
            break;
        }
        const QChar type = format.at(w).toLower();
        // The type letter is matched in either case. Unknown types are copied literally and
        // consume no argument.
        if (type != QLatin1Char('s') && type != QLatin1Char('d') && type != QLatin1Char('x') &&
            type != QLatin1Char('u')) {
            out += format.mid(i, w - i + 1);
            i = w;
            continue;
        }
        if (index >= 0)
            next = index;
        QString piece;
        if (next < args.size()) {
            const QVariant &v = args.at(next);
            if (type == QLatin1Char('s')) {
                piece = v.toString();
            } else if (type == QLatin1Char('x')) {
                // Negative 32-bit numbers show as their two's complement, as the old format did.
                const bool wide = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong;
                // For example, an int of -1 gives FFFFFFFF, and a qint64 of -1 gives
                // FFFFFFFFFFFFFFFF.
                const quint64 n = wide ? v.toULongLong() : quint64(quint32(v.toLongLong()));
                piece = QString::number(n, 16).toUpper();
            } else {
                piece = QString::number(v.toLongLong());
            }
        } else {
            // A missing argument leaves the placeholder text in place but still advances the
            // counter.
            piece = format.mid(i, w - i + 1);
        }
        ++next;
        // Width only pads and never truncates: "%-5s" with "ab" gives "ab" and three spaces, and
        // "%5s" gives three spaces and then "ab".
        if (piece.size() < width)
            piece = left ? piece.leftJustified(width) : piece.rightJustified(width);
        out += piece;
        i = w;
    }
    return out;
}

namespace {

std::unique_ptr<TTracer> gTracer;
std::unique_ptr<TLogFile> gLogFile;

// Constructed during static initialisation, after gTracer in this file, so Tracer() returns a
// debug tracer even before main runs.
struct TracerStart {
    TracerStart() { CreateTracer(TTracerClass::Debug); }
} gTracerStart;

qint64 TickCount()
{
    // Started on first use, so the ticks count milliseconds since the first traced line.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

// The log file's system-wide lock: a lock file in the runtime folder, named after the log file,
// held with flock; the recursive mutex lets the owning thread in again for the nested error line.
} // namespace

namespace {

struct IOError {
    int Code;
};

void Trim(const QString &fileName)
{
    // Opened without O_CREAT, so the file must already exist. A failure throws, and Add then drops
    // the line.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw IOError{errno};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0)
        throw IOError{errno};
    if (size < TLogFile::MaxSize)
        return;
    // For example, at 1,100,000 bytes keep is 786,432. Reading starts at 313,568, the tail is
    // copied to the front block by block, and the file is cut to 786,432 bytes.
    constexpr qint64 keep = TLogFile::MaxSize - TLogFile::TrimAmount;
    constexpr size_t block = 64 * 1024;
    // Static keeps the 64 KiB block off the stack, and thread_local gives each thread its own
    // block.
    static thread_local char buffer[block];
    off_t src = size - keep, dst = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, block, src);
        if (n < 0)
            throw IOError{errno};
        if (n > 0 && ::pwrite(fd, buffer, size_t(n), dst) != n)
            throw IOError{errno};
        src += n;
        dst += n;
        // A short read means the end was reached. The source always lies ahead of the destination,
        // so pwrite never overwrites bytes not yet read.
        if (size_t(n) < block)
            break;
    }
    if (::ftruncate(fd, dst) != 0)
        throw IOError{errno};
}

} // namespace

void TDebugTracer::Write(const QString &text)
{
    // Read once, at the first write, so setting the variable later has no effect.
    static const bool enabled = qEnvironmentVariableIsSet("VELTARI_DEBUG");
    if (enabled)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void TVSTracer::Write(const QString &text)
{
    // The tick prefix goes only to the debug output. The log file line gets the local short date,
    // the time and the milliseconds instead.
    TDebugTracer::Write(QString::number(TickCount()) + QLatin1Char(' ') + text);
    if (TLogFile *log = LogFile()) {
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale = QLocale::system();
        const QString stamp = FormatText(QStringLiteral("%s %dms"),
                                         {locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                              now.time().toString(QStringLiteral("HH:mm:ss")),
                                          now.time().msec()});
        log->Add(stamp + QLatin1Char(' ') + text);
    }
}

TLogFile::TLogFile(const QString &fileName) : FFileName(fileName)
{
    // The lock shared by every process that writes this file, re-entered by its owner for the
    // nested error line.
    FLock = std::make_unique<TMutex>(QStringLiteral("__LOG_FILE_") + FFileName + QStringLiteral("__"));
    // Created without truncation: another process may have made it and written to it since we looked.
    const int fd = ::open(QFile::encodeName(FFileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

TLogFile::~TLogFile() = default;

void TLogFile::Add(const QString &line)
{
    // The lock is held across trimming and appending, so no writer appends while another moves the
    // tail to the front.
    FLock->Acquire();
    try {
        Trim(FFileName);
        const QByteArray bytes = line.toUtf8() + '\n';
        // Opened for each line with O_APPEND, so every line lands at the current end even after
        // another process has trimmed or appended.
        const int fd =
            ::open(QFile::encodeName(FFileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        int error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
                error = errno ? errno : EIO;
            if (::close(fd) != 0 && !error)
                error = errno;
        }
        // Only the outer append reports, so a disk that keeps failing cannot recurse without end.
        if (error && FLock->Depth() == 1 && Tracer())
            Tracer()->TraceFmt(QStringLiteral("LogFile I/O error: %d($%0:x)"), {error});
    } catch (const IOError &) {
        // The trim failed: the line is dropped; logging never stops the program.
    } catch (...) {
    }
    // Reached on every path, because the catch clauses stop every exception.
    FLock->Release();
}

void CreateTracer(TTracerClass cls)
{
    // The old tracer is freed before the new one is built, so Tracer() returns null in between.
    gTracer.reset();
    if (cls == TTracerClass::VS)
        gTracer = std::make_unique<TVSTracer>();
    else
        gTracer = std::make_unique<TDebugTracer>();
}

void FreeTracer() { gTracer.reset(); }

TTracer *Tracer() { return gTracer.get(); }

TLogFile &CreateLogFile(const QString &fileName)
{
    Q_ASSERT_X(!gLogFile, "CreateLogFile", "the log file is created once per process");
    // In release builds a second call keeps the first file and ignores the new name.
    if (gLogFile)
        return *gLogFile;
    QString name = fileName;
    if (name.isEmpty())
        name = IsPortable()
                   ? ProgramFolder() + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".log")
                   : StateFolder() + QStringLiteral("/veltari.log");
    // For example, "trace" becomes "trace.log", while "trace.txt" keeps its extension.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".log");
    // Made absolute so the lock name and each open use the same path, whatever the working
    // directory is later.
    gLogFile = std::make_unique<TLogFile>(QFileInfo(name).absoluteFilePath());
    return *gLogFile;
}

TLogFile *LogFile() { return gLogFile.get(); }

void FreeLogFile() { gLogFile.reset(); }

void LogMsg(const QString &text)
{
    // LogFmt returns early for a disabled tracer, but these raise when no tracer exists at all.
    if (!gTracer)
        throw ETracer(FormatText(QStringLiteral("A %s is not initialized"), {QStringLiteral("TTracer")}));
    gTracer->Trace(text);
}

void LogFmtV(const QString &format, const QVariantList &args)
{
    if (!gTracer)
        throw ETracer(FormatText(QStringLiteral("A %s is not initialized"), {QStringLiteral("TTracer")}));
    gTracer->TraceFmt(format, args);
}
