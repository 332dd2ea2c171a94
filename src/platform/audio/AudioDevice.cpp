/*
 * Implements the note queue that carries stream events from device threads to the owner thread,
 * the format check shared by the backends, and the process-wide backend choice. Push and TakeAll
 * share one mutex; Push posts one event per batch, and TakeAll's swap rearms it. AudioBackend
 * chooses lazily under a second mutex and returns a copy, so callers share the device through its
 * shared pointer.
 */
#include "platform/audio/AudioDevice.h"

#include <QCoreApplication>

#include "platform/audio/PulseAudioDevice.h"
#include "platform/audio/VirtualAudioDevice.h"

namespace {
// Room for the notes of several streams opened and closed before the owner thread gets to them.
constexpr size_t ReservedNotes = 64;
} // namespace

TAudioNoteQueue::TAudioNoteQueue(QObject *receiver) : FReceiver(receiver) { FNotes.reserve(ReservedNotes); }

void TAudioNoteQueue::Push(const TAudioNote &note)
{
    std::lock_guard lock(FLock);
    if (!FReceiver)
        return;
    FNotes.push_back(note);
    // FPosted stays set until TakeAll runs, so a burst of pushes produces a single event.
    if (!FPosted) {
        FPosted = true;
        QCoreApplication::postEvent(FReceiver, new QEvent(NoteEventType));
    }
}

void TAudioNoteQueue::TakeAll(std::vector<TAudioNote> &batch)
{
    // The swap hands the caller's emptied vector, with its capacity, back to FNotes, which keeps
    // later pushes from allocating.
    batch.clear();
    std::lock_guard lock(FLock);
    batch.swap(FNotes);
    FPosted = false;
    if (FNotes.capacity() < ReservedNotes)
        FNotes.reserve(ReservedNotes);
}

void TAudioNoteQueue::Detach()
{
    std::lock_guard lock(FLock);
    FReceiver = nullptr;
    FNotes.clear();
}

bool IsSupportedWaveFormat(const TWaveFormat &format)
{
    // For example, 16-bit stereo at 44100 Hz needs BlockAlign 4 and AvgBytesPerSec 176400; any
    // other values are refused.
    return format.FormatTag == TWaveFormat::FormatPCM && (format.BitsPerSample == 8 || format.BitsPerSample == 16) &&
           (format.Channels == 1 || format.Channels == 2) && format.SamplesPerSec >= 1000 &&
           format.SamplesPerSec <= 192000 && format.BlockAlign == format.BitsPerSample / 8 * format.Channels &&
           format.AvgBytesPerSec == uint32_t(format.BlockAlign) * format.SamplesPerSec;
}

TAudioBackend ChooseAudioBackend(const TVirtualAudioFiles &files, bool forceVirtual)
{
    TAudioBackend backend;
    QString why = QStringLiteral("chosen at start-up");
    if (!forceVirtual) {
        QString error;
        std::shared_ptr<TPulseAudioDevice> pulse = TPulseAudioDevice::Connect(error);
        if (pulse) {
            backend.Device = pulse;
            backend.Kind = TAudioBackendKind::PulseAudio;
            backend.Status = QStringLiteral("Sound: PulseAudio server %1").arg(pulse->ServerInfo());
            return backend;
        }
        why = QStringLiteral("no PulseAudio server answered: %1").arg(error);
    }
    auto device = std::make_shared<TVirtualAudioDevice>(files);
    backend.Device = device;
    backend.Kind = TAudioBackendKind::Virtual;
    backend.Status = QStringLiteral("Sound: virtual audio device (%1; input %2, output %3)")
                         .arg(why, files.InputFile.isEmpty() ? QStringLiteral("silence") : files.InputFile,
                              files.OutputFile.isEmpty() ? QStringLiteral("none") : files.OutputFile);
    return backend;
}

namespace {
std::mutex BackendLock;
std::unique_ptr<TAudioBackend> CurrentBackend;
} // namespace

TAudioBackend AudioBackend()
{
    std::lock_guard lock(BackendLock);
    if (!CurrentBackend)
        CurrentBackend = std::make_unique<TAudioBackend>(ChooseAudioBackend());
    return *CurrentBackend;
}

void SetAudioBackend(TAudioBackend backend)
{
    std::lock_guard lock(BackendLock);
    CurrentBackend = std::make_unique<TAudioBackend>(std::move(backend));
}
