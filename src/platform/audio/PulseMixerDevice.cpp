/*
 * Exposes a PulseAudio server's sinks and sources as mixer lines with a left/right volume on a
 * 0..65535 scale. TCore holds the connection and the watch list. Every public call takes the
 * threaded loop lock, starts one asynchronous request whose callback fills a request struct on the
 * stack and signals the loop, and hands the operation to Finish before reading that struct.
 * Volumes come back per channel with a channel map: they are folded into two sides for reading and
 * spread back over the same channels for writing. Connect subscribes to sink and source events,
 * which Subscribed passes to the watches.
 */
#include "platform/audio/PulseMixerDevice.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/PulseConnection.h"

namespace {

// Every left-hand position counts as the left side: front, rear, side, off-centre and top. Centre,
// LFE and any other position belong to neither side.
bool IsLeftSide(pa_channel_position_t p)
{
    return p == PA_CHANNEL_POSITION_FRONT_LEFT || p == PA_CHANNEL_POSITION_REAR_LEFT ||
           p == PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER || p == PA_CHANNEL_POSITION_SIDE_LEFT ||
           p == PA_CHANNEL_POSITION_TOP_FRONT_LEFT || p == PA_CHANNEL_POSITION_TOP_REAR_LEFT;
}

bool IsRightSide(pa_channel_position_t p)
{
    return p == PA_CHANNEL_POSITION_FRONT_RIGHT || p == PA_CHANNEL_POSITION_REAR_RIGHT ||
           p == PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER || p == PA_CHANNEL_POSITION_SIDE_RIGHT ||
           p == PA_CHANNEL_POSITION_TOP_FRONT_RIGHT || p == PA_CHANNEL_POSITION_TOP_REAR_RIGHT;
}

// What one info request brings back, for either kind of line.
struct TLineState {
    bool Found = false;
    pa_cvolume Volume{};
    pa_channel_map Map{};
};

// Shared by Query and LineFound: Loop lets the callback wake the waiting thread, and Line receives
// the result.
struct TLineRequest {
    pa_threaded_mainloop *Loop;
    TLineState Line;
};

// Also called once more with eol nonzero and no usable info at the end of the reply. Only a call
// with eol 0 and info stores data, but every call signals, so the waiter always rechecks.
template <class TInfo> void LineFound(pa_context *, const TInfo *info, int eol, void *userdata)
{
    auto *r = static_cast<TLineRequest *>(userdata);
    if (eol == 0 && info) {
        r->Line.Found = true;
        r->Line.Volume = info->volume;
        r->Line.Map = info->channel_map;
    }
    pa_threaded_mainloop_signal(r->Loop, 0);
}

struct TListRequest {
    pa_threaded_mainloop *Loop;
    QList<TMixerLineInfo> Lines;
};

// A source that monitors a sink has monitor_of_sink set; a sink is never a monitor.
bool IsMonitor(const pa_source_info &info) { return info.monitor_of_sink != PA_INVALID_INDEX; }
bool IsMonitor(const pa_sink_info &) { return false; }

// Appends name, description and monitor flag in the order the server lists the lines.
template <class TInfo> void LineListed(pa_context *, const TInfo *info, int eol, void *userdata)
{
    auto *r = static_cast<TListRequest *>(userdata);
    if (eol == 0 && info)
        r->Lines.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description), IsMonitor(*info)});
    pa_threaded_mainloop_signal(r->Loop, 0);
}

TMixerVolume ToMixerVolume(const TLineState &line)
{
    TMixerVolume v;
    // A line that is missing or has no channels yields the default TMixerVolume.
    if (!line.Found || line.Volume.channels == 0)
        return v;
    v.Channels = line.Volume.channels;
    if (line.Volume.channels == 1) {
        v.Left = v.Right = MixerLevelFromPulseVolume(line.Volume.values[0]);
        return v;
    }
    // The loudest channel of each side, as volume controls show a side; a map without sides
    // reads as the first two channels.
    pa_volume_t left = PA_VOLUME_MUTED, right = PA_VOLUME_MUTED;
    bool sides = false;
    for (int i = 0; i < line.Volume.channels; ++i) {
        // A map whose channel count differs from the volume's is ignored: every position reads as
        // invalid, which is neither side, so the fallback below applies. On a 5.1 map (FL FR FC
        // LFE RL RR), left is the louder of FL and RL, right the louder of FR and RR, and FC and
        // LFE are not read.
        const pa_channel_position_t p =
            line.Map.channels == line.Volume.channels ? line.Map.map[i] : PA_CHANNEL_POSITION_INVALID;
        if (IsLeftSide(p)) {
            left = std::max(left, line.Volume.values[i]);
            sides = true;
        } else if (IsRightSide(p)) {
            right = std::max(right, line.Volume.values[i]);
            sides = true;
        }
    }
    // At least two channels are present here, so values[1] exists.
    if (!sides) {
        left = line.Volume.values[0];
        right = line.Volume.values[1];
    }
    v.Left = MixerLevelFromPulseVolume(left);
    v.Right = MixerLevelFromPulseVolume(right);
    return v;
}

// Starts from the current volume, so the channel count stays the same. Mono takes left; left-side
// positions take left and right-side positions take right; without a map, channel 0 is left and
// channel 1 is right; anything else takes the louder side. Left 65535 and right 32768 on 5.1 set
// FL, RL, FC and LFE to normal, and FR and RR to half amplitude.
pa_cvolume ToPulseVolume(const TLineState &line, uint16_t left, uint16_t right)
{
    pa_cvolume cv = line.Volume;
    const pa_volume_t l = PulseVolumeFromMixerLevel(left);
    const pa_volume_t r = PulseVolumeFromMixerLevel(right);
    const bool mapped = line.Map.channels == cv.channels;
    for (int i = 0; i < cv.channels; ++i) {
        const pa_channel_position_t p = mapped ? line.Map.map[i] : PA_CHANNEL_POSITION_INVALID;
        if (cv.channels == 1 || IsLeftSide(p) || (!mapped && i == 0))
            cv.values[i] = l;
        else if (IsRightSide(p) || (!mapped && i == 1))
            cv.values[i] = r;
        else
            cv.values[i] = std::max(l, r);
    }
    return cv;
}

} // namespace

// The mixer scale is linear in amplitude, the server's is cubic: mapped linearly, the default
// level of half the scale would be -18 dB instead of -6 dB.
uint32_t PulseVolumeFromMixerLevel(uint16_t level) { return pa_sw_volume_from_linear(level / 65535.0); }

uint16_t MixerLevelFromPulseVolume(uint32_t volume)
{
    // Volumes at or above normal all read as 65535, so a boosted line shows as full.
    if (volume >= PA_VOLUME_NORM)
        return 65535;
    // Converts cubic to linear amplitude and rounds: the 0.5 that level 32768 gives near normal
    // comes back as 32768, give or take a level.
    return uint16_t(std::clamp(std::lround(pa_sw_volume_to_linear(volume) * 65535.0), 0L, 65535L));
}

// TCore is owned through shared_ptr. Subscribed receives a raw pointer to it as userdata, so the
// destructor below must remove that callback.
struct TPulseMixerDevice::TCore : TPulseConnection {
    TMixerWatchList Watches;

    ~TCore()
    {
        // A null Context means the connection was never made, so there is no callback to remove.
        if (!Context)
            return;
        // The watches go before the connection does.
        TPulseLoopLock lock(Loop);
        // Runs under the loop lock, so the loop thread cannot be inside Subscribed while the
        // callback is removed.
        pa_context_set_subscribe_callback(Context, nullptr, nullptr);
    }

    // With the loop locked: the line's volume and channel map.
    TLineState Query(TMixerLineKind kind, const QByteArray &name)
    {
        // The request lives on this stack frame; the callbacks write into it until Finish returns.
        TLineRequest request{Loop, {}};
        Finish(kind == TMixerLineKind::Source
                   ? pa_context_get_source_info_by_name(Context, name.constData(), &LineFound<pa_source_info>, &request)
                   : pa_context_get_sink_info_by_name(Context, name.constData(), &LineFound<pa_sink_info>, &request));
        return request.Line;
    }

    static void Subscribed(pa_context *, pa_subscription_event_type_t t, uint32_t, void *userdata)
    {
        // Masking drops the facility bits and leaves new, change or remove. A change means a
        // volume moved; new and remove change the set of lines.
        const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        static_cast<TCore *>(userdata)->Watches.Notify(type == PA_SUBSCRIPTION_EVENT_CHANGE ? MixerVolumeChanged
                                                                                            : MixerLinesChanged);
    }
};

namespace {

struct TSuccess {
    pa_threaded_mainloop *Loop;
    bool Ok = false;
};

// The server reports success as nonzero; Ok stays false if the callback never runs.
void SuccessReported(pa_context *, int success, void *userdata)
{
    auto *s = static_cast<TSuccess *>(userdata);
    s->Ok = success != 0;
    pa_threaded_mainloop_signal(s->Loop, 0);
}

} // namespace

std::shared_ptr<TPulseMixerDevice> TPulseMixerDevice::Connect(QString &error, int timeoutMs)
{
    // Connect gets the timeout and fills error on failure.
    auto core = std::make_shared<TCore>();
    if (!core->Connect("Veltari mixer", timeoutMs, error))
        return nullptr;
    TPulseLoopLock lock(core->Loop);
    // The callback is set under the lock before subscribing, so no event can arrive while it is
    // unset.
    pa_context_set_subscribe_callback(core->Context, &TCore::Subscribed, core.get());
    TSuccess subscribed{core->Loop};
    core->Finish(pa_context_subscribe(core->Context,
                                      pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
                                      &SuccessReported, &subscribed));
    // A refused subscription fails the whole Connect, so a returned device always has change
    // events.
    if (!subscribed.Ok) {
        error = QStringLiteral("the server refused change events: %1").arg(PulseError(core->Context));
        return nullptr;
    }
    // The constructor is private, which rules out make_shared here.
    return std::shared_ptr<TPulseMixerDevice>(new TPulseMixerDevice(std::move(core)));
}

TPulseMixerDevice::TPulseMixerDevice(std::shared_ptr<TCore> core) : FCore(std::move(core)) {}

TPulseMixerDevice::~TPulseMixerDevice() = default;

QList<TMixerLineInfo> TPulseMixerDevice::Lines(TMixerLineKind kind)
{
    TListRequest request{FCore->Loop, {}};
    TPulseLoopLock lock(FCore->Loop);
    // An unready connection gives an empty list instead of issuing a request.
    if (!FCore->Ready())
        return {};
    const bool done =
        FCore->Finish(kind == TMixerLineKind::Source
                          ? pa_context_get_source_info_list(FCore->Context, &LineListed<pa_source_info>, &request)
                          : pa_context_get_sink_info_list(FCore->Context, &LineListed<pa_sink_info>, &request));
    // If Finish reports failure, the result is empty even when some lines had already arrived.
    return done ? request.Lines : QList<TMixerLineInfo>();
}

TMixerVolume TPulseMixerDevice::GetVolume(TMixerLineKind kind, const QString &name)
{
    TPulseLoopLock lock(FCore->Loop);
    // An empty name gives the default volume without asking the server.
    if (!FCore->Ready() || name.isEmpty())
        return {};
    return ToMixerVolume(FCore->Query(kind, name.toUtf8()));
}

bool TPulseMixerDevice::SetVolume(TMixerLineKind kind, const QString &name, uint16_t left, uint16_t right)
{
    TPulseLoopLock lock(FCore->Loop);
    if (!FCore->Ready() || name.isEmpty())
        return false;
    const QByteArray id = name.toUtf8();
    // The current volume and map are read under the same lock as the write, so the new volume
    // matches the line's channel count and positions.
    const TLineState line = FCore->Query(kind, id);
    if (!line.Found || line.Volume.channels == 0)
        return false;
    const pa_cvolume volume = ToPulseVolume(line, left, right);
    TSuccess result{FCore->Loop};
    FCore->Finish(
        kind == TMixerLineKind::Source
            ? pa_context_set_source_volume_by_name(FCore->Context, id.constData(), &volume, &SuccessReported, &result)
            : pa_context_set_sink_volume_by_name(FCore->Context, id.constData(), &volume, &SuccessReported, &result));
    // False if the server refused the change, or if the callback never ran.
    return result.Ok;
}

std::unique_ptr<TMixerWatch> TPulseMixerDevice::Watch(QObject *context, TMixerChangeHandler handler)
{
    return FCore->Watches.Add(context, std::move(handler));
}
