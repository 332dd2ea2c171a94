/*
 * Measures a block's level and keeps the pre-roll of TVoiceActivity. SignalLevel removes the mean
 * from a sample of the block and converts its RMS to decibels. AddToPreRoll appends coded blocks
 * to a buffer sized by SizePreRoll, shifting the oldest out.
 */
#include "audio/Talk.h"

#include <cmath>

int SignalLevel(const void *Samples, int ByteCount)
{
    const int n = ByteCount / 2;
    const int s = n / 16;
    if (s <= 0 || !Samples)
        return -128;
    const auto *samples = static_cast<const int16_t *>(Samples);
    // Example: 3200 bytes give 1600 samples and s = 100, so samples 0–99, 400–499, 800–899 and
    // 1200–1299 are summed, a count of 400.
    const int count = 4 * s;
    int64_t sum = 0;
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < s; ++i)
            sum += samples[q * 4 * s + i];
    const int16_t mean = int16_t(sum / count);
    int64_t v = 0;
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < s; ++i) {
            const int64_t d = samples[q * 4 * s + i] - mean;
            v += d * d;
        }
    const double rms = std::sqrt(double(v) / count);
    const double x = rms / 22937.6;
    if (x <= 0.00000001)
        return -128;
    return int(std::nearbyint(20.0 * std::log10(x)));
}

void TVoiceActivity::SizePreRoll(int outSize)
{
    FOutSize = outSize > 0 ? outSize : 0;
    FPreRoll.reset(FOutSize > 0 ? new uint8_t[size_t(PreRollBlocks) * size_t(FOutSize)] : nullptr);
    PreRollLength = 0;
}

void TVoiceActivity::Reset()
{
    Talking = false;
    AttackCount = AttackRest;
    HangoverCount = HangoverRest;
    PreRollLength = 0;
}

void TVoiceActivity::AddToPreRoll(const uint8_t *block)
{
    if (!FPreRoll || !block)
        return;
    // Once PreRollKept blocks are held, the oldest is shifted out first, so the store never grows
    // beyond two blocks.
    if (PreRollLength >= PreRollKept * FOutSize) {
        std::memmove(FPreRoll.get(), FPreRoll.get() + FOutSize, size_t(PreRollLength - FOutSize));
        PreRollLength -= FOutSize;
    }
    std::memcpy(FPreRoll.get() + PreRollLength, block, size_t(FOutSize));
    PreRollLength += FOutSize;
}
