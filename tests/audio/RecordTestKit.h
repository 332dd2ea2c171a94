#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Lines the tracer wrote to this process's log file since the last call.
QStringList NewLogLines();
// Speech blocks of 3200 bytes for recording tests (generated once per process).
QByteArray SpeechBlock(int index);
int SpeechBlockCount();
// A file's bytes, or writes bytes to a file.
QByteArray FileBytes(const QString &fileName);
void WriteFileBytes(const QString &fileName, const QByteArray &bytes);

// A file in memory with a name that opens it (/proc/self/fd/N): for tests that write thousands of
// small files, which a disk with discard makes slow.
class TMemoryFile {
public:
    TMemoryFile();
    ~TMemoryFile();
    TMemoryFile(const TMemoryFile &) = delete;
    TMemoryFile &operator=(const TMemoryFile &) = delete;
    // Replaces the contents; returns the name.
    QString Set(const QByteArray &bytes);
    QString Name() const;

private:
    int FFd;
};
