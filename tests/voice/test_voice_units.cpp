// Speech detection, the speakers' buffers, the mix and the conference clock, without a network.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/BufObj.h"
#include "audio/SpxEncoder.h"
#include "audio/Talk.h"
#include "protocol/Package.h"
#include "tests/audio/RecordTestKit.h"
#include "tests/support/WaitUntil.h"

namespace {

// Swaps sign on every sample, so the mean is zero and every sample's magnitude equals the
// amplitude.
std::vector<int16_t> Alternating(int samples, int amplitude)
{
    std::vector<int16_t> s(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        s[size_t(i)] = int16_t(i % 2 == 0 ? amplitude : -amplitude);
    return s;
}

// SignalLevel takes a byte count, twice the number of 16-bit samples.
int Level(const std::vector<int16_t> &s) { return SignalLevel(s.data(), int(s.size() * 2)); }

} // namespace

TEST(SignalLevel, MeasuresAgainstSevenTenthsOfFullScale)
{
    // 22937 is about 0.7 × 32767, the 0 dB reference; 2294 is a tenth of it (-20 dB), and 1290 is
    // 20·log10(1290/22937) ≈ -25 dB.
    EXPECT_EQ(Level(Alternating(1600, 22937)), 0);
    EXPECT_EQ(Level(Alternating(1600, 2294)), -20);
    EXPECT_EQ(Level(Alternating(1600, 1290)), -25);
    EXPECT_EQ(Level(std::vector<int16_t>(1600, 0)), -128);
    EXPECT_EQ(Level(Alternating(15, 22937)), -128) << "fewer than 16 samples";
    EXPECT_EQ(Level(Alternating(32, 22937)), 0) << "32 samples: four segments of two";
    // With 16 samples each segment is a single sample, so the measured ones are at indices 0, 4, 8
    // and 12; all are even and hold +22937, and removing their mean leaves nothing.
    EXPECT_EQ(Level(Alternating(16, 22937)), -128) << "16 samples: the four measured samples are alike";
    EXPECT_EQ(SignalLevel(nullptr, 0), -128);
}

TEST(SignalLevel, RemovesTheMeanAndReadsOnlyTheFourSegments)
{
    // A constant offset is no signal.
    EXPECT_EQ(Level(std::vector<int16_t>(1600, 12000)), -128);
    // Halving gives ±11468 around an offset of 4000; with the offset removed,
    // 20·log10(11468/22937) ≈ -6 dB.
    std::vector<int16_t> s = Alternating(1600, 22937);
    for (int16_t &v : s)
        v = int16_t(v / 2 + 4000);
    EXPECT_EQ(Level(s), -6);

    // Loud sound outside the first sixteenth of each quarter is not measured.
    std::vector<int16_t> gaps(1600, 0);
    // With 1600 samples each quarter is 400 long and its measured segment is samples 0 to 99, so
    // samples 100 to 399 of each quarter are skipped.
    for (int i = 0; i < 1600; ++i)
        if (i % 400 >= 100)
            gaps[size_t(i)] = int16_t(i % 2 ? 30000 : -30000);
    EXPECT_EQ(Level(gaps), -128);
    // Sample 1200 is the first sample of the last quarter, inside its measured segment.
    gaps[1200] = 22937;
    EXPECT_LT(Level(gaps), -20) << "one loud sample in the last segment counts";
}

// Speech detection with blocks coded as their own index, so that each action shows which blocks
// went where.
class VoiceActivity : public ::testing::Test {
protected:
    // Each coded block is four bytes, all set to the block's index.
    static constexpr int OutSize = 4;

    // The pre-roll is sized for blocks of OutSize bytes.
    void SetUp() override { Activity.SizePreRoll(OutSize); }

    // Feeds one block of the given level against the threshold -25 dB.
    TVoiceActivity::TAction Feed(int level)
    {
        const int index = Next++;
        // The block counts as loud when level >= -25, so -25 itself is loud. The coder lambda runs
        // only when Step asks for a coded block, and Encoded counts those calls.
        return Activity.Step(!(-25 > level), [&] {
            ++Encoded;
            for (int i = 0; i < OutSize; ++i)
                Coded[i] = uint8_t(index);
            return Coded;
        });
    }
    // The block indices in the pre-roll.
    std::vector<int> PreRoll() const
    {
        std::vector<int> blocks;
        // The first byte of each OutSize chunk is that block's index, read only up to
        // PreRollLength.
        for (int at = 0; at < Activity.PreRollLength; at += OutSize)
            blocks.push_back(Activity.PreRoll()[at]);
        return blocks;
    }

    TVoiceActivity Activity;
    uint8_t Coded[OutSize] = {};
    int Next = 0;
    int Encoded = 0;
};

TEST_F(VoiceActivity, SpurtStartsAfterTheAttackWithTheTwoLatestBlocks)
{
    using A = TVoiceActivity::TAction;
    struct Case {
        std::vector<int> Levels;
        std::vector<A> Actions;
        // The third case shows that a quiet block breaks the attack: loud blocks 2 and 3 start the
        // spurt, and block 0 is not in the packet.
        std::vector<int> PreRollAtEnd; // the packet's blocks when the last action is Start
    } cases[] = {
        {{-30, -20, -20}, {A::None, A::None, A::Start}, {1, 2}},
        {{-20, -30, -20}, {A::None, A::None, A::None}, {1, 2}},
        {{-20, -30, -20, -20}, {A::None, A::None, A::None, A::Start}, {2, 3}},
        {{-20, -30, -30}, {A::None, A::None, A::None}, {}},
        {{-20, -20}, {A::None, A::Start}, {0, 1}},
        {{-25, -25}, {A::None, A::Start}, {0, 1}}, // the threshold itself counts as loud
        {{-26, -26, -26}, {A::None, A::None, A::None}, {}},
    };
    // Calling SetUp again, resetting, and restarting Next lets every case begin at rest with block
    // index 0.
    for (const Case &c : cases) {
        SetUp();
        Activity.Reset();
        Next = Encoded = 0;
        std::vector<A> actions;
        for (int level : c.Levels)
            actions.push_back(Feed(level));
        SCOPED_TRACE(::testing::PrintToString(c.Levels));
        EXPECT_EQ(actions, c.Actions);
        EXPECT_EQ(PreRoll(), c.PreRollAtEnd);
        // Talking is set exactly when the latest action started a spurt.
        EXPECT_EQ(Activity.Talking, actions.back() == A::Start);
    }
}

TEST_F(VoiceActivity, QuietBlockAtRestCodesNothing)
{
    Feed(-40);
    Feed(-40);
    EXPECT_EQ(Encoded, 0);
    Feed(-10);
    EXPECT_EQ(Encoded, 1);
}

TEST_F(VoiceActivity, FourteenQuietBlocksAreSentTheFifteenthEndsTheSpurt)
{
    using A = TVoiceActivity::TAction;
    Feed(-10);
    ASSERT_EQ(Feed(-10), A::Start);
    // Emptying the pre-roll stands for the sender having sent the packet that Start made.
    Activity.PreRollLength = 0; // sent
    for (int i = 0; i < 14; ++i)
        ASSERT_EQ(Feed(-60), A::SendBlock) << "quiet block " << i + 1;
    const int encoded = Encoded;
    EXPECT_EQ(Feed(-60), A::End);
    EXPECT_EQ(Encoded, encoded) << "the block that ends the spurt is not coded";
    EXPECT_FALSE(Activity.Talking);
    // After End, both counters are back at their rest values, so the next spurt needs the full
    // attack again.
    EXPECT_EQ(Activity.HangoverCount, TVoiceActivity::HangoverRest);
    EXPECT_EQ(Activity.AttackCount, TVoiceActivity::AttackRest);

    // A loud block inside the hangover starts the count again.
    Feed(-10);
    Feed(-10);
    for (int i = 0; i < 10; ++i)
        Feed(-60);
    EXPECT_EQ(Feed(-10), A::SendBlock);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(Feed(-60), A::SendBlock);
    EXPECT_EQ(Feed(-60), A::End);
}

// The speakers' buffers with the real codec: blocks coded by an encoder of the conference's
// settings, the expected sound decoded by decoders of our own.
class Mixing : public ::testing::Test {
protected:
    // A block is 3200 bytes, which is 1600 16-bit samples.
    static constexpr int Block = 3200;
    static constexpr int Samples = Block / 2;

    struct TSpeaker {
        int32_t ID;
        std::unique_ptr<TTSSpxEncoder> Encoder;
        std::unique_ptr<TSpxDecoder> Reference;
        // Stamps start at 1000 and rise by one per coded block.
        uint32_t Stamp = 1000;
        std::vector<int16_t> Last; // the reference decode of the last coded block
    };

    TSpeaker Speaker(int32_t id)
    {
        return {id, std::make_unique<TTSSpxEncoder>(1, 8000, 2, 10), std::make_unique<TSpxDecoder>(1, 8000), 1000, {}};
    }

    // Codes pcm as the speaker's next block and adds it at the given local tick.
    bool Deliver(TSpeaker &s, const QByteArray &pcm, uint32_t global)
    {
        // The encoder puts a 4-byte little-endian stamp before the codec data, and `coded` counts
        // both. So the stamp is read with ReadLE32, and only the bytes after it go to the
        // decoders.
        const int coded = s.Encoder->EncodeStamped(s.Stamp++, pcm.constData(), Block);
        const uint8_t *out = s.Encoder->OutBuffer.get();
        // Our own decoder decodes the same payload, giving the sound the list should mix for this
        // block.
        const auto *ref = reinterpret_cast<const int16_t *>(s.Reference->DecodeBlock(out + 4, coded - 4, Block));
        s.Last.assign(ref, ref + Samples);
        int outLen = 0;
        // outLen reports the bytes the list decoded; a block it accepts must yield one full Block.
        const bool added = List.AddBuffer(s.ID, ReadLE32(out), global, out + 4, coded - 4, outLen);
        if (added) {
            EXPECT_EQ(outLen, Block);
        }
        return added;
    }

    // Returns false when the list is not yet ready to mix.
    bool Mix() { return List.GetMixedBuffer(Mixed.data()); }

    static QByteArray Square(int amplitude, int period)
    {
        QByteArray pcm(Block, Qt::Uninitialized);
        auto *s = reinterpret_cast<int16_t *>(pcm.data());
        for (int i = 0; i < Samples; ++i)
            s[i] = int16_t((i / (period / 2)) % 2 ? -amplitude : amplitude);
        return pcm;
    }

    static std::vector<int16_t> Expected(const std::vector<const std::vector<int16_t> *> &delivered, int n)
    {
        std::vector<int16_t> out(Samples);
        for (int i = 0; i < Samples; ++i) {
            int sum = 0;
            for (const auto *b : delivered)
                sum += (*b)[size_t(i)];
            // Divides by the square root of n, the speaker count, not the number delivered. For
            // example, 30000 + 28000 = 58000, divided by √2 ≈ 41012, is clamped to 32767.
            out[size_t(i)] = int16_t(std::lrint(std::clamp(sum / std::sqrt(double(n)), -32768.0, 32767.0)));
        }
        return out;
    }

    // Clock is declared before List, so it is constructed before the list that takes it by
    // reference.
    TTimerThread Clock;
    TBufferList List{nullptr, Clock};
    std::vector<int16_t> Mixed = std::vector<int16_t>(Samples);
};

TEST_F(Mixing, OneSpeakerIsMixedAtOnceAsDecoded)
{
    TSpeaker a = Speaker(7);
    for (int k = 0; k < 40; ++k) { // more than the ring holds
        ASSERT_TRUE(Deliver(a, SpeechBlock(k), 500 + uint32_t(k)));
        ASSERT_TRUE(Mix()) << "block " << k;
        ASSERT_EQ(Mixed, a.Last) << "block " << k;
    }
    // After 40 blocks, more than the ring holds, PlayPos reads 40 × Block, so it counts bytes
    // played in total rather than a position wrapped in the ring.
    EXPECT_EQ(List.PlayPos(), 40 * Block);
}

TEST_F(Mixing, TwoSpeakersMixOnlyWhenBothDeliveredAndClip)
{
    const QByteArray loudA = Square(30000, 40), loudB = Square(28000, 40);
    // Either may deliver first; the first in the list (a) once had its block taken by a mix that
    // then waited for b, which must not count against a.
    for (const bool aFirst : {false, true}) {
        SCOPED_TRACE(aFirst ? "a delivers first" : "b delivers first");
        // Clearing the list and making new speakers lets each order start at stamp 1000 with no
        // blocks pending.
        List.Clear();
        TSpeaker a = Speaker(1), b = Speaker(2);
        ASSERT_TRUE(Deliver(a, loudA, 10));
        ASSERT_TRUE(Deliver(b, loudB, 10));
        // Mixing one block from each speaker at tick 10 puts both in step before the loop.
        ASSERT_TRUE(Mix());
        int clipped = 0;
        for (int k = 0; k < 6; ++k) {
            TSpeaker &first = aFirst ? a : b, &second = aFirst ? b : a;
            ASSERT_TRUE(Deliver(first, aFirst ? loudA : loudB, 11 + uint32_t(k)));
            EXPECT_FALSE(Mix()) << "a block waits for the other speaker's";
            // Kept as the block that waited, and compared with the mix that the second speaker's
            // block completes.
            const std::vector<int16_t> early = first.Last;
            ASSERT_TRUE(Deliver(second, aFirst ? loudB : loudA, 11 + uint32_t(k)));
            ASSERT_TRUE(Mix()) << "mix " << k;
            EXPECT_EQ(Mixed, Expected({&early, &second.Last}, 2)) << "mix " << k;
            clipped +=
                int(std::count_if(Mixed.begin(), Mixed.end(), [](int16_t v) { return v == 32767 || v == -32768; }));
        }
        EXPECT_GT(clipped, 0) << "the test sound is loud enough to clip";
    }
}

TEST_F(Mixing, SpeakerAheadAcrossTheRingsEndIsReady)
{
    TSpeaker a = Speaker(1), b = Speaker(2);
    // The number of whole blocks that fit in the ring.
    const int ringBlocks = TBufferList::DefaultRingSize / Block;
    uint32_t tick = 10;
    // Up to three blocks before the ring's end, both in step.
    for (int k = 0; k < ringBlocks - 3; ++k, ++tick) {
        ASSERT_TRUE(Deliver(a, SpeechBlock(k), tick));
        ASSERT_TRUE(Deliver(b, SpeechBlock(k + 1), tick));
        ASSERT_TRUE(Mix());
    }
    // a runs four blocks ahead, its writing wrapping around the ring's end; b follows.
    std::vector<std::vector<int16_t>> ahead;
    for (int k = 0; k < 4; ++k) {
        // These blocks fill the ring's last three block slots and then the first one, so the
        // fourth write wraps to the start.
        ASSERT_TRUE(Deliver(a, SpeechBlock(k + 3), tick + uint32_t(k)));
        ahead.push_back(a.Last);
    }
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(Deliver(b, SpeechBlock(k + 7), tick + uint32_t(k)));
        // Each of b's blocks pairs with a's block written at the same tick.
        ASSERT_TRUE(Mix()) << "block " << k << " of a is in the ring";
        EXPECT_EQ(Mixed, Expected({&ahead[size_t(k)], &b.Last}, 2)) << "block " << k;
    }
    EXPECT_FALSE(List.Speaker(1)->IsStarved());
}

TEST_F(Mixing, SpeakerWhoStopsSilentlyHoldsTheMixTwiceThenCountsAsSilence)
{
    TSpeaker a = Speaker(1), b = Speaker(2);
    ASSERT_TRUE(Deliver(a, SpeechBlock(0), 10));
    ASSERT_TRUE(Deliver(b, SpeechBlock(1), 10));
    ASSERT_TRUE(Mix());
    // b says nothing more and sends no end of speech.
    std::vector<std::vector<int16_t>> fromA;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(Deliver(a, SpeechBlock(2 + k), 11 + uint32_t(k)));
        fromA.push_back(a.Last);
        // Two mix attempts fail while b is missing.
        EXPECT_FALSE(Mix()) << "attempt " << k + 1 << " waits for b";
    }
    ASSERT_TRUE(Deliver(a, SpeechBlock(4), 13));
    fromA.push_back(a.Last);
    // On the third attempt b counts as silent, so only a's oldest pending block, fromA[0], is
    // mixed, still divided by √2.
    ASSERT_TRUE(Mix()) << "the third attempt treats b as silent";
    EXPECT_EQ(Mixed, Expected({&fromA[0]}, 2)) << "b still counts in the square root";
    EXPECT_TRUE(List.Speaker(2)->IsStarved());

    // b comes back: its block lands at the play position and mixes with a's next.
    ASSERT_TRUE(Deliver(b, SpeechBlock(5), 14));
    ASSERT_TRUE(Mix());
    EXPECT_EQ(Mixed, Expected({&fromA[1], &b.Last}, 2));
    EXPECT_FALSE(List.Speaker(2)->IsStarved());
}

TEST_F(Mixing, DriftBeyondEightTicksDropsTheSpeakerAndClearsTheClock)
{
    // Drains earlier log output so that only this test's lines are read.
    NewLogLines();
    struct Case {
        int64_t Drift;
        bool Kept;
    } cases[] = {{8, true}, {-8, true}, {9, false}, {-9, false}, {0, true}};
    for (const Case &c : cases) {
        TSpeaker a = Speaker(3);
        a.Stamp = 70000;
        // Synced is set again before each case because a drop clears it.
        Clock.Synced = true;
        ASSERT_TRUE(Deliver(a, SpeechBlock(0), 100));
        // The next block's stamp as expected, the local clock drifted.
        const bool added = Deliver(a, SpeechBlock(1), uint32_t(101 + c.Drift));
        EXPECT_EQ(added, c.Kept) << c.Drift;
        EXPECT_EQ(List.HasSpeaker(3), c.Kept) << c.Drift;
        EXPECT_EQ(bool(Clock.Synced), c.Kept) << c.Drift;
        const QStringList lines = NewLogLines();
        // The expected line holds the tick, the first block's difference 100 - 70000, this block's
        // difference, and the size of the drift.
        const QString resynch = QStringLiteral("RESYNCH == global: %1 packet dif %2 (%3), %4")
                                    .arg(101 + c.Drift)
                                    .arg(100 - 70000)
                                    .arg(101 + c.Drift - 70001)
                                    .arg(std::llabs(c.Drift));
        EXPECT_EQ(lines.filter(resynch).size(), c.Kept ? 0 : 1) << resynch.toStdString() << "\n"
                                                                << lines.join('\n').toStdString();
        // Removing the speaker lets the next case start with a fresh first block.
        List.RemoveSpeaker(3);
    }
}

TEST_F(Mixing, AddBufferLogsEveryBlockAndMarksUnexpectedStamps)
{
    TSpeaker a = Speaker(4);
    a.Stamp = 50;
    NewLogLines();
    // The first block has no earlier stamp to follow, so it is marked.
    Deliver(a, SpeechBlock(0), 20);
    Deliver(a, SpeechBlock(1), 21);
    a.Stamp = 60;
    // The stamp jumps from 51 to 60, so this block is marked.
    Deliver(a, SpeechBlock(2), 22);
    const QStringList lines = NewLogLines().filter(QStringLiteral("AddBuffer"));
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(
        QStringLiteral("AddBuffer. TimeStamp: 50, GlobalTimeStamp: 20    !!!!!! Attention Diff packet")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  BufferObject.AddBuffer(3200)")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("AddBuffer. TimeStamp: 51, GlobalTimeStamp: 21")));
    EXPECT_TRUE(lines[4].endsWith(
        QStringLiteral("AddBuffer. TimeStamp: 60, GlobalTimeStamp: 22    !!!!!! Attention Diff packet")));
}

TEST_F(Mixing, DamagedBlocksAddExactlyOneBlockEach)
{
    TSpeaker a = Speaker(5);
    int outLen = 0;
    // Three set bytes followed by zeros; no length tried here is a valid block.
    const uint8_t junk[300] = {0xFF, 0x13, 0x77};
    for (int len : {0, 1, 7, 300}) {
        // Any length, even zero, is still accepted and yields exactly one Block of output, so the
        // write position moves by one block per call.
        ASSERT_TRUE(List.AddBuffer(5, 10, 10, junk, len, outLen));
        EXPECT_EQ(outLen, Block);
        EXPECT_TRUE(Mix());
    }
    // Four accepted damaged blocks move the write position by four blocks.
    EXPECT_EQ(List.Speaker(5)->WritePos, 4 * Block);
}

TEST_F(Mixing, SpeakersBeyondTheLimitAreDropped)
{
    TSpeaker a = Speaker(0);
    // One block is coded once, and its payload is reused for every speaker id.
    const int coded = a.Encoder->EncodeStamped(1, SpeechBlock(0).constData(), Block);
    const uint8_t *out = a.Encoder->OutBuffer.get();
    int outLen = 0;
    for (int id = 1; id <= TBufferList::MaxSpeakers; ++id)
        ASSERT_TRUE(List.AddBuffer(id, 1, 1, out + 4, coded - 4, outLen));
    // The speaker one past the limit is refused, and the count stays at the limit.
    EXPECT_FALSE(List.AddBuffer(TBufferList::MaxSpeakers + 1, 1, 1, out + 4, coded - 4, outLen));
    EXPECT_EQ(List.Count(), TBufferList::MaxSpeakers);
    EXPECT_TRUE(List.AddBuffer(7, 2, 2, out + 4, coded - 4, outLen)) << "known speakers go on";
}

TEST(TimerThread, StepsOnlyWhileRunningAndCountsFromEachSetting)
{
    TTimerThread clock(20);
    // Sleeping while suspended must leave Tick at zero.
    EXPECT_TRUE(clock.Suspended()) << "created suspended";
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(clock.Tick.load(), 0);

    clock.SetClock(500);
    clock.Resume();
    // SetClock sets SyncTick at once; Tick then counts up from 500 after Resume.
    EXPECT_EQ(clock.SyncTick.load(), 500);
    WaitUntil([&] { return clock.Tick.load() >= 503; }, 5000);
    EXPECT_GE(clock.Tick.load(), 503);

    clock.Suspend();
    // This wait lets any step already under way finish before the held value is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int32_t held = clock.Tick.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(clock.Tick.load(), held) << "a suspended clock stands still";
}

TEST(PlayoutRing, WrapsAndKeepsWhatWasWritten)
{
    TPlayoutRing ring;
    std::vector<uint8_t> block(3200), back(3200);
    // Starting 1000 bytes before the end, a 3200-byte write puts 1000 bytes at the end and 2200 at
    // the start, so the write position becomes 2200.
    ring.RingWritePos = ring.RingReadPos = TPlayoutRing::Size - 1000;
    for (int i = 0; i < 3200; ++i)
        block[size_t(i)] = uint8_t(i * 7);
    ring.Write(block.data(), 3200);
    EXPECT_EQ(ring.RingWritePos, 2200);
    EXPECT_EQ(ring.Available(), 3200);
    // Asking for 5000 bytes returns only the 3200 available.
    EXPECT_EQ(ring.Read(back.data(), 5000), 3200);
    EXPECT_EQ(back, block);
    EXPECT_EQ(ring.Available(), 0);
}
