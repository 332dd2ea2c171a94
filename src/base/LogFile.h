#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QVariant>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(ETracer);

// Formats with the placeholders the log lines and message texts use: "%s", "%d", "%x" (upper-case
// hexadecimal), "%%", and an index form such as "%0:x" that repeats argument 0.
QString FormatText(const QString &format, const QVariantList &args);

class TTracer {
public:
    virtual ~TTracer() = default;
    virtual void Write(const QString &text) = 0;
    void Trace(const QString &text)
    {
        if (Enabled)
            Write(text);
    }
    void TraceFmt(const QString &format, const QVariantList &args)
    {
        if (Enabled)
            Write(FormatText(format, args));
    }
    bool Enabled = true;
};

// The old platform's debugger output: standard error when VELTARI_DEBUG is set, else nothing.
class TDebugTracer : public TTracer {
public:
    void Write(const QString &text) override;
};

// Debugger output with the tick count, and the log file with a local time stamp.
class TVSTracer : public TDebugTracer {
public:
    void Write(const QString &text) override;
};

// The size-limited log file shared by every running copy of the program.
class TLogFile {
public:
    static constexpr qint64 MaxSize = 1048576;
    static constexpr qint64 TrimAmount = 262144;

    explicit TLogFile(const QString &fileName);
    ~TLogFile();
    const QString &FileName() const { return FFileName; }
    // Appends one line; never throws, never stops the program.
    void Add(const QString &line);

private:
    QString FFileName;
    std::unique_ptr<class TMutex> FLock;
};

enum class TTracerClass { Debug, VS };
// Frees the current tracer and constructs a new one of the given class.
void CreateTracer(TTracerClass cls);
void FreeTracer();
TTracer *Tracer();

// Once per process. An empty name means the default: "veltari.log" in the per-user state folder
// (or beside the program when it runs portable); a name without extension gets ".log".
TLogFile &CreateLogFile(const QString &fileName = QString());
TLogFile *LogFile();
void FreeLogFile();

// Throw ETracer "A TTracer is not initialized" when no tracer exists.
void LogMsg(const QString &text);
void LogFmtV(const QString &format, const QVariantList &args);
inline QVariant LogArg(const char *s) { return QString::fromUtf8(s); }
inline QVariant LogArg(const QString &s) { return s; }
inline QVariant LogArg(const QByteArray &s) { return QString::fromLatin1(s); }
template <class T> QVariant LogArg(const T &v) { return QVariant::fromValue(v); }
template <class... A> void LogFmt(const QString &format, const A &...args)
{
    TTracer *t = Tracer();
    if (t && !t->Enabled)
        return;
    LogFmtV(format, QVariantList{LogArg(args)...});
}
