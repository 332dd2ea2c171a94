/*
 * Plays and records sound through a PulseAudio server on libpulse's threaded main loop. The device
 * and each stream it opens share one core, which holds the connection, so the connection lives as
 * long as any of them. Public methods take the loop's lock, while libpulse callbacks run on the
 * loop thread with it already held. The owner queues blocks: playback blocks are written as the
 * server asks for sound, and capture blocks are filled from what the server delivers. Each
 * finished block is reported as a Done note, and Opened and Closed notes bracket a stream's life.
 */
#include "platform/audio/PulseAudioDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/audio/PulseConnection.h"

// The connection, shared by the device and its streams. Playback streams that were closed while
// the server still held sound for them stay here until it has played out.
struct TPulseAudioDevice::TCore : TPulseConnection {
    std::vector<pa_stream *> Draining;

    // Loop is null when the connection was never set up. This destructor runs before the base
    // destructor disconnects the context, so streams that are still draining are released while
    // the context still exists.
    ~TCore()
    {
        if (!Loop)
            return;
        TPulseLoopLock lock(Loop);
        for (pa_stream *s : Draining) {
            pa_stream_disconnect(s);
            pa_stream_unref(s);
        }
        Draining.clear();
    }

    static void DrainDone(pa_stream *s, int, void *userdata)
    {
        auto *core = static_cast<TCore *>(userdata);
        // Only a stream still in the list is disconnected and unreferenced here, so it is released
        // at most once.
        auto it = std::find(core->Draining.begin(), core->Draining.end(), s);
        if (it == core->Draining.end())
            return;
        core->Draining.erase(it);
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};

namespace {

class TPulseStream : public IAudioStream {
public:
    TPulseStream(std::shared_ptr<TPulseAudioDevice::TCore> core, const TAudioStreamParams &params)
        : FCore(std::move(core)), FParams(params), FCapture(params.Direction == TAudioDirection::Capture)
    {
    }

    ~TPulseStream() override { Close(); }

    // Creates and connects the stream; called with the loop locked.
    bool Connect(const QByteArray &deviceName, QString &error)
    {
        const TWaveFormat &f = FParams.Format;
        pa_sample_spec sampleFormat;
        // A format of 8 bits per sample becomes unsigned 8-bit; any other format becomes signed
        // 16-bit little-endian.
        sampleFormat.format = f.BitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
        sampleFormat.rate = f.SamplesPerSec;
        sampleFormat.channels = uint8_t(f.Channels);
        FStream =
            pa_stream_new(FCore->Context, FCapture ? "Veltari capture" : "Veltari playback", &sampleFormat, nullptr);
        if (!FStream) {
            error = PulseError(FCore->Context);
            return false;
        }
        // StateChanged signals the loop, which wakes the wait below at each state change.
        pa_stream_set_state_callback(FStream, &TPulseStream::StateChanged, this);
        pa_buffer_attr attr;
        // The value (uint32_t)-1 leaves a field to the server; only the fields set below for each
        // direction differ.
        attr.maxlength = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        // An empty name passes null, which selects the server's default device.
        const char *dev = deviceName.isEmpty() ? nullptr : deviceName.constData();
        int rc;
        if (FCapture) {
            pa_stream_set_read_callback(FStream, &TPulseStream::Readable, this);
            // A fragsize of BlockBytes asks the server for block-sized deliveries. The stream
            // starts corked, so nothing is recorded until Start.
            attr.fragsize = FParams.BlockBytes;
            rc = pa_stream_connect_record(FStream, dev, &attr,
                                          pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY));
        } else {
            pa_stream_set_write_callback(FStream, &TPulseStream::Writable, this);
            // One block ahead of the play position; playback starts with the first full block.
            attr.tlength = FParams.BlockBytes;
            attr.prebuf = FParams.BlockBytes;
            rc = pa_stream_connect_playback(FStream, dev, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
        }
        if (rc < 0) {
            error = PulseError(FCore->Context);
            Release();
            return false;
        }
        // pa_threaded_mainloop_wait releases the lock while it waits. The Ready check ends the
        // wait when the context itself fails.
        for (;;) {
            pa_stream_state_t state = pa_stream_get_state(FStream);
            if (state == PA_STREAM_READY)
                break;
            if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED || !FCore->Ready()) {
                error = PulseError(FCore->Context);
                Release();
                return false;
            }
            pa_threaded_mainloop_wait(FCore->Loop);
        }
        // StateChanged marks a stream dead only once FReady is set, so a failure during connection
        // is handled by the loop above, and Close does nothing for a stream that never got here.
        FReady = true;
        FParams.Notes->Push({TAudioNote::Opened, FParams.StreamId, -1, 0});
        return true;
    }

    bool Start(QString &error) override
    {
        // A playback stream is not corked at connection; its start is governed by prebuf instead.
        if (!FCapture)
            return true;
        TPulseLoopLock lock(FCore->Loop);
        return Cork(false, error);
    }

    bool Queue(int slot, uint8_t *data, uint32_t bytes, QString &error) override
    {
        TPulseLoopLock lock(FCore->Loop);
        if (!FStream || FDead) {
            error = FDead ? FDeadError : QString::fromLatin1(AudioDeviceText::NotOpen);
            return false;
        }
        if (!FQueue.Push(TItem{{slot, data, bytes}, 0}, FParams.BlockBytes, error))
            return false;
        // Playback writes at once in case the server already has room. A capture block waits for
        // Read to fill it.
        if (!FCapture)
            Pump();
        return true;
    }

    bool SetPaused(bool paused, QString &error) override
    {
        TPulseLoopLock lock(FCore->Loop);
        return Cork(paused, error);
    }

    void Reset() override
    {
        TPulseLoopLock lock(FCore->Loop);
        // Flushing drops what the server holds. ReturnAll then reports each queued block as Done,
        // with the offset it had reached.
        if (FStream && !FDead && !FCapture)
            Unref(pa_stream_flush(FStream, nullptr, nullptr));
        ReturnAll();
    }

    void Close() override
    {
        // A second Close, such as the destructor's after an explicit Close, returns here and sends
        // no second Closed note.
        if (!FReady)
            return;
        {
            TPulseLoopLock lock(FCore->Loop);
            FReady = false;
            CancelHold();
            if (FStream) {
                // The callbacks are cleared first, because the loop thread could otherwise call
                // into this object after it is gone.
                pa_stream_set_state_callback(FStream, nullptr, nullptr);
                pa_stream_set_write_callback(FStream, nullptr, nullptr);
                pa_stream_set_read_callback(FStream, nullptr, nullptr);
                // Only a live, ready playback stream is drained. Ownership then passes to the
                // core's Draining list, and FStream becomes null, so Release below leaves that
                // stream alone. If the drain cannot start, Release drops the held sound at once.
                if (!FCapture && !FDead && pa_stream_get_state(FStream) == PA_STREAM_READY) {
                    // What the server holds still plays; the stream goes when it has.
                    pa_operation *op = pa_stream_drain(FStream, &TPulseAudioDevice::TCore::DrainDone, FCore.get());
                    if (op) {
                        pa_operation_unref(op);
                        FCore->Draining.push_back(FStream);
                        FStream = nullptr;
                    }
                }
                Release();
            }
            FQueue.Clear();
        }
        FParams.Notes->Push({TAudioNote::Closed, FParams.StreamId, -1, 0});
    }

private:
    struct TItem : TQueuedBlock {
        // Counts the bytes already written (playback) or filled (capture); the Done note reports
        // it.
        uint32_t Offset = 0;
    };

    static void Unref(pa_operation *op)
    {
        if (op)
            pa_operation_unref(op);
    }

    void Release()
    {
        if (!FStream)
            return;
        // The callback is removed before disconnecting, so the state change that the disconnect
        // causes does not reach StateChanged.
        pa_stream_set_state_callback(FStream, nullptr, nullptr);
        pa_stream_disconnect(FStream);
        pa_stream_unref(FStream);
        FStream = nullptr;
    }

    bool Cork(bool cork, QString &error)
    {
        if (!FStream || FDead) {
            error = FDead ? FDeadError : QString::fromLatin1(AudioDeviceText::NotOpen);
            return false;
        }
        // The operation is not waited for: success means only that the request was sent.
        pa_operation *op = pa_stream_cork(FStream, cork ? 1 : 0, nullptr, nullptr);
        if (!op) {
            error = PulseError(FCore->Context);
            return false;
        }
        pa_operation_unref(op);
        return true;
    }

    void Done(const TItem &item) { FParams.Notes->Push({TAudioNote::Done, FParams.StreamId, item.Slot, item.Offset}); }

    void ReturnAll()
    {
        CancelHold();
        while (!FQueue.Empty()) {
            Done(FQueue.Front());
            FQueue.Pop();
        }
    }

    // Frees a pending hold timer and resets FHoldElapsed, so the next empty block waits the full
    // hold.
    void CancelHold()
    {
        if (FHold) {
            pa_threaded_mainloop_get_api(FCore->Loop)->time_free(FHold);
            FHold = nullptr;
        }
        FHoldElapsed = false;
    }

    // Playback: hands the server as much of the queued sound as it asks for, in order.
    void Pump()
    {
        while (!FQueue.Empty() && FStream && !FDead) {
            TItem &head = FQueue.Front();
            // An empty block stands for a pause of EmptyBlockHoldMs, unless sound is queued behind
            // it. For a queue of an empty block followed by a 1000-byte block, the empty block is
            // done at once.
            if (head.Bytes == 0 && FQueue.SoundBehindFront()) {
                CancelHold(); // sound is waiting: the empty block takes no time
            } else if (head.Bytes == 0) {
                // The first visit starts the timer and returns. HoldOver sets FHoldElapsed and
                // calls Pump again, and that call completes the block.
                if (!FHoldElapsed) {
                    if (!FHold)
                        FHold = pa_context_rttime_new(FCore->Context, pa_rtclock_now() + EmptyBlockHoldMs * 1000,
                                                      &TPulseStream::HoldOver, this);
                    return;
                }
                FHoldElapsed = false;
            } else {
                // A size of (size_t)-1 signals an error. Otherwise room is the number of bytes the
                // server takes now.
                size_t room = pa_stream_writable_size(FStream);
                if (room == size_t(-1))
                    return;
                // With room 3000 and a 4096-byte block at offset 0, 3000 bytes are written and
                // Pump returns. The next Writable call writes the last 1096 bytes and completes
                // the block.
                while (head.Offset < head.Bytes && room > 0) {
                    size_t n = std::min<size_t>(room, head.Bytes - head.Offset);
                    void *buffer = nullptr;
                    // begin_write may change n to the size of the buffer it offers, so n is
                    // clamped again to what is left of the block.
                    if (pa_stream_begin_write(FStream, &buffer, &n) < 0 || !buffer || n == 0)
                        return;
                    n = std::min<size_t>(n, head.Bytes - head.Offset);
                    std::memcpy(buffer, head.Data + head.Offset, n);
                    if (pa_stream_write(FStream, buffer, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                        return;
                    head.Offset += uint32_t(n);
                    room -= n;
                }
                // A partly written block stays at the front for the next call.
                if (head.Offset < head.Bytes)
                    return;
            }
            Done(head);
            FQueue.Pop();
        }
    }

    // Capture: fills the queued blocks in order with what the server delivered.
    void Read()
    {
        // Unsigned 8-bit sound is centred at 0x80 and signed 16-bit sound at 0, so these bytes are
        // silent.
        const uint8_t silence = FParams.Format.BitsPerSample == 8 ? 0x80 : 0;
        while (FStream && pa_stream_readable_size(FStream) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            // Each successful peek must be followed by a drop. Null data with a nonzero size marks
            // a hole.
            if (pa_stream_peek(FStream, &data, &bytes) < 0 || bytes == 0)
                return;
            const auto *p = static_cast<const uint8_t *>(data);
            // A fragment may span blocks. A 6000-byte fragment with 4096-byte blocks completes the
            // first block and puts 1904 bytes into the second. What no queued block takes is
            // dropped with the fragment.
            while (bytes > 0 && !FQueue.Empty()) {
                TItem &head = FQueue.Front();
                size_t take = std::min<size_t>(bytes, head.Bytes - head.Offset);
                if (p) {
                    std::memcpy(head.Data + head.Offset, p, take);
                    p += take;
                } else {
                    std::memset(head.Data + head.Offset, silence, take); // a hole in the stream
                }
                head.Offset += uint32_t(take);
                bytes -= take;
                if (head.Offset == head.Bytes) {
                    Done(head);
                    FQueue.Pop();
                }
            }
            pa_stream_drop(FStream);
        }
    }

    static void StateChanged(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<TPulseStream *>(userdata);
        pa_stream_state_t state = pa_stream_get_state(s);
        // The signal is sent after any state change, which wakes Connect's wait or a Finish
        // waiting on the loop.
        if (self->FReady && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
            // The server went away or dropped the device: give every block back so that the
            // owner notices at its next queue.
            self->FDead = true;
            self->FDeadError = PulseError(self->FCore->Context);
            self->ReturnAll();
        }
        pa_threaded_mainloop_signal(self->FCore->Loop, 0);
    }

    static void Writable(pa_stream *, size_t, void *userdata) { static_cast<TPulseStream *>(userdata)->Pump(); }
    static void Readable(pa_stream *, size_t, void *userdata) { static_cast<TPulseStream *>(userdata)->Read(); }

    // The timer fires once and is freed here, so FHold is cleared to keep CancelHold from freeing
    // it again.
    static void HoldOver(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<TPulseStream *>(userdata);
        api->time_free(e);
        self->FHold = nullptr;
        self->FHoldElapsed = true;
        self->Pump();
    }

    // Shared with the device and with the core's own callbacks, so the connection outlives this
    // stream.
    std::shared_ptr<TPulseAudioDevice::TCore> FCore;
    TAudioStreamParams FParams;
    const bool FCapture;
    // Everything below is guarded by the main loop's lock.
    pa_stream *FStream = nullptr;
    bool FReady = false;
    bool FDead = false;
    QString FDeadError;
    TQueuedBlocks<TItem> FQueue;
    pa_time_event *FHold = nullptr;
    bool FHoldElapsed = false;
};

// Gathers the answers of one listing request; the callbacks below append to it.
struct TListRequest {
    pa_threaded_mainloop *Loop;
    QList<TAudioDeviceInfo> Devices;
};

void SourceListed(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *request = static_cast<TListRequest *>(userdata);
    // The server calls once per device, then once more with eol set. Each call signals the loop,
    // so Finish checks the operation's state again.
    if (eol == 0 && info)
        request->Devices.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description),
                                 info->monitor_of_sink != PA_INVALID_INDEX});
    pa_threaded_mainloop_signal(request->Loop, 0);
}

void SinkListed(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *request = static_cast<TListRequest *>(userdata);
    if (eol == 0 && info)
        request->Devices.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description), false});
    pa_threaded_mainloop_signal(request->Loop, 0);
}

struct TServerRequest {
    pa_threaded_mainloop *Loop;
    QString Info;
};

void ServerListed(pa_context *context, const pa_server_info *info, void *userdata)
{
    auto *request = static_cast<TServerRequest *>(userdata);
    if (info)
        request->Info = QStringLiteral("%1 %2 at %3")
                            .arg(QString::fromUtf8(info->server_name), QString::fromUtf8(info->server_version),
                                 QString::fromUtf8(pa_context_get_server(context)));
    pa_threaded_mainloop_signal(request->Loop, 0);
}

} // namespace

// The constructor is private, so a device exists only with a connected core. A failed
// server-information request still yields a device, with empty ServerInfo.
std::shared_ptr<TPulseAudioDevice> TPulseAudioDevice::Connect(QString &error, int timeoutMs)
{
    auto core = std::make_shared<TCore>();
    if (!core->Connect("Veltari", timeoutMs, error))
        return nullptr;
    TServerRequest server{core->Loop, {}};
    {
        TPulseLoopLock lock(core->Loop);
        core->Finish(pa_context_get_server_info(core->Context, &ServerListed, &server));
    }
    auto device = std::shared_ptr<TPulseAudioDevice>(new TPulseAudioDevice(core));
    device->FServerInfo = server.Info;
    return device;
}

TPulseAudioDevice::TPulseAudioDevice(std::shared_ptr<TCore> core) : FCore(std::move(core)) {}

TPulseAudioDevice::~TPulseAudioDevice() = default;

QList<TAudioDeviceInfo> TPulseAudioDevice::List(bool sources)
{
    TListRequest request{FCore->Loop, {}};
    TPulseLoopLock lock(FCore->Loop);
    // Returns an empty list when the connection has dropped, instead of issuing a request.
    if (!FCore->Ready())
        return {};
    FCore->Finish(sources ? pa_context_get_source_info_list(FCore->Context, &SourceListed, &request)
                          : pa_context_get_sink_info_list(FCore->Context, &SinkListed, &request));
    return request.Devices;
}

QList<TAudioDeviceInfo> TPulseAudioDevice::Sources() { return List(true); }

QList<TAudioDeviceInfo> TPulseAudioDevice::Sinks() { return List(false); }

std::unique_ptr<IAudioStream> TPulseAudioDevice::Open(const TAudioStreamParams &params, QString &error)
{
    // Rejects an unsupported format and a zero block size before any server work.
    if (!IsSupportedWaveFormat(params.Format) || params.BlockBytes == 0) {
        error = AudioDeviceText::BadFormat;
        return nullptr;
    }
    bool capture = params.Direction == TAudioDirection::Capture;
    QByteArray name;
    // A device number is turned into the server's name through a fresh listing of that direction.
    // A number at or past the list's end is refused, and WaveMapper keeps the name empty, which
    // selects the default device.
    if (params.Device != WaveMapper) {
        QList<TAudioDeviceInfo> devices = List(capture);
        if (params.Device >= uint32_t(devices.size())) {
            error = AudioDeviceText::BadDeviceId;
            return nullptr;
        }
        name = devices[qsizetype(params.Device)].Name.toUtf8();
    }
    auto stream = std::make_unique<TPulseStream>(FCore, params);
    TPulseLoopLock lock(FCore->Loop);
    if (!FCore->Ready()) {
        error = PulseError(FCore->Context);
        return nullptr;
    }
    // When the connection fails, Connect has already released the stream, and the unique_ptr then
    // destroys the object.
    if (!stream->Connect(name, error))
        return nullptr;
    return stream;
}
