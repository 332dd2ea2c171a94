// Conference voice: the cost of mixing one 200-ms block from 1, 8 and 32 speakers beside a plain
// copy of the same bytes, and the mouth-to-ear delay of real speech between two clients through
// veltari-server on loopback beside the delay the protocol itself implies.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "audio/BufObj.h"
#include "platform/audio/WaveFile.h"
#include "tests/audio/SpeechSample.h"
#include "tests/voice/VoiceKit.h"

namespace {

constexpr int Block = 3200;
constexpr int BlockMs = 200;
using TClock = std::chrono::steady_clock;

const QByteArray &Speech()
{
    static const QByteArray pcm = MakeSpeechBlocks(
        QStringLiteral("Good morning everybody. Today we look at the figures of the last quarter, region by region."));
    return pcm;
}

// Mixing: every speaker's ring is filled ahead (real speech, decoded once), then blocks are mixed
// one after the other; only the mixing is timed. The copy of the speakers' bytes is timed the same
// way, and the ratio reported.
void BM_MixBlock(benchmark::State &state)
{
    const int speakers = int(state.range(0));
    TTimerThread clock;
    TBufferList list(nullptr, clock);
    TTSSpxEncoder encoder(1, 8000, 2, 10);
    const QByteArray &speech = Speech();
    const int speechBlocks = int(speech.size() / Block);
    if (speechBlocks == 0) {
        state.SkipWithError("no speech");
        return;
    }
    for (int s = 0; s < speakers; ++s) {
        const int n = encoder.EncodeStamped(1, speech.constData() + size_t(s % speechBlocks) * Block, Block);
        int outLen = 0;
        list.AddBuffer(s + 1, 1, 1, encoder.OutBuffer.get() + 4, n - 4, outLen);
    }
    std::vector<int16_t> mixed(Block / 2);
    list.GetMixedBuffer(mixed.data());
    // Rings hold 32 blocks; keep one free so that writing never reaches the play position.
    constexpr int Batch = 30;
    std::vector<uint8_t> source(size_t(speakers) * Block), copy(size_t(speakers) * Block);
    std::memcpy(source.data(), speech.constData(), std::min<size_t>(source.size(), size_t(speech.size())));
    double mixSeconds = 0, copySeconds = 0;
    int64_t mixes = 0;
    for (auto _ : state) {
        for (int s = 0; s < speakers; ++s) {
            TBufferObject *speaker = list.Speaker(s + 1);
            for (int k = 0; k < Batch; ++k)
                speaker->AddBuffer(speech.constData() + size_t((s + k) % speechBlocks) * Block, Block);
        }
        const auto t0 = TClock::now();
        for (int k = 0; k < Batch; ++k)
            if (!list.GetMixedBuffer(mixed.data()))
                state.SkipWithError("a speaker was not ready");
        const auto t1 = TClock::now();
        for (int k = 0; k < Batch; ++k) {
            std::memcpy(copy.data(), source.data(), copy.size());
            benchmark::ClobberMemory();
        }
        const auto t2 = TClock::now();
        benchmark::DoNotOptimize(mixed.data());
        const double mix = std::chrono::duration<double>(t1 - t0).count();
        mixSeconds += mix;
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        mixes += Batch;
        state.SetIterationTime(mix / Batch);
    }
    state.counters["speakers"] = speakers;
    state.counters["mix_us_per_block"] = mixSeconds / double(mixes) * 1e6;
    state.counters["memcpy_us_same_bytes"] = copySeconds / double(mixes) * 1e6;
    state.counters["mix_to_memcpy"] = copySeconds > 0 ? mixSeconds / copySeconds : 0;
    state.counters["share_of_200ms"] = mixSeconds / double(mixes) / (BlockMs / 1000.0);
}
BENCHMARK(BM_MixBlock)->Arg(1)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The first sample whose 10-ms neighbourhood is clearly louder than silence.
int Onset(const QByteArray &pcm)
{
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const int n = int(pcm.size() / 2);
    constexpr int Window = 80;
    for (int at = 0; at + Window <= n; at += 8) {
        double e = 0;
        for (int i = 0; i < Window; ++i)
            e += double(s[at + i]) * s[at + i];
        if (std::sqrt(e / Window) > 500)
            return at;
    }
    return -1;
}

// Mouth to ear: op1 speaks hands-free through a virtual sound card whose input is a second of
// silence and then speech; u1's virtual card writes what it plays to a file, which is watched to
// learn when each block was played. The delay runs from the speech onset entering op1's
// microphone to the same onset leaving u1's speaker.
void BM_MouthToEar(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.wav")), out = dir.filePath(QStringLiteral("out.wav"));
    QByteArray input(5 * Block, 0);
    input += Speech();
    {
        TWaveFileWriter w;
        QString error;
        if (!w.Open(in, TWaveFormat::Pcm(8000, 1, 16), error) ||
            !w.Write(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()))) {
            state.SkipWithError("cannot write the input");
            return;
        }
    }
    TServerProcess server;
    if (!server.Start()) {
        state.SkipWithError("veltari-server did not start");
        return;
    }
    double delayMs = 0;
    for (auto _ : state) {
        TVoiceClient listener(server.Port, QStringLiteral("u1"), VirtualDevice({}, out));
        TVoiceClient speaker(server.Port, QStringLiteral("op1"), VirtualDevice(in, {}));
        if (!listener.Login() || !speaker.Login()) {
            state.SkipWithError("login failed");
            return;
        }
        // Played bytes over time, as the virtual card appends each block when it has played it.
        std::vector<std::pair<TClock::time_point, qint64>> played;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const qint64 bytes = std::max<qint64>(0, QFileInfo(out).size() - TWaveFileWriter::HeaderBytes);
            if (played.empty() || played.back().second != bytes)
                played.emplace_back(TClock::now(), bytes);
        });
        watch.start();
        const auto t0 = TClock::now();
        speaker.Voice.MainWindow().TeBtnHandsFreeClick(true);
        const qint64 wanted = 10 * Block; // two seconds from the start of the spurt
        WaitUntil([&] { return !played.empty() && played.back().second >= wanted; }, 30000);
        watch.stop();
        speaker.Voice.MainWindow().TeBtnHandsFreeClick(false);

        const int inOnset = Onset(input);
        QByteArray output;
        try {
            output = ReadWaveFile(out).Data;
        } catch (const EWaveFile &) {
        }
        const int outOnset = Onset(output);
        if (inOnset < 0 || outOnset < 0) {
            state.SkipWithError("no speech onset found");
            return;
        }
        // The block holding the onset was written when it had been played to its end.
        const qint64 blockEnd = (qint64(outOnset) * 2 / Block + 1) * Block;
        auto done = played.begin();
        while (done != played.end() && done->second < blockEnd)
            ++done;
        if (done == played.end()) {
            state.SkipWithError("the onset was not played");
            return;
        }
        const double heardMs = std::chrono::duration<double, std::milli>(done->first - t0).count() -
                               double(blockEnd - qint64(outOnset) * 2) / 16.0;
        const double spokenMs = inOnset / 8.0;
        delayMs = heardMs - spokenMs;
        state.SetIterationTime(delayMs / 1000.0);
    }
    // What the protocol itself implies: the onset's block is complete only at its end (one
    // block), one more loud block completes the attack and sends the pre-roll, and playback starts
    // with the fourth packet, three blocks later; of those, two are kept back as the reserve.
    const int implied = BlockMs * (1 + (TVoiceActivity::AttackRest - 1) + 3);
    state.counters["delay_ms"] = delayMs;
    state.counters["implied_ms"] = implied;
    state.counters["reserve_ms"] = 2 * BlockMs;
    state.counters["beyond_protocol_ms"] = delayMs - implied;
}
BENCHMARK(BM_MouthToEar)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
