// The sound player on the virtual device: what it plays is what the output file gets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "audio/SoundPlayer.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/audio/WaveFile.h"
#include "tests/audio/WaveTestUtil.h"

namespace {

std::shared_ptr<const TWaveSound> Ramp(int samples, int16_t step)
{
    auto sound = std::make_shared<TWaveSound>();
    sound->Format = TWaveFormat::Pcm(8000, 1, 16);
    std::vector<int16_t> s(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        s[size_t(i)] = int16_t(i * step);
    sound->Data = Samples16(s);
    return sound;
}

} // namespace

TEST(SoundPlayer, PlaysTheWholeSoundWithoutWaitingAndSaysWhenDone)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    TSoundPlayer player(std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{{}, out}));
    int finished = 0;
    QObject::connect(&player, &TSoundPlayer::Finished, [&] { ++finished; });
    // Not a whole number of blocks: the last one is short.
    const auto sound = Ramp(2900, 3);
    ASSERT_TRUE(player.Play(sound)) << player.LastError().toStdString();
    EXPECT_TRUE(player.Playing());
    EXPECT_EQ(finished, 0);
    ASSERT_TRUE(WaitUntil([&] { return finished == 1; }));
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(ReadWaveFile(out).Data, sound->Data);
}

TEST(SoundPlayer, ANewSoundCutsTheOneStillPlaying)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    TSoundPlayer player(std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{{}, out}));
    int finished = 0;
    QObject::connect(&player, &TSoundPlayer::Finished, [&] { ++finished; });
    const auto first = Ramp(8000, 1), second = Ramp(1200, -2);
    ASSERT_TRUE(player.Play(first));
    ASSERT_TRUE(player.Play(second));
    ASSERT_TRUE(WaitUntil([&] { return finished == 1; }));
    const QByteArray played = ReadWaveFile(out).Data;
    EXPECT_TRUE(played.endsWith(second->Data));
    EXPECT_LT(played.size(), first->Data.size() + second->Data.size());
}

TEST(SoundPlayer, RefusesWhatNoDeviceCanPlay)
{
    TSoundPlayer player(std::make_shared<TVirtualAudioDevice>(TVirtualAudioFiles{}));
    EXPECT_FALSE(player.Play(std::make_shared<TWaveSound>()));
    EXPECT_FALSE(player.LastError().isEmpty());
    EXPECT_FALSE(player.Play(Ramp(800, 1), 7));
    EXPECT_EQ(player.LastError(), QString::fromLatin1(AudioDeviceText::BadDeviceId));
    EXPECT_FALSE(player.Playing());
}
