// Sound through a real PulseAudio server: a null sink of our own, played into and recorded back
// from its monitor. Skipped when no server answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QtEndian>

#include <pulse/pulseaudio.h>

#include "audio/AudioIO.h"
#include "platform/audio/PulseAudioDevice.h"
#include "tests/audio/WaveTestUtil.h"

namespace {

// Loads a null sink with a name of this process for the test's lifetime, so that other tests
// turning the shared sinks' volumes cannot disturb the measurement.
class TPrivateNullSink {
public:
    // Creates a threaded main loop and a context whose state callback signals the loop on every
    // state change, so the wait below wakes on each change. PA_CONTEXT_NOAUTOSPAWN keeps a server
    // from being started when none is running.
    explicit TPrivateNullSink(const QString &name) : FName(name)
    {
        FLoop = pa_threaded_mainloop_new();
        FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), "test_wave");
        pa_context_set_state_callback(
            FContext,
            [](pa_context *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
            FLoop);
        // On a failed connect or loop start the constructor returns before locking. FModule stays
        // PA_INVALID_INDEX, so Loaded() is false and the suite's SetUp assertion fails.
        if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(FLoop) < 0)
            return;
        pa_threaded_mainloop_lock(FLoop);
        // The wait releases the lock while it sleeps. The loop ends at READY or when the state
        // leaves the good states (failed or terminated).
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext)) && pa_context_get_state(FContext) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(FLoop);
        if (pa_context_get_state(FContext) == PA_CONTEXT_READY) {
            QByteArray args = "sink_name=" + name.toUtf8();
            pa_operation *op = pa_context_load_module(
                FContext, "module-null-sink", args.constData(),
                [](pa_context *, uint32_t index, void *self) {
                    auto *sink = static_cast<TPrivateNullSink *>(self);
                    sink->FModule = index;
                    pa_threaded_mainloop_signal(sink->FLoop, 0);
                },
                this);
            Wait(op);
        }
        pa_threaded_mainloop_unlock(FLoop);
    }

    // Unloads the sink only if it was loaded and the context is still ready, then disconnects. The
    // lock is released before the loop thread is stopped.
    ~TPrivateNullSink()
    {
        pa_threaded_mainloop_lock(FLoop);
        if (FModule != PA_INVALID_INDEX && pa_context_get_state(FContext) == PA_CONTEXT_READY) {
            Wait(pa_context_unload_module(
                FContext, FModule,
                [](pa_context *, int, void *loop) {
                    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
                },
                FLoop));
        }
        pa_context_disconnect(FContext);
        pa_context_unref(FContext);
        pa_threaded_mainloop_unlock(FLoop);
        pa_threaded_mainloop_stop(FLoop);
        pa_threaded_mainloop_free(FLoop);
    }

    bool Loaded() const { return FModule != PA_INVALID_INDEX; }
    const QString &Name() const { return FName; }

private:
    // The caller must hold the loop lock, and the operation's callback must signal the loop. A
    // null operation means the request could not be sent, and it returns at once.
    void Wait(pa_operation *op)
    {
        if (!op)
            return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(FLoop);
        pa_operation_unref(op);
    }

    QString FName;
    pa_threaded_mainloop *FLoop = nullptr;
    pa_context *FContext = nullptr;
    uint32_t FModule = PA_INVALID_INDEX;
};

// Receives a stream's notes on the test thread.
class TNoteRecorder : public QObject {
public:
    std::vector<TAudioNote> Notes;
    std::function<void(const TAudioNote &)> OnNote;
    std::shared_ptr<TAudioNoteQueue> Queue = std::make_shared<TAudioNoteQueue>(this);
    // A stream may still hold the queue through its shared pointer, so it is detached before the
    // recorder it points to goes away.
    ~TNoteRecorder() override { Queue->Detach(); }

    // One posted event can stand for several notes, so the whole queue is taken as a batch. Each
    // note is recorded first and then passed to OnNote.
    bool event(QEvent *e) override
    {
        if (e->type() != TAudioNoteQueue::NoteEventType)
            return QObject::event(e);
        std::vector<TAudioNote> batch;
        Queue->TakeAll(batch);
        for (const TAudioNote &note : batch) {
            Notes.push_back(note);
            if (OnNote)
                OnNote(note);
        }
        return true;
    }
    int Count(TAudioNote::TKind kind) const
    {
        return int(std::count_if(Notes.begin(), Notes.end(), [&](const TAudioNote &n) { return n.Kind == kind; }));
    }
};

// Position of the device with that name in the list, or -1 if absent.
int IndexOf(const QList<TAudioDeviceInfo> &devices, const QString &name)
{
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i].Name == name)
            return i;
    return -1;
}

// Power of one frequency in a stretch of samples (Goertzel).
double PowerAt(const std::vector<int16_t> &s, size_t from, size_t count, double hz, double rate)
{
    double k = 2 * std::cos(2 * M_PI * hz / rate), s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        double s0 = s[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

class PulseWave : public ::testing::Test {
protected:
    static constexpr int Rate = 8000;
    // At 8000 Hz mono 16-bit a frame is 2 bytes, so 1600 bytes are 800 frames, or 100 ms.
    static constexpr int BlockBytes = 1600; // 100 ms

    // The server is connected once for the whole suite, with a 2000 timeout. When that fails,
    // Pulse stays null and every test skips in SetUp. The process id in the sink name keeps
    // concurrent runs apart.
    static void SetUpTestSuite()
    {
        QString error;
        Pulse = TPulseAudioDevice::Connect(error, 2000);
        if (!Pulse)
            return;
        Sink = std::make_unique<TPrivateNullSink>(
            QStringLiteral("veltari_wave_%1").arg(QCoreApplication::applicationPid()));
    }
    static void TearDownTestSuite()
    {
        Sink.reset();
        Pulse.reset();
    }
    // Indexes are looked up in the device's own sink and source lists. The monitor is the source
    // named after the sink with ".monitor" appended.
    void SetUp() override
    {
        if (!Pulse)
            GTEST_SKIP() << "no PulseAudio server answers";
        ASSERT_TRUE(Sink->Loaded());
        SinkIndex = IndexOf(Pulse->Sinks(), Sink->Name());
        MonitorIndex = IndexOf(Pulse->Sources(), Sink->Name() + ".monitor");
        ASSERT_GE(SinkIndex, 0);
        ASSERT_GE(MonitorIndex, 0);
    }

    TAudioStreamParams Params(TAudioDirection direction, int device, TNoteRecorder &recorder)
    {
        TAudioStreamParams p;
        p.Direction = direction;
        p.Format = TWaveFormat::Pcm(Rate, 1, 16);
        p.Device = uint32_t(device);
        p.BlockBytes = BlockBytes;
        p.StreamId = 7;
        // The stream's notes go to this recorder's queue, and from there to its event().
        p.Notes = recorder.Queue;
        return p;
    }

    static inline std::shared_ptr<TPulseAudioDevice> Pulse;
    static inline std::unique_ptr<TPrivateNullSink> Sink;
    int SinkIndex = -1;
    int MonitorIndex = -1;
};

TEST_F(PulseWave, DeviceListsNameSinksAndTheirMonitors)
{
    EXPECT_EQ(Pulse->BackendName(), "PulseAudio");
    EXPECT_FALSE(Pulse->ServerInfo().isEmpty());
    QList<TAudioDeviceInfo> sources = Pulse->Sources();
    EXPECT_TRUE(sources[MonitorIndex].IsMonitor);
    EXPECT_FALSE(sources[MonitorIndex].Description.isEmpty());
    EXPECT_EQ(Pulse->Sinks()[SinkIndex].Name, Sink->Name());

    QString error;
    TNoteRecorder recorder;
    auto p = Params(TAudioDirection::Playback, 0, recorder);
    // The sink count as an index is one past the last sink, so Open returns null with BadDeviceId.
    p.Device = uint32_t(Pulse->Sinks().size());
    EXPECT_EQ(Pulse->Open(p, error), nullptr);
    EXPECT_EQ(error, AudioDeviceText::BadDeviceId);
}

// Each Done note's slot is requeued for the first eight completions, so exactly 4 + 8 = 12 blocks
// complete. Zeroed blocks play or capture silence.
TEST_F(PulseWave, StreamCompletionsComeInQueueOrder)
{
    for (TAudioDirection direction : {TAudioDirection::Playback, TAudioDirection::Capture}) {
        const bool capture = direction == TAudioDirection::Capture;
        TNoteRecorder recorder;
        QString error;
        std::unique_ptr<IAudioStream> stream =
            Pulse->Open(Params(direction, capture ? MonitorIndex : SinkIndex, recorder), error);
        ASSERT_TRUE(stream) << error.toStdString();
        std::vector<std::vector<uint8_t>> blocks(4, std::vector<uint8_t>(BlockBytes, 0));
        std::vector<int> done;
        recorder.OnNote = [&](const TAudioNote &note) {
            if (note.Kind != TAudioNote::Done)
                return;
            done.push_back(note.Slot);
            EXPECT_EQ(note.Bytes, uint32_t(BlockBytes));
            QString e;
            if (done.size() <= 8) {
                EXPECT_TRUE(stream->Queue(note.Slot, blocks[size_t(note.Slot)].data(), BlockBytes, e));
            }
        };
        ASSERT_TRUE(stream->Start(error));
        for (int slot = 0; slot < 4; ++slot)
            ASSERT_TRUE(stream->Queue(slot, blocks[size_t(slot)].data(), BlockBytes, error));
        ASSERT_TRUE(WaitUntil([&] { return done.size() == 12; })) << done.size();
        // The backend must return blocks in the order they were queued, cycling 0 to 3 three
        // times, in both directions.
        EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
        stream->Close();
        ASSERT_TRUE(WaitUntil([&] { return recorder.Count(TAudioNote::Closed) == 1; }));
        // Close is reported as a note of its own after every Done, and Opened comes before all of
        // them.
        EXPECT_EQ(recorder.Notes.front().Kind, TAudioNote::Opened);
        EXPECT_EQ(recorder.Notes.back().Kind, TAudioNote::Closed);
        EXPECT_EQ(recorder.Count(TAudioNote::Done), 12);
    }
}

// Plays 12 blocks of a 1 kHz tone into the private sink while recording its monitor, then checks
// both the length of the loud stretch and that it is a pure tone.
TEST_F(PulseWave, ToneRecordedFromTheMonitorMatchesWhatWasPlayed)
{
    constexpr double ToneHz = 1000;
    constexpr int ToneBlocks = 12;
    constexpr double Amplitude = 10000;

    TAudioIn in(nullptr, Pulse);
    in.SetFrameRate(Rate);
    in.SetBufferSize(BlockBytes);
    in.SetWaveDevice(uint32_t(MonitorIndex));
    TAudioOut out(nullptr, Pulse);
    out.SetFrameRate(Rate);
    out.SetBufferSize(BlockBytes);
    out.SetWaveDevice(uint32_t(SinkIndex));

    std::vector<int16_t> recorded;
    bool playedOut = false;
    int blocksAfter = 0;
    in.OnBufferFilled = [&](uint8_t *buffer, int &size) {
        for (int i = 0; i < size / 2; ++i)
            recorded.push_back(qFromLittleEndian<int16_t>(buffer + 2 * i));
        // Until playback runs dry every block is kept. After it, four more are accepted and the
        // fifth is refused, giving the tail of the tone time to arrive.
        return !playedOut || ++blocksAfter < 5;
    };
    std::vector<int> asked;
    // The phase runs on across blocks, so the tone has no break at block edges.
    long phase = 0;
    out.OnFillBuffer = [&](uint8_t *buffer, int &size) {
        for (int i = 0; i < 4; ++i)
            if (out.Header(i).Data == buffer)
                asked.push_back(i);
        // The slot is recorded before this check, so the 13th request adds a 13th entry and is
        // then refused.
        if (asked.size() > size_t(ToneBlocks))
            return false;
        for (int i = 0; i < size / 2; ++i, ++phase)
            qToLittleEndian<int16_t>(int16_t(Amplitude * std::sin(2 * M_PI * ToneHz * double(phase) / Rate)),
                                     buffer + 2 * i);
        return true;
    };
    int ranDry = 0;
    out.OnStop = [&](TAudioIO *) {
        ++ranDry;
        playedOut = true;
    };

    ASSERT_TRUE(in.Start()) << in.LastError().toStdString();
    ASSERT_TRUE(out.Start()) << out.LastError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !out.DeviceOpen(); }));
    EXPECT_EQ(ranDry, 1);
    EXPECT_EQ(out.FilledCount(), ToneBlocks);
    EXPECT_EQ(out.CompletedCount(), ToneBlocks);
    // Every completion asked for the next slot in rotation until the owner stopped giving blocks.
    for (size_t i = 0; i < size_t(ToneBlocks); ++i)
        EXPECT_EQ(asked[i], int(i % 4)) << i;
    ASSERT_TRUE(WaitUntil([&] { return !in.DeviceOpen(); }));

    // Where the tone is, it is the 1 kHz tone and nothing else; it lasts as long as was played,
    // the last block included (the server plays out what it holds when playback closes).
    constexpr size_t Window = 200;
    // A sine of amplitude 10000 has an RMS of about 7071. The threshold of 2500 leaves silence and
    // noise below it.
    const double quiet = Amplitude / 4;
    size_t loud = 0, first = recorded.size();
    for (size_t at = 0; at + Window <= recorded.size(); at += Window) {
        double sum = 0;
        for (size_t i = at; i < at + Window; ++i)
            sum += double(recorded[i]) * recorded[i];
        if (std::sqrt(sum / Window) > quiet) {
            ++loud;
            first = std::min(first, at);
        }
    }
    // 12 × 1600 / 2 / 200 = 96 windows of 25 ms. The checks below allow 94 to 97 loud ones, since
    // the edge windows may be only partly loud.
    const size_t played = size_t(ToneBlocks) * BlockBytes / 2 / Window;
    EXPECT_GE(loud + 2, played);
    EXPECT_LE(loud, played + 1);
    // When no window is loud, first stays at recorded.size() and this assertion fails.
    ASSERT_LT(first + 4000, recorded.size());
    // Analysis starts one window past the onset, skipping a possibly partial window, and covers
    // 4000 samples (half a second). The tone must be over 100 times the power at each other
    // frequency.
    double tone = PowerAt(recorded, first + Window, 4000, ToneHz, Rate);
    for (double other : {400.0, 700.0, 1300.0, 2500.0})
        EXPECT_GT(tone, 100 * PowerAt(recorded, first + Window, 4000, other, Rate)) << other;
}

} // namespace

namespace {

TEST(AudioBackendChoice, VirtualDeviceWhenNoServerAnswersOrWhenAskedFor)
{
    // PULSE_SERVER is pointed at a socket that does not exist, so the connection fails. The old
    // value is restored before any assertion, because a failing ASSERT would return early and
    // leave the variable changed. A null value means it was unset.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/veltari-test/native");
    TAudioBackend none = ChooseAudioBackend({QStringLiteral("in.wav"), {}});
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
    EXPECT_EQ(none.Kind, TAudioBackendKind::Virtual);
    ASSERT_TRUE(none.Device);
    EXPECT_EQ(none.Device->BackendName(), "virtual");
    EXPECT_TRUE(none.Status.startsWith("Sound: virtual audio device (no PulseAudio server answered: "))
        << none.Status.toStdString();
    EXPECT_TRUE(none.Status.endsWith("; input in.wav, output none)")) << none.Status.toStdString();

    // The second argument forces the virtual device whether or not a server answers. With no input
    // file the status reports silence as the input.
    TAudioBackend forced = ChooseAudioBackend({{}, QStringLiteral("out.wav")}, true);
    EXPECT_EQ(forced.Kind, TAudioBackendKind::Virtual);
    EXPECT_EQ(forced.Status, "Sound: virtual audio device (chosen at start-up; input silence, output out.wav)");
}

// Skips where no server answers. Otherwise the default choice must be PulseAudio.
TEST(AudioBackendChoice, PulseAudioWhenAServerAnswers)
{
    QString error;
    if (!TPulseAudioDevice::Connect(error, 2000))
        GTEST_SKIP() << "no PulseAudio server answers";
    TAudioBackend backend = ChooseAudioBackend();
    EXPECT_EQ(backend.Kind, TAudioBackendKind::PulseAudio);
    EXPECT_EQ(backend.Device->BackendName(), "PulseAudio");
    EXPECT_TRUE(backend.Status.startsWith("Sound: PulseAudio server ")) << backend.Status.toStdString();
}

} // namespace
