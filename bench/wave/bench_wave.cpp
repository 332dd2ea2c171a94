// Costs on the sound path of the virtual device and the WAV input: converting one 200-ms block
// and parsing a capture file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <QtEndian>

#include "platform/audio/WaveFile.h"

namespace {

constexpr int SpeechRate = 8000;
constexpr int BlockSamples = 1600; // 200 ms of speech

std::vector<uint8_t> SpeechBlock()
{
    std::vector<uint8_t> block(BlockSamples * 2);
    for (int i = 0; i < BlockSamples; ++i)
        qToLittleEndian<int16_t>(int16_t(8000 * std::sin(i * 0.3) + 3000 * std::sin(i * 0.05)), &block[2 * size_t(i)]);
    return block;
}

// One speech block into another format, as the virtual device does for its output file and the
// capture side for an input file in another format.
void BM_ConvertSpeechBlock(benchmark::State &state)
{
    const TWaveFormat to = TWaveFormat::Pcm(uint32_t(state.range(0)), uint16_t(state.range(1)), 16);
    const std::vector<uint8_t> block = SpeechBlock();
    TPcmConverter converter;
    converter.Setup(TWaveFormat::Pcm(SpeechRate, 1, 16), to);
    std::vector<uint8_t> out(converter.MaxOutputBytes(block.size()));
    for (auto _ : state) {
        size_t n = converter.Convert(block.data(), block.size(), out.data());
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_ConvertSpeechBlock)->Args({8000, 2})->Args({16000, 1})->Args({44100, 2})->Args({48000, 1});

// A minute of speech: the header walk and the copy of the sound.
void BM_ParseMinuteOfSpeech(benchmark::State &state)
{
    const std::vector<uint8_t> block = SpeechBlock();
    QByteArray image(44, '\0');
    auto *h = reinterpret_cast<uint8_t *>(image.data());
    const uint32_t data = uint32_t(block.size()) * 300;
    memcpy(h, "RIFF", 4);
    qToLittleEndian<uint32_t>(36 + data, h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<uint32_t>(16, h + 16);
    qToLittleEndian<uint16_t>(1, h + 20);
    qToLittleEndian<uint16_t>(1, h + 22);
    qToLittleEndian<uint32_t>(SpeechRate, h + 24);
    qToLittleEndian<uint32_t>(SpeechRate * 2, h + 28);
    qToLittleEndian<uint16_t>(2, h + 32);
    qToLittleEndian<uint16_t>(16, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<uint32_t>(data, h + 40);
    for (int i = 0; i < 300; ++i)
        image.append(reinterpret_cast<const char *>(block.data()), qsizetype(block.size()));
    for (auto _ : state) {
        TWaveSound sound = ParseWave(reinterpret_cast<const uint8_t *>(image.constData()), size_t(image.size()));
        benchmark::DoNotOptimize(sound.Data.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * image.size());
}
BENCHMARK(BM_ParseMinuteOfSpeech);

} // namespace
