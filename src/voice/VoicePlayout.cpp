#include "voice/VoicePlayout.h"

#include "audio/VoicePacket.h"
#include "base/LogFile.h"

TVoicePlayout::TVoicePlayout(QObject *owner, TVeskProtocol *protocol, TTimerThread &clock,
                             std::shared_ptr<IAudioDevice> device, int blockBytes)
    : FBuffers(protocol, clock), FAudioOut1(owner, std::move(device)),
      FMixBlock(new int16_t[size_t(TBufferList::DefaultBlockSize / 2)])
{
    FAudioOut1.SetFrameRate(8000);
    FAudioOut1.SetBufferSize(blockBytes);
}

TVoicePlayout::~TVoicePlayout() { Shutdown(); }

void TVoicePlayout::Shutdown()
{
    FAudioOut1.OnStop = nullptr;
    FAudioOut1.StopNow();
    FAudioOut1.OnFillBuffer = nullptr;
    std::lock_guard lock(FAudioLock);
    FBuffers.Clear();
}

int TVoicePlayout::Available() const
{
    std::lock_guard lock(FAudioLock);
    return FRing.Available();
}

void TVoicePlayout::AddVoice(int32_t sender, const TVoiceBlocks &blocks, uint32_t tick)
{
    std::lock_guard lock(FAudioLock);
    try {
        for (int k = 0; k < blocks.Count(); ++k) {
            int outLen = 0;
            if (!FBuffers.AddBuffer(sender, blocks.Stamp(k), tick, blocks.Coded(k), blocks.CodedSize(), outLen))
                continue;
            if (FBuffers.GetMixedBuffer(FMixBlock.get()))
                FRing.Write(FMixBlock.get(), FBuffers.BlockSize);
            else
                LogMsg(QStringLiteral("No mixed buffer :( in GetVoicePacket"));
        }
    } catch (const std::exception &) {
        LogMsg(QStringLiteral("error in decoder"));
    }
}

bool TVoicePlayout::CountTowardsStart()
{
    if (!FStarted && FPrebufferCount >= PrebufferPackets) {
        FStarted = true;
        FPrebufferCount = 0;
        FStopWhenPlayedOut = false;
        // A device still playing out the last spurt goes on with this one.
        if (!FAudioOut1.DeviceOpen())
            StartDevice();
        return true;
    }
    if (!FStarted)
        ++FPrebufferCount;
    return false;
}

void TVoicePlayout::StartDevice()
{
    if (!FAudioOut1.Start())
        LogMsg(FAudioOut1.LastError());
}

bool TVoicePlayout::SpeakerEnded(int32_t sender)
{
    bool empty = false;
    {
        std::lock_guard lock(FAudioLock);
        FBuffers.RemoveSpeaker(sender);
        if (FBuffers.Count() > 0)
            return false;
        empty = FRing.Available() == 0;
    }
    FStarted = false;
    // Playback has stopped: the next spurt starts it with its own fourth packet.
    FPrebufferCount = 0;
    LogMsg(QStringLiteral("Player stopped"));
    // What is still buffered, in the ring or queued on the device, is the end of what the last
    // speaker said: it plays out, then the device stops.
    if (FAudioOut1.DeviceOpen()) {
        FStopWhenPlayedOut = true;
    } else if (!empty) {
        FStopWhenPlayedOut = true;
        StartDevice();
    } else {
        ResetPositions();
    }
    return true;
}

int TVoicePlayout::Take(uint8_t *Buffer, int Size, int blockBytes, bool &playedOut)
{
    std::lock_guard lock(FAudioLock);
    const int available = FRing.Available();
    // A device with nothing left queued closes after this call: what it would take now stays in
    // the ring for the next start.
    const bool closing = !FAudioOut1.Active();
    if (!closing && (available > 2 * blockBytes || (available > 0 && !FStarted)))
        Size = FRing.Read(Buffer, Size);
    else
        Size = 0;
    playedOut = FStopWhenPlayedOut && Size == 0 && (closing || FRing.Available() == 0);
    return Size;
}

void TVoicePlayout::Stopped()
{
    FStopWhenPlayedOut = false;
    std::lock_guard lock(FAudioLock);
    if (FRing.Available() == 0)
        FRing.ResetPositions();
}

void TVoicePlayout::Write(const uint8_t *data, int bytes)
{
    std::lock_guard lock(FAudioLock);
    FRing.Write(data, bytes);
}

void TVoicePlayout::ResetPositions()
{
    std::lock_guard lock(FAudioLock);
    FRing.ResetPositions();
}

void TVoicePlayout::Stop()
{
    FAudioOut1.StopNow();
    FStarted = false;
    FPrebufferCount = 0;
    FStopWhenPlayedOut = false;
}

void TVoicePlayout::Clear()
{
    std::lock_guard lock(FAudioLock);
    FRing.ResetPositions();
    FBuffers.Clear();
}
