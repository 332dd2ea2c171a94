/*
 * Carries messages to a component's owner thread as Qt events and runs background jobs on a worker
 * thread that report back with such a message. PostMessage and SendMessage wrap each message in an
 * event whose type is User plus the message number, and event() hands it to WndProc. For a sent
 * message, the event's destructor stores the result and wakes the sender waiting on a TSendWait.
 * TBackThread runs the three phases, then sends WM_BACKEXEC_DONE carrying its own address. WndProc
 * on the owner thread accepts that message only from the current worker, parks the worker in
 * FEnded and wakes WaitFor, which shares FLock and FChanged with Terminate and WaitForStop.
 */
#include "base/BackExec.h"

#include <chrono>

#include <QCoreApplication>

namespace {

// Lives on the sender's stack in SendMessage; only the event's destructor fills Result and sets
// Done, under Lock.
struct TSendWait {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
    qintptr Result = 0;
};

class TMessageEvent : public QEvent {
public:
    // The event type is User + msg, so msg must already have passed CheckMessage; e.g.
    // WM_BACKEXEC_DONE (0x0800) becomes User + 2048.
    TMessageEvent(quint32 msg, quintptr wParam, qintptr lParam, TSendWait *wait)
        : QEvent(QEvent::Type(QEvent::User + int(msg))), Message{msg, wParam, lParam, 0}, Wait(wait)
    {
    }
    // Qt deletes a posted event after handling it, and also unhandled when the receiver dies
    // first: either way the sender wakes up.
    ~TMessageEvent() override
    {
        if (Wait) {
            std::lock_guard g(Wait->Lock);
            Wait->Result = Message.Result;
            Wait->Done = true;
            Wait->Changed.notify_one();
        }
    }

    TMessage Message;
    TSendWait *Wait;
};

void CheckMessage(quint32 msg)
{
    // Above MaxMessage, User + msg would pass QEvent::MaxUser and leave the range of user event
    // types.
    if (msg > TWndComponent::MaxMessage)
        throw EBackExec(QStringLiteral("Invalid message number %1").arg(msg));
}

} // namespace

// TWndComponent

TWndComponent::TWndComponent(QObject *parent) : QObject(parent) {}

TWndComponent::~TWndComponent() = default;

void TWndComponent::PostMessage(quint32 msg, quintptr wParam, qintptr lParam)
{
    CheckMessage(msg);
    MessageQueuing(msg);
    QCoreApplication::postEvent(this, new TMessageEvent(msg, wParam, lParam, nullptr));
}

qintptr TWndComponent::SendMessage(quint32 msg, quintptr wParam, qintptr lParam)
{
    CheckMessage(msg);
    // On the owner thread, posting and then waiting would block the very loop that must handle the
    // message, so WndProc is called directly.
    if (QThread::currentThread() == thread()) {
        TMessage message{msg, wParam, lParam, 0};
        WndProc(message);
        return message.Result;
    }
    // Once the message is queued the owner may handle it and destroy the component at once, so
    // nothing of the component is touched after posting.
    MessageQueuing(msg);
    TSendWait wait;
    QCoreApplication::postEvent(this, new TMessageEvent(msg, wParam, lParam, &wait));
    std::unique_lock l(wait.Lock);
    // The predicate absorbs spurious wakeups; the wait ends only once the event has been handled
    // or discarded.
    wait.Changed.wait(l, [&] { return wait.Done; });
    return wait.Result;
}

void TWndComponent::DispatchPending(quint32 msg)
{
    CheckMessage(msg);
    Q_ASSERT(QThread::currentThread() == thread());
    // Only events of this message's type are delivered, so other queued messages keep their place
    // in the queue.
    QCoreApplication::sendPostedEvents(this, QEvent::User + int(msg));
}

void TWndComponent::WndProc(TMessage &message) { message.Result = 0; }

void TWndComponent::MessageQueuing(quint32) {}

bool TWndComponent::event(QEvent *event)
{
    // Events in the user range that are not TMessageEvent fall through to QObject.
    if (auto *message = dynamic_cast<TMessageEvent *>(event)) {
        WndProc(message->Message);
        return true;
    }
    return QObject::event(event);
}

// TBackThread

void TBackThread::run()
{
    TCustomBackExec *job = FOwner;
    if (!job)
        return;
    // An exception that is not a std::exception ends the phases, but never the job: the
    // completion is sent all the same so that the job can be waited for and started again.
    job->RunPhase(job->BeforeExec) && job->RunPhase(job->OnExec) && job->RunPhase(job->AfterExec);
    // The address lets WndProc ignore a completion from any thread but the current worker.
    // SendMessage blocks until the owner has handled it, so the worker is already in FEnded before
    // run() returns.
    job->SendMessage(TCustomBackExec::WM_BACKEXEC_DONE, reinterpret_cast<quintptr>(this));
}

// TCustomBackExec

TCustomBackExec::TCustomBackExec(QObject *parent) : TWndComponent(parent) {}

TCustomBackExec::~TCustomBackExec()
{
    // On the owner thread, WaitFor handles the completion itself, so the worker's SendMessage can
    // return.
    if (Running()) {
        Terminate();
        WaitFor(true);
    }
    // Waits for every parked worker to exit before the unique_ptrs delete them.
    ReapEndedWorkers(true);
}

bool TCustomBackExec::Running() const
{
    std::lock_guard g(FLock);
    return FWorker != nullptr;
}

void TCustomBackExec::Execute()
{
    std::lock_guard g(FLock);
    if (FWorker)
        throw EBackExec("Already running");
    // Joins only workers that have already exited; one still returning from SendMessage stays for
    // a later call.
    ReapEndedWorkers(false);
    FTerminated = false;
    FFinished = false;
    FCompletionQueued = false;
    // FWorker is not owned until its completion moves it into FEnded.
    FWorker = new TBackThread(this);
    FWorker->start(Priority);
}

void TCustomBackExec::Terminate()
{
    {
        std::lock_guard g(FLock);
        FTerminated = true;
    }
    FChanged.notify_all();
}

bool TCustomBackExec::WaitForStop(int timeout_ms)
{
    std::unique_lock l(FLock);
    FChanged.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return FTerminated.load(); });
    return FTerminated;
}

void TCustomBackExec::WaitFor(bool pumpAll)
{
    const QThread *current = QThread::currentThread();
    const QCoreApplication *app = QCoreApplication::instance();
    const bool owner = current == thread();
    const bool mainThread = app && current == app->thread();
    std::unique_lock l(FLock);
    if (!FWorker)
        return;
    // The owner clears FCompletionQueued before dispatching, so a completion queued meanwhile cuts
    // the following 20 ms wait short.
    while (!FFinished) {
        if (!owner) {
            // Another thread cannot handle the completion; it sleeps until the owner's WndProc
            // sets FFinished.
            FChanged.wait(l, [&] { return FFinished.load(); });
            break;
        }
        FCompletionQueued = false;
        l.unlock();
        if (pumpAll && mainThread)
            QCoreApplication::processEvents();
        else
            DispatchPending(WM_BACKEXEC_DONE);
        l.lock();
        if (!FFinished)
            FChanged.wait_for(l, std::chrono::milliseconds(20), [&] { return FFinished || FCompletionQueued; });
    }
}

void TCustomBackExec::MessageQueuing(quint32 msg)
{
    // Only the completion message is tracked; any other message leaves WaitFor undisturbed.
    if (msg != WM_BACKEXEC_DONE)
        return;
    {
        std::lock_guard g(FLock);
        FCompletionQueued = true;
    }
    FChanged.notify_all();
}

void TCustomBackExec::WndProc(TMessage &message)
{
    if (message.Msg != WM_BACKEXEC_DONE) {
        TWndComponent::WndProc(message);
        return;
    }
    {
        std::lock_guard g(FLock);
        // A completion from an earlier worker is dropped, so it cannot finish a newer run.
        if (reinterpret_cast<quintptr>(FWorker) != message.WParam)
            return;
        FFinished = true;
        FTerminated = true;
        // The worker is still inside SendMessage here, so it is parked, not deleted.
        FEnded.emplace_back(FWorker);
        FWorker = nullptr;
    }
    FChanged.notify_all();
    // Runs after FLock is released, so the handler may call Execute or Running without deadlock.
    if (OnFinished)
        OnFinished(this);
}

bool TCustomBackExec::RunPhase(const TNotifyEvent &phase)
{
    try {
        if (phase)
            phase(this);
        return true;
    } catch (const std::exception &e) {
        // An exception thrown by OnError itself ends the phases, like an exception that is not a
        // std::exception.
        try {
            if (OnError)
                OnError(this, e);
            return true;
        } catch (...) {
            return false;
        }
    } catch (...) {
        return false;
    }
}

void TCustomBackExec::ReapEndedWorkers(bool all)
{
    for (auto it = FEnded.begin(); it != FEnded.end();) {
        // With all false, a worker still running is kept; with all true, wait() blocks until it
        // exits.
        if (all || (*it)->isFinished()) {
            (*it)->wait();
            it = FEnded.erase(it);
        } else {
            ++it;
        }
    }
}
