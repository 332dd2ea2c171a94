// The voice panel of a conference window worked with the mouse and the keyboard on the offscreen
// platform: a conference client with voice on a virtual sound card, logged in to veltari-server,
// and a raw operator client that changes the rights, listens and speaks.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "client/CommandLine.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "platform/audio/WaveFile.h"
#include "protocol/Commands.h"
#include "protocol/Package.h"
#include "protocol/VeskProtocol.h"
#include "server/ServerConfig.h"
#include "tests/server/ServerPeer.h"
#include "tests/voice/VoiceKit.h"
#include "ui/ToolTipDlg.h"
#include "ui/VoicePanel.h"
#include "voice/Voice.h"

namespace {

constexpr int Block = 3200;

// A participant with conference voice whose main window shows the voice panel.
struct TTalker : TVoiceClient {
    TTalker(quint16 port, const QString &name, const QString &microphone)
        : TVoiceClient(port, name, VirtualDevice(microphone, {}))
    {
        Panel = new TVoicePanel(Voice.MainWindow(), &Host);
        Host.resize(400, 120);
        Host.show();
    }
    TTalkWindow &Window() { return Voice.MainWindow(); }
    // The colour the lamp shows: the middle of what it draws, inside its frame.
    static QString Lamp(QFrame *lamp)
    {
        const QImage drawn = lamp->grab().toImage();
        return drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).name();
    }

    QWidget Host;
    TVoicePanel *Panel;
};

// The lamps' colours as the screen shows them.
const QString Grey = QStringLiteral("#808080"), Red = QStringLiteral("#ff0000"), Green = QStringLiteral("#00ff00");

class TalkPanel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Server.Start()); }

    // The talker logged in, with the operator (a raw client) beside it.
    void LogIn(const QString &microphone)
    {
        T = std::make_unique<TTalker>(Server.Port, QStringLiteral("u1"), microphone);
        ASSERT_TRUE(T->Login());
        Op = LoginAs(Server.Port, QStringLiteral("op1"));
        ASSERT_TRUE(Op && Op->ID != 0);
    }

    // A microphone that hears a loud tone for the whole test: every block starts or holds a spurt.
    QString LoudMicrophone()
    {
        const QString file = Dir.filePath(QStringLiteral("loud.wav"));
        QByteArray pcm;
        const int16_t amplitude = int16_t(std::lround(22937.6 * std::pow(10.0, -10 / 20.0)));
        for (int i = 0; i < 60 * Block / 2; ++i) {
            const int16_t v = i % 2 ? -amplitude : amplitude;
            pcm.append(reinterpret_cast<const char *>(&v), 2);
        }
        TWaveFileWriter w;
        QString error;
        EXPECT_TRUE(w.Open(file, TWaveFormat::Pcm(8000, 1, 16), error)) << error.toStdString();
        w.Write(reinterpret_cast<const uint8_t *>(pcm.constData()), size_t(pcm.size()));
        return file;
    }

    void SetRights(uint32_t mask) { Op->Send(Op->ID, 0, Op->ConfID, cmdRights, LE32Bytes(mask)); }

    bool OpHeardEndOfSpeech()
    {
        return bool(Op->WaitFor(cmdVoiceState, 5000, [this](const TRecv &r) {
            return r.Header.SenderID == T->ID() && r.Payload.isEmpty();
        }));
    }

    // The talker's spurt as the operator received it: the pre-roll first, the end of speech last.
    void ExpectSpurt()
    {
        const auto first = Op->WaitFor(cmdVoice, 5000, [this](const TRecv &r) { return r.Header.SenderID == T->ID(); });
        ASSERT_TRUE(first) << "the talker's voice reaches the other client";
        EXPECT_EQ(first->Payload.size(), 2 * T->Voice.SpeechEncoder()->OutSize) << "the spurt starts with the pre-roll";
        EXPECT_TRUE(OpHeardEndOfSpeech());
    }

    QTemporaryDir Dir;
    TServerProcess Server;
    std::unique_ptr<TTalker> T;
    std::unique_ptr<TRawClient> Op;
};

TEST_F(TalkPanel, ButtonsFollowTheConnectionTheClockAndTheVoiceRight)
{
    T = std::make_unique<TTalker>(Server.Port, QStringLiteral("u1"), QString());
    TVoicePanel &p = *T->Panel;
    for (QWidget *control : std::initializer_list<QWidget *>{p.TeBtnTalk, p.TeBtnHandsFree, p.TeCBMute})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString() << " before the login";
    for (const char *name : {"TeBtnTalk", "TeBtnHandsFree", "LedTalk", "LedHandsFree", "LedRecord", "TeCBMute",
                             "MicTrackBar", "VolTrackBar"})
        EXPECT_TRUE(p.findChild<QWidget *>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(p.TeBtnTalk->text(), QStringLiteral("Talk"));
    EXPECT_EQ(p.TeBtnHandsFree->text(), QStringLiteral("    Hands-Free"));
    EXPECT_EQ(p.TeCBMute->text(), QStringLiteral("Mute/Audio"));
    for (const auto &[bar, position] : {std::pair{p.MicTrackBar, 25000}, std::pair{p.VolTrackBar, 30000}}) {
        EXPECT_EQ(bar->maximum(), 65535);
        EXPECT_EQ(bar->pageStep(), 2048);
        EXPECT_EQ(bar->value(), position);
    }
    QTest::mouseClick(p.TeBtnTalk, Qt::LeftButton);
    EXPECT_FALSE(T->Window().AudioIn1().DeviceOpen()) << "a disabled Talk does nothing";
    EXPECT_EQ(TTalker::Lamp(p.LedTalk), Grey);

    // The rights come before the clock: the right alone does not enable Talk.
    bool rightWithoutClock = false, talkBeforeClock = true, muteBeforeClock = false, talkWithClock = false;
    QObject::connect(T->People, &TParticipants::RightsReceived, &p, [&] {
        rightWithoutClock = T->Window().VoiceRight() && !T->Voice.VoiceClockReady();
        talkBeforeClock = p.TeBtnTalk->isEnabled() || p.TeBtnHandsFree->isEnabled();
        muteBeforeClock = p.TeCBMute->isEnabled();
    });
    QObject::connect(&T->Voice, &TVoice::VoiceClockReadyChanged, &p, [&](bool ready) {
        talkWithClock = ready && p.TeBtnTalk->isEnabled() && p.TeBtnHandsFree->isEnabled();
    });
    QObject::connect(T->People, &TParticipants::VoiceTipWanted, &p, &TVoicePanel::ShowVoiceTip);
    ASSERT_TRUE(T->Login());
    EXPECT_TRUE(rightWithoutClock);
    EXPECT_FALSE(talkBeforeClock) << "Talk waits for the clock";
    EXPECT_TRUE(muteBeforeClock) << "Mute/Audio only needs the connection";
    EXPECT_TRUE(talkWithClock);

    // The operator withdraws the Voice right while the user talks.
    Op = LoginAs(Server.Port, QStringLiteral("op1"));
    ASSERT_TRUE(Op && Op->ID != 0);
    QTest::mousePress(p.TeBtnTalk, Qt::LeftButton);
    ASSERT_EQ(TTalker::Lamp(p.LedTalk), Red);
    SetRights(server::Rights::All & ~server::Rights::Voice);
    ASSERT_TRUE(WaitUntil([&] { return !p.TeBtnTalk->isEnabled(); }));
    EXPECT_FALSE(p.TeBtnHandsFree->isEnabled());
    EXPECT_FALSE(p.TeBtnTalk->isDown());
    EXPECT_EQ(TTalker::Lamp(p.LedTalk), Grey);
    EXPECT_EQ(TTalker::Lamp(p.LedHandsFree), Grey);
    EXPECT_FALSE(T->Window().AudioIn1().DeviceOpen());
    // The mouse let go over the disabled button changes nothing.
    QTest::mouseRelease(p.TeBtnTalk, Qt::LeftButton);
    EXPECT_FALSE(p.TeBtnHandsFree->isEnabled());
    EXPECT_TRUE(OpHeardEndOfSpeech()) << "talking stopped at once";

    // Given back: the buttons come back, and the tip points at them.
    SetRights(server::Rights::All);
    ASSERT_TRUE(WaitUntil([&] { return p.TeBtnTalk->isEnabled() && p.TeBtnHandsFree->isEnabled(); }));
    TToolTipDlg *tip = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TToolTipDlg *>(w); d && d->isVisible())
                tip = d;
        return tip != nullptr;
    }));
    const QPoint talk = p.TeBtnTalk->mapToGlobal(QPoint(0, 0));
    const QPoint handsFreeEnd = p.TeBtnHandsFree->mapToGlobal(QPoint(p.TeBtnHandsFree->width() - 1, 0));
    EXPECT_EQ(tip->y() + tip->height(), talk.y() - 20);
    EXPECT_NEAR(tip->x() + tip->width() / 2.0, (talk.x() + handsFreeEnd.x()) / 2.0, 1.0);

    // Logging out takes it all away.
    T->Conf->Logout();
    EXPECT_TRUE(WaitUntil([&] { return !p.TeCBMute->isEnabled() && !p.TeBtnTalk->isEnabled(); }));
}

TEST_F(TalkPanel, HeldTalkSendsVoiceAndReleasingEndsIt)
{
    LogIn(LoudMicrophone());
    TVoicePanel &p = *T->Panel;

    QTest::mousePress(p.TeBtnTalk, Qt::LeftButton);
    EXPECT_TRUE(p.TeBtnTalk->isDown());
    EXPECT_EQ(TTalker::Lamp(p.LedTalk), Red) << "armed";
    EXPECT_FALSE(p.TeBtnHandsFree->isEnabled()) << "no Hands-Free while Talk is held";
    EXPECT_TRUE(T->Window().AudioIn1().DeviceOpen());
    ASSERT_TRUE(WaitUntil([&] { return TTalker::Lamp(p.LedTalk) == Green; })) << "speaking";
    EXPECT_EQ(TTalker::Lamp(p.LedHandsFree), Grey);

    QTest::mouseRelease(p.TeBtnTalk, Qt::LeftButton);
    EXPECT_FALSE(p.TeBtnTalk->isDown());
    EXPECT_EQ(TTalker::Lamp(p.LedTalk), Grey);
    EXPECT_TRUE(p.TeBtnHandsFree->isEnabled());
    EXPECT_FALSE(T->Window().AudioIn1().DeviceOpen());
    ExpectSpurt();

    // The right button presses Talk like the left, but only the left one lets it go.
    QTest::mousePress(p.TeBtnTalk, Qt::RightButton);
    QTest::mouseRelease(p.TeBtnTalk, Qt::RightButton);
    EXPECT_EQ(TTalker::Lamp(p.LedTalk), Red);
    EXPECT_TRUE(T->Window().AudioIn1().DeviceOpen());
    QTest::mouseClick(p.TeBtnTalk, Qt::LeftButton);
    EXPECT_EQ(TTalker::Lamp(p.LedTalk), Grey);
    EXPECT_FALSE(T->Window().AudioIn1().DeviceOpen());
}

TEST_F(TalkPanel, HandsFreeTalksUntilSwitchedOffAndMuteStopsIncomingVoice)
{
    LogIn(LoudMicrophone());
    TVoicePanel &p = *T->Panel;

    QTest::mouseClick(p.TeBtnHandsFree, Qt::LeftButton);
    EXPECT_TRUE(p.TeBtnHandsFree->isChecked());
    EXPECT_FALSE(p.TeBtnTalk->isEnabled());
    EXPECT_TRUE(p.TeBtnTalk->isDown()) << "Hands-Free holds Talk down";
    EXPECT_EQ(TTalker::Lamp(p.LedHandsFree), Red);
    ASSERT_TRUE(WaitUntil([&] { return TTalker::Lamp(p.LedTalk) == Green && TTalker::Lamp(p.LedHandsFree) == Green; }));

    QTest::mouseClick(p.TeBtnHandsFree, Qt::LeftButton);
    EXPECT_FALSE(p.TeBtnHandsFree->isChecked());
    EXPECT_TRUE(p.TeBtnTalk->isEnabled());
    EXPECT_FALSE(p.TeBtnTalk->isDown());
    EXPECT_EQ(TTalker::Lamp(p.LedTalk), Grey);
    EXPECT_EQ(TTalker::Lamp(p.LedHandsFree), Grey);
    EXPECT_FALSE(T->Window().AudioIn1().DeviceOpen());
    ExpectSpurt();

    // The operator speaks; a text after each block shows what the server passed on before it.
    QStringList texts;
    T->Conf->OnText = [&](TConference &, int32_t, int32_t, int32_t, QByteArrayView text) {
        texts << QString::fromUtf8(text);
    };
    TTSSpxEncoder encoder(1, 8000, 2, 10);
    const QByteArray silence(Block, '\0');
    const auto speak = [&](const QString &after) {
        encoder.EncodeStamped(uint32_t(T->Voice.Clock().Tick()), silence.constData(), Block);
        Op->Send(Op->ID, 0, Op->ConfID, cmdVoice,
                 QByteArray(reinterpret_cast<const char *>(encoder.OutBuffer.get()), encoder.OutSize));
        Op->Send(Op->ID, 0, Op->ConfID, cmdText, after.toUtf8());
        return WaitUntil([&] { return texts.contains(after); });
    };
    QTest::mouseClick(p.TeCBMute, Qt::LeftButton);
    EXPECT_TRUE(p.TeCBMute->isChecked());
    EXPECT_TRUE(T->Voice.IsMuted());
    ASSERT_TRUE(speak(QStringLiteral("muted")));
    EXPECT_FALSE(T->Voice.Buffers().HasSpeaker(Op->ID));

    QTest::mouseClick(p.TeCBMute, Qt::LeftButton);
    EXPECT_FALSE(p.TeCBMute->isChecked());
    // The request to send voice again and the operator's voice reach the server on two connections:
    // a text of the talker's, passed on after its request, shows that the server has taken it.
    T->Conf->Protocol().SendCommand(T->Conf->WindowConfID, cmdText, "unmute sent");
    ASSERT_TRUE(Op->WaitFor(cmdText, 5000, [](const TRecv &r) { return r.Payload == "unmute sent"; }));
    ASSERT_TRUE(speak(QStringLiteral("unmuted")));
    EXPECT_TRUE(T->Voice.Buffers().HasSpeaker(Op->ID));
}

TEST_F(TalkPanel, HeldCtrlTalksAndItsKeyUpEndsTalking)
{
    T = std::make_unique<TTalker>(Server.Port, QStringLiteral("u1"), QString());
    ASSERT_TRUE(T->Login());
    TVoicePanel &p = *T->Panel;
    T->Host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&T->Host));
    const TKeyState keys = p.KeyState();
    EXPECT_TRUE(keys.AppActive);
    EXPECT_TRUE(keys.ActiveForm);
    EXPECT_FALSE(keys.CtrlHeld);
    {
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        EXPECT_FALSE(p.KeyState().ActiveForm) << "another window is the active one";
    }
    T->Host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&T->Host));

    QWindow *window = T->Host.windowHandle();
    QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return TTalker::Lamp(p.LedTalk) == Red; })) << "Ctrl held for half a second talks";
    EXPECT_TRUE(p.TeBtnTalk->isDown());
    EXPECT_TRUE(T->Window().KeyboardTalking());
    QTest::mouseClick(p.TeBtnTalk, Qt::LeftButton);
    EXPECT_EQ(TTalker::Lamp(p.LedTalk), Red) << "the mouse has no say while the keyboard talks";

    // The key-up ends talking at once, before the next check of the keyboard.
    QTest::keyRelease(window, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(TTalker::Lamp(p.LedTalk), Grey);
    EXPECT_FALSE(p.TeBtnTalk->isDown());
    EXPECT_FALSE(T->Window().AudioIn1().DeviceOpen());
    EXPECT_EQ(T->Window().KeyCheckCount(), 0);
}

TEST_F(TalkPanel, PrivateRoomPanelHasMuteAndOutlivesItsRoom)
{
    T = std::make_unique<TTalker>(Server.Port, QStringLiteral("u1"), QString());
    EXPECT_TRUE(T->Panel->IsMain());
    EXPECT_FALSE(T->Panel->TeCBMute->isHidden());

    TRecordingView view;
    auto room = std::make_unique<TConference>(view, ParseCommandLine({}));
    QWidget roomWindow;
    auto *panel = new TVoicePanel(T->Voice.Window(*room), &roomWindow);
    roomWindow.show();
    EXPECT_FALSE(panel->IsMain());
    EXPECT_FALSE(panel->TeCBMute->isHidden()) << "every conference window has Mute/Audio";
    EXPECT_FALSE(panel->TeBtnTalk->isEnabled());

    // The room ends before its window.
    room.reset();
    EXPECT_EQ(panel->Window(), nullptr);
    // The panel refreshes by a queued call once the window is gone.
    EXPECT_TRUE(WaitUntil([&] { return !panel->TeBtnHandsFree->isEnabled(); }));
    delete panel;
}

} // namespace
