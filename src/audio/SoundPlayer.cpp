/*
 * Plays one in-memory wave sound through a TAudioOut. Play checks the sound and the device, sets
 * the output's rate, channels and sample size from the sound's format, then starts it. The output
 * pulls data through Fill, which copies the next slice and advances FPosition. Stop and the
 * destructor clear OnStop before stopping, so Finished comes only from a sound that ran to its
 * end.
 */
#include "audio/SoundPlayer.h"

#include <algorithm>
#include <cstring>

TSoundPlayer::TSoundPlayer(std::shared_ptr<IAudioDevice> device, QObject *parent)
    : QObject(parent), FOut(this, std::move(device))
{
    FOut.SetNumBuffers(3);
    FOut.OnFillBuffer = [this](uint8_t *buffer, int &size) { return Fill(buffer, size); };
    FOut.OnStop = [this](TAudioIO *) {
        FSound.reset();
        emit Finished();
    };
}

TSoundPlayer::~TSoundPlayer()
{
    FOut.OnStop = nullptr;
    FOut.StopNow();
}

bool TSoundPlayer::Play(std::shared_ptr<const TWaveSound> sound, uint32_t device)
{
    Stop();
    FLastError.clear();
    if (!sound || sound->Data.isEmpty()) {
        FLastError = QStringLiteral("The sound is empty.");
        return false;
    }
    if (!FOut.Device()) {
        FLastError = QStringLiteral("No sound device.");
        return false;
    }
    const TWaveFormat &f = sound->Format;
    FOut.SetFrameRate(int(f.SamplesPerSec));
    FOut.SetStereo(f.Channels == 2);
    FOut.SetQuantization(f.BitsPerSample);
    // The block alignment the output derives from the three settings must match the sound's own,
    // or the sound's bytes would be laid out wrongly.
    if (f.Channels > 2 || FOut.WaveFormat().BlockAlign != f.BlockAlign) {
        FLastError = QStringLiteral("The sound's format cannot be played.");
        return false;
    }
    // Example: 16000 average bytes per second at BlockMs 50 gives 800-byte buffers, unless
    // TAudioIO::MinBufferSize is larger.
    FOut.SetBufferSize(std::max<int>(TAudioIO::MinBufferSize, int(f.AvgBytesPerSec) * BlockMs / 1000));
    FOut.SetWaveDevice(device);
    FSound = std::move(sound);
    FPosition = 0;
    if (!FOut.Start()) {
        FLastError = FOut.LastError();
        FSound.reset();
        return false;
    }
    return true;
}

void TSoundPlayer::Stop()
{
    // A sound cut short is not finished.
    const auto onStop = std::exchange(FOut.OnStop, nullptr);
    FOut.StopNow();
    FOut.OnStop = onStop;
    FSound.reset();
}

bool TSoundPlayer::Fill(uint8_t *buffer, int &size)
{
    if (!FSound)
        return false;
    const qsizetype left = FSound->Data.size() - FPosition;
    if (left <= 0)
        return false;
    // The last slice may be shorter than asked, and size is lowered to match. A false return means
    // no sound is held or its data is used up.
    const int n = int(std::min<qsizetype>(left, size));
    std::memcpy(buffer, FSound->Data.constData() + FPosition, size_t(n));
    FPosition += n;
    size = n;
    return true;
}
