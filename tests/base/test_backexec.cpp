/*
 * Tests TBackExec jobs and TWndComponent message passing. The tests check that BeforeExec, OnExec,
 * OnError and AfterExec run on a worker thread, and OnFinished on the thread that owns the job.
 * They also cover WaitFor with and without pumping other events, Terminate, refusal of a second
 * start, restarting, destruction while running and worker priority. A trace records each phase and
 * its thread under a mutex, because phases run on different threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include "base/BackExec.h"
#include "tests/support/WaitUntil.h"

namespace {

// A hung job fails the test after this limit.
constexpr int JobLimitMs = 20000;

// Records which phases ran on which thread, in order.
struct TTrace {
    std::mutex Lock;
    std::vector<std::string> Events;
    std::vector<QThread *> Threads;

    // Events and Threads grow together, so Threads[i] is the thread that raised Events[i].
    void Add(const std::string &event)
    {
        std::lock_guard g(Lock);
        Events.push_back(event);
        Threads.push_back(QThread::currentThread());
    }
    // Hooks every phase but OnExec, which each test sets itself.
    void Watch(TBackExec &job)
    {
        job.BeforeExec = [this](TCustomBackExec *) { Add("before"); };
        job.AfterExec = [this](TCustomBackExec *) { Add("after"); };
        job.OnError = [this](TCustomBackExec *, const std::exception &e) { Add(std::string("error:") + e.what()); };
        job.OnFinished = [this](TCustomBackExec *) { Add("finished"); };
    }
};

} // namespace

TEST(BackExec, PhasesRunOnTheWorkerAndFinishOnTheOwner)
{
    TTrace trace;
    TBackExec job;
    trace.Watch(job);
    job.OnExec = [&](TCustomBackExec *sender) {
        EXPECT_EQ(sender, &job);
        EXPECT_FALSE(sender->Terminated());
        trace.Add("exec");
    };
    EXPECT_TRUE(job.Finished());
    job.Execute();
    // Execute returns without waiting for the job.
    EXPECT_TRUE(job.Running());
    job.WaitFor(true);
    EXPECT_TRUE(job.Finished());
    // After completion Terminated() stays true.
    EXPECT_TRUE(job.Terminated());
    EXPECT_FALSE(job.Running());
    ASSERT_EQ(trace.Events, (std::vector<std::string>{"before", "exec", "after", "finished"}));
    QThread *worker = trace.Threads[0];
    EXPECT_NE(worker, QThread::currentThread());
    EXPECT_EQ(trace.Threads[1], worker);
    EXPECT_EQ(trace.Threads[2], worker);
    EXPECT_EQ(trace.Threads[3], QThread::currentThread());
}

TEST(BackExec, ExceptionInOnExecGoesToOnErrorAndTheJobCanRunAgain)
{
    TTrace trace;
    TBackExec job;
    trace.Watch(job);
    bool fail = true;
    job.OnExec = [&](TCustomBackExec *) {
        trace.Add("exec");
        if (fail)
            throw EVeltari("boom");
    };
    job.Execute();
    job.WaitFor(true);
    // OnError runs between OnExec and AfterExec, and AfterExec still runs after the exception.
    EXPECT_EQ(trace.Events, (std::vector<std::string>{"before", "exec", "error:boom", "after", "finished"}));
    EXPECT_NE(trace.Threads[2], QThread::currentThread()) << "OnError runs on the worker";

    // The job has finished, so no other thread adds events while they are cleared.
    trace.Events.clear();
    fail = false;
    job.Execute();
    job.WaitFor(true);
    EXPECT_EQ(trace.Events, (std::vector<std::string>{"before", "exec", "after", "finished"}));
}

TEST(BackExec, ForeignExceptionEndsThePhasesButNotTheJob)
{
    TTrace trace;
    TBackExec job;
    trace.Watch(job);
    // A throw that is not a std::exception skips OnError and AfterExec; only BeforeExec and
    // OnFinished appear.
    job.OnExec = [&](TCustomBackExec *) { throw 42; };
    job.Execute();
    ASSERT_TRUE(WaitUntil([&] { return job.Finished(); }, JobLimitMs));
    EXPECT_EQ(trace.Events, (std::vector<std::string>{"before", "finished"}));
    // With no OnExec the job still runs the other phases.
    job.OnExec = nullptr;
    trace.Events.clear();
    job.Execute();
    job.WaitFor(true);
    EXPECT_EQ(trace.Events, (std::vector<std::string>{"before", "after", "finished"}));
}

TEST(BackExec, SecondStartWhileRunningIsRefused)
{
    TBackExec job;
    // Blocks in WaitForStop so the job is still running at the second Execute; Terminate below
    // ends that wait.
    job.OnExec = [](TCustomBackExec *sender) { sender->WaitForStop(20000); };
    job.Execute();
    try {
        job.Execute();
        ADD_FAILURE() << "no exception";
    } catch (const EBackExec &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Already running"));
    }
    EXPECT_TRUE(job.Running());
    job.Terminate();
    job.WaitFor(true);
    EXPECT_FALSE(job.Running());
}

TEST(BackExec, TerminateIsSeenByOnExec)
{
    TBackExec job;
    std::atomic<bool> started{false}, sawTerminate{false};
    job.OnExec = [&](TCustomBackExec *sender) {
        started = true;
        while (!sender->Terminated())
            QThread::msleep(1);
        sawTerminate = true;
    };
    job.Execute();
    // Makes sure OnExec is running before Terminate, so the stop is seen inside it.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }, JobLimitMs));
    EXPECT_FALSE(job.Finished());
    job.Terminate();
    job.WaitFor(true);
    EXPECT_TRUE(sawTerminate);
}

TEST(BackExec, WaitForWithoutPumpAllHandlesOnlyTheCompletion)
{
    TBackExec job;
    bool finished = false, otherEvent = false;
    job.OnFinished = [&](TCustomBackExec *) { finished = true; };
    job.Execute();
    // Queued on the main thread before waiting; WaitFor(false) must leave it queued until
    // processEvents runs it.
    QMetaObject::invokeMethod(
        qApp, [&] { otherEvent = true; }, Qt::QueuedConnection);
    job.WaitFor(false);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(otherEvent);
    QCoreApplication::processEvents();
    EXPECT_TRUE(otherEvent);
}

TEST(BackExec, WaitForInsideAnEventHandler)
{
    // WaitFor is called from inside a queued event handler, once in each pump mode.
    for (bool pumpAll : {true, false}) {
        TBackExec job;
        bool waited = false;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                job.Execute();
                job.WaitFor(pumpAll);
                waited = job.Finished();
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(WaitUntil([&] { return waited; }, JobLimitMs)) << pumpAll;
    }
}

// Job B's worker waits for job A, which the main thread owns. B's wait must not run the event
// loop of B's own thread, and A's completion is handled on the main thread.
TEST(BackExec, WaitForFromAnotherJobsWorker)
{
    TBackExec a, b;
    std::atomic<bool> aStarted{false};
    QThread *aFinishedOn = nullptr;
    a.OnExec = [&](TCustomBackExec *sender) {
        aStarted = true;
        sender->WaitForStop(20000);
    };
    a.OnFinished = [&](TCustomBackExec *) { aFinishedOn = QThread::currentThread(); };

    bool bSawAFinished = false, foreignEventRan = false;
    b.OnExec = [&](TCustomBackExec *) {
        // This object lives in B's worker thread, so its queued call runs only if something
        // processes that thread's events. foreignEventRan staying false shows WaitFor did not.
        QObject local; // lives in B's worker thread
        QMetaObject::invokeMethod(
            &local, [&] { foreignEventRan = true; }, Qt::QueuedConnection);
        // A worker thread terminates a job owned by the main thread and then waits for it.
        a.Terminate();
        a.WaitFor(true);
        bSawAFinished = a.Finished();
    };
    a.Execute();
    ASSERT_TRUE(WaitUntil([&] { return aStarted.load(); }, JobLimitMs));
    b.Execute();
    ASSERT_TRUE(WaitUntil([&] { return b.Finished(); }, JobLimitMs));
    EXPECT_TRUE(bSawAFinished);
    EXPECT_FALSE(foreignEventRan) << "WaitFor on a worker thread processed that thread's events";
    EXPECT_EQ(aFinishedOn, QThread::currentThread());
}

TEST(BackExec, DestroyingARunningJobStopsAndWaitsForIt)
{
    std::atomic<bool> started{false}, stopped{false};
    bool finished = false;
    {
        TBackExec job;
        job.OnExec = [&](TCustomBackExec *sender) {
            started = true;
            // True is expected because the destructor requests the stop well before the 20 s
            // limit.
            stopped = sender->WaitForStop(20000);
        };
        job.OnFinished = [&](TCustomBackExec *) { finished = true; };
        job.Execute();
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }, JobLimitMs));
    }
    EXPECT_TRUE(stopped);
    // OnFinished still runs when the job ends during destruction.
    EXPECT_TRUE(finished);
}

TEST(BackExec, RestartFromOnFinished)
{
    TBackExec job;
    std::atomic<int> runs{0};
    job.OnExec = [&](TCustomBackExec *) { ++runs; };
    job.OnFinished = [&](TCustomBackExec *sender) {
        // Run 1 and run 2 restart from OnFinished; after run 3 it stops, so runs ends at 3.
        if (runs < 3)
            sender->Execute();
    };
    job.Execute();
    ASSERT_TRUE(WaitUntil([&] { return runs == 3 && job.Finished(); }, JobLimitMs));
}

TEST(BackExec, PriorityReachesTheWorker)
{
    TBackExec job;
    // InheritPriority differs from both expected values, so a worker that never ran leaves the
    // check failing.
    QThread::Priority seen = QThread::InheritPriority;
    job.OnExec = [&](TCustomBackExec *) { seen = QThread::currentThread()->priority(); };
    // A new job defaults to LowPriority.
    EXPECT_EQ(job.Priority, QThread::LowPriority);
    job.Execute();
    job.WaitFor(true);
    EXPECT_EQ(seen, QThread::LowPriority);
    job.Priority = QThread::NormalPriority;
    job.Execute();
    job.WaitFor(true);
    EXPECT_EQ(seen, QThread::NormalPriority);
}

namespace {

// Records the thread and message id of each handled message, and answers with WParam + LParam.
class TEchoComponent : public TWndComponent {
public:
    QThread *HandledOn = nullptr;
    std::vector<quint32> Handled;

protected:
    void WndProc(TMessage &message) override
    {
        HandledOn = QThread::currentThread();
        Handled.push_back(message.Msg);
        message.Result = qintptr(message.WParam) + message.LParam;
    }
};

} // namespace

TEST(WndComponent, MessagesFromAWorkerAreHandledOnTheOwnerInOrder)
{
    TEchoComponent component;
    std::atomic<qintptr> result{0};
    std::atomic<bool> done{false};
    // Two posted messages and one sent message from a worker; SendMessage blocks until the owner
    // has handled it and gives back 40 + 2 = 42.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        component.PostMessage(0x0401, 1, 1);
        component.PostMessage(0x0402);
        result = component.SendMessage(0x0C00, 40, 2);
        done = true;
    }));
    worker->start();
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }, JobLimitMs));
    worker->wait();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(component.HandledOn, QThread::currentThread());
    // All three are handled on the owner thread in the order they were posted or sent.
    EXPECT_EQ(component.Handled, (std::vector<quint32>{0x0401, 0x0402, 0x0C00}));
    EXPECT_EQ(component.SendMessage(7, 1, 2), 3) << "on the owner thread a sent message is handled at once";
}
