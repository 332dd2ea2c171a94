/*
 * Runs a client connection of the conference protocol on its own thread. TVeskThread connects and
 * then loops: each turn it writes at most one queued packet, waits on the socket and on the send
 * queue's eventfd, reads headers itself and payloads through TVeskStream. The loop ends on
 * termination, an exception, the server closing, or an expired receive deadline. Other threads
 * hand packets over through TSendQueue. Received packets are collected in TVeskBaseProtocol and
 * dispatched on the protocol object's thread by a posted event. When the thread finishes,
 * ThreadTerminated deletes it, dispatches what is left and announces the disconnection;
 * TVeskProtocol routes packets to per-command callbacks.
 */
#include "protocol/VeskProtocol.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QScopeGuard>

#include "base/LogFile.h"

namespace {

using namespace std::chrono;

// Reserved so that appending a packet does not allocate in steady operation.
constexpr size_t QueueReserve = 256;

// Formatting a line costs more than writing a packet; skip it when nobody reads the trace. Without
// a tracer a line is dropped rather than ending the connection.
bool Tracing()
{
    const TTracer *t = Tracer();
    return t && t->Enabled;
}

// A steady-clock deadline as local date-time text.
QString DeadlineText(TVeskThread::TClock::time_point deadline)
{
    // The remaining steady-clock time is added to the current wall-clock time; a passed deadline
    // gives a negative offset and so an earlier time.
    const auto left = duration_cast<milliseconds>(deadline - TVeskThread::TClock::now()).count();
    const QDateTime at = QDateTime::currentDateTime().addMSecs(left);
    return QLocale::system().toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           at.time().toString(QStringLiteral("HH:mm:ss"));
}

QString ErrnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// These errno values mean the call can be repeated after waiting; any other value ends the read or
// write.
bool Retry(int code) { return code == EINTR || code == EAGAIN || code == EWOULDBLOCK; }

} // namespace

// ---------------------------------------------------------------------------------------------
// TVeskStream

TVeskStream::TVeskStream(int socket, TVeskThread &thread, int timeOutMs)
    : FSocket(socket), FThread(thread), FTimeOutMs(timeOutMs)
{
}

bool TVeskStream::WaitFor(short events, int ms)
{
    pollfd p{FSocket, events, 0};
    const int n = ::poll(&p, 1, ms);
    // A hang-up or error counts as ready, so the following recv or send reports it instead of
    // waiting out the step.
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

int64_t TVeskStream::Read(void *buffer, int64_t count)
{
    auto *p = static_cast<uint8_t *>(buffer);
    int64_t got = 0;
    auto lastData = TVeskThread::TClock::now();
    // Returns fewer than count bytes only when the thread is told to terminate; otherwise it reads
    // everything or throws.
    while (got < count && !FThread.Terminated()) {
        const ssize_t n = ::recv(FSocket, p + got, size_t(count - got), MSG_DONTWAIT);
        if (n > 0) {
            got += n;
            lastData = TVeskThread::TClock::now();
            continue;
        }
        if (n == 0)
            throw EVeskProtocol("connection closed by the server");
        if (!Retry(errno))
            throw EVeskProtocol(QStringLiteral("socket read failed: ") + ErrnoText(errno));
        // The timeout counts from the last byte received, not from the call's start, so a slow but
        // steady transfer never times out.
        if (!WaitFor(POLLIN, ReadStepMs) && TVeskThread::TClock::now() - lastData > milliseconds(FTimeOutMs))
            throw EVeskProtocol("socket read timed out");
    }
    // The running total lets ReadPayload measure how much a synchronous handler read.
    FConsumed += got;
    return got;
}

int64_t TVeskStream::Write(const void *buffer, int64_t count)
{
    const auto *p = static_cast<const uint8_t *>(buffer);
    int64_t written = 0;
    while (written < count && !FThread.Terminated()) {
        // Pieces after the first are sent only after a pause of WritePauseMs, so a large packet
        // leaves in WritePieceSize chunks.
        if (written > 0)
            std::this_thread::sleep_for(milliseconds(WritePauseMs));
        const int64_t end = written + std::min<int64_t>(WritePieceSize, count - written);
        auto lastProgress = TVeskThread::TClock::now();
        while (written < end) {
            const ssize_t n = ::send(FSocket, p + written, size_t(end - written), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written += n;
                lastProgress = TVeskThread::TClock::now();
                continue;
            }
            const bool stalled = TVeskThread::TClock::now() - lastProgress > milliseconds(FTimeOutMs);
            // A failure does not throw: the thread is told to terminate and the caller gets the
            // short count, after which the run loop ends.
            if ((n < 0 && !Retry(errno)) || n == 0 || stalled || FThread.Terminated()) {
                FThread.Terminate();
                return written;
            }
            WaitFor(POLLOUT, ReadStepMs);
        }
    }
    return written;
}

int64_t TVeskStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Seeking is only forward, by reading and discarding bytes in SeekPieceSize pieces; an offset
    // of zero or less skips nothing.
    if (origin != SeekCurrent)
        throw EVeskProtocol("Can only seek from current position");
    uint8_t scratch[SeekPieceSize];
    int64_t skipped = 0;
    while (skipped < offset) {
        const int64_t want = std::min<int64_t>(SeekPieceSize, offset - skipped);
        const int64_t n = Read(scratch, want);
        skipped += n;
        // A short read means the thread is terminating, and the returned count is then below
        // offset.
        if (n < want)
            break;
    }
    return skipped;
}

// ---------------------------------------------------------------------------------------------
// TSendQueue

TSendQueue::TSendQueue() : FWake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (FWake < 0)
        throw EVeskProtocol(QStringLiteral("cannot create the send queue signal: ") + ErrnoText(errno));
    FItems.reserve(QueueReserve);
}

TSendQueue::~TSendQueue() { ::close(FWake); }

void TSendQueue::Push(TPackage &&package)
{
    bool wake;
    {
        std::lock_guard lock(FLock);
        if (FClosed)
            return;
        // Only a push onto an empty list signals. The consumer takes the whole list at once, so
        // one signal covers every packet pushed before it.
        wake = FItems.empty();
        FItems.push_back(std::move(package));
    }
    if (wake)
        ::eventfd_write(FWake, 1);
}

void TSendQueue::ResetWake()
{
    // Reading clears the eventfd counter; with EFD_NONBLOCK, a read of a zero counter returns at
    // once instead of blocking.
    eventfd_t count;
    ::eventfd_read(FWake, &count);
}

void TSendQueue::TakeAll(std::vector<TPackage> &batch)
{
    std::lock_guard lock(FLock);
    // The caller passes a cleared vector, so the swap hands over the pending packets and leaves
    // the queue an empty vector whose capacity is reused.
    batch.swap(FItems);
}

void TSendQueue::Close()
{
    std::vector<TPackage> dropped;
    {
        std::lock_guard lock(FLock);
        // After closing, Push drops its packets. The pending ones are destroyed when dropped
        // leaves scope, outside the lock.
        FClosed = true;
        dropped.swap(FItems);
    }
}

// ---------------------------------------------------------------------------------------------
// TVeskThread

TVeskThread::TVeskThread(TVeskBaseProtocol &protocol) : FProtocol(protocol) { FSendBatch.reserve(QueueReserve); }

TVeskThread::~TVeskThread() { CloseSocket(); }

void TVeskThread::CloseSocket()
{
    // SocketOpen turns false before the stream and socket go, so IsConnected on other threads
    // stops reporting a connection first.
    FSocketOpen.store(false, std::memory_order_release);
    delete FStream;
    FStream = nullptr;
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
}

void TVeskThread::Connect()
{
    const int32_t port = FProtocol.Port();
    // A value such as -1 or 70000 is refused before any socket is made.
    if (port < 0 || port > 65535)
        throw EVeskProtocol(QStringLiteral("invalid port %1").arg(port));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(port));
    const QByteArray host = FProtocol.Address().toUtf8();
    // A dotted IPv4 address is used as it is; anything else is looked up as an IPv4 host name, and
    // the first result is taken.
    if (::inet_pton(AF_INET, host.constData(), &peer.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (host.isEmpty() || ::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found)
            throw EVeskProtocol(QStringLiteral("host not found: ") + FProtocol.Address());
        peer.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }

    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0)
        throw EVeskProtocol(QStringLiteral("cannot create socket: ") + ErrnoText(errno));
    // Connecting without blocking lets Disconnect interrupt an attempt to an unreachable host.
    const int flags = ::fcntl(FSocket, F_GETFL);
    ::fcntl(FSocket, F_SETFL, flags | O_NONBLOCK);
    if (::connect(FSocket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS)
            throw EVeskProtocol(QStringLiteral("cannot connect: ") + ErrnoText(errno));
        const auto giveUp = TClock::now() + milliseconds(StreamTimeOutMs);
        for (;;) {
            // The attempt polls in IdleWaitMs steps and is abandoned after StreamTimeOutMs or on
            // Terminate.
            if (Terminated() || TClock::now() > giveUp)
                throw EVeskProtocol("connection attempt abandoned");
            pollfd p{FSocket, POLLOUT, 0};
            if (::poll(&p, 1, IdleWaitMs) > 0)
                break;
        }
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0)
            throw EVeskProtocol(QStringLiteral("cannot connect: ") + ErrnoText(error));
    }
    ::fcntl(FSocket, F_SETFL, flags & ~O_NONBLOCK);

    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(FSocket, reinterpret_cast<sockaddr *>(&local), &len) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
        FProtocol.SetLocalAddr(QString::fromLatin1(text));
    } else if (Tracing()) {
        LogFmt(QStringLiteral("Error getting local address: %d"), errno);
    }
    FStream = new TVeskStream(FSocket, *this, StreamTimeOutMs);
    FSocketOpen.store(true, std::memory_order_release);
    // Set only after a completed connection; Reopen clears it before starting a thread.
    FProtocol.FConnectionMade.store(true);
    ArmReceiveDeadline();
    // SendStep queues a ping once this deadline passes, and each written packet moves the deadline
    // forward.
    PingDeadline = TClock::now() + milliseconds(FProtocol.PingTimeOutMs());
}

void TVeskThread::ArmReceiveDeadline()
{
    // Moved forward after each complete header. When no input arrives before it passes, run
    // terminates the connection.
    ReceiveDeadline = TClock::now() + milliseconds(FProtocol.ReceiveTimeOutMs());
    if (Tracing())
        LogFmt(QStringLiteral("Connection timeout will be at %s"), DeadlineText(ReceiveDeadline));
}

void TVeskThread::run()
{
    try {
        // Any exception from Connect or the loop ends up in the catch, and the cleanup below runs
        // in every case.
        Connect();
        FProtocol.DoSocketConnected();
        while (!Terminated()) {
            const bool wrote = SendStep();
            // After a write, the wait is zero, so queued packets go out back to back while input
            // is still checked every turn.
            const int waitMs = wrote ? 0 : IdleWaitMs;
            if (WaitForInput(waitMs)) {
                // Part of a header: give the rest time to arrive, unless there is something to send.
                if (!ReceiveStep() && waitMs > 0) {
                    pollfd wake{SendQueue.WakeHandle(), POLLIN, 0};
                    ::poll(&wake, 1, waitMs);
                }
            } else if (TClock::now() > ReceiveDeadline) {
                if (Tracing())
                    LogFmt(QStringLiteral("Connection timed out (%s)"), DeadlineText(ReceiveDeadline));
                Terminate();
            }
        }
    } catch (...) {
        // The connection ends; the termination notice tells the component.
    }
    CloseSocket();
    // Closing makes later Queue calls drop their packets while the protocol still points at this
    // thread.
    SendQueue.Close();
    // Packets already taken from the queue but not yet written are discarded.
    FSendBatch.clear();
    FSendNext = 0;
}

bool TVeskThread::WaitForInput(int ms)
{
    pollfd p[2] = {{FSocket, POLLIN, 0}, {SendQueue.WakeHandle(), POLLIN, 0}};
    // Waits for socket input or a push to the send queue; the wake signal is cleared here so the
    // next poll does not return at once.
    if (::poll(p, 2, ms) <= 0)
        return false;
    if (p[1].revents & POLLIN)
        SendQueue.ResetWake();
    // Also true on hang-up or error, so ReceiveStep meets the close or the failure.
    return p[0].revents & (POLLIN | POLLHUP | POLLERR);
}

bool TVeskThread::SendStep()
{
    // TVeskProtocol::SendPing queues the ping, so it goes out through a later batch like any other
    // packet.
    if (TClock::now() > PingDeadline)
        FProtocol.SendPing();
    // A batch is taken whole from the queue and written one packet per turn, so input is checked
    // between packets.
    if (FSendNext == FSendBatch.size()) {
        FSendBatch.clear();
        FSendNext = 0;
        SendQueue.TakeAll(FSendBatch);
        if (FSendBatch.empty())
            return false;
    }
    TPackage package = std::move(FSendBatch[FSendNext++]);
    WritePackage(package);
    return true;
}

void TVeskThread::WritePackage(TPackage &package)
{
    if (Tracing())
        LogFmt(QStringLiteral("Send command %x by communication thread of size %d, Conf: %x, Sender: %d, Target: %d"),
               package.CmdID(), package.Size(), uint32_t(package.ConfID()), package.SenderID(), package.TargetID());
    FStream->Write(package.Data(), package.Size());
    PingDeadline = TClock::now() + milliseconds(FProtocol.PingTimeOutMs());
    // After a packet that ends the session (cmdLogout in the base class), the thread ends once the
    // packet is written.
    if (FProtocol.EndsSession(package))
        Terminate();
}

bool TVeskThread::ReceiveStep()
{
    // Only the rest of the header: the payload is read by ReadPayload or by a synchronous handler.
    const std::span<uint8_t> space = FReader.HeaderSpace();
    // Reads at most the missing header bytes, so no payload byte is taken from the socket here.
    const ssize_t n = ::recv(FSocket, space.data(), space.size(), MSG_DONTWAIT);
    if (n == 0) {
        // The server closed the connection: nothing more can arrive and writes would fail.
        Terminate();
        return false;
    }
    if (n < 0) {
        if (Retry(errno))
            return false;
        throw EVeskProtocol(QStringLiteral("socket read failed: ") + ErrnoText(errno));
    }
    // A header outside the bounds throws here, and run's catch ends the connection.
    const std::optional<TPackageHeader> header = FReader.HeaderReceived(size_t(n));
    if (!header)
        return false;
    // The receive deadline counts from the last complete header, not from the last byte.
    ArmReceiveDeadline();
    ReadPayload(*header);
    return true;
}

void TVeskThread::ReadPayload(const TPackageHeader &header)
{
    const int64_t payload = header.PayloadSize();
    // An asynchronous command is read whole into a packet and queued to the protocol's thread. Any
    // other command is given to HandleSynchronous on this thread, with the stream positioned at
    // its payload.
    if (FProtocol.IsAsynchronous(header.CmdID)) {
        FReader.StartPayload(header);
        const std::span<uint8_t> space = FReader.PayloadSpace();
        // Cut short only when told to terminate: a partial packet is never dispatched.
        FReader.PayloadReceived(size_t(FStream->Read(space.data(), int64_t(space.size()))));
        if (FReader.HasPackage())
            FProtocol.Received(FReader.TakePackage());
        return;
    }
    const int64_t before = FStream->Consumed();
    FProtocol.HandleSynchronous(header, *FStream);
    const int64_t used = FStream->Consumed() - before;
    // A handler that reads into the next header has lost the framing; what it left is skipped.
    if (used > payload)
        throw EVeskProtocol("invalid package header");
    // Example: for a 100-byte payload of which the handler read 40, 60 bytes are skipped, so the
    // next ReceiveStep starts at a header.
    FStream->Seek(payload - used, TVeskStream::SeekCurrent);
}

// ---------------------------------------------------------------------------------------------
// TVeskBaseProtocol

TVeskBaseProtocol::TVeskBaseProtocol(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("BaseVeskProtocol"));
    FReceived.reserve(QueueReserve);
    FDispatchBatch.reserve(QueueReserve);
}

TVeskBaseProtocol::~TVeskBaseProtocol() { Disconnect(); }

void TVeskBaseProtocol::SetPort(int32_t port)
{
    // The thread reads port and address in Connect, so they may change only while no thread
    // exists.
    if (IsActive())
        throw EVeskProtocol("Cannot set port while active");
    FPort = port;
}

void TVeskBaseProtocol::SetAddress(const QString &address)
{
    if (IsActive())
        throw EVeskProtocol("Cannot set address while active");
    FAddress = address;
}

QString TVeskBaseProtocol::LocalAddr() const
{
    std::lock_guard lock(FThreadLock);
    return FLocalAddr;
}

void TVeskBaseProtocol::SetLocalAddr(const QString &address)
{
    std::lock_guard lock(FThreadLock);
    FLocalAddr = address;
}

void TVeskBaseProtocol::Open(const QString &UserName, const QString &Password, const QString &ClientVersion,
                             bool IsOperator, int32_t LanguageID)
{
    if (IsActive())
        throw EVeskProtocol("already connected");
    FUserName = UserName;
    FPassword = Password;
    FClientVersion = ClientVersion;
    FIsOperator = IsOperator;
    FLanguageID = LanguageID;
    // Reopen uses the stored login data, so a later Reopen alone repeats the same login.
    Reopen();
}

void TVeskBaseProtocol::Reopen()
{
    if (IsActive())
        throw EVeskProtocol("already connected");
    FConnectionMade.store(false);
    auto *thread = new TVeskThread(*this);
    // finished is delivered queued, so ThreadTerminated runs on the protocol object's thread, not
    // on the finishing one.
    connect(
        thread, &QThread::finished, this, [this, thread] { ThreadTerminated(thread); }, Qt::QueuedConnection);
    {
        std::lock_guard lock(FThreadLock);
        FThread = thread;
        // Cleared so that LocalAddr stays empty until Connect reports the new local address.
        FLocalAddr.clear();
    }
    thread->start();
}

void TVeskBaseProtocol::Disconnect()
{
    TVeskThread *thread;
    {
        std::lock_guard lock(FThreadLock);
        thread = FThread;
    }
    if (!thread)
        return;
    thread->Terminate();
    // From another thread, only termination is requested; the queued finished signal completes the
    // shutdown later.
    if (QThread::currentThread() != this->thread())
        return;
    // With an event loop, events are processed until ThreadTerminated clears FThread, so packets
    // posted before the end are dispatched first. Without one, the thread is joined and the notice
    // is given directly.
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance(this->thread())) {
        // The notice and packets received before it arrive as events; handle them in order.
        while (FThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } else {
        thread->wait();
        ThreadTerminated(thread);
    }
}

void TVeskBaseProtocol::ThreadTerminated(TVeskThread *thread)
{
    // Ignores a notice for a thread already handled, such as the queued finished signal arriving
    // after Disconnect without an event loop has called this itself.
    if (thread != FThread)
        return;
    {
        std::lock_guard lock(FThreadLock);
        FThread = nullptr;
        FLocalAddr.clear();
    }
    // The thread is joined before its object is deleted.
    thread->wait();
    delete thread;
    // Packets that arrived before the end are handled before the end is announced.
    DispatchReceived();
    DoSocketDisconnected();
}

bool TVeskBaseProtocol::IsActive() const
{
    std::lock_guard lock(FThreadLock);
    return FThread != nullptr;
}

bool TVeskBaseProtocol::IsConnected() const
{
    std::lock_guard lock(FThreadLock);
    return FThread && FThread->SocketOpen();
}

void TVeskBaseProtocol::Queue(TPackage &&package)
{
    // The lock keeps the thread from being cleared and deleted during the push; without a thread,
    // the packet is dropped.
    std::lock_guard lock(FThreadLock);
    if (FThread)
        FThread->SendQueue.Push(std::move(package));
}

void TVeskBaseProtocol::SendPackage(int32_t ConfID, uint32_t CmdID, const void *Data, size_t Length, int32_t TargetID)
{
    Queue(TPackage::Build(SenderIDForPackages(), TargetID, ConfID, CmdID, Data, Length));
}

void TVeskBaseProtocol::SendCommand(int32_t ConfID, uint32_t CmdID, QByteArrayView Text, int32_t TargetID)
{
    SendPackage(ConfID, CmdID, Text.data(), size_t(Text.size()), TargetID);
}

void TVeskBaseProtocol::SendText(int32_t ConfID, QByteArrayView Text, int32_t TargetID)
{
    SendCommand(ConfID, cmdText, Text, TargetID);
}

void TVeskBaseProtocol::SendURL(int32_t ConfID, QByteArrayView URL) { SendCommand(ConfID, cmdUrl, URL, 0); }

void TVeskBaseProtocol::SendRights(int32_t ConfID, int32_t Mask, int32_t TargetID)
{
    uint8_t mask[4];
    WriteLE32(mask, uint32_t(Mask));
    // The mask goes as a 4-byte little-endian payload.
    SendPackage(ConfID, cmdRights, mask, sizeof mask, TargetID);
}

void TVeskBaseProtocol::SendDismiss(int32_t ConfID, int32_t TargetID) { SendCommand(ConfID, cmdDismiss, {}, TargetID); }

void TVeskBaseProtocol::Received(TPackage &&package)
{
    bool wake;
    {
        std::lock_guard lock(FReceivedLock);
        // One event is posted per change from empty to non-empty; DispatchReceived then drains
        // everything present.
        wake = FReceived.empty();
        FReceived.push_back(std::move(package));
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(VeskPackageEvent));
}

bool TVeskBaseProtocol::event(QEvent *e)
{
    if (e->type() != VeskPackageEvent)
        return QObject::event(e);
    DispatchReceived();
    return true;
}

void TVeskBaseProtocol::DispatchReceived()
{
    // A handler that throws leaves the rest of the list for a fresh wake-up instead of stranding it.
    auto rest = qScopeGuard([this] {
        if (FDispatchNext < FDispatchBatch.size())
            QCoreApplication::postEvent(this, new QEvent(VeskPackageEvent));
    });
    for (;;) {
        // The batch is refilled from FReceived whenever it is used up, so packets that arrive
        // during dispatch are handled in the same call.
        if (FDispatchNext == FDispatchBatch.size()) {
            FDispatchBatch.clear();
            FDispatchNext = 0;
            {
                std::lock_guard lock(FReceivedLock);
                FDispatchBatch.swap(FReceived);
            }
            if (FDispatchBatch.empty())
                return;
        }
        // FDispatchNext moves on before the handler runs, so a packet whose handler throws is not
        // dispatched again.
        const TPackage package = std::move(FDispatchBatch[FDispatchNext++]);
        DispatchPackage(package);
    }
}

void TVeskBaseProtocol::HandleSynchronous(const TPackageHeader &Header, TVeskStream &Stream)
{
    if (OnSynchronousPackage)
        OnSynchronousPackage(this, Header, Stream);
}

void TVeskBaseProtocol::DispatchPackage(const TPackage &Package)
{
    if (OnPackageReceived)
        OnPackageReceived(this, Package);
}

// In the base class every command is asynchronous, so HandleSynchronous is reached only through an
// override of this method.
bool TVeskBaseProtocol::IsAsynchronous(uint32_t) { return true; }

void TVeskBaseProtocol::DoSocketDisconnected()
{
    if (OnSocketDisconnected)
        OnSocketDisconnected(this);
}

void TVeskBaseProtocol::DoSocketConnected()
{
    if (OnSocketConnected)
        OnSocketConnected(this);
}

bool TVeskBaseProtocol::EndsSession(const TPackage &Package) { return Package.CmdID() == cmdLogout; }

// ---------------------------------------------------------------------------------------------
// TVeskProtocol

TVeskProtocol::TVeskProtocol(QObject *parent) : TVeskBaseProtocol(parent) {}

TVeskProtocol::~TVeskProtocol()
{
    // While the overrides still exist: the thread calls them and the notice resets MainConfID.
    Disconnect();
}

// A ping carries the main conference id, an empty payload and target 0.
void TVeskProtocol::SendPing() { SendCommand(MainConfID(), cmdPing, {}, 0); }

bool TVeskProtocol::EndsSession(const TPackage &Package)
{
    // A logout for any other conference, such as a private room, keeps the connection open.
    return TVeskBaseProtocol::EndsSession(Package) && Package.ConfID() == MainConfID();
}

void TVeskProtocol::DoSocketDisconnected()
{
    TVeskBaseProtocol::DoSocketDisconnected();
    // Cleared after the callbacks, so the next connection's first cmdConfConnected sets the main
    // conference again.
    FMainConfID.store(0, std::memory_order_relaxed);
}

void TVeskProtocol::DispatchPackage(const TPackage &Package)
{
    const TPackageHeader h = Package.Header();
    // The view points into the packet's own buffer and is passed to the callbacks without a copy.
    const QByteArrayView payload(Package.Payload(), Package.PayloadSize());
    auto command = [&](QByteArrayView text, int32_t userID) {
        if (OnCommandReceived)
            OnCommandReceived(this, h.ConfID, h.CmdID, text, userID);
    };
    switch (h.CmdID) {
    case cmdText:
        if (OnTextReceived)
            OnTextReceived(this, h.ConfID, h.SenderID, h.TargetID, payload);
        break;
    case cmdUrl:
        if (OnURLReceived)
            OnURLReceived(this, h.ConfID, payload);
        break;
    case cmdConfConnected:
        // The server names this client's user id as the target of cmdConfConnected.
        SetOwnUserID(h.TargetID);
        // The first cmdConfConnected after connecting fixes the main conference; later ones, for
        // other rooms, go to OnCommandReceived.
        if (MainConfID() == 0) {
            FMainConfID.store(h.ConfID, std::memory_order_relaxed);
            if (OnConfConnected)
                OnConfConnected(this, h.ConfID);
        } else {
            command(payload, h.TargetID);
        }
        break;
    case cmdLogout:
    case cmdRefused:
    case cmdInvalidUser:
    case cmdInvalidRoom:
    case cmdUserExists:
    case cmdDisconnected:
    case cmdDismiss:
        // A private room's refusal or dismissal leaves the main connection standing.
        if (h.ConfID >= 0 && Thread())
            Thread()->Terminate();
        command(payload, h.TargetID);
        break;
    case cmdVoiceState:
        // This client's own voice state is reported as "1" with the target's id; anyone else's
        // goes with its payload and the sender's id.
        if (h.SenderID == OwnUserID())
            command("1", h.TargetID);
        else
            command(payload, h.SenderID);
        break;
    case cmdVoice:
    case cmdPrivateInvite:
    case cmdVideo:
    case cmdPresentation:
    case cmdVersionError:
    case cmdVersionWarning:
    case cmdPointer:
    case cmdAnnotations:
    case cmdAnnotationTool:
    case cmdCoBrowserScroll:
    case cmdPresenter:
        // These commands report the sender's id; the default case reports the target's id.
        command(payload, h.SenderID);
        break;
    default:
        command(payload, h.TargetID);
        break;
    }
    // Every packet also reaches OnPackageReceived, after the per-command callback.
    TVeskBaseProtocol::DispatchPackage(Package);
}
