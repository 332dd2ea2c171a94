#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>

// The volume controls of a sound system. Sources are the capture lines (a microphone, or a
// monitor that records what a sink plays), sinks the playback lines; both lists are in the same
// order as the audio device's Sources() and Sinks(), and a line is addressed by its name, which
// stays the same while its position in the list may move when devices come and go.

enum class TMixerLineKind { Source, Sink };

struct TMixerLineInfo {
    QString Name;           // the name the sound system knows the line by ("spk.monitor")
    QString Description;    // what a person reads in a device list
    bool IsMonitor = false; // a source that records a sink, not a microphone
};

// A line's volume on the mixer scale 0..65535 (65535 is the sound system's normal, unamplified
// level). Lines with more than one channel report their left and right sides.
struct TMixerVolume {
    int Channels = 0; // 0: no such line
    uint16_t Left = 0;
    uint16_t Right = 0;
};

// What changed since the last report; a report may stand for many changes.
enum TMixerChange : uint32_t {
    MixerLinesChanged = 1,  // a line came or went
    MixerVolumeChanged = 2, // a line's volume (or another of its properties) changed
};

using TMixerChangeHandler = std::function<void(uint32_t changes)>;

// While it lives, the handler it was made for gets the changes; destroying it on the owner thread
// ends the reports at once, including one already on its way.
class TMixerWatch {
public:
    struct TState;
    explicit TMixerWatch(std::shared_ptr<TState> state) : FState(std::move(state)) {}
    ~TMixerWatch();
    TMixerWatch(const TMixerWatch &) = delete;
    TMixerWatch &operator=(const TMixerWatch &) = delete;

private:
    std::shared_ptr<TState> FState;
};

// The watches of one device. Changes reported from any thread are gathered per watch and reach
// its handler by one queued call on the thread of its context object.
class TMixerWatchList {
public:
    std::unique_ptr<TMixerWatch> Add(QObject *context, TMixerChangeHandler handler);
    void Notify(uint32_t changes);

private:
    std::mutex FLock;
    std::vector<std::weak_ptr<TMixerWatch::TState>> FWatches;
};

class IMixerDevice {
public:
    virtual ~IMixerDevice() = default;
    virtual QString BackendName() const = 0;
    // The lines of one kind in device-number order; empty when the sound system is gone.
    virtual QList<TMixerLineInfo> Lines(TMixerLineKind kind) = 0;
    virtual TMixerVolume GetVolume(TMixerLineKind kind, const QString &name) = 0;
    // Sets the left-side channels to left and the right-side ones to right (a mono line takes
    // left); false when the line is gone or the sound system refused.
    virtual bool SetVolume(TMixerLineKind kind, const QString &name, uint16_t left, uint16_t right) = 0;
    // Reports changes of lines and volumes, made by this program or another one, to handler on
    // context's thread.
    virtual std::unique_ptr<TMixerWatch> Watch(QObject *context, TMixerChangeHandler handler) = 0;
};

// The process's mixer: the PulseAudio server's when the audio backend is PulseAudio, else none
// (null): without a sound server there are no volumes to control.
std::shared_ptr<IMixerDevice> MixerBackend();
void SetMixerBackend(std::shared_ptr<IMixerDevice> mixer);
