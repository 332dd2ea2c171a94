// The playout of "meltrix --headless" as its speaker file records it: voice packets from a raw
// client through the real reference server, at the pace a test chooses.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "audio/SpxEncoder.h"
#include "platform/audio/WaveFile.h"
#include "protocol/Commands.h"
#include "tests/headless/HeadlessPeer.h"
#include "tests/server/ServerPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr int Block = 3200; // one decoded block: 200 ms at 8000 Hz
constexpr int BlockFrames = Block / 2;
// Zero samples in a row that count as a pause; a tone crosses zero in one sample at most.
constexpr size_t PauseFrames = 8;

// Block k of a 440 Hz tone that runs on from block to block.
QByteArray ToneBlock(int k)
{
    QByteArray pcm(Block, '\0');
    auto *s = reinterpret_cast<int16_t *>(pcm.data());
    for (int i = 0; i < BlockFrames; ++i)
        s[i] = int16_t(10000 * std::sin(2 * M_PI * 440 * double(k * BlockFrames + i) / 8000));
    return pcm;
}

std::vector<int16_t> SpeakerSamples(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const TWaveSound sound = ParseWave(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    std::vector<int16_t> s(size_t(sound.Data.size() / 2));
    std::memcpy(s.data(), sound.Data.constData(), s.size() * 2);
    return s;
}

// The stretches of sound in the file, split wherever PauseFrames zero samples or more lie between;
// the lengths in frames.
std::vector<size_t> SoundStretches(const std::vector<int16_t> &s)
{
    std::vector<size_t> stretches;
    size_t start = 0, zeros = 0;
    bool inSound = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 0) {
            if (!inSound || zeros >= PauseFrames) {
                if (inSound)
                    stretches.push_back(i - zeros - start);
                start = i;
                inSound = true;
            }
            zeros = 0;
        } else {
            ++zeros;
        }
    }
    if (inSound)
        stretches.push_back(s.size() - zeros - start);
    return stretches;
}

TEST(HeadlessPlayout, BlocksAfterTheReserveWaitedPlayBackToBack)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    TServerProcess server;
    ASSERT_TRUE(server.Start());
    const QString heard = home.filePath(QStringLiteral("heard.wav"));
    THeadlessProcess listener(home);
    ASSERT_GT(listener.Login(server, QStringLiteral("op1"), {"--speaker", heard}), 0);
    ASSERT_TRUE(listener.WaitEvent(QStringLiteral("voice"),
                                   [](const QJsonObject &e) { return e.value(QLatin1String("available")).toBool(); }));
    TRawClient speaker(server.Port);
    ASSERT_NE(speaker.Login(QStringLiteral("u3"), false), 0);

    TTSSpxEncoder encoder(1, 8000, 2, 10);
    int k = 0;
    auto send = [&] {
        const QByteArray pcm = ToneBlock(k);
        const int n = encoder.EncodeStamped(uint32_t(5000 + k), pcm.constData(), Block);
        speaker.Send(speaker.ID, 0, speaker.ConfID, cmdVoice,
                     QByteArray(reinterpret_cast<const char *>(encoder.OutBuffer.get()), n));
        ++k;
    };
    // Three packets, a fourth a little later that starts playback: two blocks play, two stay in
    // reserve while the speaker pauses.
    for (int i = 0; i < 3; ++i)
        send();
    QTest::qWait(300);
    send();
    ASSERT_TRUE(listener.WaitEvent(QStringLiteral("playback"),
                                   [](const QJsonObject &e) { return e.value(QLatin1String("on")).toBool(); }));
    QTest::qWait(1000);
    // Then a packet every 150 ms, faster than they play: after the reserve waited, no completion
    // goes without sound.
    constexpr int After = 8;
    for (int i = 0; i < After; ++i) {
        send();
        QTest::qWait(150);
    }
    // The end of speech plays the reserve out.
    speaker.Send(speaker.ID, 0, speaker.ConfID, cmdVoiceState);
    ASSERT_TRUE(listener.WaitEvent(QStringLiteral("playback"),
                                   [](const QJsonObject &e) { return !e.value(QLatin1String("on")).toBool(); }));
    // Every block is in the file once the writer has caught up with the end of the sound.
    size_t total = 0;
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<size_t> st = SoundStretches(SpeakerSamples(heard));
        total = 0;
        for (size_t n : st)
            total += n;
        return total + 2 * PauseFrames >= size_t((4 + After) * BlockFrames);
    })) << total;
    listener.Send(QStringLiteral("quit"));
    EXPECT_EQ(listener.WaitExit(), 0);

    const std::vector<size_t> stretches = SoundStretches(SpeakerSamples(heard));
    // Before the pause two blocks (the decoder's first frame begins quiet); after it the two of
    // the reserve and every later one, back to back (a block's first or last sample may be a zero
    // crossing of the tone).
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_LE(stretches[0], size_t(2 * BlockFrames));
    EXPECT_GE(stretches[0], size_t(2 * BlockFrames - 160));
    EXPECT_NEAR(double(stretches[1]), double((2 + After) * BlockFrames), 2 * PauseFrames);
}

} // namespace
