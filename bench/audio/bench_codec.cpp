// Cost of coding one 200-ms block of real speech through libquelph (the client's encoder and
// decoder classes) beside the same work done by libspeex directly.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "audio/SpxEncoder.h"
#include "base/LogFile.h"
#include "tests/audio/SpeechSample.h"

namespace {

// Rendered once per process from the fixed sentence and then shared by every benchmark, so all of
// them code the same PCM.
const QByteArray &Speech()
{
    static const QByteArray pcm = MakeSpeechBlocks(QStringLiteral(
        "Welcome to the weekly project meeting. Today we look at the release plan, the open defects and the budget."));
    return pcm;
}

// Each block is 3200 bytes, which is 1600 16-bit mono samples at 8000 Hz, or 200 ms. Integer
// division drops a partial last block.
int Blocks() { return int(Speech().size() / 3200); }
// Wraps k so a run may take more iterations than there are blocks. With 10 blocks, k = 23 reads
// block 3, at byte offset 9600.
const char *Block(int k) { return Speech().constData() + (k % Blocks()) * 3200; }

// Every block of the speech coded once, as a conference would send it.
QByteArray CodedSpeech(int quality)
{
    TBufSpxEncoder e(1, 8000, quality, 10);
    QByteArray coded;
    // Each block's coded bytes are appended back to back. The length Encode returns says how much
    // of OutBuffer to take.
    for (int k = 0; k < Blocks(); ++k)
        coded.append(reinterpret_cast<const char *>(e.OutBuffer.get()), e.Encode(Block(k), 3200));
    return coded;
}

void BM_Encode_Quelph(benchmark::State &state)
{
    // The iteration counter is passed as EncodeStamped's first argument, so each call gets a
    // different value there.
    TTSSpxEncoder e(1, 8000, int(state.range(0)), 10);
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.EncodeStamped(uint32_t(k), Block(k), 3200));
        ++k;
    }
}

void BM_Encode_Libspeex(benchmark::State &state)
{
    TSpeexReference r(int(state.range(0)), 10);
    // A fixed stack buffer that EncodeInto writes each block into, reused on every iteration.
    uint8_t out[10 * 256];
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.EncodeInto(Block(k), 3200, out));
        ++k;
    }
}

void BM_Decode_Quelph(benchmark::State &state)
{
    const QByteArray coded = CodedSpeech(int(state.range(0)));
    // Takes the average coded length per block. Stepping by it lands on block boundaries only if
    // every block coded to the same length. For example, 1200 bytes over 20 blocks gives 60.
    const int codedBlock = int(coded.size()) / Blocks();
    TSpxDecoder d;
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.DecodeBlock(coded.constData() + (k % Blocks()) * codedBlock, codedBlock));
        ++k;
    }
}

void BM_Decode_Libspeex(benchmark::State &state)
{
    const QByteArray coded = CodedSpeech(int(state.range(0)));
    const int codedBlock = int(coded.size()) / Blocks();
    TSpeexReference r(int(state.range(0)), 10);
    // Room for one block of decoded output: 1600 samples.
    int16_t out[1600];
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            r.DecodeInto(coded.constData() + (k % Blocks()) * codedBlock, codedBlock, codedBlock / 10, out));
        ++k;
    }
}

// The argument is the quality passed to both coders, read back as state.range(0).
BENCHMARK(BM_Encode_Quelph)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode_Libspeex)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Quelph)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Libspeex)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

// Prints, after the table, each libquelph figure as a ratio of the direct libspeex one.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Records one CPU time per benchmark name, such as "BM_Encode_Quelph/2". A median aggregate
    // overwrites the time and marks the name in FMedian, so later plain iteration runs of that
    // name cannot replace it.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark.
        for (const Run &r : runs) {
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                FMedian[name] = FTimes[name] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration && !FMedian.count(name))
                FTimes[name] = r.GetAdjustedCPUTime();
        }
    }
    // Pairs each libquelph figure with the libspeex one of the same operation and quality. A pair
    // is skipped if either was not run, for example because of a filter, or if the reference time
    // is zero.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nlibquelph / libspeex, CPU time per 200-ms block:\n");
        for (const char *op : {"Encode", "Decode"})
            for (const char *q : {"2", "8"}) {
                const std::string quelph = std::string("BM_") + op + "_Quelph/" + q;
                const std::string speex = std::string("BM_") + op + "_Libspeex/" + q;
                if (FTimes.count(quelph) && FTimes.count(speex) && FTimes[speex] > 0)
                    std::printf("  %s quality %s: %.3f (%.1f us vs %.1f us)\n", op, q, FTimes[quelph] / FTimes[speex],
                                FTimes[quelph], FTimes[speex]);
            }
    }

private:
    // FTimes holds the time chosen per run name. FMedian holds only the names whose median has
    // been seen.
    std::map<std::string, double> FTimes, FMedian;
};

} // namespace

int main(int argc, char **argv)
{
    FreeTracer(); // the encoders' log lines are not what is measured
    CreateTracer(TTracerClass::Debug);
    // A fresh Debug tracer is created and then disabled, so nothing is logged during the runs.
    Tracer()->Enabled = false;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Also builds the speech before any timing starts. An empty result is taken to mean the speech
    // tools are missing.
    if (Speech().isEmpty()) {
        std::fprintf(stderr, "bench_codec: espeak-ng and sox are needed to make the speech it codes\n");
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
