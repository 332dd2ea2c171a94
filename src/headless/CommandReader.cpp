#include "headless/CommandReader.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>

#include "headless/HeadlessCommands.h"

namespace {
// UTF-8 takes at most four bytes per character.
constexpr qsizetype MaxLineBytes = MaxCommandLineChars * 4;
constexpr size_t ReadChunk = 16 * 1024;
} // namespace

TCommandReader::TCommandReader(int fd, QObject *parent) : QObject(parent), FFd(fd)
{
    // A pipe or terminal must never block the event loop; a file always has data or its end.
    FFlags = ::fcntl(FFd, F_GETFL);
    if (FFlags >= 0)
        ::fcntl(FFd, F_SETFL, FFlags | O_NONBLOCK);
    FNotifier = new QSocketNotifier(qintptr(FFd), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TCommandReader::ReadSome);
}

TCommandReader::~TCommandReader()
{
    if (FNotifier)
        FNotifier->setEnabled(false);
    if (FFd > STDIN_FILENO)
        ::close(FFd);
    else if (FFlags >= 0)
        ::fcntl(FFd, F_SETFL, FFlags); // a terminal shared with the shell stays as it was
}

void TCommandReader::SetPaused(bool paused)
{
    if (FNotifier && !FAtEnd)
        FNotifier->setEnabled(!paused);
}

void TCommandReader::ReadSome()
{
    char buffer[ReadChunk];
    const ssize_t n = ::read(FFd, buffer, sizeof buffer);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        Finish();
        return;
    }
    if (n == 0) {
        Finish();
        return;
    }
    FPending.append(buffer, qsizetype(n));
    TakeLines();
}

void TCommandReader::TakeLines()
{
    // The handlers may delete or pause the reader; stop handing out lines then.
    const QPointer<TCommandReader> self(this);
    for (;;) {
        const qsizetype end = FPending.indexOf('\n');
        if (end < 0)
            break;
        QByteArray line = FPending.left(end);
        FPending.remove(0, end + 1);
        if (std::exchange(FSkipping, false))
            continue;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > MaxLineBytes) {
            if (OnError)
                OnError(CommandTooLong());
        } else if (OnLine) {
            OnLine(QString::fromUtf8(line));
        }
        if (!self)
            return;
    }
    if (FPending.size() > MaxLineBytes && !FSkipping) {
        FSkipping = true;
        FPending.clear();
        if (OnError)
            OnError(CommandTooLong());
    } else if (FSkipping) {
        FPending.clear();
    }
}

void TCommandReader::Finish()
{
    if (FAtEnd)
        return;
    FAtEnd = true;
    FNotifier->setEnabled(false);
    // A last line without its line end still counts.
    if (!FPending.isEmpty() && !FSkipping) {
        FPending.append('\n');
        const QPointer<TCommandReader> self(this);
        TakeLines();
        if (!self)
            return;
    }
    FPending.clear();
    if (OnEnd)
        OnEnd();
}
