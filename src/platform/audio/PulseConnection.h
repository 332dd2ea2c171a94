#pragma once

#include <QString>

#include <pulse/pulseaudio.h>

// Holds the main loop's lock for a scope.
class TPulseLoopLock {
public:
    explicit TPulseLoopLock(pa_threaded_mainloop *loop) : FLoop(loop) { pa_threaded_mainloop_lock(FLoop); }
    ~TPulseLoopLock() { pa_threaded_mainloop_unlock(FLoop); }
    TPulseLoopLock(const TPulseLoopLock &) = delete;
    TPulseLoopLock &operator=(const TPulseLoopLock &) = delete;

private:
    pa_threaded_mainloop *FLoop;
};

// The server's text for the context's last error (or for a refused connection without one).
QString PulseError(pa_context *context);

// A connection to the server with a main loop thread of its own, shared by a backend and what it
// opens. Calls from other threads take the loop's lock and wait for the server's answers.
struct TPulseConnection {
    pa_threaded_mainloop *Loop = nullptr;
    pa_context *Context = nullptr;

    TPulseConnection() = default;
    TPulseConnection(const TPulseConnection &) = delete;
    TPulseConnection &operator=(const TPulseConnection &) = delete;
    // Disconnects and ends the loop thread. A backend removes its own callbacks first, in its own
    // destructor, since they may run until the loop stops.
    ~TPulseConnection();

    // Connects as clientName and starts the loop; false with error set when no server answers
    // within timeoutMs.
    bool Connect(const char *clientName, int timeoutMs, QString &error);
    bool Ready() const { return Context && pa_context_get_state(Context) == PA_CONTEXT_READY; }
    // With the loop locked: waits until the operation has ended; true when it ran to completion.
    bool Finish(pa_operation *op);
};
