/*
 * Connects to the PulseAudio server on a threaded main loop, bounds the wait with a timer, and
 * tears the connection down again. Connect creates the loop and the context, starts the connection
 * and the loop thread, then waits under the lock for readiness, failure or the timer. Finish lets
 * a caller that holds the lock wait for one operation, and the destructor disconnects before
 * stopping the loop. PulseError turns the context's last error into text.
 */
#include "platform/audio/PulseConnection.h"

QString PulseError(pa_context *context)
{
    // With no context, the text for a refused connection is used.
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED));
}

// Loop is null when Connect never created it. The context is released under the lock, but the loop
// is stopped and freed only after the lock is released.
TPulseConnection::~TPulseConnection()
{
    if (!Loop)
        return;
    {
        TPulseLoopLock lock(Loop);
        if (Context) {
            pa_context_set_state_callback(Context, nullptr, nullptr);
            pa_context_disconnect(Context);
            pa_context_unref(Context);
        }
    }
    pa_threaded_mainloop_stop(Loop);
    pa_threaded_mainloop_free(Loop);
}

bool TPulseConnection::Finish(pa_operation *op)
{
    if (!op)
        return false;
    // The wait also ends when the connection drops, so a vanished server cannot block the caller;
    // the result is then false.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && Ready())
        pa_threaded_mainloop_wait(Loop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

namespace {

struct TConnectWait {
    pa_threaded_mainloop *Loop;
    bool TimedOut = false;
};

// The timer fires once: it frees its own event, records the timeout and wakes the waiting thread.
void ConnectTimedOut(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *userdata)
{
    auto *wait = static_cast<TConnectWait *>(userdata);
    api->time_free(e);
    wait->TimedOut = true;
    pa_threaded_mainloop_signal(wait->Loop, 0);
}

} // namespace

bool TPulseConnection::Connect(const char *clientName, int timeoutMs, QString &error)
{
    Loop = pa_threaded_mainloop_new();
    if (!Loop) {
        error = QStringLiteral("cannot create the PulseAudio main loop");
        return false;
    }
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(Loop);
    Context = pa_context_new(api, clientName);
    if (!Context) {
        error = QStringLiteral("cannot create a PulseAudio context");
        return false;
    }
    pa_context_set_state_callback(
        Context,
        [](pa_context *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
        Loop);
    // PA_CONTEXT_NOAUTOSPAWN means that no server is started when none is running.
    if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = PulseError(Context);
        return false;
    }
    // An early failure leaves Loop and Context set; the destructor releases them.
    if (pa_threaded_mainloop_start(Loop) < 0) {
        error = QStringLiteral("cannot start the PulseAudio main loop");
        return false;
    }
    TPulseLoopLock lock(Loop);
    // Waiting on the loop has no time limit of its own: a timer on the loop wakes it.
    TConnectWait wait{Loop};
    // The delay is in microseconds: a timeoutMs of 3000 gives 3,000,000.
    pa_time_event *timer =
        pa_context_rttime_new(Context, pa_rtclock_now() + pa_usec_t(timeoutMs) * 1000, &ConnectTimedOut, &wait);
    for (;;) {
        pa_context_state_t state = pa_context_get_state(Context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            error = PulseError(Context);
            break;
        }
        if (wait.TimedOut) {
            error = QStringLiteral("the server did not answer within %1 ms").arg(timeoutMs);
            break;
        }
        pa_threaded_mainloop_wait(Loop);
    }
    // A timer that has fired has already freed itself in ConnectTimedOut, so it is freed here only
    // when it has not.
    if (!wait.TimedOut && timer)
        api->time_free(timer);
    return Ready();
}
