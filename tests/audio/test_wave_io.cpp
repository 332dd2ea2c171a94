// The wave components' properties, counters, events and failure texts, on the virtual device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "audio/AudioIO.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/audio/WaveFile.h"
#include "tests/audio/WaveTestUtil.h"

namespace {

// Counters that the Setup handlers increment; tests reset them with `Events = {}` when one test
// body opens several streams in turn.
struct TEventCounts {
    int Start = 0;
    int Stop = 0;   // TAudioIO::OnStop, raised by the device's close notification
    int RanDry = 0; // TAudioOut::OnStop
};

class WaveIO : public ::testing::Test {
protected:
    // Each component takes this pointer when it is constructed, so a test that needs other virtual
    // files must replace Device before it builds any component (see
    // EmptyBlocksAheadOfSoundTakeNoTime).
    std::shared_ptr<IAudioDevice> Device = std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{});
    TEventCounts Events;

    // 512-byte blocks at 48 kHz: a block every 5.3 ms keeps the tests short.
    void Setup(TAudioIO &c)
    {
        UseShortBlocks(c);
        c.OnStart = [this](TAudioIO *) { ++Events.Start; };
        c.OnStop = [this](TAudioIO *) { ++Events.Stop; };
    }
    // For an output both stop notifications are wired: the base OnStop is set through the cast and
    // counts Stop, and the output's own OnStop counts RanDry.
    void Setup(TAudioOut &c)
    {
        Setup(static_cast<TAudioIO &>(c));
        // On a TAudioOut, `c.OnStop` names the output's own member, which hides the base one just
        // set. Without this line a dry run would not be told apart from a close.
        c.OnStop = [this](TAudioIO *) { ++Events.RanDry; };
    }

    // Maps a buffer pointer handed to a handler back to its header slot by comparing Data
    // pointers. It returns -1 when no slot matches, which then fails the order checks instead of
    // matching a slot.
    static int SlotOf(const TAudioIO &c, const uint8_t *buffer)
    {
        for (int i = 0; i < TAudioIO::MaxBuffers; ++i)
            if (c.Header(i).Data == buffer)
                return i;
        return -1;
    }
};

// The format fields follow from the defaults: 22050 Hz mono at 16 bits gives BlockAlign 1 × 2 = 2
// bytes a frame and AvgBytesPerSec 22050 × 2 = 44100.
TEST_F(WaveIO, ConstructorDefaults)
{
    TAudioOut out(nullptr, Device);
    EXPECT_EQ(out.BufferSize(), 8192);
    EXPECT_EQ(out.NumBuffers(), 4);
    EXPECT_EQ(out.WaveDevice(), 0xFFFFFFFFu);
    EXPECT_EQ(out.FrameRate(), 22050);
    EXPECT_EQ(out.Quantization(), 16);
    EXPECT_FALSE(out.Stereo());
    EXPECT_FALSE(out.Paused());
    EXPECT_FALSE(out.DeviceOpen());
    EXPECT_FALSE(out.Running());
    EXPECT_FALSE(out.Active());
    EXPECT_EQ(out.WaveFormat().FormatTag, 1);
    EXPECT_EQ(out.WaveFormat().BlockAlign, 2);
    EXPECT_EQ(out.WaveFormat().AvgBytesPerSec, 44100u);
}

// Setters clamp instead of rejecting. Sizes below 512 rise to 512. Counts are held to 2..4, so 9
// becomes 4 and 0 becomes 2. Quantization of 8 or less becomes 8 and anything above becomes 16, so
// 12 and 32 both give 16.
TEST_F(WaveIO, WrittenPropertiesAreClamped)
{
    TAudioIn in(nullptr, Device);
    struct {
        int Written, Expected;
    } sizes[] = {{100, 512}, {-5, 512}, {511, 512}, {512, 512}, {3200, 3200}};
    for (auto c : sizes) {
        in.SetBufferSize(c.Written);
        EXPECT_EQ(in.BufferSize(), c.Expected) << c.Written;
    }
    struct {
        int Written, Expected;
    } counts[] = {{1, 2}, {0, 2}, {-3, 2}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
    for (auto c : counts) {
        in.SetNumBuffers(c.Written);
        EXPECT_EQ(in.NumBuffers(), c.Expected) << c.Written;
    }
    struct {
        uint16_t Written, Expected;
    } bits[] = {{12, 16}, {5, 8}, {0, 8}, {8, 8}, {9, 16}, {16, 16}, {32, 16}};
    for (auto c : bits) {
        in.SetQuantization(c.Written);
        EXPECT_EQ(in.Quantization(), c.Expected) << c.Written;
    }
}

// The effective block is the requested size rounded down to whole frames of BlockAlign. Stereo
// 16-bit has align 4, so 3202 becomes 3200. Mono 8-bit has align 1 and keeps 3201. Stereo 8-bit
// has align 2, so 3203 becomes 3202.
TEST_F(WaveIO, EffectiveBlockIsWholeFramesAndFormatFollowsSettings)
{
    TAudioOut out(nullptr, Device);
    struct {
        bool Stereo;
        uint16_t Bits;
        int Requested, Effective;
        uint16_t Align;
    } cases[] = {
        {true, 16, 3202, 3200, 4}, {false, 16, 3201, 3200, 2}, {false, 8, 3201, 3201, 1}, {true, 8, 3203, 3202, 2}};
    for (auto c : cases) {
        out.SetStereo(c.Stereo);
        out.SetQuantization(c.Bits);
        out.SetFrameRate(8000);
        out.SetBufferSize(c.Requested);
        EXPECT_EQ(out.EffectiveBufferSize(), c.Effective) << c.Requested;
        EXPECT_EQ(out.WaveFormat().BlockAlign, c.Align);
        EXPECT_EQ(out.WaveFormat().AvgBytesPerSec, 8000u * c.Align);
        EXPECT_EQ(out.WaveFormat().Channels, c.Stereo ? 2 : 1);
    }
}

// Start must get at least one block from the owner before it counts as started. With no
// OnFillBuffer, or one that declines, Start fails with the same text and the component ends
// closed.
TEST_F(WaveIO, PlaybackWithoutFirstBlockFailsAndLeavesDeviceClosed)
{
    TAudioOut out(nullptr, Device);
    Setup(out);
    EXPECT_FALSE(out.Start()) << "no handler";
    EXPECT_EQ(out.LastError(), "There must be at least one filled buffer");

    int asked = 0;
    out.OnFillBuffer = [&](uint8_t *, int &size) {
        ++asked;
        size = 0;
        return false;
    };
    EXPECT_FALSE(out.Start());
    EXPECT_EQ(out.LastError(), "There must be at least one filled buffer");
    // The first refusal ends the start at once: the handler is not asked for the remaining slots.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(out.DeviceOpen());
    EXPECT_FALSE(out.Active());
    EXPECT_FALSE(out.Running());
    // The device was opened and closed: both notifications arrive, but playback never ran dry.
    ASSERT_TRUE(WaitUntil([&] { return Events.Stop == 2; }));
    EXPECT_EQ(Events.Start, 2);
    EXPECT_EQ(Events.RanDry, 0);
}

// A second Start on an open component fails with a text that depends on direction, including its
// different capitalisation, and leaves the running stream open.
TEST_F(WaveIO, StartOnOpenComponentFailsWithItsDirectionsText)
{
    TAudioOut out(nullptr, Device);
    Setup(out);
    out.OnFillBuffer = [](uint8_t *, int &) { return true; };
    ASSERT_TRUE(out.Start());
    EXPECT_FALSE(out.Start());
    EXPECT_EQ(out.LastError(), "Wave output device is already open");
    EXPECT_TRUE(out.DeviceOpen());

    TAudioIn in(nullptr, Device);
    Setup(in);
    ASSERT_TRUE(in.Start());
    EXPECT_FALSE(in.Start());
    EXPECT_EQ(in.LastError(), "Wave Input device is already open");
    EXPECT_TRUE(in.DeviceOpen());
    // The first stream goes on undisturbed.
    int before = in.CompletedCount();
    // Completions keep rising after the failed call, so the second Start did not close or reset
    // the first stream.
    EXPECT_TRUE(WaitUntil([&] { return in.CompletedCount() > before + 4; }));
}

// Open failures from the device come back as the device's text. Device id 3 is rejected as a bad
// id, and a 500 Hz rate on WaveMapper as a bad format. In either case DeviceOpen stays false, for
// input and output alike.
TEST_F(WaveIO, DeviceFailuresLeaveTheComponentClosed)
{
    struct {
        uint32_t Device;
        int Rate;
        const char *Error;
    } cases[] = {{3, 8000, AudioDeviceText::BadDeviceId}, {WaveMapper, 500, AudioDeviceText::BadFormat}};
    for (auto c : cases) {
        TAudioIn in(nullptr, Device);
        TAudioOut out(nullptr, Device);
        out.OnFillBuffer = [](uint8_t *, int &) { return true; };
        // The same checks run through the base pointer, so both directions share the failure path.
        for (TAudioIO *io : {static_cast<TAudioIO *>(&in), static_cast<TAudioIO *>(&out)}) {
            io->SetWaveDevice(c.Device);
            io->SetFrameRate(c.Rate);
            EXPECT_FALSE(io->Start());
            EXPECT_EQ(io->LastError(), c.Error);
            EXPECT_FALSE(io->DeviceOpen());
        }
    }
}

// Both 4 and 2 buffers are run, so the number of owner calls is tied to the queue length and not
// to a fixed count.
TEST_F(WaveIO, CaptureOwnerDecliningEveryBlockStopsAfterTheQueuedBlocks)
{
    for (int buffers : {4, 2}) {
        Events = {};
        TAudioIn in(nullptr, Device);
        Setup(in);
        in.SetNumBuffers(buffers);
        int calls = 0;
        in.OnBufferFilled = [&](uint8_t *, int &) {
            ++calls;
            return false;
        };
        ASSERT_TRUE(in.Start());
        EXPECT_TRUE(in.Running());
        // Every slot is queued at the open, so PendingCount starts equal to NumBuffers.
        EXPECT_EQ(in.PendingCount(), buffers);
        ASSERT_TRUE(WaitUntil([&] { return !in.DeviceOpen(); }));
        // Each queued block still comes back once and is offered to the owner. None is requeued
        // after a refusal, so the device closes when the last one returns.
        EXPECT_EQ(calls, buffers);
        EXPECT_EQ(in.CompletedCount(), buffers);
        EXPECT_EQ(in.FilledCount(), 0);
        EXPECT_EQ(in.PendingCount(), 0);
        EXPECT_FALSE(in.Running());
        EXPECT_FALSE(in.Active());
        ASSERT_TRUE(WaitUntil([&] { return Events.Stop == 1; }));
        EXPECT_EQ(Events.Start, 1);
        // Waits 30 more ms after the close notification, to show that late completions do not
        // reach the owner.
        Pump(30);
        EXPECT_EQ(calls, buffers) << "nothing comes after the close";
    }
}

TEST_F(WaveIO, CaptureDeliversWholeBlocksInQueueOrder)
{
    TAudioIn in(nullptr, Device);
    Setup(in);
    std::vector<int> order;
    std::vector<int> sizes;
    in.OnBufferFilled = [&](uint8_t *buffer, int &size) {
        order.push_back(SlotOf(in, buffer));
        sizes.push_back(size);
        // Accepts the first 11 blocks. On the 12th call order.size() is 12, so it refuses, and
        // FilledCount ends at 11.
        return order.size() < 12;
    };
    ASSERT_TRUE(in.Start());
    ASSERT_TRUE(WaitUntil([&] { return !in.DeviceOpen(); }));
    ASSERT_EQ(order.size(), 12u + 3u) << "the three blocks still out after the refusal come back too";
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], int(i % 4)) << i;
        EXPECT_EQ(sizes[i], in.EffectiveBufferSize());
    }
    EXPECT_EQ(in.FilledCount(), 11);
    EXPECT_EQ(in.CompletedCount(), 15);
}

// StopWhenDrained called from inside the handler stops further owner calls. The four blocks still
// queued complete without reaching the owner, so CompletedCount is 3 + 4 = 7 while calls stays 3.
TEST_F(WaveIO, CaptureStopWhenDrainedReturnsQueuedBlocksWithoutTheOwner)
{
    TAudioIn in(nullptr, Device);
    Setup(in);
    int calls = 0;
    in.OnBufferFilled = [&](uint8_t *, int &) {
        if (++calls == 3)
            in.StopWhenDrained();
        return true;
    };
    ASSERT_TRUE(in.Start());
    ASSERT_TRUE(WaitUntil([&] { return !in.DeviceOpen(); }));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(in.FilledCount(), 3);
    EXPECT_EQ(in.CompletedCount(), 3 + 4);
    EXPECT_EQ(in.PendingCount(), 0);
    EXPECT_TRUE(WaitUntil([&] { return Events.Stop == 1; }));
}

TEST_F(WaveIO, PlaybackRunsDryWhenTheOwnerStopsGivingBlocks)
{
    TAudioOut out(nullptr, Device);
    Setup(out);
    std::vector<int> asked;
    out.OnFillBuffer = [&](uint8_t *buffer, int &size) {
        asked.push_back(SlotOf(out, buffer));
        // From the seventh request on, every request is refused, so six blocks play in all: four
        // at the open and two refills.
        if (asked.size() > 6)
            return false;
        // Each block is filled with its request number, so the blocks differ from one another.
        std::memset(buffer, int(asked.size()), size_t(size));
        return true;
    };
    ASSERT_TRUE(out.Start());
    EXPECT_EQ(out.FilledCount(), 4);
    EXPECT_EQ(out.PendingCount(), 4);
    ASSERT_TRUE(WaitUntil([&] { return Events.RanDry == 1; }));
    EXPECT_FALSE(out.DeviceOpen());
    EXPECT_FALSE(out.Running());
    EXPECT_FALSE(out.Active());
    EXPECT_EQ(out.FilledCount(), 6);
    EXPECT_EQ(out.CompletedCount(), 6);
    EXPECT_EQ(out.PendingCount(), 0);
    // Four blocks at the open, then on each completion the slot NextIndex names; a refused slot
    // is asked for again at the next completion.
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 2, 2, 2}));
    ASSERT_TRUE(WaitUntil([&] { return Events.Stop == 1; }));
    EXPECT_EQ(Events.Start, 1);
    EXPECT_EQ(Events.RanDry, 1);
}

// Empty blocks answer completions the owner had nothing for. Ahead of sound they take no time; the
// pause they cost is read off a second stream that plays without a break into the same file, its
// blocks the clock the other stream's blocks are placed by.
TEST_F(WaveIO, EmptyBlocksAheadOfSoundTakeNoTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("played.wav"));
    // Both streams below share this device. Its second file field, the output file (the
    // backend-choice test reports that field as "output"), is read back after playback.
    Device = std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{{}, path});
    TAudioOut clock(nullptr, Device), out(nullptr, Device);
    Setup(clock);
    Setup(out);
    clock.OnFillBuffer = [](uint8_t *buffer, int &size) {
        std::memset(buffer, 0x01, size_t(size));
        return true;
    };
    // A block of sound, three empty ones behind it (the whole queue), then, when the sound has
    // played, a second block of sound behind the three empty ones.
    int calls = 0;
    out.OnFillBuffer = [&](uint8_t *buffer, int &size) {
        ++calls;
        if (calls == 1 || calls == 5)
            std::memset(buffer, calls == 1 ? 0x02 : 0x03, size_t(size));
        else
            size = 0;
        // Requests 1 to 8 are accepted, with only calls 1 and 5 carrying sound. The ninth refusal
        // lets out run dry, which ends the wait on RanDry.
        return calls < 9;
    };
    ASSERT_TRUE(clock.Start());
    // The clock stream is allowed to complete more than four blocks before out starts, so it is
    // already playing steadily when out's blocks are placed.
    ASSERT_TRUE(WaitUntil([&] { return clock.CompletedCount() > 4; }));
    ASSERT_TRUE(out.Start());
    ASSERT_TRUE(WaitUntil([&] { return Events.RanDry == 1; }));
    clock.StopNow();
    ASSERT_TRUE(WaitUntil([&] { return Events.Stop == 2; }));

    const TWaveSound played = ReadWaveFile(path);
    const int block = out.EffectiveBufferSize();
    // Gives the block index of the first run of one whole block of the given byte. The ASSERT
    // below checks that both runs exist, because indexOf returns -1 for a missing run.
    auto blockOf = [&](char value) { return played.Data.indexOf(QByteArray(block, value)) / block; };
    const qsizetype first = blockOf(0x02), second = blockOf(0x03);
    ASSERT_TRUE(played.Data.contains(QByteArray(block, 0x02)) && played.Data.contains(QByteArray(block, 0x03)));
    // Held at their 20 ms each, the empty blocks would let the clock play about eleven blocks
    // between the two; taking no time, the second follows the first: the clock plays the second's
    // own duration between them, one block, and a few more for a late clock thread.
    EXPECT_LE(second - first - 1, 5) << "blocks of the other stream between the two blocks of sound";
}

// StopNow closes synchronously: DeviceOpen is false as soon as it returns. Blocks that come back
// afterwards are neither counted nor offered to the owner, and a stop made this way is not
// reported as running dry.
TEST_F(WaveIO, StopNowClosesAtOnceAndIgnoresReturnedBlocks)
{
    TAudioOut out(nullptr, Device);
    Setup(out);
    int calls = 0;
    out.OnFillBuffer = [&](uint8_t *, int &) {
        ++calls;
        return true;
    };
    ASSERT_TRUE(out.Start());
    ASSERT_TRUE(WaitUntil([&] { return calls > 8; }));
    out.StopNow();
    EXPECT_FALSE(out.DeviceOpen());
    EXPECT_FALSE(out.Running());
    EXPECT_FALSE(out.Active());
    int frozen = calls;
    int completed = out.CompletedCount();
    ASSERT_TRUE(WaitUntil([&] { return Events.Stop == 1; }));
    Pump(30);
    EXPECT_EQ(calls, frozen);
    EXPECT_EQ(out.CompletedCount(), completed);
    EXPECT_EQ(Events.RanDry, 0);

    // The component opens again and the new stream counts from zero.
    ASSERT_TRUE(out.Start());
    // A fresh Start resets the counters, so CompletedCount reads 0 right after the reopen.
    EXPECT_EQ(out.CompletedCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return out.CompletedCount() > 4; }));
    out.StopNow();
    ASSERT_TRUE(WaitUntil([&] { return Events.Stop == 2; }));
    EXPECT_EQ(Events.Start, 2);
}

TEST_F(WaveIO, PausedPlaybackHoldsItsBlocks)
{
    TAudioOut out(nullptr, Device);
    Setup(out);
    out.OnFillBuffer = [](uint8_t *, int &) { return true; };
    // Pausing before Start holds the queued blocks from the very first one.
    out.SetPaused(true);
    ASSERT_TRUE(out.Start());
    Pump(60); // about ten block durations
    EXPECT_EQ(out.CompletedCount(), 0) << "paused before the start";

    out.SetPaused(false);
    ASSERT_TRUE(WaitUntil([&] { return out.CompletedCount() > 6; }));
    out.SetPaused(true);
    // This short pump lets completions already under way arrive before the held count is taken, so
    // only the next 60 ms is checked.
    Pump(20);
    int held = out.CompletedCount();
    Pump(60);
    EXPECT_EQ(out.CompletedCount(), held);
    out.SetPaused(false);
    EXPECT_TRUE(WaitUntil([&] { return out.CompletedCount() > held + 4; }));
    out.StopNow();
}

// A size larger than the block returned by the owner is cut to EffectiveBufferSize in each slot's
// header, here for all four slots.
TEST_F(WaveIO, OwnerSizesBeyondTheBlockAreCutToTheBlock)
{
    TAudioOut out(nullptr, Device);
    Setup(out);
    out.OnFillBuffer = [](uint8_t *, int &size) {
        size = 1 << 20;
        return true;
    };
    ASSERT_TRUE(out.Start());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out.Header(i).BufferLength, uint32_t(out.EffectiveBufferSize()));
    ASSERT_TRUE(WaitUntil([&] { return out.CompletedCount() > 4; }));
    out.StopNow();
}

TEST_F(WaveIO, SettingsWrittenWhileOpenApplyFromTheNextOpen)
{
    TAudioIn in(nullptr, Device);
    Setup(in);
    std::vector<int> sizes;
    in.OnBufferFilled = [&](uint8_t *buffer, int &size) {
        std::memset(buffer, 0x55, size_t(size)); // the block really has this many bytes
        sizes.push_back(size);
        return true;
    };
    ASSERT_TRUE(in.Start());
    ASSERT_TRUE(WaitUntil([&] { return sizes.size() >= 2; }));
    // Written while the stream runs, the new size and count leave the open stream's 512-byte
    // blocks unchanged.
    in.SetBufferSize(1024);
    in.SetNumBuffers(2);
    ASSERT_TRUE(WaitUntil([&] { return sizes.size() >= 8; }));
    in.StopNow();
    for (int size : sizes)
        EXPECT_EQ(size, 512);
    sizes.clear();
    ASSERT_TRUE(in.Start());
    // The next open uses the stored count of 2, so only two slots are queued.
    EXPECT_EQ(in.PendingCount(), 2);
    ASSERT_TRUE(WaitUntil([&] { return sizes.size() >= 4; }));
    in.StopNow();
    for (int size : sizes)
        EXPECT_EQ(size, 1024);
}

} // namespace
