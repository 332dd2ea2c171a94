#pragma once

#include <functional>

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Reads command lines from a file descriptor (standard input, a pipe or a file) on the owner
// thread's event loop without blocking it. Lines end with "\n" ("\r\n" is taken too) and are
// decoded as UTF-8; a line longer than MaxCommandLineChars is reported as too long and skipped.
class TCommandReader : public QObject {
    Q_OBJECT
public:
    // Takes over fd and closes it when done unless it is standard input.
    explicit TCommandReader(int fd, QObject *parent = nullptr);
    ~TCommandReader() override;

    // Stops reading for a while (the receiver has enough lines waiting) or goes on.
    void SetPaused(bool paused);
    bool AtEnd() const { return FAtEnd; }

    // A complete line, without its line end.
    std::function<void(const QString &line)> OnLine;
    // A line that was too long; it was dropped.
    std::function<void(const QString &error)> OnError;
    // The end of the input (or a read error); after the last line.
    std::function<void()> OnEnd;

private:
    void ReadSome();
    void TakeLines();
    void Finish();

    int FFd;
    int FFlags = -1;
    QSocketNotifier *FNotifier = nullptr;
    QByteArray FPending;
    bool FSkipping = false; // inside a line that was too long
    bool FAtEnd = false;
};
