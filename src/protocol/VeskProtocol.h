#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QThread>

#include "protocol/Package.h"

class TVeskThread;
class TVeskBaseProtocol;

// Blocking byte stream over the communication thread's socket. Every wait is cut into short
// steps so that it ends soon after the thread is told to terminate.
class TVeskStream {
public:
    TVeskStream(int socket, TVeskThread &thread, int timeOutMs);

    // Fills buffer with count bytes; returns fewer only when the thread was told to terminate.
    // Throws EVeskProtocol when the peer closed the connection, on a socket error, or when no
    // byte arrived for the time-out.
    int64_t Read(void *buffer, int64_t count);
    // Writes in pieces of at most WritePieceSize bytes with WritePauseMs between pieces. A piece
    // that cannot be written tells the thread to terminate. Returns the number of bytes written.
    int64_t Write(const void *buffer, int64_t count);
    // Skips offset bytes of input; only SeekCurrent is possible.
    enum TSeekOrigin { SeekBeginning, SeekCurrent, SeekEnd };
    int64_t Seek(int64_t offset, TSeekOrigin origin);

    // Bytes handed out by Read and Seek since construction.
    int64_t Consumed() const { return FConsumed; }
    int TimeOut() const { return FTimeOutMs; }

    static constexpr int ReadStepMs = 10;
    static constexpr int WritePieceSize = 4096;
    static constexpr int WritePauseMs = 10;
    static constexpr int SeekPieceSize = 1024;

private:
    bool WaitFor(short events, int ms);

    int FSocket;
    TVeskThread &FThread;
    int FTimeOutMs;
    int64_t FConsumed = 0;
};

// Send queue shared by every producer thread and the communication thread. Appending never
// allocates while the reserved capacity lasts; the communication thread swaps the whole list out.
// A packet queued into an empty queue signals WakeHandle(), so that an idle wait ends at once
// instead of holding a voice packet back for the rest of it.
class TSendQueue {
public:
    TSendQueue();
    ~TSendQueue();
    TSendQueue(const TSendQueue &) = delete;
    TSendQueue &operator=(const TSendQueue &) = delete;

    // Drops the packet once the queue has been closed.
    void Push(TPackage &&package);
    // Swaps every queued packet into batch (which must be empty), in queue order.
    void TakeAll(std::vector<TPackage> &batch);
    // Frees what is queued and drops everything pushed afterwards.
    void Close();
    // Readable after a push into the empty queue; ResetWake() makes it unreadable again.
    int WakeHandle() const { return FWake; }
    void ResetWake();

private:
    std::mutex FLock;
    std::vector<TPackage> FItems;
    bool FClosed = false;
    int FWake = -1;
};

// One connection: connects, writes queued packets, reads packets and watches the receive time-out
// and keep-alive deadlines. Created suspended by the component and freed by it when it has ended.
class TVeskThread : public QThread {
    Q_OBJECT
public:
    using TClock = std::chrono::steady_clock;
    static constexpr int StreamTimeOutMs = 30000;
    static constexpr int IdleWaitMs = 50;

    explicit TVeskThread(TVeskBaseProtocol &protocol);
    ~TVeskThread() override;

    void Terminate() { FTerminated.store(true, std::memory_order_release); }
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    bool SocketOpen() const { return FSocketOpen.load(std::memory_order_acquire); }

    TSendQueue SendQueue;

protected:
    void run() override;

private:
    void Connect();
    // Waits up to ms for input or a newly queued packet; true when input is there.
    bool WaitForInput(int ms);
    bool SendStep();
    void WritePackage(TPackage &package);
    bool ReceiveStep();
    void ReadPayload(const TPackageHeader &header);
    void ArmReceiveDeadline();
    void CloseSocket();

    TVeskBaseProtocol &FProtocol;
    int FSocket = -1;
    TVeskStream *FStream = nullptr;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FSocketOpen{false};
    // The framing shared with the server and the fuzz target.
    TPackageReader FReader;
    TClock::time_point ReceiveDeadline;
    TClock::time_point PingDeadline;
    // Packets taken from SendQueue and not yet written, with the next one to write.
    std::vector<TPackage> FSendBatch;
    size_t FSendNext = 0;
};

// What does not depend on the command set: the thread, the queues, the hand-over of received
// packets to the owner thread and the connection events.
class TVeskBaseProtocol : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Port READ Port WRITE SetPort)
    Q_PROPERTY(QString Address READ Address WRITE SetAddress)
    Q_PROPERTY(QString LocalAddr READ LocalAddr)
    Q_PROPERTY(uint PingTimeOutInterval READ PingTimeOutInterval WRITE SetPingTimeOutInterval)
    Q_PROPERTY(uint ReceiveTimeOutInterval READ ReceiveTimeOutInterval WRITE SetReceiveTimeOutInterval)

public:
    using TVeskSynchronousPackageEvent =
        std::function<void(TVeskBaseProtocol *Sender, const TPackageHeader &PackageHeader, TVeskStream &Stream)>;
    using TVeskPackageReceivedEvent = std::function<void(TVeskBaseProtocol *Sender, const TPackage &Package)>;
    using TVeskNotifyEvent = std::function<void(TVeskBaseProtocol *Sender)>;

    explicit TVeskBaseProtocol(QObject *parent = nullptr);
    ~TVeskBaseProtocol() override;

    int32_t Port() const { return FPort; }
    void SetPort(int32_t port);
    const QString &Address() const { return FAddress; }
    void SetAddress(const QString &address);
    QString LocalAddr() const;
    uint32_t PingTimeOutInterval() const { return FPingTimeOutMs.load() / 1000; }
    void SetPingTimeOutInterval(uint32_t seconds) { FPingTimeOutMs.store(uint64_t(seconds) * 1000); }
    uint32_t ReceiveTimeOutInterval() const { return FReceiveTimeOutMs.load() / 1000; }
    void SetReceiveTimeOutInterval(uint32_t seconds) { FReceiveTimeOutMs.store(uint64_t(seconds) * 1000); }
    // The same intervals in milliseconds, for finer control than whole seconds.
    uint64_t PingTimeOutMs() const { return FPingTimeOutMs.load(); }
    void SetPingTimeOutMs(uint64_t ms) { FPingTimeOutMs.store(ms); }
    uint64_t ReceiveTimeOutMs() const { return FReceiveTimeOutMs.load(); }
    void SetReceiveTimeOutMs(uint64_t ms) { FReceiveTimeOutMs.store(ms); }

    const QString &UserName() const { return FUserName; }
    const QString &Password() const { return FPassword; }
    const QString &ClientVersion() const { return FClientVersion; }
    bool IsOperator() const { return FIsOperator; }
    int32_t LanguageID() const { return FLanguageID; }
    bool ConnectionMade() const { return FConnectionMade.load(); }

    // Throws EVeskProtocol "already connected" while a thread exists.
    void Open(const QString &UserName, const QString &Password, const QString &ClientVersion, bool IsOperator,
              int32_t LanguageID);
    void Reopen();
    // From the owner thread: waits, handling events, until the termination notice has run.
    // From another thread: only tells the thread to terminate.
    void Disconnect();
    bool IsActive() const;
    bool IsConnected() const;

    // Callable from any thread; the packet is dropped silently when no thread exists.
    void SendPackage(int32_t ConfID, uint32_t CmdID, const void *Data, size_t Length, int32_t TargetID = 0);
    void SendCommand(int32_t ConfID, uint32_t CmdID, QByteArrayView Text, int32_t TargetID = 0);
    void SendText(int32_t ConfID, QByteArrayView Text, int32_t TargetID = 0);
    void SendURL(int32_t ConfID, QByteArrayView URL);
    void SendRights(int32_t ConfID, int32_t Mask, int32_t TargetID);
    void SendDismiss(int32_t ConfID, int32_t TargetID);
    virtual void SendPing() {}

    TVeskSynchronousPackageEvent OnSynchronousPackage;
    TVeskPackageReceivedEvent OnPackageReceived;
    TVeskNotifyEvent OnSocketConnected;
    TVeskNotifyEvent OnSocketDisconnected;

    // Posted to the component when the received list goes from empty to non-empty.
    static constexpr QEvent::Type VeskPackageEvent = QEvent::Type(QEvent::User + 256);

protected:
    // Runs in the communication thread for packets that IsAsynchronous declines; the handler reads
    // the payload from the stream (what it leaves is skipped).
    virtual void HandleSynchronous(const TPackageHeader &Header, TVeskStream &Stream);
    virtual void DispatchPackage(const TPackage &Package);
    virtual bool IsAsynchronous(uint32_t CmdID);
    virtual void DoSocketDisconnected();
    virtual void DoSocketConnected();
    virtual bool EndsSession(const TPackage &Package);

    // Current owner-thread view of the running thread, for subclasses that end the connection.
    TVeskThread *Thread() const { return FThread; }
    int32_t SenderIDForPackages() const { return FSenderID.load(std::memory_order_relaxed); }
    void SetSenderIDForPackages(int32_t id) { FSenderID.store(id, std::memory_order_relaxed); }

    bool event(QEvent *e) override;

private:
    friend class TVeskThread;

    void Queue(TPackage &&package);
    void Received(TPackage &&package);
    void DispatchReceived();
    void ThreadTerminated(TVeskThread *thread);
    void SetLocalAddr(const QString &address);

    int32_t FPort = 8080;
    QString FAddress;
    QString FLocalAddr;
    std::atomic<uint64_t> FPingTimeOutMs{15000};
    std::atomic<uint64_t> FReceiveTimeOutMs{120000};
    QString FUserName, FPassword, FClientVersion;
    bool FIsOperator = false;
    int32_t FLanguageID = 0;
    std::atomic<bool> FConnectionMade{false};
    std::atomic<int32_t> FSenderID{0};

    // Written only by the owner thread, under FThreadLock; read by producers under it.
    TVeskThread *FThread = nullptr;
    mutable std::mutex FThreadLock;

    // Received packets on their way to the owner thread.
    std::mutex FReceivedLock;
    std::vector<TPackage> FReceived;
    // Owner thread only: the list being dispatched and the next one in it.
    std::vector<TPackage> FDispatchBatch;
    size_t FDispatchNext = 0;
};

// The conference semantics: own participant id, main conference id and one event per command kind.
// Payload views passed to the events are valid only during the call; handlers that keep a payload
// copy it (toByteArray()).
class TVeskProtocol : public TVeskBaseProtocol {
    Q_OBJECT
    Q_PROPERTY(int MainConfID READ MainConfID)
    Q_PROPERTY(int Quality MEMBER Quality)
    Q_PROPERTY(int Complexity MEMBER Complexity)
    Q_PROPERTY(int Channels MEMBER Channels)
    Q_PROPERTY(int SampleRate MEMBER SampleRate)

public:
    using TVeskTextReceivedEvent = std::function<void(TVeskProtocol *Sender, int32_t ConfID, int32_t SenderID,
                                                      int32_t DestinationID, QByteArrayView TextMsg)>;
    using TVeskURLReceivedEvent = std::function<void(TVeskProtocol *Sender, int32_t ConfID, QByteArrayView URL)>;
    using TVeskCommandReceivedEvent = std::function<void(TVeskProtocol *Sender, int32_t ConfID, uint32_t CmdID,
                                                         QByteArrayView Command, int32_t UserID)>;
    using TVeskConfNotifyEvent = std::function<void(TVeskProtocol *Sender, int32_t ConfID)>;

    explicit TVeskProtocol(QObject *parent = nullptr);
    ~TVeskProtocol() override;

    int32_t MainConfID() const { return FMainConfID.load(std::memory_order_relaxed); }
    int32_t OwnUserID() const { return SenderIDForPackages(); }
    void SetOwnUserID(int32_t id) { SetSenderIDForPackages(id); }

    int32_t AccountID = 0;
    int32_t Quality = 0;
    int32_t Complexity = 0;
    int32_t Channels = 0;
    int32_t SampleRate = 0;

    void SendPing() override;

    TVeskTextReceivedEvent OnTextReceived;
    TVeskURLReceivedEvent OnURLReceived;
    TVeskCommandReceivedEvent OnCommandReceived;
    TVeskConfNotifyEvent OnConfConnected;

protected:
    void DispatchPackage(const TPackage &Package) override;
    void DoSocketDisconnected() override;
    bool EndsSession(const TPackage &Package) override;

private:
    std::atomic<int32_t> FMainConfID{0};
};
