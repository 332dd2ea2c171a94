#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>

// PCM wave format as the wave components describe it (WAVEFORMATEX without the extra bytes).
struct TWaveFormat {
    static constexpr uint16_t FormatPCM = 1;
    uint16_t FormatTag = FormatPCM;
    uint16_t Channels = 1;
    uint32_t SamplesPerSec = 22050;
    uint32_t AvgBytesPerSec = 44100;
    uint16_t BlockAlign = 2;
    uint16_t BitsPerSample = 16;

    // Block align and average bytes per second from channels, rate and bits.
    void Recompute()
    {
        BlockAlign = uint16_t(BitsPerSample / 8 * Channels);
        AvgBytesPerSec = uint32_t(BlockAlign) * SamplesPerSec;
    }
    static TWaveFormat Pcm(uint32_t rate, uint16_t channels, uint16_t bits)
    {
        TWaveFormat f;
        f.SamplesPerSec = rate;
        f.Channels = channels;
        f.BitsPerSample = bits;
        f.Recompute();
        return f;
    }
    bool operator==(const TWaveFormat &) const = default;
};

enum class TAudioDirection { Capture, Playback };

// The device number that stands for the default device (the wave mapper).
inline constexpr uint32_t WaveMapper = 0xFFFFFFFFu;

struct TAudioDeviceInfo {
    QString Name;           // the name a backend opens the device by (PulseAudio: "spk.monitor")
    QString Description;    // what a person reads in a device list
    bool IsMonitor = false; // a capture device that records what a sink plays, not a microphone
};

// What a device tells the component that opened a stream; Stream is the number the component gave
// at open, so that notes of a stream it has already closed can be told apart.
struct TAudioNote {
    enum TKind : uint8_t { Opened, Closed, Done };
    TKind Kind = Done;
    uint32_t Stream = 0;
    int Slot = -1;
    uint32_t Bytes = 0; // Done: bytes played or recorded
};

// Notes from device threads to the owner thread, in the order they were pushed. The receiver gets
// one event of NoteEventType whenever the queue goes from empty to non-empty and takes every note
// then. Pushing allocates nothing while the reserved room lasts.
class TAudioNoteQueue {
public:
    static constexpr QEvent::Type NoteEventType = QEvent::Type(QEvent::User + 310);

    explicit TAudioNoteQueue(QObject *receiver);
    // Any thread. Dropped once the queue is detached.
    void Push(const TAudioNote &note);
    // Owner thread: swaps every queued note into batch (whose contents are discarded).
    void TakeAll(std::vector<TAudioNote> &batch);
    // The receiver is going away: later pushes are dropped.
    void Detach();

private:
    std::mutex FLock;
    QObject *FReceiver;
    std::vector<TAudioNote> FNotes;
    bool FPosted = false;
};

// One open stream of a device, used from the owner thread only. Blocks handed to Queue belong to
// the device until their Done note; a Done note is pushed for every queued block, in queue order,
// unless the stream is closed first.
class IAudioStream {
public:
    virtual ~IAudioStream() = default;
    // Capture: begins recording into the queued blocks. Playback: nothing to do.
    virtual bool Start(QString &error) = 0;
    virtual bool Queue(int slot, uint8_t *data, uint32_t bytes, QString &error) = 0;
    // Playback: stops and resumes the play position; queued blocks stay queued.
    virtual bool SetPaused(bool paused, QString &error) = 0;
    // Returns every queued block at once (Done notes, in queue order); played sound still in the
    // device's buffer is dropped.
    virtual void Reset() = 0;
    // Pushes the Closed note; nothing of this stream is pushed afterwards and queued blocks are
    // given up without notes. Sound already accepted by a playback device still plays out.
    virtual void Close() = 0;
};

struct TAudioStreamParams {
    TAudioDirection Direction = TAudioDirection::Playback;
    TWaveFormat Format;
    uint32_t Device = WaveMapper; // index into Sources() or Sinks(), or WaveMapper
    uint32_t BlockBytes = 0;      // the largest block that will be queued
    uint32_t StreamId = 0;
    std::shared_ptr<TAudioNoteQueue> Notes;
};

// A sound system: the device lists and the streams. Chosen once at start-up (AudioBackend()).
class IAudioDevice {
public:
    virtual ~IAudioDevice() = default;
    virtual QString BackendName() const = 0;
    // Capture devices, in device-number order.
    virtual QList<TAudioDeviceInfo> Sources() = 0;
    // Playback devices, in device-number order.
    virtual QList<TAudioDeviceInfo> Sinks() = 0;
    // Opens a stream and pushes its Opened note; on failure returns null and sets error.
    virtual std::unique_ptr<IAudioStream> Open(const TAudioStreamParams &params, QString &error) = 0;
};

// Device texts shared by the backends (the old platform's wording where one existed).
namespace AudioDeviceText {
inline constexpr const char *BadDeviceId = "A device ID has been used that is out of range for your system.";
inline constexpr const char *BadFormat = "An attempt was made to open with an unsupported waveform-audio format.";
inline constexpr const char *NotOpen = "The device is not open.";
inline constexpr const char *TooManyBlocks = "The block does not fit in the device's queue.";
} // namespace AudioDeviceText

// What a stream keeps of a queued block; backends add their own state.
struct TQueuedBlock {
    int Slot = -1;
    uint8_t *Data = nullptr;
    uint32_t Bytes = 0;
};

// The blocks a stream holds, in queue order, in fixed room.
template <class TItem> class TQueuedBlocks {
public:
    // More than a wave component ever has in flight.
    static constexpr int Room = 16;

    int Count() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    TItem &Front() { return FItems[FHead]; }
    // Refuses a block larger than the stream's block size, or one more than there is room for.
    bool Push(const TItem &item, uint32_t blockBytes, QString &error)
    {
        if (FCount == Room || item.Bytes > blockBytes) {
            error = QString::fromLatin1(AudioDeviceText::TooManyBlocks);
            return false;
        }
        FItems[(FHead + FCount) % Room] = item;
        ++FCount;
        return true;
    }
    void Pop()
    {
        FHead = (FHead + 1) % Room;
        --FCount;
    }
    void Clear() { FHead = FCount = 0; }
    // Whether a block that carries sound waits behind the head.
    bool SoundBehindFront() const
    {
        for (int i = 1; i < FCount; ++i)
            if (FItems[(FHead + i) % Room].Bytes > 0)
                return true;
        return false;
    }

private:
    TItem FItems[Room];
    int FHead = 0;
    int FCount = 0;
};

// Blocks of a playback stream that carry no sound are held this long at the head of the queue,
// the device's own processing period, so that an owner with nothing to play is asked again at
// that pace instead of in a tight loop. With sound queued behind it such a block takes no time:
// it answered a completion the owner had nothing for yet, and holding it would put a pause into
// sound that is already there.
inline constexpr int EmptyBlockHoldMs = 20;

// Checks what every backend supports: PCM, 8 or 16 bits, 1 or 2 channels, 1000..192000 Hz.
bool IsSupportedWaveFormat(const TWaveFormat &format);

// --- the backend chosen at start-up ---

enum class TAudioBackendKind { PulseAudio, Virtual };

struct TVirtualAudioFiles {
    QString InputFile;  // WAV file captured from; empty: silence
    QString OutputFile; // WAV file every played block is appended to; empty: played blocks are dropped
};

struct TAudioBackend {
    std::shared_ptr<IAudioDevice> Device;
    TAudioBackendKind Kind = TAudioBackendKind::Virtual;
    QString Status; // one line for windows and the headless client
};

// PulseAudio when a server answers (unless forceVirtual), else the virtual device with a status
// that says why.
TAudioBackend ChooseAudioBackend(const TVirtualAudioFiles &files = {}, bool forceVirtual = false);
// The process's backend: the one set, else ChooseAudioBackend() on first use. Components keep
// the device they were created with, so setting another backend affects later components only.
TAudioBackend AudioBackend();
void SetAudioBackend(TAudioBackend backend);
