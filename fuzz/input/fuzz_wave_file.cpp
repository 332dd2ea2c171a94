// WAV images as the microphone file: parsing either throws EWaveFile or gives whole frames of a
// format the converter takes, and converting them to the voice format stays within its bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TWaveSound sound;
    try {
        sound = ParseWave(data, size);
    } catch (const EWaveFile &) {
        return 0;
    }
    const TWaveFormat &f = sound.Format;
    if (f.BlockAlign == 0 || sound.Data.size() % f.BlockAlign != 0 || size_t(sound.Data.size()) > size)
        __builtin_trap();

    TPcmConverter converter;
    converter.Setup(f, TWaveFormat::Pcm(8000, 1, 16));
    const size_t bytes = size_t(sound.Data.size());
    std::vector<uint8_t> out(converter.MaxOutputBytes(bytes) + 1);
    size_t n = converter.Convert(reinterpret_cast<const uint8_t *>(sound.Data.constData()), bytes, out.data());
    n += converter.Flush(out.data() + n);
    if (n > out.size() - 1 || n % 2 != 0)
        __builtin_trap();
    return 0;
}
