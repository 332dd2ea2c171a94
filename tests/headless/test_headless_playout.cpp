// The playout of "meltrix --headless" as its speaker file records it: voice packets from a raw
// client through the real reference server, at the pace a test chooses.

#include <gtest/gtest.h>

#include <cmath>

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
// Block k of a 440 Hz tone that runs on from block to block.
QByteArray ToneBlock(int k)
{
    QByteArray pcm(Block, '\0');
    auto *s = reinterpret_cast<int16_t *>(pcm.data());
    for (int i = 0; i < BlockFrames; ++i)
        s[i] = int16_t(10000 * std::sin(2 * M_PI * 440 * double(k * BlockFrames + i) / 8000));
    return pcm;
}

QByteArray SpeakerSound(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return ParseWave(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())).Data;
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
    // What the listener's decoder makes of the blocks: the sound it should play.
    TSpxDecoder reference;
    QByteArray decoded;
    int k = 0;
    auto send = [&] {
        const QByteArray pcm = ToneBlock(k);
        const int n = encoder.EncodeStamped(uint32_t(5000 + k), pcm.constData(), Block);
        const QByteArray coded(reinterpret_cast<const char *>(encoder.OutBuffer.get()), n);
        decoded.append(reinterpret_cast<const char *>(reference.DecodeBlock(coded.constData() + 4, n - 4, Block)),
                       Block);
        speaker.Send(speaker.ID, 0, speaker.ConfID, cmdVoice, coded);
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
    // Before the pause two blocks; after it the two of the reserve and every later one, back to
    // back: the decoded blocks stand in the file exactly as they were mixed, nothing between.
    const QByteArray before = decoded.left(2 * Block), after = decoded.mid(2 * Block);
    EXPECT_TRUE(WaitUntil([&] {
        const QByteArray sound = SpeakerSound(heard);
        return sound.contains(before) && sound.contains(after);
    }));
    listener.Send(QStringLiteral("quit"));
    EXPECT_EQ(listener.WaitExit(), 0);

    const QByteArray sound = SpeakerSound(heard);
    const qsizetype atBefore = sound.indexOf(before), atAfter = sound.indexOf(after);
    ASSERT_GE(atBefore, 0);
    ASSERT_GT(atAfter, atBefore + before.size());
    // Silence everywhere else.
    const QByteArray rest = sound.left(atBefore) +
                            sound.mid(atBefore + before.size(), atAfter - atBefore - before.size()) +
                            sound.mid(atAfter + after.size());
    EXPECT_EQ(rest.count('\0'), rest.size());
}

} // namespace
