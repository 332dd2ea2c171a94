/*
 * Provides little-endian streaming over a QIODevice, a lockable memory buffer and a lock that
 * spans processes. TStreamer builds every typed read and write on ReadBuffer and WriteBuffer,
 * which raise EStreamer on a short transfer; counted strings write their length first, then their
 * bytes. TMemoryStreamEx wraps each QBuffer call in its recursive lock. TMutex shares one TState
 * per lock file and process through a registry of weak pointers. A thread first reserves the
 * state's Owner under the in-process lock and only then takes flock on the file, so threads queue
 * inside the process and processes queue on the file.
 */
#include "base/ExClasses.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <thread>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

void CheckListIndex(qsizetype index, qsizetype count)
{
    if (index < 0 || index >= count)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

EOSError::EOSError(int code)
    : EVeltari(
          QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)))),
      FCode(code)
{
}

// TStreamer

void TStreamer::WriteBuffer(const void *data, qint64 count)
{
    // Zero or negative counts transfer nothing and never raise.
    if (count <= 0)
        return;
    if (FStream->write(static_cast<const char *>(data), count) != count)
        throw EStreamer("Stream write error");
}

void TStreamer::ReadBuffer(void *data, qint64 count)
{
    if (count <= 0)
        return;
    if (FStream->read(static_cast<char *>(data), count) != count)
        throw EStreamer("Stream read error");
}

QByteArray TStreamer::ReadBytes(qint64 count)
{
    QByteArray result(count, Qt::Uninitialized);
    ReadBuffer(result.data(), count);
    return result;
}

namespace {

template <class T> void WriteLE(TStreamer &s, T value)
{
    // The value is converted before writing, so the bytes match on any host; e.g. word 0x1234 is
    // written as 34 12.
    const T le = qToLittleEndian(value);
    s.WriteBuffer(&le, sizeof le);
}

template <class T> T ReadLE(TStreamer &s)
{
    T le;
    s.ReadBuffer(&le, sizeof le);
    return qFromLittleEndian(le);
}

} // namespace

void TStreamer::WriteByte(quint8 value) { WriteBuffer(&value, 1); }
quint8 TStreamer::ReadByte() { return ReadLE<quint8>(*this); }
void TStreamer::WriteWord(quint16 value) { WriteLE(*this, value); }
quint16 TStreamer::ReadWord() { return ReadLE<quint16>(*this); }
void TStreamer::WriteInteger(qint32 value) { WriteLE(*this, value); }
qint32 TStreamer::ReadInteger() { return ReadLE<qint32>(*this); }
void TStreamer::WritePtr(quint32 value) { WriteLE(*this, value); }
quint32 TStreamer::ReadPtr() { return ReadLE<quint32>(*this); }

namespace {

// The length of type TLength, then the bytes.
template <class TLength> void WriteCounted(TStreamer &s, const QByteArray &value)
{
    // E.g. for quint8 the limit is 255: a 256-byte value raises before anything is written.
    constexpr qsizetype max = std::numeric_limits<TLength>::max();
    if (value.size() > max)
        throw EStreamer(QStringLiteral("String is longer than %1 chars").arg(max));
    WriteLE(s, TLength(value.size()));
    s.WriteText(value);
}

} // namespace

void TStreamer::WriteString(const QByteArray &value) { WriteCounted<quint16>(*this, value); }
// The 16-bit length comes first; e.g. bytes 03 00 'a' 'b' 'c' yield "abc", and a stream holding
// fewer than three bytes raises EStreamer.
QByteArray TStreamer::ReadString() { return ReadBytes(ReadWord()); }
void TStreamer::WriteShortString(const QByteArray &value) { WriteCounted<quint8>(*this, value); }
QByteArray TStreamer::ReadShortString() { return ReadBytes(ReadByte()); }

void TStreamer::WriteText(const QByteArray &value) { WriteBuffer(value.constData(), value.size()); }

bool TStreamer::Eof() const
{
    // A sequential device has no meaningful size, so its own end test is used instead.
    if (FStream->isSequential())
        return FStream->atEnd();
    return FStream->pos() >= FStream->size();
}

// TMemoryStreamEx

TMemoryStreamEx::TMemoryStreamEx(QObject *parent) : QBuffer(parent) { open(QIODevice::ReadWrite); }

qint64 TMemoryStreamEx::Read(void *data, qint64 count)
{
    std::lock_guard g(FLock);
    return read(static_cast<char *>(data), count);
}

qint64 TMemoryStreamEx::Write(const void *data, qint64 count)
{
    std::lock_guard g(FLock);
    return write(static_cast<const char *>(data), count);
}

qint64 TMemoryStreamEx::Size()
{
    std::lock_guard g(FLock);
    return size();
}

qint64 TMemoryStreamEx::Position()
{
    std::lock_guard g(FLock);
    return pos();
}

void TMemoryStreamEx::SetPosition(qint64 position)
{
    std::lock_guard g(FLock);
    seek(position);
}

void TMemoryStreamEx::SetSize(qint64 size)
{
    std::lock_guard g(FLock);
    // E.g. position 8 and new size 5: the position moves back to 5, the new end.
    const qint64 position = pos();
    buffer().resize(size, '\0');
    seek(qMin(position, size));
}

void TMemoryStreamEx::Clear() { SetSize(0); }

QByteArray TMemoryStreamEx::Data()
{
    std::lock_guard g(FLock);
    return data();
}

void TMemoryStreamEx::KeepLast(qint64 n)
{
    std::lock_guard g(FLock);
    const qint64 size = buffer().size();
    if (n < 0 || size <= n)
        return;
    // E.g. size 10 and n 4: the first 6 bytes go, and the remaining 4 start at offset 0.
    buffer().remove(0, size - n);
    seek(0);
}

// TMutex

struct TMutex::TState {
    QString FileName;
    pid_t Pid = 0;
    int Fd = -1;
    std::mutex Lock;
    std::condition_variable Free;
    std::thread::id Owner;
    int Depth = 0;

    ~TState()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

namespace {

// One state per lock file and process, so that every TMutex of a name is the same lock; a child
// made by fork opens the file again rather than sharing its parent's lock.
std::mutex gRegistryLock;
// Weak pointers keep no state alive: when the last TMutex of a file goes, TState's destructor
// closes the descriptor.
std::map<QString, std::weak_ptr<TMutex::TState>> gRegistry;

int FlockRetrying(int fd, int operation)
{
    int r;
    do
        r = ::flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

} // namespace

QString TMutex::RuntimeFolder()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!dir.isEmpty() && QDir::isAbsolutePath(dir) && QFileInfo(dir).isDir() && QFileInfo(dir).isWritable())
        return dir;
    return QDir::tempPath();
}

QString TMutex::LockFileName(const QString &name)
{
    // E.g. "a/b" becomes "a_b", "" becomes "_", and ".." becomes "_.." so it cannot name a folder.
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    file.replace(QChar(0), QLatin1Char('_'));
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        file = QStringLiteral("_") + file;
    // The first 64 characters are kept, followed by the SHA-1 hex of the whole original name, so
    // distinct long names still get distinct files.
    if (QFile::encodeName(file).size() > 200)
        file = file.left(64) + QLatin1Char('-') +
               QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
    return RuntimeFolder() + QLatin1Char('/') + file;
}

TMutex::TMutex(const QString &name) : FName(name)
{
    const QString fileName = LockFileName(name);
    std::lock_guard g(gRegistryLock);
    // Expired entries are purged on every construction, so the map does not grow with names no
    // longer in use.
    for (auto it = gRegistry.begin(); it != gRegistry.end();)
        it = it->second.expired() ? gRegistry.erase(it) : std::next(it);
    auto found = gRegistry.find(fileName);
    if (found != gRegistry.end()) {
        FState = found->second.lock();
        // After a fork the inherited entry carries the parent's pid, so a fresh state and
        // descriptor are made.
        if (FState && FState->Pid == ::getpid())
            return;
    }
    auto state = std::make_shared<TState>();
    state->FileName = fileName;
    state->Pid = ::getpid();
    // No symbolic links: the temporary folder is shared with other users.
    state->Fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (state->Fd < 0)
        throw EOSError(errno);
    FState = state;
    gRegistry[fileName] = state;
}

TMutex::~TMutex() = default;

QString TMutex::FileName() const { return FState->FileName; }

void TMutex::Acquire()
{
    TState &s = *FState;
    const auto me = std::this_thread::get_id();
    std::unique_lock l(s.Lock);
    // Nesting: the same thread only counts up, and Release must be called as many times.
    if (s.Owner == me) {
        ++s.Depth;
        return;
    }
    // Waits until no thread of this process owns or has reserved the lock.
    s.Free.wait(l, [&] { return s.Owner == std::thread::id(); });
    // Reserve the lock for this thread, then wait for the other processes without blocking the
    // threads of this one that only want to look at the state.
    s.Owner = me;
    l.unlock();
    const int r = FlockRetrying(s.Fd, LOCK_EX);
    // errno is saved at once, since relocking the mutex may overwrite it before the throw.
    const int error = errno;
    l.lock();
    if (r != 0) {
        // The reservation is withdrawn and one waiting thread is woken to try in turn.
        s.Owner = std::thread::id();
        s.Free.notify_one();
        throw EOSError(error);
    }
    s.Depth = 1;
}

bool TMutex::TryAcquire()
{
    TState &s = *FState;
    const auto me = std::this_thread::get_id();
    std::lock_guard g(s.Lock);
    if (s.Owner == me) {
        ++s.Depth;
        return true;
    }
    // Another thread of this process owns or has reserved the lock, so the file is not touched.
    if (s.Owner != std::thread::id())
        return false;
    if (FlockRetrying(s.Fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another process holds the file lock; any other error raises.
        if (errno == EWOULDBLOCK)
            return false;
        throw EOSError(errno);
    }
    s.Owner = me;
    s.Depth = 1;
    return true;
}

void TMutex::Release()
{
    TState &s = *FState;
    std::lock_guard g(s.Lock);
    if (s.Owner != std::this_thread::get_id() || s.Depth == 0)
        throw EOSError(EPERM, QStringLiteral("Attempt to release mutex not owned by caller"));
    // Only the outermost Release frees the file lock and wakes one thread waiting in Acquire.
    if (--s.Depth == 0) {
        FlockRetrying(s.Fd, LOCK_UN);
        s.Owner = std::thread::id();
        s.Free.notify_one();
    }
}

int TMutex::Depth() const
{
    TState &s = *FState;
    std::lock_guard g(s.Lock);
    // Other threads see 0 even while the lock is held, since the depth counts only for its owner.
    return s.Owner == std::this_thread::get_id() ? s.Depth : 0;
}
