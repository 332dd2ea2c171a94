// WAV files: parsing, conversion, and the virtual device's capture and playback files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <QTemporaryDir>
#include <QtEndian>

#include "audio/AudioIO.h"
#include "base/LittleEndian.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/audio/WaveFile.h"
#include "tests/audio/WaveTestUtil.h"

namespace {

// Mono, 48 kHz, 16 bits: the format the tests expect the virtual device's playback file to have,
// and the capture file written in the first capture test.
const TWaveFormat Mono48k = TWaveFormat::Pcm(48000, 1, 16);

// Adapts a QByteArray to the pointer-and-length ParseWave, which throws EWaveFile for an image it
// cannot use.
TWaveSound Parse(const QByteArray &image)
{
    return ParseWave(reinterpret_cast<const uint8_t *>(image.constData()), size_t(image.size()));
}

// Replaces the bytes at offset of the canonical 44-byte header.
QByteArray Patched(QByteArray image, int offset, const QByteArray &bytes)
{
    // Standard 44-byte layout: 0 "RIFF", 8 "WAVE", 12 "fmt ", 16 format length, 20 format tag, 22
    // channels, 24 rate, 32 block align, 34 bits, 36 "data", 40 data length.
    image.replace(offset, bytes.size(), bytes);
    return image;
}

TEST(WaveParse, RejectsMalformedImages)
{
    // Four 16-bit samples, so 8 data bytes.
    const QByteArray good = WaveImage(TWaveFormat::Pcm(8000, 1, 16), Samples16({1, 2, 3, 4}));
    ASSERT_EQ(Parse(good).Data.size(), 8);
    struct {
        const char *Name;
        QByteArray Image;
        const char *Error;
    } cases[] = {
        {"empty", QByteArray(), "not a WAV file"},
        {"not RIFF", Patched(good, 0, "RIFX"), "not a WAV file"},
        {"not WAVE", Patched(good, 8, "AVI "), "not a WAV file"},
        {"float samples", Patched(good, 20, LE16Bytes(3)), "WAV format 3 is not PCM"},
        {"24 bits", Patched(good, 34, LE16Bytes(24)), "WAV files of 24 bits per sample are not supported"},
        {"no channels", Patched(good, 22, LE16Bytes(0)), "WAV files of 0 channels are not supported"},
        {"rate 0", Patched(good, 24, LE32Bytes(0)), "WAV sample rate 0 Hz is not supported"},
        {"wrong block align", Patched(good, 32, LE16Bytes(4)), "WAV block align does not match the format"},
        {"short format chunk", Patched(good, 16, LE32Bytes(12)), "WAV format chunk is too short"},
        {"format chunk past the end", Patched(good, 16, LE32Bytes(0x7FFFFFF0)), "WAV format chunk is cut off"},
        {"no data chunk", good.left(36), "WAV file has no data chunk"},
        {"data before format", Patched(good, 12, "data"), "WAV data chunk comes before the format chunk"},
        {"no format chunk", good.left(12) + "junk" + LE32Bytes(0), "WAV file has no format chunk"},
    };
    // Each image must throw, and with exactly the expected message.
    for (const auto &c : cases) {
        try {
            Parse(c.Image);
            ADD_FAILURE() << c.Name << " was accepted";
        } catch (const EWaveFile &e) {
            EXPECT_EQ(e.Message().toStdString(), c.Error) << c.Name;
        }
    }
}

TEST(WaveParse, SkipsOtherChunksAcceptsExtensibleAndCutsDataToTheImage)
{
    QByteArray data = Samples16({10, 20, 30, 40, 50, 60});
    // A LIST chunk of odd size (padded) before an extensible format chunk.
    QByteArray image = "RIFF" + LE32Bytes(0) + "WAVE" + "LIST" + LE32Bytes(3) + "abc" + '\0';
    // A 40-byte extensible format chunk (tag 0xFFFE) for 2 channels at 8000 Hz and 16 bits, with a
    // block align of 4, and a sub-format whose first two bytes are 1.
    image += "fmt " + LE32Bytes(40) + LE16Bytes(0xFFFE) + LE16Bytes(2) + LE32Bytes(8000) + LE32Bytes(32000) +
             LE16Bytes(4) + LE16Bytes(16) + LE16Bytes(22) + LE16Bytes(16) + LE32Bytes(3) + LE16Bytes(1) +
             QByteArray(14, 'g');
    // The data chunk claims 1000 bytes but holds 13: 12 bytes of samples and one stray byte. With
    // a block align of 4 only the 3 whole frames, 12 bytes, are kept.
    image += "data" + LE32Bytes(1000) + data + QByteArray(1, 'x'); // claims more than there is, odd tail
    TWaveSound sound = Parse(image);
    EXPECT_EQ(sound.Format, TWaveFormat::Pcm(8000, 2, 16));
    EXPECT_EQ(sound.Data, data) << "whole frames of what is there";
}

TEST(PcmConverter, ConversionInPiecesEqualsConversionInOneGo)
{
    // A fixed seed keeps the samples and the piece sizes the same on every run.
    std::mt19937 random(7);
    std::vector<int16_t> stereo(2 * 3000);
    for (auto &s : stereo)
        s = int16_t(random());
    const QByteArray source = Samples16(stereo);
    const TWaveFormat from = TWaveFormat::Pcm(8000, 2, 16);
    // Upsampling, 8-bit stereo, downsampling, and 8-bit mono at the same rate.
    for (const TWaveFormat &to : {TWaveFormat::Pcm(22050, 1, 16), TWaveFormat::Pcm(44100, 2, 8),
                                  TWaveFormat::Pcm(6000, 1, 16), TWaveFormat::Pcm(8000, 1, 8)}) {
        TPcmConverter whole;
        whole.Setup(from, to);
        // MaxOutputBytes bounds what Convert may write, and the output of Flush is added after the
        // main conversion.
        std::vector<uint8_t> a(whole.MaxOutputBytes(size_t(source.size())));
        const auto *src = reinterpret_cast<const uint8_t *>(source.constData());
        size_t na = whole.Convert(src, size_t(source.size()), a.data());
        na += whole.Flush(a.data() + na);
        ASSERT_LE(na, a.size());

        TPcmConverter pieces;
        pieces.Setup(from, to);
        std::vector<uint8_t> b;
        size_t at = 0;
        while (at < size_t(source.size())) {
            // Pieces of 4 to 1200 bytes, always a multiple of 4, so no 16-bit stereo frame is
            // split between calls.
            size_t n = std::min<size_t>(4 * (1 + random() % 300), size_t(source.size()) - at);
            std::vector<uint8_t> out(pieces.MaxOutputBytes(n));
            size_t made = pieces.Convert(src + at, n, out.data());
            ASSERT_LE(made, out.size());
            b.insert(b.end(), out.begin(), out.begin() + long(made));
            at += n;
        }
        // Sized for a Flush alone, with no new input.
        std::vector<uint8_t> tail(pieces.MaxOutputBytes(0));
        b.insert(b.end(), tail.begin(), tail.begin() + long(pieces.Flush(tail.data())));
        a.resize(na);
        // Equal output means that the converter carries its interpolation state across Convert
        // calls.
        EXPECT_EQ(a, b) << to.SamplesPerSec << " Hz, " << to.Channels << " ch, " << to.BitsPerSample << " bits";
        // Linear interpolation keeps the length in proportion to the rates.
        double expected = 3000.0 * to.SamplesPerSec / from.SamplesPerSec;
        // For example, at 22050 Hz the expected count is 3000 × 22050 / 8000 = 8268.75 frames, and
        // the tolerance is the rate ratio plus one frame.
        EXPECT_NEAR(double(na / to.BlockAlign), expected, to.SamplesPerSec / from.SamplesPerSec + 1.0);
    }
}

class VirtualFiles : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const char *name) const { return Dir.filePath(QString::fromLatin1(name)); }

    // Captures until `samples` 16-bit samples have arrived, in blocks of 512 bytes at the given format.
    std::vector<int16_t> Capture(TAudioIn &in, size_t samples)
    {
        QByteArray got;
        // Returning false ends the capture. The callback keeps asking for more until samples × 2
        // bytes have arrived, and the result is then trimmed to exactly that.
        in.OnBufferFilled = [&](uint8_t *buffer, int &size) {
            got.append(reinterpret_cast<const char *>(buffer), size);
            return size_t(got.size()) < samples * 2;
        };
        EXPECT_TRUE(in.Start()) << in.LastError().toStdString();
        // The capture is over once the device has closed after the callback's false.
        EXPECT_TRUE(WaitUntil([&] { return !in.DeviceOpen(); }));
        return ToSamples16(got.left(qsizetype(samples * 2)));
    }
};

TEST_F(VirtualFiles, CaptureDeliversTheFilesSamplesThenSilence)
{
    std::vector<int16_t> file(3000);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = int16_t((i * 7919) % 65536 - 32768);
    ASSERT_TRUE(WriteFile(Path("in.wav"), WaveImage(Mono48k, Samples16(file))));
    auto device = std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{Path("in.wav"), {}});
    TAudioIn in(nullptr, device);
    UseShortBlocks(in);
    // 1000 samples more than the file holds, so the capture runs past the end of the file.
    std::vector<int16_t> got = Capture(in, file.size() + 1000);
    ASSERT_EQ(got.size(), file.size() + 1000);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin()));
    // Past the end of the file, capture gives silence rather than ending or repeating.
    EXPECT_TRUE(std::all_of(got.begin() + long(file.size()), got.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(VirtualFiles, CaptureConvertsChannelsRateAndBits)
{
    // Left and right ramps 20 apart: the mono average is their midpoint, and the doubled rate
    // puts exact midpoints between neighbouring frames.
    std::vector<int16_t> stereo;
    for (int i = 0; i < 1000; ++i) {
        // The left channel is 10i − 5000 and the right 20 above it, so the mono average of frame i
        // is 10i − 4990.
        stereo.push_back(int16_t(10 * i - 5000));
        stereo.push_back(int16_t(10 * i - 5000 + 20));
    }
    ASSERT_TRUE(WriteFile(Path("in.wav"), WaveImage(TWaveFormat::Pcm(8000, 2, 16), Samples16(stereo))));
    auto device = std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{Path("in.wav"), {}});
    TAudioIn in(nullptr, device);
    in.SetFrameRate(16000);
    in.SetBufferSize(512);
    // At twice the rate, output k is 5k − 4990. For example k = 1 gives −4985, the midpoint of
    // frames 0 (−4990) and 1 (−4980).
    std::vector<int16_t> got = Capture(in, 1998);
    ASSERT_EQ(got.size(), 1998u);
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(got[k], int16_t(5 * k - 5000 + 10)) << k;

    // The same input at 8 bits: the high byte, offset by 128. Capture continues in the file, so a
    // fresh device starts it again.
    auto device8 = std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{Path("in.wav"), {}});
    TAudioIn in8(nullptr, device8);
    in8.SetFrameRate(8000);
    // 8 bits at the file's own rate, so output byte i is the mono average of frame i.
    in8.SetQuantization(8);
    in8.SetBufferSize(512);
    QByteArray bytes;
    in8.OnBufferFilled = [&](uint8_t *buffer, int &size) {
        bytes.append(reinterpret_cast<const char *>(buffer), size);
        // Stops after 1000 bytes, one 8-bit sample each.
        return bytes.size() < 1000;
    };
    ASSERT_TRUE(in8.Start());
    ASSERT_TRUE(WaitUntil([&] { return !in8.DeviceOpen(); }));
    ASSERT_GE(bytes.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(uint8_t(bytes[i]), uint8_t(((10 * i - 5000 + 10) >> 8) + 128)) << i;
}

TEST_F(VirtualFiles, CaptureFromABadFileFailsWithTheReason)
{
    // Begins "RIFF" but names a different form type, "AVI ".
    ASSERT_TRUE(WriteFile(Path("bad.wav"), "RIFF....AVI LIST"));
    struct {
        QString File;
        QString Error;
    } cases[] = {{Path("bad.wav"), Path("bad.wav") + ": not a WAV file"}, {Path("missing.wav"), "Cannot open"}};
    for (const auto &c : cases) {
        auto device = std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{c.File, {}});
        TAudioIn in(nullptr, device);
        EXPECT_FALSE(in.Start());
        EXPECT_TRUE(in.LastError().startsWith(c.Error)) << in.LastError().toStdString();
        // A failed Start must leave the device closed.
        EXPECT_FALSE(in.DeviceOpen());
    }
}

// RIFF size = file size - 8, data size = file size - 44, and the sound as given.
void ExpectValidWave(const QByteArray &file, const TWaveFormat &format, const QByteArray *data = nullptr)
{
    // Assumes the data chunk directly follows a 16-byte format chunk, putting the data length at
    // 40 and the samples at 44.
    ASSERT_GE(file.size(), 44);
    EXPECT_EQ(Le32At(file, 4), uint32_t(file.size() - 8));
    EXPECT_EQ(Le32At(file, 40), uint32_t(file.size() - 44));
    TWaveSound sound = Parse(file);
    EXPECT_EQ(sound.Format, format);
    if (data) {
        EXPECT_EQ(sound.Data, *data);
    }
}

TEST_F(VirtualFiles, PlaybackWritesExactlyThePlayedBlocksAndKeepsTheFileValid)
{
    const QString out = Path("out.wav");
    auto device = std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{{}, out});
    TAudioOut player(nullptr, device);
    UseShortBlocks(player);
    // Full, partial and empty blocks; each byte says which block it came from.
    const int sizes[] = {512, 100, 0, 512, 256, 2, 512, 0, 0, 300, 512, 512};
    QByteArray expected;
    size_t next = 0;
    player.OnFillBuffer = [&](uint8_t *buffer, int &size) {
        // Returning false after the twelfth block ends the stream. Empty blocks still count as
        // completed, as the check of all 12 later shows.
        if (next == std::size(sizes))
            return false;
        size = sizes[next];
        std::memset(buffer, int(next + 1), size_t(size));
        expected.append(reinterpret_cast<const char *>(buffer), size);
        ++next;
        return true;
    };
    ASSERT_TRUE(player.Start());
    // Half-way (the pause waits for a block being written), the file is already valid.
    ASSERT_TRUE(WaitUntil([&] { return player.CompletedCount() >= 5; }));
    // With playback paused the file can be read safely: its sizes must already be consistent, and
    // its data must be a prefix of what was played, longer than one block.
    player.SetPaused(true);
    QByteArray midway = ReadFile(out);
    ExpectValidWave(midway, Mono48k);
    EXPECT_TRUE(expected.startsWith(midway.mid(44)));
    EXPECT_GT(midway.size(), 44 + 512);
    player.SetPaused(false);
    ASSERT_TRUE(WaitUntil([&] { return !player.DeviceOpen(); }));
    EXPECT_EQ(player.CompletedCount(), int(std::size(sizes)));
    ExpectValidWave(ReadFile(out), Mono48k, &expected);

    // A second stream appends; stopping it at once still leaves a valid file.
    player.OnFillBuffer = [&](uint8_t *buffer, int &size) {
        std::memset(buffer, 0x77, size_t(size));
        return true;
    };
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(WaitUntil([&] { return player.CompletedCount() >= 3; }));
    player.StopNow();
    QByteArray file = ReadFile(out);
    ExpectValidWave(file, Mono48k);
    // The second stream's bytes follow the first's in the same file, and the header sizes cover
    // both.
    EXPECT_TRUE(file.mid(44).startsWith(expected));
    QByteArray appended = file.mid(44 + expected.size());
    EXPECT_GE(appended.size(), 3 * 512);
    // Every appended byte must come from this stream's blocks, even after an abrupt stop.
    EXPECT_EQ(appended.count(char(0x77)), appended.size());
}

TEST_F(VirtualFiles, PlaybackInAnotherFormatIsConvertedToTheFilesFormat)
{
    const QString out = Path("out.wav");
    auto device = std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{{}, out});
    {
        // The block scope ends the mono player before the stereo player starts on the same device
        // and file.
        TAudioOut mono(nullptr, device);
        UseShortBlocks(mono);
        int blocks = 0;
        mono.OnFillBuffer = [&](uint8_t *buffer, int &size) {
            std::memset(buffer, 0, size_t(size));
            // True for the first two blocks and false on the third, so two blocks are played.
            return ++blocks <= 2;
        };
        ASSERT_TRUE(mono.Start());
        ASSERT_TRUE(WaitUntil([&] { return !mono.DeviceOpen(); }));
    }
    TAudioOut stereo(nullptr, device);
    stereo.SetFrameRate(48000);
    stereo.SetStereo(true);
    stereo.SetBufferSize(512);
    int blocks = 0;
    stereo.OnFillBuffer = [&](uint8_t *buffer, int &size) {
        // Left 1000 and right 3000, so each frame mixed to mono gives 2000.
        for (int i = 0; i < size / 4; ++i) {
            qToLittleEndian<int16_t>(1000, buffer + 4 * i);
            qToLittleEndian<int16_t>(3000, buffer + 4 * i + 2);
        }
        return ++blocks <= 3;
    };
    ASSERT_TRUE(stereo.Start());
    ASSERT_TRUE(WaitUntil([&] { return !stereo.DeviceOpen(); }));
    QByteArray file = ReadFile(out);
    ExpectValidWave(file, Mono48k);
    std::vector<int16_t> samples = ToSamples16(file.mid(44));
    // Two 512-byte mono blocks give 2 × 256 samples, and three 512-byte stereo blocks give 3 × 128
    // frames, each mixed to one sample at the unchanged 48 kHz.
    ASSERT_EQ(samples.size(), 2u * 256 + 3u * 128);
    EXPECT_TRUE(std::all_of(samples.begin() + 512, samples.end(), [](int16_t s) { return s == 2000; }));
}

} // namespace
