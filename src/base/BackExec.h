#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QEvent>
#include <QObject>
#include <QThread>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(EBackExec);

// A message for a component's message sink, in the shape of the old window messages.
struct TMessage {
    quint32 Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
    qintptr Result = 0;
};

// A component with a message sink on its owner thread (the thread it lives in): messages posted or
// sent from any thread are handled there by WndProc, in the order they arrived. Each message
// number travels as its own event type, so a waiting owner can handle one kind alone.
class TWndComponent : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 MaxMessage = quint32(QEvent::MaxUser - QEvent::User);

    explicit TWndComponent(QObject *parent = nullptr);
    ~TWndComponent() override;

    // Queues the message and returns at once.
    void PostMessage(quint32 msg, quintptr wParam = 0, qintptr lParam = 0);
    // Has the owner thread handle the message and returns WndProc's result; on the owner thread
    // itself it is handled at once. The owner must be running its event loop or be waiting in a
    // call that handles this message (DispatchPending), or the sender waits for ever. A message
    // that is never handled because the component is destroyed first yields 0.
    qintptr SendMessage(quint32 msg, quintptr wParam = 0, qintptr lParam = 0);
    // Handles the messages of this number already queued for the component. Owner thread only.
    void DispatchPending(quint32 msg);

protected:
    // Handles one message on the owner thread; the default sets Result to 0.
    virtual void WndProc(TMessage &message);
    // Runs on the sending thread just before a message is queued.
    virtual void MessageQueuing(quint32 msg);
    bool event(QEvent *event) override;
};

class TCustomBackExec;

// The worker of one run of a TCustomBackExec.
class TBackThread : public QThread {
    Q_OBJECT
public:
    explicit TBackThread(TCustomBackExec *owner) : FOwner(owner) {}

protected:
    void run() override;

private:
    TCustomBackExec *FOwner;
};

// A background job: BeforeExec, OnExec and AfterExec run in this order on a worker thread; an
// exception that ends one of them goes to OnError (on the worker thread) and the next phase still
// runs. When the worker is done it sends the completion message to the owner thread, which marks
// the job finished and raises OnFinished there; only then is the worker gone from the job's view.
class TCustomBackExec : public TWndComponent {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TCustomBackExec *sender)>;
    using TBackExecError = std::function<void(TCustomBackExec *sender, const std::exception &e)>;

    static constexpr quint32 WM_BACKEXEC_DONE = 0x0800;

    explicit TCustomBackExec(QObject *parent = nullptr);
    // A running job is told to stop and waited for. Never destroy a job from its own OnFinished
    // (use deleteLater): its worker is still waiting for that handler to return.
    ~TCustomBackExec() override;

    // Starts a run; raises EBackExec "Already running" while a worker exists.
    void Execute();
    // Asks the running phases to stop: Terminated() becomes true and WaitForStop wakes.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // True once the completion of the last run has been handled (and before the first run).
    bool Finished() const { return FFinished.load(); }
    bool Running() const;
    // Returns when the completion of the current run has been handled. On the owner thread it
    // handles that completion itself: with pumpAll on the application's main thread by processing
    // all pending events, otherwise by handling only this job's completion. On any other thread it
    // waits for the owner thread to handle it.
    void WaitFor(bool pumpAll = true);
    // For the phases: waits up to timeout_ms or until Terminate; returns Terminated().
    bool WaitForStop(int timeout_ms);

    QThread::Priority Priority = QThread::LowPriority;
    TNotifyEvent BeforeExec;
    TNotifyEvent OnExec;
    TNotifyEvent AfterExec;
    TBackExecError OnError;
    TNotifyEvent OnFinished;

protected:
    void WndProc(TMessage &message) override;
    void MessageQueuing(quint32 msg) override;

private:
    friend class TBackThread;
    // Runs one phase; false when an exception that is not a std::exception ended it.
    bool RunPhase(const TNotifyEvent &phase);
    void ReapEndedWorkers(bool all);

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    TBackThread *FWorker = nullptr;
    // Workers whose completion was handled; they end right after it and are joined later.
    std::vector<std::unique_ptr<TBackThread>> FEnded;
    bool FCompletionQueued = false;
    std::atomic<bool> FTerminated{true};
    std::atomic<bool> FFinished{true};
};

class TBackExec : public TCustomBackExec {
    Q_OBJECT
public:
    using TCustomBackExec::TCustomBackExec;
};
