#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "platform/audio/AudioDevice.h"

// One slot's buffer header (the old WAVEHDR): the block, its length and the device's flags.
struct TWaveHeader {
    static constexpr uint32_t FlagDone = 0x01;
    static constexpr uint32_t FlagPrepared = 0x02;
    static constexpr uint32_t FlagInQueue = 0x10;

    uint8_t *Data = nullptr;
    uint32_t BufferLength = 0;
    uint32_t BytesRecorded = 0;
    uintptr_t User = 0;
    uint32_t Flags = 0;
    uint32_t Loops = 0;
};

// Moves 16-bit (or 8-bit) PCM between the owner and a wave device of the audio backend in
// fixed-size blocks. Device completions reach the thread that created the component as queued
// calls, in queue order, so every event runs on that thread and never overlaps another.
// Failures return false and leave the reason in LastError(); nothing is thrown.
class TAudioIO : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TAudioIO *Sender)>;
    // Playback: fill Buffer with up to Size bytes, set Size to the bytes written, return whether a
    // block was produced. Capture: consume Size bytes, return whether capture goes on with this buffer.
    using TBufferEvent = std::function<bool(uint8_t *Buffer, int &Size)>;

    static constexpr int MaxBuffers = 4;
    static constexpr int MinBufferSize = 512;
    static constexpr int DefaultBufferSize = 8192;
    static constexpr int DefaultFrameRate = 22050;

    ~TAudioIO() override;

    // Requested block size in bytes, at least MinBufferSize.
    int BufferSize() const { return FBufferSize; }
    void SetBufferSize(int value);
    // The requested size rounded down to whole sample frames.
    int EffectiveBufferSize() const { return FBufferSize - FBufferSize % FFormat.BlockAlign; }
    // Blocks in flight, 2..4.
    int NumBuffers() const { return FNumBuffers; }
    void SetNumBuffers(int value);
    int FrameRate() const { return int(FFormat.SamplesPerSec); }
    void SetFrameRate(int value);
    bool Stereo() const { return FFormat.Channels == 2; }
    void SetStereo(bool value);
    // Bits per sample: 8 or 16.
    uint16_t Quantization() const { return FFormat.BitsPerSample; }
    void SetQuantization(uint16_t value);
    // Index into the backend's Sources() (capture) or Sinks() (playback); WaveMapper is the default device.
    uint32_t WaveDevice() const { return FWaveDevice; }
    void SetWaveDevice(uint32_t value) { FWaveDevice = value; }
    const TWaveFormat &WaveFormat() const { return FFormat; }

    // Raised from the device's open and close notifications.
    TNotifyEvent OnStart;
    TNotifyEvent OnStop;
    intptr_t Tag = 0;

    int NextIndex() const { return FNextIndex; }
    bool Running() const { return FRunning; }
    bool Active() const { return FActive; }
    bool DeviceOpen() const { return FDeviceOpen; }
    const QString &LastError() const { return FLastError; }
    int FilledCount() const { return FFilledCount; }
    int CompletedCount() const { return FCompletedCount; }
    int PendingCount() const { return FPendingCount; }
    const TWaveHeader &Header(int slot) const { return FHeaders[slot]; }

    // The backend the component opens its streams on; changeable only while closed.
    IAudioDevice *Device() const { return FDevice.get(); }
    bool SetDevice(std::shared_ptr<IAudioDevice> device);

    // Opens the device and starts streaming.
    bool Start();
    // Resets the device and closes it at once.
    virtual void StopNow();
    // Stops refilling; the device closes when the last queued block has come back.
    virtual void StopWhenDrained();
    // Passes one block through the owner's event.
    virtual bool HandleBuffer(int index, int &size) = 0;
    virtual void CloseDevice() = 0;
    virtual bool OpenDevice() = 0;

protected:
    TAudioIO(TAudioDirection direction, QObject *owner, std::shared_ptr<IAudioDevice> device);

    bool event(QEvent *e) override;
    virtual bool StartStreaming() = 0;
    // A block came back from the device (playback step P3, capture step C3).
    virtual void BlockDone(int slot) = 0;

    bool AllocateBlocks();
    // Opens the stream, prepares the headers and resets the counters (steps P1 and C1 up to the
    // owner's first block).
    bool OpenAndPrepare(const char *alreadyOpenText);
    bool OpenStream();
    void PrepareHeaders();
    void UnprepareHeaders();
    void CloseStream();
    // Queues a slot's header on the device; false (with LastError) when the device refused it.
    bool QueueSlot(int slot);
    // The stream that Generation() named is still the open one.
    bool SameStream(uint32_t generation) const { return FDeviceOpen && FStreamId == generation; }
    uint32_t Generation() const { return FStreamId; }

    const TAudioDirection FDirection;
    std::shared_ptr<IAudioDevice> FDevice;
    std::unique_ptr<IAudioStream> FStream;
    TWaveFormat FFormat;
    int FBufferSize = DefaultBufferSize;
    int FNumBuffers = MaxBuffers;
    uint32_t FWaveDevice = WaveMapper;
    // Fixed at open, so that settings written while streaming apply from the next open.
    int FOpenBlockBytes = 0;
    int FOpenNumBuffers = MaxBuffers;

    std::unique_ptr<uint8_t[]> FBlocks[MaxBuffers];
    int FAllocatedBytes = 0;
    TWaveHeader FHeaders[MaxBuffers];

    int FNextIndex = 0;
    bool FRunning = false;
    bool FActive = false;
    bool FDeviceOpen = false;
    QString FLastError;
    int FFilledCount = 0;
    int FCompletedCount = 0;
    int FPendingCount = 0;

private:
    void Dispatch(const TAudioNote &note);

    std::shared_ptr<TAudioNoteQueue> FNotes;
    std::vector<TAudioNote> FBatch;
    size_t FBatchPos = 0;
    uint32_t FStreamId = 0;
    uint32_t FStreamSerial = 0;
};

// Plays the blocks its owner gives through OnFillBuffer.
class TAudioOut : public TAudioIO {
    Q_OBJECT
public:
    // device: the backend the component opens its streams on, handed down by whoever chose it.
    TAudioOut(QObject *owner, std::shared_ptr<IAudioDevice> device);
    ~TAudioOut() override;

    bool Paused() const { return FPaused; }
    void SetPaused(bool value);

    TBufferEvent OnFillBuffer;
    // Raised when playback ran dry and the device was closed (hides TAudioIO::OnStop, which the
    // device's close notification raises).
    TNotifyEvent OnStop;

    bool HandleBuffer(int index, int &size) override;
    void CloseDevice() override;
    bool OpenDevice() override;

protected:
    bool StartStreaming() override;
    void BlockDone(int slot) override;

private:
    bool QueueNext();

    bool FPaused = false;
};

// Hands every recorded block to its owner through OnBufferFilled.
class TAudioIn : public TAudioIO {
    Q_OBJECT
public:
    TAudioIn(QObject *owner, std::shared_ptr<IAudioDevice> device);
    ~TAudioIn() override;

    TBufferEvent OnBufferFilled;

    bool HandleBuffer(int index, int &size) override;
    void CloseDevice() override;
    bool OpenDevice() override;

protected:
    bool StartStreaming() override;
    void BlockDone(int slot) override;

private:
    bool QueueBlock(int slot);
};
