/*
 * Streams fixed-size PCM blocks between an owner and an IAudioDevice backend, for playback
 * (TAudioOut) or capture (TAudioIn). TAudioIO owns up to MaxBuffers blocks and their headers and
 * opens each stream under a new serial. It turns notes posted to its shared queue into Dispatch
 * calls on its own thread, and Done notes reach the subclass's BlockDone. Playback offers every
 * slot to the owner before anything is queued, then queues the filled slots and refills each one
 * as it comes back. Capture starts the stream, queues all slots and hands each returned block to
 * the owner before queueing it again; a stream with nothing left pending closes itself.
 */
#include "audio/AudioIO.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QEvent>

namespace {
const char *const TextAllocBlocks = "Error allocating wave buffer memory";
const char *const TextOutputOpen = "Wave output device is already open";
const char *const TextInputOpen = "Wave Input device is already open";
const char *const TextNoFirstBlock = "There must be at least one filled buffer";
const char *const TextNoDevice = "No audio device";
const char *const TextStartRecord = "Error starting wave record: ";
// The notes of the streams a component opens and closes before its thread gets to them.
constexpr size_t ReservedNotes = 64;
} // namespace

// --- TAudioIO ---

TAudioIO::TAudioIO(TAudioDirection direction, QObject *owner, std::shared_ptr<IAudioDevice> device)
    : QObject(owner), FDirection(direction), FDevice(std::move(device)), FNotes(std::make_shared<TAudioNoteQueue>(this))
{
    // Starts as mono 16-bit at DefaultFrameRate.
    FFormat = TWaveFormat::Pcm(DefaultFrameRate, 1, 16);
    FBatch.reserve(ReservedNotes);
    // Allocating here lets a later open skip allocation unless BufferSize has changed since.
    AllocateBlocks();
}

// Every stream holds the note queue through params.Notes, so it is detached here rather than going
// away with the component.
TAudioIO::~TAudioIO() { FNotes->Detach(); }

void TAudioIO::SetBufferSize(int value)
{
    // Small requests are raised, e.g. 100 becomes 512.
    FBufferSize = std::max(MinBufferSize, value);
    // Blocks in the device's hands stay; the new size is allocated at the next open.
    if (!FDeviceOpen)
        AllocateBlocks();
}

// For example 1 becomes 2 and 9 becomes 4; an open stream keeps FOpenNumBuffers until the next
// open.
void TAudioIO::SetNumBuffers(int value) { FNumBuffers = std::clamp(value, 2, MaxBuffers); }

void TAudioIO::SetFrameRate(int value)
{
    // Negative rates become 0; Recompute runs after each field change so the derived values follow
    // it.
    FFormat.SamplesPerSec = uint32_t(std::max(0, value));
    FFormat.Recompute();
}

void TAudioIO::SetStereo(bool value)
{
    FFormat.Channels = value ? 2 : 1;
    FFormat.Recompute();
}

void TAudioIO::SetQuantization(uint16_t value)
{
    // Any value up to 8 gives 8 bits and everything else gives 16, e.g. 12 gives 16.
    FFormat.BitsPerSample = value <= 8 ? 8 : 16;
    FFormat.Recompute();
}

bool TAudioIO::SetDevice(std::shared_ptr<IAudioDevice> device)
{
    // The open stream came from the current backend, so the backend can only be swapped while
    // closed; a null backend is refused.
    if (FDeviceOpen || !device)
        return false;
    FDevice = std::move(device);
    return true;
}

bool TAudioIO::AllocateBlocks()
{
    // The FBlocks[0] test catches an earlier failed allocation, which freed every slot and left
    // FAllocatedBytes at 0.
    if (FAllocatedBytes == FBufferSize && FBlocks[0])
        return true;
    // Every slot gets a block of the requested size, which no effective size can exceed.
    for (auto &block : FBlocks)
        block.reset();
    FAllocatedBytes = 0;
    for (auto &block : FBlocks) {
        // Nothrow keeps the no-exception contract, and the trailing () zero-fills the block.
        block.reset(new (std::nothrow) uint8_t[size_t(FBufferSize)]());
        if (!block) {
            // A failure frees the slots that did succeed too, and FAllocatedBytes stays 0, so the
            // next call tries again.
            for (auto &b : FBlocks)
                b.reset();
            FLastError = TextAllocBlocks;
            return false;
        }
    }
    FAllocatedBytes = FBufferSize;
    return true;
}

bool TAudioIO::Start()
{
    if (!OpenDevice())
        return false;
    return StartStreaming();
}

void TAudioIO::StopNow()
{
    if (!FDeviceOpen)
        return;
    // With FRunning false HandleBuffer refuses further blocks, and notes of this stream arriving
    // later fail SameStream once CloseStream has cleared FDeviceOpen.
    FActive = false;
    FRunning = false;
    FStream->Reset();
    CloseDevice();
}

void TAudioIO::StopWhenDrained()
{
    // Only refilling stops: returning blocks are not queued again, and BlockDone closes the device
    // when PendingCount reaches 0.
    if (FDeviceOpen)
        FRunning = false;
}

bool TAudioIO::OpenAndPrepare(const char *alreadyOpenText)
{
    if (FDeviceOpen) {
        FLastError = alreadyOpenText;
        return false;
    }
    // Slots are used from 0 again on every open.
    FNextIndex = 0;
    if (!OpenStream())
        return false;
    PrepareHeaders();
    FFilledCount = FCompletedCount = FPendingCount = 0;
    // FRunning must be set before the playback OpenDevice asks the owner for its first blocks.
    FRunning = true;
    FActive = true;
    return true;
}

bool TAudioIO::OpenStream()
{
    if (!AllocateBlocks())
        return false;
    // Fixed for the life of the stream; e.g. 8190 bytes at a BlockAlign of 4 opens with 8188-byte
    // blocks.
    FOpenBlockBytes = EffectiveBufferSize();
    FOpenNumBuffers = FNumBuffers;
    TAudioStreamParams params;
    params.Direction = FDirection;
    params.Format = FFormat;
    params.Device = FWaveDevice;
    params.BlockBytes = uint32_t(FOpenBlockBytes);
    // Each open gets a new id, so notes left over from an earlier stream carry another id and
    // SameStream rejects them.
    params.StreamId = ++FStreamSerial;
    params.Notes = FNotes;
    QString error;
    if (!FDevice)
        error = QString::fromLatin1(TextNoDevice);
    FStream = FDevice ? FDevice->Open(params, error) : nullptr;
    if (!FStream) {
        FLastError = error;
        return false;
    }
    FStreamId = params.StreamId;
    FDeviceOpen = true;
    return true;
}

void TAudioIO::PrepareHeaders()
{
    for (int i = 0; i < FOpenNumBuffers; ++i) {
        // Whole headers are reset so that BytesRecorded and flags from the previous stream are
        // gone; only the first FOpenNumBuffers slots are prepared.
        FHeaders[i] = TWaveHeader{};
        FHeaders[i].Data = FBlocks[i].get();
        FHeaders[i].BufferLength = uint32_t(FOpenBlockBytes);
        FHeaders[i].Flags = TWaveHeader::FlagPrepared;
    }
}

void TAudioIO::UnprepareHeaders()
{
    for (auto &header : FHeaders)
        header.Flags = 0;
}

void TAudioIO::CloseStream()
{
    // FDeviceOpen is cleared even without a stream, so SameStream fails from here on.
    if (FStream) {
        FStream->Close();
        FStream.reset();
    }
    FDeviceOpen = false;
}

bool TAudioIO::QueueSlot(int slot)
{
    TWaveHeader &header = FHeaders[slot];
    // Dropping FlagDone before queueing means the flags always reflect the slot's latest trip.
    header.Flags = TWaveHeader::FlagPrepared;
    QString error;
    if (!FStream || !FStream->Queue(slot, header.Data, header.BufferLength, error)) {
        FLastError = FStream ? error : QString::fromLatin1(AudioDeviceText::NotOpen);
        StopWhenDrained();
        return false;
    }
    header.Flags |= TWaveHeader::FlagInQueue;
    // FNextIndex advances round robin whatever slot was passed, e.g. with 3 buffers it goes 2 then
    // 0.
    FNextIndex = (FNextIndex + 1) % FOpenNumBuffers;
    return true;
}

bool TAudioIO::event(QEvent *e)
{
    if (e->type() != TAudioNoteQueue::NoteEventType)
        return QObject::event(e);
    // A handler may run a nested event loop; notes are still taken strictly in order.
    for (;;) {
        // The batch and its position are members, so a nested call to event continues where the
        // outer one stopped instead of dispatching a note twice.
        if (FBatchPos == FBatch.size()) {
            FNotes->TakeAll(FBatch);
            FBatchPos = 0;
            if (FBatch.empty())
                break;
        }
        // Copied because a nested TakeAll may refill FBatch while this note is handled.
        TAudioNote note = FBatch[FBatchPos++];
        Dispatch(note);
    }
    return true;
}

void TAudioIO::Dispatch(const TAudioNote &note)
{
    switch (note.Kind) {
    case TAudioNote::Opened:
        if (OnStart)
            OnStart(this);
        break;
    case TAudioNote::Closed:
        if (OnStop)
            OnStop(this);
        break;
    case TAudioNote::Done:
        // Blocks of a stream already closed were given up with it.
        if (!SameStream(note.Stream) || note.Slot < 0 || note.Slot >= FOpenNumBuffers)
            return;
        // The flags and byte count are updated before BlockDone so that the owner's handler sees
        // the finished header.
        FHeaders[note.Slot].Flags = (FHeaders[note.Slot].Flags & ~TWaveHeader::FlagInQueue) | TWaveHeader::FlagDone;
        FHeaders[note.Slot].BytesRecorded = note.Bytes;
        BlockDone(note.Slot);
        break;
    }
}

// --- TAudioOut ---

TAudioOut::TAudioOut(QObject *owner, std::shared_ptr<IAudioDevice> device)
    : TAudioIO(TAudioDirection::Playback, owner, std::move(device))
{
}

// Closes the device before the base destructor detaches the note queue.
TAudioOut::~TAudioOut() { StopNow(); }

void TAudioOut::SetPaused(bool value)
{
    // Kept so that StartStreaming applies it on the next open; applied at once only while active.
    FPaused = value;
    QString error;
    if (FActive && FStream && !FStream->SetPaused(value, error))
        FLastError = error;
}

bool TAudioOut::OpenDevice()
{
    // Slot 0 must be filled, or nothing would ever be queued; the other slots are offered even
    // when the owner refuses one.
    if (!OpenAndPrepare(TextOutputOpen))
        return false;
    int size = FOpenBlockBytes;
    if (!HandleBuffer(0, size)) {
        FRunning = false;
        CloseDevice();
        FLastError = TextNoFirstBlock;
        return false;
    }
    for (int i = 1; i < FOpenNumBuffers && FDeviceOpen; ++i) {
        size = FOpenBlockBytes;
        HandleBuffer(i, size);
    }
    return FDeviceOpen;
}

bool TAudioOut::StartStreaming()
{
    FActive = true;
    QString error;
    // Pausing before the first queue keeps the device from playing until SetPaused(false).
    if (FPaused && !FStream->SetPaused(true, error)) {
        FLastError = error;
        FRunning = false;
        CloseDevice();
        return false;
    }
    if (!QueueNext()) {
        FRunning = false;
        CloseDevice();
        return false;
    }
    // One queue call per filled block, starting at slot 0, e.g. two filled slots of four queue
    // slots 0 and 1.
    for (int i = 1; i < FFilledCount && FDeviceOpen; ++i)
        QueueNext();
    return true;
}

bool TAudioOut::QueueNext() { return QueueSlot(FNextIndex); }

bool TAudioOut::HandleBuffer(int index, int &size)
{
    if (!FRunning || !OnFillBuffer)
        return false;
    // The owner gets the slot's block and the full block size to fill.
    bool filled = OnFillBuffer(FHeaders[index].Data, size);
    // The device never reads past the block, whatever the owner reports.
    size = std::clamp(size, 0, FOpenBlockBytes);
    FHeaders[index].BufferLength = uint32_t(size);
    if (filled)
        ++FFilledCount;
    // Playback derives pending blocks from the counters, e.g. 5 filled and 3 completed gives 2.
    FPendingCount = FFilledCount - FCompletedCount;
    return filled;
}

void TAudioOut::BlockDone(int)
{
    ++FCompletedCount;
    FPendingCount = FFilledCount - FCompletedCount;
    FActive = FPendingCount > 0;
    const bool ranDry = !FActive;
    // The owner's handler may stop or restart the component, which closes this stream or opens
    // another; SameStream with the saved id keeps this call from queueing on a new stream or
    // closing it.
    const uint32_t stream = Generation();
    int size = FOpenBlockBytes;
    if (HandleBuffer(FNextIndex, size) && SameStream(stream))
        QueueNext();
    // Pending reached zero before the refill, so the stream is closed and this class's OnStop is
    // raised.
    if (ranDry && SameStream(stream)) {
        FRunning = false;
        CloseDevice();
        if (OnStop)
            OnStop(this);
    }
}

void TAudioOut::CloseDevice()
{
    FActive = false;
    // The pause is lifted before the stream closes.
    if (FStream && FPaused) {
        QString error;
        FStream->SetPaused(false, error);
    }
    UnprepareHeaders();
    CloseStream();
}

// --- TAudioIn ---

TAudioIn::TAudioIn(QObject *owner, std::shared_ptr<IAudioDevice> device)
    : TAudioIO(TAudioDirection::Capture, owner, std::move(device))
{
}

TAudioIn::~TAudioIn() { StopNow(); }

bool TAudioIn::OpenDevice() { return OpenAndPrepare(TextInputOpen); }

bool TAudioIn::StartStreaming()
{
    QString error;
    // The stream starts before any block is queued, and a failure is reported with the backend's
    // reason appended.
    if (!FStream->Start(error)) {
        FRunning = false;
        CloseDevice();
        FLastError = TextStartRecord + error;
        return false;
    }
    FActive = true;
    // Each QueueBlock advances FNextIndex, so slots 0 to FOpenNumBuffers−1 are queued in order.
    for (int i = 0; i < FOpenNumBuffers; ++i) {
        if (!QueueBlock(FNextIndex)) {
            FRunning = false;
            CloseDevice();
            return false;
        }
    }
    return true;
}

bool TAudioIn::QueueBlock(int slot)
{
    // A block may have come back short, so its full length is restored before it goes out again.
    FHeaders[slot].BufferLength = uint32_t(FOpenBlockBytes);
    if (!QueueSlot(slot))
        return false;
    // Capture counts pending blocks as they are queued, where playback derives them from filled
    // minus completed.
    ++FPendingCount;
    return true;
}

bool TAudioIn::HandleBuffer(int index, int &size)
{
    if (!FRunning)
        return false;
    // Without a handler capture simply goes on.
    bool goOn = OnBufferFilled ? OnBufferFilled(FHeaders[index].Data, size) : true;
    if (goOn)
        ++FFilledCount;
    return goOn;
}

void TAudioIn::BlockDone(int slot)
{
    ++FCompletedCount;
    --FPendingCount;
    FActive = FPendingCount > 0;
    const bool drained = !FActive;
    const uint32_t stream = Generation();
    // The owner gets the block that came back (always whole), which is the slot NextIndex names
    // as long as every block was queued again.
    int size = FOpenBlockBytes;
    if (HandleBuffer(slot, size) && SameStream(stream))
        QueueBlock(slot);
    // Once refilling has stopped, for example after StopWhenDrained, the last block to come back
    // closes the device.
    if (drained && SameStream(stream)) {
        FRunning = false;
        CloseDevice();
    }
}

void TAudioIn::CloseDevice()
{
    FActive = false;
    UnprepareHeaders();
    // Resetting first hands back the blocks still queued before the stream closes.
    if (FStream)
        FStream->Reset();
    CloseStream();
}
