/*
 * Runs push-to-talk for one conference window. Mouse presses, a held Ctrl key and the Hands-Free
 * toggle start and stop this window's capture. Each captured block passes through TVoice's shared
 * speech detection and encoder before being sent as voice packets. FTalkingWindow marks the window
 * whose capture is sending: it is set when talking starts and cleared when it stops, and SendVoice
 * sends nothing while it is null. RefreshTalkAvailability gates both controls on the connection,
 * the voice clock and the Voice right, and every visible change is announced only by StateChanged.
 */
#include "voice/TalkWindow.h"

#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/Conference.h"
#include "protocol/Commands.h"
#include "protocol/VeskProtocol.h"
#include "voice/Voice.h"

TTalkWindow::TTalkWindow(TVoice &voice, TConference &conference, std::shared_ptr<IAudioDevice> device)
    : FVoice(voice), FConference(conference), FAudioIn1(this, std::move(device))
{
    // The block size set here is replaced by TVoice::BlockBytes each time talking starts.
    FAudioIn1.SetFrameRate(8000);
    FAudioIn1.SetBufferSize(TVoice::DefaultBlockBytes);
    FAudioIn1.OnBufferFilled = [this](uint8_t *Buffer, int &Size) { return AudioIn1BufferFilled(Buffer, Size); };
    PingAndKeybCheckTimer.setInterval(100);
    connect(&PingAndKeybCheckTimer, &QTimer::timeout, this, [this] {
        // The timer runs only while a source is set, and this check covers a timeout already
        // queued when the source was cleared.
        if (FKeyState)
            PingAndKeybCheckTimerTimer(FKeyState());
    });
}

TTalkWindow::~TTalkWindow() = default;

bool TTalkWindow::Connected() const { return FConference.IsLoggedIn && FConference.Protocol().IsConnected(); }

void TTalkWindow::SetKeyStateSource(std::function<TKeyState()> source)
{
    FKeyState = std::move(source);
    if (FKeyState)
        PingAndKeybCheckTimer.start();
    else
        PingAndKeybCheckTimer.stop();
}

void TTalkWindow::SendVoice(const uint8_t *data, int bytes)
{
    // Voice goes to the conference ID of the window that owns the capture, and empty blocks are
    // dropped.
    if (FTalkingWindow && bytes > 0)
        FConference.Protocol().SendPackage(FTalkingWindow->FConference.WindowConfID, cmdVoice, data, size_t(bytes), 0);
}

// An empty voice-state command. On receipt, TVoice::VoiceStateReceived treats an empty payload as
// the end of speech and a non-empty one as a clock setting.
void TTalkWindow::SendEndOfSpeech(int32_t ConfID) { FConference.Protocol().SendCommand(ConfID, cmdVoiceState, {}); }

void TTalkWindow::PostAutoGainStatus(int WParam)
{
    // Queued, so the lamp update runs later on the owner thread instead of inside the capture
    // handler.
    QMetaObject::invokeMethod(
        this, [this, WParam] { AutoGainStatus(WParam); }, Qt::QueuedConnection);
}

bool TTalkWindow::AudioIn1BufferFilled(uint8_t *Buffer, int &Size)
{
    const int level = SignalLevel(Buffer, Size);
    // During the audio test, blocks are played back locally and never encoded or sent.
    if (FVoice.AudioTestAvailable()) {
        FVoice.PlayTestBlock(Buffer, Size, level);
        return true;
    }
    const bool connected = Connected();
    try {
        const TVoiceClock &clock = FVoice.Clock();
        // While the clock is still exchanging echoes, nothing is encoded or sent.
        if (clock.EchoCount() > 0)
            return connected;
        // Once ClockRefreshTicks (900) ticks pass since the last clock setting, an empty voice
        // state goes to the main conference.
        if (clock.Tick() - clock.SyncTick() >= TVoice::ClockRefreshTicks)
            SendEndOfSpeech(FVoice.Main().WindowConfID);
        // The first block after a reset takes the clock's tick and later blocks count up, e.g.
        // tick 5000 gives 5000, 5001, 5002.
        FSendStamp = FSendStamp == 0 ? uint32_t(clock.Tick()) : FSendStamp + 1;
        if (!FVoice.SpeechEncoder())
            throw ESpxEncoder("No speech encoder for this conference yet");
        // A level equal to the threshold counts as loud, e.g. threshold -25 and level -25.
        const bool loud = !(FVoice.SilenceThreshold() > level);
        switch (FVoice.StepSpeechDetection(loud, FSendStamp, Buffer, Size)) {
        case TVoiceActivity::TAction::None:
            break;
        case TVoiceActivity::TAction::Start: {
            // A starting spurt first sends the buffered pre-roll, and the lamps are then set to
            // speaking.
            const auto [preRoll, bytes] = FVoice.TakePreRoll();
            SendVoice(preRoll, bytes);
        }
            PostAutoGainStatus(0);
            break;
        case TVoiceActivity::TAction::SendBlock:
            // OutBuffer holds the block just coded inside StepSpeechDetection.
            SendVoice(FVoice.SpeechEncoder()->OutBuffer.get(), FVoice.SpeechEncoder()->OutSize);
            break;
        case TVoiceActivity::TAction::End:
            if (FTalkingWindow)
                SendEndOfSpeech(FTalkingWindow->FConference.WindowConfID);
            PostAutoGainStatus(1);
            break;
        }
    } catch (const std::exception &e) {
        // EVeltari errors log their own message and others log what(); either way the handler
        // returns false.
        const EVeltari *ve = dynamic_cast<const EVeltari *>(&e);
        LogFmt(QStringLiteral("Exception in encoder: %s"), ve ? ve->Message() : QString::fromLocal8Bit(e.what()));
        return false;
    }
    return connected;
}

void TTalkWindow::AutoGainStatus(int WParam)
{
    LogFmt(QStringLiteral("Autogain Msg.WParam=%d"), WParam);
    // With no talking window, the main window's lamps are switched off, e.g. after StopTalking's
    // queued call.
    if (!FTalkingWindow) {
        TTalkWindow &main = FVoice.MainWindow();
        main.FLedTalk = main.FLedHandsFree = TLamp::Off;
        emit main.StateChanged();
    } else {
        const TLamp colour = WParam == 0 ? TLamp::Speaking : TLamp::Armed;
        // Only lamps that are already lit change colour: 0 gives Speaking and any other value
        // gives Armed.
        for (TLamp *lamp : {&FTalkingWindow->FLedTalk, &FTalkingWindow->FLedHandsFree})
            if (*lamp != TLamp::Off)
                *lamp = colour;
        emit FTalkingWindow->StateChanged();
    }
    LogMsg(QStringLiteral("Autogain end"));
}

void TTalkWindow::TeBtnTalkMouseDown(TTalkSender sender)
{
    const bool mouse = sender == TTalkSender::Mouse;
    // Mouse events are ignored while talking was started from the keyboard.
    if (FKeyboardTalking && mouse)
        return;
    // The capture is open while this window's talk lamp is off, so something else holds it, such
    // as the audio test.
    if (FAudioIn1.DeviceOpen() && FLedTalk == TLamp::Off) {
        emit MessageWanted(Msg(TMsg::sAudioInAlreadyTaken));
        return;
    }
    if (mouse) {
        FHandsFreeEnabled = false;
        // A mouse press while already talking only refreshes the display.
        if (FLedTalk != TLamp::Off) {
            emit StateChanged();
            return;
        }
    }
    // A zero stamp makes the first block take the clock's tick (see AudioIn1BufferFilled).
    FSendStamp = 0;
    const int blockBytes = FVoice.BlockBytes();
    LogFmt(QStringLiteral("Setup recording %d, BufferSize: %d, Mic: %d"), 3, blockBytes, int32_t(FVoice.InputDevice()));
    FAudioIn1.SetWaveDevice(FVoice.InputDevice());
    FAudioIn1.SetBufferSize(blockBytes);
    // FTalkingWindow is set before Start, so the first captured block already finds an owner to
    // send for.
    FTalkingWindow = this;
    FVoice.ResetPlayout();
    // A start failure is only logged, and the lamps still go to Armed.
    if (!FAudioIn1.Start())
        LogMsg(FAudioIn1.LastError());
    FVoice.ResetSpeechDetection();
    FLedTalk = TLamp::Armed;
    FTalkDown = true;
    emit StateChanged();
}

void TTalkWindow::TeBtnTalkMouseUp(TTalkSender sender, bool leftButton)
{
    const bool mouse = sender == TTalkSender::Mouse;
    if (FKeyboardTalking && mouse)
        return;
    if (mouse)
        FHandsFreeEnabled = true;
    FSendStamp = 0;
    // A right-button release, or a mouse release while Hands-Free is down, keeps talking going.
    if (!leftButton || (mouse && FHandsFreeDown)) {
        emit StateChanged();
        return;
    }
    FTalkDown = false;
    // A program release always stops the capture, and a mouse release stops it only while the talk
    // lamp is lit.
    if (!mouse || FLedTalk != TLamp::Off) {
        FAudioIn1.StopNow();
        FTalkingWindow = nullptr;
        FLedTalk = TLamp::Off;
        SendEndOfSpeech(FConference.WindowConfID);
    }
    FVoice.ResetSpeechDetection();
    emit StateChanged();
}

void TTalkWindow::PingAndKeybCheckTimerTimer(const TKeyState &keys)
{
    if (FLedHandsFree != TLamp::Off || !keys.AppActive)
        return;
    if (FTalkEnabled && FLedTalk == TLamp::Off && keys.CtrlHeld && !FAudioIn1.DeviceOpen() && keys.ActiveForm) {
        // The count reaches 5 over five qualifying checks, and the sixth starts talking: about 600
        // ms of held Ctrl at 100 ms per check.
        if (FKeyCheckCount > 4) {
            FTalkDown = true;
            TeBtnTalkMouseDown(TTalkSender::None);
            FKeyboardTalking = true;
        } else {
            ++FKeyCheckCount;
        }
    } else if (FLedTalk != TLamp::Off && FTalkEnabled && !keys.CtrlHeld && FKeyCheckCount >= 5) {
        FKeyCheckCount = 0;
        FKeyboardTalking = false;
        TeBtnTalkMouseUp(TTalkSender::Mouse);
    }
}

void TTalkWindow::FormKeyUp(bool ctrlKey, bool noShiftState)
{
    // Only a plain Ctrl release after the key check has counted ends talking.
    if (!ctrlKey || !noShiftState || FKeyCheckCount == 0)
        return;
    FKeyboardTalking = false;
    FKeyCheckCount = 0;
    TeBtnTalkMouseUp(TTalkSender::None);
}

void TTalkWindow::TeBtnHandsFreeClick(bool down)
{
    if (!down) {
        FHandsFreeDown = false;
        // Releasing the toggle re-enables the talk button and releases talking that Hands-Free
        // started.
        if (FTalkDown) {
            FTalkEnabled = true;
            TeBtnTalkMouseUp(TTalkSender::None);
        }
        FLedHandsFree = TLamp::Off;
    } else if (FTalkingWindow) {
        FHandsFreeDown = false;
        emit MessageWanted(Msg(TMsg::sAudioInAlreadyTaken));
    } else {
        FHandsFreeDown = true;
        // Pressing the toggle starts talking unless the talk button is already down, and disables
        // the talk button meanwhile.
        if (!FTalkDown) {
            FTalkEnabled = false;
            TeBtnTalkMouseDown(TTalkSender::None);
        }
        FLedHandsFree = TLamp::Armed;
    }
    emit StateChanged();
}

void TTalkWindow::StopTalking()
{
    // Only the owning window acts, so calling this on every window, as on logout, is harmless.
    if (FTalkingWindow != this)
        return;
    FTalkDown = FHandsFreeDown = FKeyboardTalking = false;
    FKeyCheckCount = 0;
    FAudioIn1.StopNow();
    FTalkingWindow = nullptr;
    SendEndOfSpeech(FConference.WindowConfID);
    FLedTalk = FLedHandsFree = TLamp::Off;
    FVoice.ResetSpeechDetection();
    // With FTalkingWindow now null, the queued AutoGainStatus switches off the main window's
    // lamps.
    PostAutoGainStatus(0);
    emit StateChanged();
}

void TTalkWindow::SetVoiceRight(bool granted)
{
    FVoiceRight = granted;
    RefreshTalkAvailability();
}

bool TTalkWindow::TalkPossible() const { return Connected() && FVoice.VoiceClockReady() && FVoiceRight; }

void TTalkWindow::RefreshTalkAvailability()
{
    if (TalkPossible()) {
        FHandsFreeEnabled = true;
        // While talking is possible, the talk button stays disabled as long as Hands-Free is down.
        FTalkEnabled = !FHandsFreeDown;
    } else {
        StopTalking();
        FTalkEnabled = FHandsFreeEnabled = false;
        FLedTalk = FLedHandsFree = TLamp::Off;
    }
    emit StateChanged();
}

void TTalkWindow::ConnectionMade(bool isOperator)
{
    StopTalking();
    // An operator gains the Voice right on connecting, and other users keep their current right.
    if (isOperator)
        FVoiceRight = true;
    RefreshTalkAvailability();
}

void TTalkWindow::ConnectionLost()
{
    StopTalking();
    // Availability is not refreshed here: TVoice::ConnectionLost does that once for every window.
    FVoiceRight = false;
}

void TTalkWindow::StartTestCapture(uint32_t device, int blockBytes)
{
    // FTalkingWindow stays null here, so a talk press during the test finds the device open with
    // the lamp off and is refused.
    FAudioIn1.SetWaveDevice(device);
    FAudioIn1.SetBufferSize(blockBytes);
    if (!FAudioIn1.Start())
        LogMsg(FAudioIn1.LastError());
}

void TTalkWindow::StopTestCapture() { FAudioIn1.StopNow(); }
