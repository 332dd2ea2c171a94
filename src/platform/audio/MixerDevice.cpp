/*
 * Keeps the handlers that watch a mixer and picks the mixer the process uses. Each watch shares
 * one state block with the list, which holds it weakly, and with any queued delivery call, which
 * holds it strongly. Notify may be called from any thread: it merges change bits into each live
 * watch and posts at most one queued call per watch. That call runs on the context object's thread
 * and hands the merged bits to the handler. The process mixer is chosen once, on first use, unless
 * SetMixerBackend has set it before.
 */
#include "platform/audio/MixerDevice.h"

#include <algorithm>

#include <QMetaObject>

#include "base/LogFile.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/PulseMixerDevice.h"

// Pending gathers change bits until delivery, Posted is set while a queued call is outstanding,
// and Alive is cleared by the watch's destructor; all three are read and written only under Lock.
struct TMixerWatch::TState {
    std::mutex Lock;
    QObject *Context = nullptr;
    TMixerChangeHandler Handler;
    uint32_t Pending = 0;
    bool Posted = false;
    bool Alive = true;
};

// A delivery already queued still holds the state, but it finds Alive false and calls no handler.
TMixerWatch::~TMixerWatch()
{
    std::lock_guard lock(FState->Lock);
    FState->Alive = false;
    FState->Pending = 0;
}

std::unique_ptr<TMixerWatch> TMixerWatchList::Add(QObject *context, TMixerChangeHandler handler)
{
    auto state = std::make_shared<TMixerWatch::TState>();
    state->Context = context;
    state->Handler = std::move(handler);
    std::lock_guard lock(FLock);
    // A watch's entry expires once the watch and any queued call for it are gone; pruning on each
    // Add keeps the list from growing without bound.
    std::erase_if(FWatches, [](const std::weak_ptr<TMixerWatch::TState> &w) { return w.expired(); });
    FWatches.push_back(state);
    return std::make_unique<TMixerWatch>(state);
}

void TMixerWatchList::Notify(uint32_t changes)
{
    std::lock_guard lock(FLock);
    for (const auto &weak : FWatches) {
        std::shared_ptr<TMixerWatch::TState> state = weak.lock();
        if (!state)
            continue;
        // Posted under the watch's lock, so that the context cannot go between the check and the
        // post: its owner ends the watch first. Posting only queues; nothing runs here.
        std::lock_guard stateLock(state->Lock);
        if (!state->Alive)
            continue;
        // Notify(1) then Notify(2) before the queued call runs leave Pending at 3, and the handler
        // is called once with 3.
        state->Pending |= changes;
        if (state->Posted)
            continue;
        state->Posted = true;
        QMetaObject::invokeMethod(
            state->Context,
            [state] {
                uint32_t pending;
                {
                    // The bits are taken and the flags are reset under the lock, but the handler
                    // is called outside it. A Notify made by the handler itself can then lock the
                    // state, and changes that arrive while the handler runs post a new call.
                    std::lock_guard deliverLock(state->Lock);
                    pending = state->Alive ? state->Pending : 0;
                    state->Pending = 0;
                    state->Posted = false;
                }
                if (pending)
                    state->Handler(pending);
            },
            Qt::QueuedConnection);
    }
}

namespace {
std::mutex MixerLock;
bool MixerChosen = false;
std::shared_ptr<IMixerDevice> CurrentMixer;
} // namespace

std::shared_ptr<IMixerDevice> MixerBackend()
{
    std::lock_guard lock(MixerLock);
    // The choice is marked made before connecting, so a failed connection is not retried and later
    // calls return null. The connection runs under MixerLock, so concurrent first callers wait for
    // one result.
    if (!MixerChosen) {
        MixerChosen = true;
        if (AudioBackend().Kind == TAudioBackendKind::PulseAudio) {
            QString error;
            CurrentMixer = TPulseMixerDevice::Connect(error);
            if (!CurrentMixer)
                LogFmt(QStringLiteral("Mixer: %s"), error);
        }
    }
    return CurrentMixer;
}

void SetMixerBackend(std::shared_ptr<IMixerDevice> mixer)
{
    // Marking the choice made stops MixerBackend from connecting over the mixer that was set here.
    std::lock_guard lock(MixerLock);
    MixerChosen = true;
    CurrentMixer = std::move(mixer);
}
