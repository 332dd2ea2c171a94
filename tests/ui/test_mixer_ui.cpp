// The volume track bars and the settings window's audio page on the running PulseAudio server,
// on the offscreen platform.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "platform/audio/VirtualAudioDevice.h"
#include "platform/audio/WaveFile.h"
#include "tests/audio/MixerTestKit.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/FMain.h"
#include "ui/FSettings.h"
#include "ui/VolumeBars.h"
#include "voice/MixerSettings.h"
#include "voice/Voice.h"

namespace {

constexpr auto Source = TMixerLineKind::Source;
constexpr auto Sink = TMixerLineKind::Sink;

uint32_t Pulse(int level) { return PulseVolumeFromMixerLevel(uint16_t(level)); }
int Level(uint32_t pulseVolume) { return MixerLevelFromPulseVolume(pulseVolume); }

using VolumeBarsTest = PulseMixerTest;

TEST_F(VolumeBarsTest, BarsAndVolumesFollowEachOtherWithoutEcho)
{
    auto ctl = OwnLines();
    ctl->SetMicVolume(30000);
    ctl->SetWaveVolume(30000);
    ctl->Refresh();
    QSlider mic(Qt::Horizontal), vol(Qt::Horizontal);
    TVolumeBars bars(*ctl, &mic, &vol);
    EXPECT_EQ(vol.minimum(), 0);
    EXPECT_EQ(vol.maximum(), 65535);
    EXPECT_EQ(mic.pageStep(), 2048);
    EXPECT_EQ(mic.toolTip(), QStringLiteral("Adjust microphone volume."));
    EXPECT_EQ(vol.toolTip(), QStringLiteral("Adjust speakers volume."));
    EXPECT_EQ(mic.value(), Level(Pulse(30000)));
    EXPECT_FALSE(mic.isEnabled()) << "usable only while connected";
    bars.SetConnected(true);
    EXPECT_TRUE(mic.isEnabled());
    EXPECT_TRUE(vol.isEnabled());

    // Moving a bar sets its line's volume.
    vol.setValue(40000);
    mic.setValue(1234);
    EXPECT_EQ(Pactl::Volumes(Sink, Lines->Sink), (QList<uint32_t>{Pulse(40000), Pulse(40000)}));
    EXPECT_EQ(Pactl::Volumes(Source, Lines->Mic), QList<uint32_t>{Pulse(1234)});

    // Another program's change moves the bar; the bar's new position is not sent back, which would
    // flatten the unequal sides.
    ASSERT_TRUE(Pactl::SetVolumes(Sink, Lines->Sink, {20000, 50000}));
    const int shown = (Level(20000) + Level(50000)) / 2;
    ASSERT_TRUE(WaitUntil([&] { return vol.value() == shown; }, 5000));
    // A change of another line is the marker: once its bar shows it, every notification the sound
    // server sent before it has been handled (and any position written back with it).
    ASSERT_TRUE(Pactl::SetVolumes(Source, Lines->Mic, {7000}));
    ASSERT_TRUE(WaitUntil([&] { return mic.value() == Level(7000); }, 5000));
    EXPECT_EQ(Pactl::Volumes(Sink, Lines->Sink), (QList<uint32_t>{20000, 50000}));

    // Nor is a position set when the window's connection state changes.
    ctl->WaveVolume = 12345;
    bars.SetConnected(false);
    EXPECT_EQ(vol.value(), 12345);
    EXPECT_FALSE(vol.isEnabled());
    EXPECT_EQ(Pactl::Volumes(Sink, Lines->Sink), (QList<uint32_t>{20000, 50000}));
}

TEST(VolumeBarsWithoutMixer, BarsStayDisabledAndMoveNothing)
{
    TMixerCtl ctl(nullptr, nullptr);
    RestoreMixer(ctl, TMainSettings{});
    QSlider mic(Qt::Horizontal), vol(Qt::Horizontal);
    TVolumeBars bars(ctl, &mic, &vol);
    bars.SetConnected(true);
    EXPECT_EQ(mic.value(), 0);
    EXPECT_EQ(vol.value(), 0);
    EXPECT_FALSE(mic.isEnabled());
    EXPECT_FALSE(vol.isEnabled());
}

// A main window without a conference server, its login dialog cancelled. The voice under test has
// a conference of its own, apart from whatever voice the window keeps.
class SettingsAudioPageTest : public PulseMixerTest {
protected:
    void SetUp() override
    {
        PulseMixerTest::SetUp();
        if (IsSkipped())
            return;
        Modal.On(QStringLiteral("PasswordDlg"), [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
        const QString ini = Dir.filePath(QStringLiteral("veltari.ini"));
        {
            // The window's first start would set the default volumes on the server's first lines,
            // which belong to other programs: it starts on this program's lines instead.
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QStringLiteral("TfmMain/MicMixer"), MicId());
            settings.setValue(QStringLiteral("TfmMain/WaveMixer"), SinkId());
        }
        Main = std::make_unique<TfmMain>(
            ParseCommandLine({QStringLiteral("/web:http://127.0.0.1:1"), QStringLiteral("/server:127.0.0.1:1")}), ini);
        Main->show();
        ASSERT_TRUE(WaitUntil([&] { return Modal.Seen.contains(QStringLiteral("PasswordDlg")); }, 30000));
        ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    }
    void TearDown() override { Main.reset(); }

    // 440 Hz at half of full scale, 8000 Hz mono.
    QString ToneFile()
    {
        const QString path = Dir.filePath(QStringLiteral("tone.wav"));
        std::vector<int16_t> samples(8000 * 3);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(std::lround(16384 * std::sin(2 * M_PI * 440 * double(i) / 8000)));
        TWaveFileWriter writer;
        QString error;
        EXPECT_TRUE(writer.Open(path, TWaveFormat::Pcm(8000, 1, 16), error)) << error.toStdString();
        writer.Write(reinterpret_cast<const uint8_t *>(samples.data()), samples.size() * 2);
        return path;
    }

    static int EntryOf(const QComboBox *combo, int id) { return combo->findData(id); }

    QTemporaryDir Dir;
    TModalResponder Modal;
    std::unique_ptr<TfmMain> Main;
};

TEST_F(SettingsAudioPageTest, PressAndHoldAudioTestShowsTheLevel)
{
    auto device = std::make_shared<TVirtualAudioDevice>(
        TVirtualAudioFiles{ToneFile(), Dir.filePath(QStringLiteral("played.wav"))});
    TConference conference(*Main, ParseCommandLine({}));
    TVoice voice(conference, device);
    // Device numbers from the virtual device's lists: none of the server's lines is among them.
    auto ctl = OwnLines(device);
    const std::unique_ptr<TfmSettings> dlg = Main->CreateSettingsWindow();
    dlg->show();
    EXPECT_TRUE(dlg->TeBtnTestAudio->isEnabled()) << "the window attaches its own voice and mixer";
    EXPECT_TRUE(Main->Voice()->AudioTestAvailable());
    dlg->AttachVoice(&voice, ctl.get());
    EXPECT_FALSE(Main->Voice()->AudioTestAvailable()) << "only the attached voice offers the test";
    ASSERT_TRUE(dlg->TeBtnTestAudio->isEnabled());
    EXPECT_EQ(dlg->TeBtnTestAudio->text(), QStringLiteral("Press and Hold - Speak into Microphone"));
    EXPECT_TRUE(voice.AudioTestAvailable());

    QTest::mousePress(dlg->TeBtnTestAudio, Qt::LeftButton);
    EXPECT_TRUE(voice.MainWindow().AudioIn1().DeviceOpen());
    ASSERT_TRUE(WaitUntil([&] { return !dlg->SignalPower->text().isEmpty(); }, 5000));
    // A sine at half of full scale is about 6 dB under the level's reference of 0.7.
    const int level = dlg->SignalPower->text().section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_GE(level, -8);
    EXPECT_LE(level, -4);
    EXPECT_TRUE(dlg->SignalPower->text().endsWith(QStringLiteral(" dB")));
    EXPECT_EQ(dlg->SignalPowerBar->value(), level);

    // While held, what is captured plays back.
    const QString played = Dir.filePath(QStringLiteral("played.wav"));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(played).size() > TWaveFileWriter::HeaderBytes; }, 5000));

    QTest::mouseRelease(dlg->TeBtnTestAudio, Qt::LeftButton);
    EXPECT_FALSE(voice.MainWindow().AudioIn1().DeviceOpen());
    EXPECT_FALSE(voice.AudioOut1().DeviceOpen());
    EXPECT_FALSE(dlg->TeBtnTestAudio->isDown());

    dlg->close();
    EXPECT_FALSE(voice.AudioTestAvailable());
}

TEST_F(SettingsAudioPageTest, DeviceListsShowTheChoiceAndTakeItOverOnClose)
{
    TConference conference(*Main, ParseCommandLine({}));
    TVoice voice(conference, Waves);
    auto ctl = OwnLines();
    voice.MainWindow().TeBtnTalkMouseDown(TTalkSender::None); // talking: the audio test is not offered
    {
        const std::unique_ptr<TfmSettings> dlg = Main->CreateSettingsWindow();
        dlg->show();
        dlg->AttachVoice(&voice, ctl.get());
        EXPECT_FALSE(dlg->TeBtnTestAudio->isEnabled());
        EXPECT_FALSE(voice.AudioTestAvailable());
        QComboBox *in = dlg->AudioInCombo;
        QComboBox *out = dlg->AudioOutCombo;
        ASSERT_TRUE(in->isEnabled());
        ASSERT_TRUE(out->isEnabled());
        EXPECT_EQ(in->currentData().toInt(), MicId());
        EXPECT_EQ(in->currentText(), QStringLiteral("Null Input"));
        EXPECT_EQ(out->currentData().toInt(), SinkId());
        EXPECT_EQ(out->currentText(), Lines->SinkDescription);
        const int monitor = EntryOf(in, MonitorId());
        ASSERT_GE(monitor, 0);
        EXPECT_EQ(in->itemText(monitor), QStringLiteral("!!! Monitor of ") + Lines->SinkDescription);

        in->setCurrentIndex(monitor);
        dlg->TBSilenceThreshold->setValue(-33);
        dlg->close();
    }
    EXPECT_EQ(ctl->MicMixerId, MonitorId());
    EXPECT_EQ(ctl->MicMixerName, QStringLiteral("!!! Monitor of ") + Lines->SinkDescription);
    EXPECT_EQ(ctl->WaveMixerId, SinkId());
    EXPECT_EQ(Main->MainSettings().MicMixer, MonitorId());
    EXPECT_EQ(Main->MainSettings().WaveMixer, SinkId());
    EXPECT_EQ(voice.SilenceThreshold(), -33);
    // Capture opens the chosen line by its place in the server's capture devices.
    const QList<TAudioDeviceInfo> sources = Waves->Sources();
    ASSERT_LT(voice.InputDevice(), uint32_t(sources.size()));
    EXPECT_EQ(sources[qsizetype(voice.InputDevice())].Name, Lines->Sink + QStringLiteral(".monitor"));
}

TEST_F(SettingsAudioPageTest, WithoutVoiceAndMixerTheAudioControlsStayDisabled)
{
    const std::unique_ptr<TfmSettings> dlg = Main->CreateSettingsWindow();
    dlg->show();
    dlg->AttachVoice(nullptr, nullptr);
    EXPECT_FALSE(dlg->AudioInCombo->isEnabled());
    EXPECT_FALSE(dlg->AudioOutCombo->isEnabled());
    EXPECT_FALSE(dlg->TeBtnTestAudio->isEnabled());
    EXPECT_EQ(dlg->AudioInCombo->count(), 0);
    EXPECT_TRUE(dlg->TBSilenceThreshold->isEnabled());
    // Pressing a disabled button starts nothing; closing still takes the values over.
    QTest::mousePress(dlg->TeBtnTestAudio, Qt::LeftButton);
    QTest::mouseRelease(dlg->TeBtnTestAudio, Qt::LeftButton);
    dlg->TBSilenceThreshold->setValue(-12);
    dlg->close();
    EXPECT_EQ(Main->MainSettings().SilenceThreshold, -12);
}

} // namespace
