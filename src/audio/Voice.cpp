/*
 * Runs the conference voice path. Each TTalkWindow captures for one conference: a block is either
 * looped into the Playout ring during the audio test, or passed through TVoiceActivity and the
 * shared TTSSpxEncoder and sent as cmdVoice, with an empty cmdVoiceState marking the end of
 * speech. TVoice keeps the windows (the main one first), the clock synced from echoed audio-clock
 * ticks, and the receive Buffers that mix speakers into Playout, which its output device drains.
 * This code touches Buffers and Playout only under AudioLock. Until the participant settings
 * create the encoder, incoming voice is dropped.
 */
#include "audio/Voice.h"

#include <algorithm>

#include "protocol/Commands.h"
#include "client/Conference.h"
#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/Participants.h"
#include "client/Rooms.h"
#include "protocol/VeskProtocol.h"
#include "audio/VoicePacket.h"

// --- TTalkWindow ---

TTalkWindow::TTalkWindow(TVoice &voice, TConference &conference, std::shared_ptr<IAudioDevice> device)
    : AudioIn1(this, std::move(device)), FVoice(voice), FConference(conference)
{
    AudioIn1.SetFrameRate(8000);
    AudioIn1.SetBufferSize(TVoice::DefaultBlockBytes);
    AudioIn1.OnBufferFilled = [this](uint8_t *Buffer, int &Size) { return AudioIn1BufferFilled(Buffer, Size); };
    PingAndKeybCheckTimer.setInterval(100);
    // The key state is polled every 100 ms, but only while a source is set; SetKeyStateSource
    // starts and stops the timer.
    connect(&PingAndKeybCheckTimer, &QTimer::timeout, this, [this] {
        if (FKeyState)
            PingAndKeybCheckTimerTimer(FKeyState());
    });
}

TTalkWindow::~TTalkWindow() = default;

bool TTalkWindow::Connected() const
{
    return FConference.IsLoggedIn && FConference.Protocol().IsConnected();
}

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
    // The voice is addressed to the talking window's conference but goes out over this window's
    // protocol. Nothing is sent without a talking window or for an empty block.
    if (TalkingWindow && bytes > 0)
        FConference.Protocol().SendPackage(TalkingWindow->FConference.WindowConfID, cmdVoice, data, size_t(bytes), 0);
}

void TTalkWindow::SendEndOfSpeech(int32_t ConfID)
{
    FConference.Protocol().SendCommand(ConfID, cmdVoiceState, {});
}

void TTalkWindow::PostAutoGainStatus(int WParam)
{
    // The call is queued, so the lamp changes and StateChanged run later from the event loop, not
    // inside the capture callback.
    QMetaObject::invokeMethod(this, [this, WParam] { AutoGainStatus(WParam); }, Qt::QueuedConnection);
}

bool TTalkWindow::AudioIn1BufferFilled(uint8_t *Buffer, int &Size)
{
    const int level = SignalLevel(Buffer, Size);
    // During the audio test the raw block goes straight into the playout ring and only its level
    // is reported. Nothing is coded or sent.
    if (FVoice.AudioTestAvailable) {
        {
            std::lock_guard lock(FVoice.AudioLock);
            FVoice.Playout.Write(Buffer, Size);
        }
        emit FVoice.SignalPowerChanged(level);
        return true;
    }
    const bool connected = Connected();
    try {
        // While clock echoes are in progress no block is coded or sent, though the return value
        // still follows the connection.
        if (FVoice.ClockEchoCount > 0)
            return connected;
        TTimerThread &clock = FVoice.Clock;
        // Once the tick is ClockRefreshTicks past SyncTick, an end of speech goes to the main
        // conference before the block is handled.
        if (clock.Tick - clock.SyncTick >= TVoice::ClockRefreshTicks)
            SendEndOfSpeech(FVoice.Main().WindowConfID);
        // A SendStamp of 0 takes the current tick, and later blocks count up by one. Example: a
        // tick of 500 gives stamps 500, 501, 502.
        SendStamp = SendStamp == 0 ? uint32_t(clock.Tick.load()) : SendStamp + 1;
        if (!FVoice.SpeechEncoder)
            throw ESpxEncoder("No speech encoder for this conference yet");
        // A level equal to the threshold counts as loud.
        const bool loud = !(FVoice.SilenceThreshold > level);
        TVoiceActivity &activity = FVoice.Activity;
        // Step calls this only when it needs the coded block. The result lands in the encoder's
        // OutBuffer, which SendBlock sends below.
        const auto encode = [&] { return FVoice.EncodeOwnBlock(SendStamp, Buffer, Size); };
        switch (activity.Step(loud, encode)) {
        case TVoiceActivity::TAction::None:
            break;
        case TVoiceActivity::TAction::Start:
            // The pre-roll already holds the coded blocks, including this one, so they go out in
            // one packet and the pre-roll is emptied.
            SendVoice(activity.PreRoll(), activity.PreRollLength);
            activity.PreRollLength = 0;
            PostAutoGainStatus(0);
            break;
        case TVoiceActivity::TAction::SendBlock:
            SendVoice(FVoice.SpeechEncoder->OutBuffer.get(), FVoice.SpeechEncoder->OutSize);
            break;
        case TVoiceActivity::TAction::End:
            // The block that ended the spurt is dropped; only the end of speech goes out, and only
            // if a window is still talking.
            if (TalkingWindow)
                SendEndOfSpeech(TalkingWindow->FConference.WindowConfID);
            PostAutoGainStatus(1);
            break;
        }
    } catch (const std::exception &e) {
        // Any failure, including a missing encoder, is logged and makes this block return false.
        const EVeltari *ve = dynamic_cast<const EVeltari *>(&e);
        LogFmt(QStringLiteral("Exception in encoder: %s"), ve ? ve->Message() : QString::fromLocal8Bit(e.what()));
        return false;
    }
    return connected;
}

void TTalkWindow::AutoGainStatus(int WParam)
{
    LogFmt(QStringLiteral("Autogain Msg.WParam=%d"), WParam);
    // With no talking window the main window's lamps go off. Otherwise WParam 0 turns the talking
    // window's lit lamps to Speaking and 1 turns them back to Armed, while lamps that are off stay
    // off.
    if (!TalkingWindow) {
        TTalkWindow &main = FVoice.MainWindow();
        main.LedTalk = main.LedHandsFree = TLamp::Off;
        emit main.StateChanged();
    } else {
        const TLamp colour = WParam == 0 ? TLamp::Speaking : TLamp::Armed;
        for (TLamp *lamp : {&TalkingWindow->LedTalk, &TalkingWindow->LedHandsFree})
            if (*lamp != TLamp::Off)
                *lamp = colour;
        emit TalkingWindow->StateChanged();
    }
    LogMsg(QStringLiteral("Autogain end"));
}

void TTalkWindow::TeBtnTalkMouseDown(TTalkSender sender)
{
    const bool mouse = sender == TTalkSender::Mouse;
    // A mouse press is ignored while Ctrl is driving the talk.
    if (KeyboardTalking && mouse)
        return;
    // The input device is open but this window's lamp is off, so another user of the input holds
    // it.
    if (AudioIn1.DeviceOpen() && LedTalk == TLamp::Off) {
        emit MessageWanted(Msg(TMsg::sAudioInAlreadyTaken));
        return;
    }
    // A mouse press turns hands-free off. If this window is already talking, only the state is
    // refreshed and capture is not restarted.
    if (mouse) {
        HandsFreeEnabled = false;
        if (LedTalk != TLamp::Off) {
            emit StateChanged();
            return;
        }
    }
    // A SendStamp of 0 makes the first captured block take the current tick as its stamp.
    SendStamp = 0;
    const int blockBytes = FVoice.BlockBytes();
    LogFmt(QStringLiteral("Setup recording %d, BufferSize: %d, Mic: %d"), 3, blockBytes, int32_t(FVoice.InputDevice));
    AudioIn1.SetWaveDevice(FVoice.InputDevice);
    AudioIn1.SetBufferSize(blockBytes);
    // TalkingWindow is set before capture starts, so SendVoice has a target from the first block
    // on.
    TalkingWindow = this;
    FVoice.ResetPlayout();
    // A failed start is only logged; the lamp still goes to Armed.
    if (!AudioIn1.Start())
        LogMsg(AudioIn1.LastError());
    FVoice.Activity.Reset();
    LedTalk = TLamp::Armed;
    TalkDown = true;
    emit StateChanged();
}

void TTalkWindow::TeBtnTalkMouseUp(TTalkSender sender, bool leftButton)
{
    const bool mouse = sender == TTalkSender::Mouse;
    if (KeyboardTalking && mouse)
        return;
    if (mouse)
        HandsFreeEnabled = true;
    SendStamp = 0;
    // A release of another button, or a mouse release while hands-free is down, changes nothing
    // but the shown state.
    if (!leftButton || (mouse && HandsFreeDown)) {
        emit StateChanged();
        return;
    }
    TalkDown = false;
    // Keyboard and hands-free releases always stop capture; a mouse release does so only while the
    // talk lamp is lit.
    if (!mouse || LedTalk != TLamp::Off) {
        AudioIn1.StopNow();
        TalkingWindow = nullptr;
        LedTalk = TLamp::Off;
        SendEndOfSpeech(FConference.WindowConfID);
    }
    FVoice.Activity.Reset();
    emit StateChanged();
}

void TTalkWindow::PingAndKeybCheckTimerTimer(const TKeyState &keys)
{
    // Key polling does nothing in hands-free mode or while the application is inactive.
    if (LedHandsFree != TLamp::Off || !keys.AppActive)
        return;
    if (TalkEnabled && LedTalk == TLamp::Off && keys.CtrlHeld && !AudioIn1.DeviceOpen() && keys.ActiveForm) {
        // The first five polls with Ctrl held raise the count to 5, and the sixth starts talking,
        // about 0.6 s at the 100 ms interval. The count stays at 5, which the release branch
        // needs.
        if (KeyCheckCount > 4) {
            TalkDown = true;
            TeBtnTalkMouseDown(TTalkSender::None);
            KeyboardTalking = true;
        } else {
            ++KeyCheckCount;
        }
    } else if (LedTalk != TLamp::Off && TalkEnabled && !keys.CtrlHeld && KeyCheckCount >= 5) {
        KeyCheckCount = 0;
        KeyboardTalking = false;
        // KeyboardTalking is cleared first so that the Mouse sender passes the guard in
        // TeBtnTalkMouseUp.
        TeBtnTalkMouseUp(TTalkSender::Mouse);
    }
}

void TTalkWindow::FormKeyUp(bool ctrlKey, bool noShiftState)
{
    // Only a bare Ctrl release after keyboard talking began, with a nonzero count, stops it.
    if (!ctrlKey || !noShiftState || KeyCheckCount == 0)
        return;
    KeyboardTalking = false;
    KeyCheckCount = 0;
    TeBtnTalkMouseUp(TTalkSender::None);
}

void TTalkWindow::TeBtnHandsFreeClick(bool down)
{
    if (!down) {
        HandsFreeDown = false;
        // Talking started by hands-free ends with it, and the talk button is enabled again.
        if (TalkDown) {
            TalkEnabled = true;
            TeBtnTalkMouseUp(TTalkSender::None);
        }
        LedHandsFree = TLamp::Off;
    } else if (TalkingWindow) {
        HandsFreeDown = false;
        emit MessageWanted(Msg(TMsg::sAudioInAlreadyTaken));
    } else {
        HandsFreeDown = true;
        // Hands-free starts capture itself unless talk is already down, and keeps the talk button
        // disabled meanwhile.
        if (!TalkDown) {
            TalkEnabled = false;
            TeBtnTalkMouseDown(TTalkSender::None);
        }
        LedHandsFree = TLamp::Armed;
    }
    emit StateChanged();
}

void TTalkWindow::StopTalking()
{
    // Only the window that holds the input can stop it.
    if (TalkingWindow != this)
        return;
    TalkDown = HandsFreeDown = KeyboardTalking = false;
    KeyCheckCount = 0;
    AudioIn1.StopNow();
    TalkingWindow = nullptr;
    SendEndOfSpeech(FConference.WindowConfID);
    LedTalk = LedHandsFree = TLamp::Off;
    FVoice.Activity.Reset();
    PostAutoGainStatus(0);
    emit StateChanged();
}

void TTalkWindow::SetVoiceRight(bool granted)
{
    VoiceRight = granted;
    RefreshTalkAvailability();
}

void TTalkWindow::RefreshTalkAvailability()
{
    // Talking needs a connection, a synced voice clock and the voice right. A pressed hands-free
    // button keeps the talk button disabled.
    if (Connected() && FVoice.VoiceClockReady && VoiceRight) {
        HandsFreeEnabled = true;
        TalkEnabled = !HandsFreeDown;
    } else {
        // Losing any of the three stops capture before the buttons are disabled.
        StopTalking();
        TalkEnabled = HandsFreeEnabled = false;
        LedTalk = LedHandsFree = TLamp::Off;
    }
    emit StateChanged();
}

// --- TVoice ---

TVoice::TVoice(TConference &main, std::shared_ptr<IAudioDevice> device, int clockIntervalMs)
    : Clock(clockIntervalMs), Buffers(&main.Protocol(), Clock), AudioOut1(this, device ? device : AudioBackend().Device),
      FMain(main), FDevice(device ? std::move(device) : AudioBackend().Device),
      FMixBlock(new int16_t[size_t(TBufferList::DefaultBlockSize / 2)])
{
    AudioOut1.SetFrameRate(8000);
    AudioOut1.SetBufferSize(DefaultBlockBytes);
    AudioOut1.OnFillBuffer = [this](uint8_t *Buffer, int &Size) { return AudioOut1FillBuffer(Buffer, Size); };
    AudioOut1.OnStop = [this](TAudioIO *) { PlayoutStopped(); };
    // The main conference's window is created here first, and Window() never erases index 0.
    FWindows.push_back(std::make_unique<TTalkWindow>(*this, main, FDevice));

    // The voice handlers are registered on the main conference only; the destructor removes them.
    main.SetHandler(cmdVoice, [this](TConference &, int32_t, int32_t UserID, QByteArrayView Command) {
        GetVoicePacket(UserID, Command);
    });
    main.SetHandler(cmdVoiceState, [this](TConference &, int32_t, int32_t UserID, QByteArrayView Command) {
        VoiceStateReceived(UserID, Command);
    });
    main.OnAudioClock = [this](int32_t tick) { AudioClockReceived(tick); };
    connect(&main, &TConference::Connected, this, [this] { ConnectionMade(); });
    connect(&main, &TConference::Disconnected, this, [this] { ConnectionLost(); });
}

TVoice::~TVoice()
{
    // The handlers and OnStop are cleared before the device stops, so none of them runs into the
    // object being destroyed.
    FMain.SetHandler(cmdVoice, nullptr);
    FMain.SetHandler(cmdVoiceState, nullptr);
    FMain.OnAudioClock = nullptr;
    AudioOut1.OnStop = nullptr;
    AudioOut1.StopNow();
    std::lock_guard lock(AudioLock);
    Buffers.Clear();
}

TTalkWindow *TVoice::FindWindow(const TConference &conference) const
{
    for (const auto &w : FWindows)
        if (&w->Conference() == &conference)
            return w.get();
    return nullptr;
}

TTalkWindow &TVoice::Window(TConference &conference)
{
    if (TTalkWindow *w = FindWindow(conference))
        return *w;
    FWindows.push_back(std::make_unique<TTalkWindow>(*this, conference, FDevice));
    TTalkWindow *window = FWindows.back().get();
    connect(&conference, &QObject::destroyed, this, [this, window] {
        // The search starts after index 0, so the main window is never erased.
        const auto it = std::find_if(FWindows.begin() + 1, FWindows.end(),
                                     [window](const auto &w) { return w.get() == window; });
        if (it != FWindows.end())
            FWindows.erase(it);
    });
    return *window;
}

bool TVoice::Connected() const
{
    return FMain.IsLoggedIn && FMain.Protocol().IsConnected();
}

int TVoice::BlockBytes() const
{
    // Until there is an encoder and a connection, blocks use DefaultBlockBytes.
    return SpeechEncoder && Connected() ? SpeechEncoder->BlockBytes : DefaultBlockBytes;
}

void TVoice::RefreshWindows()
{
    for (const auto &w : FWindows)
        w->RefreshTalkAvailability();
}

void TVoice::ConnectionMade()
{
    TTalkWindow &main = MainWindow();
    main.StopTalking();
    if (FMain.Protocol().IsOperator())
        main.VoiceRight = true;
    main.RefreshTalkAvailability();
}

void TVoice::ConnectionLost()
{
    for (const auto &w : FWindows) {
        w->StopTalking();
        w->VoiceRight = false;
    }
    // With the clock unsynced, the next session syncs again through echoes.
    Clock.Synced = false;
    VoiceClockReady = false;
    ClockEchoCount = 0;
    AudioOut1.StopNow();
    PlaybackStarted = false;
    PrebufferCount = 0;
    FStopWhenPlayedOut = false;
    {
        std::lock_guard lock(AudioLock);
        Playout.ResetPositions();
        // Speakers of the lost session never send their end of speech.
        Buffers.Clear();
    }
    // Dropping the encoder lets the next session's settings create a new one;
    // ParticipantListApplied ignores settings while one exists.
    SpeechEncoder.reset();
    RefreshWindows();
    emit VoiceClockReadyChanged(false);
    emit PlaybackChanged(false);
}

// --- codec settings ---

void TVoice::ParticipantListApplied(int quality, int complexity)
{
    if (SpeechEncoder)
        return;
    SpeechEncoder = std::make_unique<TTSSpxEncoder>(1, 8000, quality, complexity);
    LogFmt(QStringLiteral("Encoded frame size: %d"), SpeechEncoder->EncodedFrameSize);
    // Playback blocks take the encoder's PCM block size, and the pre-roll its coded block size.
    AudioOut1.SetBufferSize(SpeechEncoder->BlockBytes);
    AudioOut1.SetWaveDevice(OutputDevice);
    Activity.SizePreRoll(SpeechEncoder->OutSize);
    RefreshWindows();
}

void TVoice::FollowParticipants(TParticipants &participants)
{
    TTalkWindow &window = Window(participants.Conference());
    connect(&participants, &TParticipants::VoiceSettingsReceived, this,
            [this](int quality, int complexity, bool createEncoder) {
                if (!createEncoder)
                    return;
                try {
                    ParticipantListApplied(quality, complexity);
                } catch (const EVeltari &e) {
                    LogFmt(QStringLiteral("Exception in encoder: %s"), e.Message());
                    emit MessageWanted(e.Message());
                }
            });
    // A private room's participants take the main conference's rights.
    const auto rightsChanged = [&window, &participants] { window.SetVoiceRight(participants.HasRight(riVoice)); };
    connect(&participants, &TParticipants::RightsReceived, &window, rightsChanged);
    if (&participants.Main() != &participants)
        connect(&participants.Main(), &TParticipants::RightsReceived, &window, rightsChanged);
    connect(&participants, &TParticipants::ListsCleared, &window, [&window] { window.SetVoiceRight(false); });
    // The current right is applied once at once, before any signal arrives.
    window.SetVoiceRight(participants.HasRight(riVoice));
}

void TVoice::FollowRooms(TPrivateRooms &rooms)
{
    connect(&rooms, &TPrivateRooms::StopTalking, this, [this] { MainWindow().StopTalking(); });
}

// --- clock ---

void TVoice::AudioClockReceived(int32_t T)
{
    LogFmt(QStringLiteral("Speed: %d  %d"), T, ClockEchoCount);
    if (!Clock.Synced) {
        // Until synced, each received tick is echoed back plus one.
        FMain.Protocol().SendPackage(T + 1, cmdAudioClock, nullptr, 0, 0);
        ++ClockEchoCount;
    }
    // After ClockEchoRounds echoes, or at once when already synced, the clock is set to T and
    // resumed; in between it stays suspended.
    if (Clock.Synced || ClockEchoCount == ClockEchoRounds) {
        // Own stamps restart from the new clock.
        MainWindow().SendStamp = 0;
        const bool first = !Clock.Synced;
        Clock.Synced = true;
        Clock.SetClock(T);
        Clock.Resume();
        ClockEchoCount = 0;
        // VoiceClockReady is raised once per session; ConnectionLost clears it.
        if (first && !VoiceClockReady) {
            VoiceClockReady = true;
            RefreshWindows();
            emit VoiceClockReadyChanged(true);
        }
    } else {
        Clock.Suspend();
    }
}

// --- receiving and playout ---

void TVoice::GetVoicePacket(int32_t SenderID, QByteArrayView Payload)
{
    // While muted, incoming voice is dropped before any decoding.
    if (Muted)
        return;
    // Blocks are split by the conference's block size, known once the encoder exists.
    if (!SpeechEncoder)
        return;
    const TVoiceBlocks blocks(reinterpret_cast<const uint8_t *>(Payload.data()), size_t(Payload.size()),
                              SpeechEncoder->OutSize);
    {
        std::lock_guard lock(AudioLock);
        try {
            for (int k = 0; k < blocks.Count(); ++k) {
                int outLen = 0;
                // A block the buffers refuse is skipped. Each accepted one tries to yield one
                // mixed block of Buffers.BlockSize bytes for the ring.
                if (!Buffers.AddBuffer(SenderID, blocks.Stamp(k), uint32_t(Clock.Tick.load()), blocks.Coded(k),
                                       blocks.CodedSize(), outLen))
                    continue;
                if (Buffers.GetMixedBuffer(FMixBlock.get()))
                    Playout.Write(FMixBlock.get(), Buffers.BlockSize);
                else
                    LogMsg(QStringLiteral("No mixed buffer :( in GetVoicePacket"));
            }
        } catch (const std::exception &) {
            LogMsg(QStringLiteral("error in decoder"));
        }
    }
    CountTowardsPlayback();
}

void TVoice::CountTowardsPlayback()
{
    // Playback starts on the fourth packet: the first three raise PrebufferCount to 3, and the
    // fourth finds it there.
    if (!PlaybackStarted && PrebufferCount >= 3) {
        PlaybackStarted = true;
        PrebufferCount = 0;
        FStopWhenPlayedOut = false;
        // A device still playing out the last spurt goes on with this one.
        if (!AudioOut1.DeviceOpen())
            StartPlayout();
        emit PlaybackChanged(true);
    } else if (!PlaybackStarted) {
        ++PrebufferCount;
    }
}

void TVoice::StartPlayout()
{
    if (!AudioOut1.Start())
        LogMsg(AudioOut1.LastError());
}

void TVoice::VoiceStateReceived(int32_t SenderID, QByteArrayView Payload)
{
    // A non-empty payload carries a clock value in the sender field. It sets the clock and aligns
    // this client's own stamps.
    if (!Payload.isEmpty()) {
        Clock.SetClock(SenderID);
        MainWindow().SendStamp = uint32_t(SenderID);
        return;
    }
    bool empty = false;
    {
        std::lock_guard lock(AudioLock);
        Buffers.RemoveSpeaker(SenderID);
        // Playback ends only after the last speaker has sent an end of speech.
        if (Buffers.Count() > 0)
            return;
        empty = Playout.Available() == 0;
    }
    PlaybackStarted = false;
    // Playback has stopped: the next spurt starts it with its own fourth packet.
    PrebufferCount = 0;
    LogMsg(QStringLiteral("Player stopped"));
    // What is still buffered, in the ring or queued on the device, is the end of what the last
    // speaker said: it plays out, then the device stops.
    if (AudioOut1.DeviceOpen()) {
        // The open device keeps draining, and the fill callback stops it once the ring is empty.
        FStopWhenPlayedOut = true;
    } else if (!empty) {
        FStopWhenPlayedOut = true;
        StartPlayout();
    } else {
        ResetPlayout();
    }
    emit PlaybackChanged(false);
}

bool TVoice::AudioOut1FillBuffer(uint8_t *Buffer, int &Size)
{
    const int requested = Size;
    bool playedOut = false;
    try {
        std::lock_guard lock(AudioLock);
        const int available = Playout.Available();
        const int block = BlockBytes();
        // A device with nothing left queued closes after this call: what it would take now
        // stays in the ring for the next start.
        const bool closing = !AudioOut1.Active();
        // During playback data is taken only when more than two blocks are buffered; otherwise any
        // amount is taken, which drains the tail. Example: with 3200-byte blocks, 6400 buffered
        // bytes give nothing during playback, but 6401 do.
        if (!closing && (available > 2 * block || (available > 0 && !PlaybackStarted)))
            Size = Playout.Read(Buffer, Size);
        else
            Size = 0;
        // Once a stop has been asked for, the sound counts as played out when nothing was handed
        // over and the ring is empty or the device is closing.
        playedOut = FStopWhenPlayedOut && Size == 0 && (closing || Playout.Available() == 0);
    } catch (const std::exception &) {
        LogMsg(QStringLiteral("Play error"));
        Size = 0;
    }
    // A false return ends playback when the connection is gone outside the audio test, or once the
    // tail has played out.
    const bool keepPlaying = (Connected() || AudioTestAvailable) && !playedOut;
    // Each fill gives the recording either the played block or a null block of the requested size.
    if (Recording) {
        try {
            if (Size > 0 && keepPlaying)
                Recording->Record(Buffer, Size, OwnVoice);
            else
                Recording->Record(nullptr, requested, OwnVoice);
        } catch (const EVeltari &e) {
            LogMsg(e.Message());
        }
    }
    if (Size > 0)
        LogFmt(QStringLiteral("Fill play block returned size: %d"), Size);
    return keepPlaying;
}

void TVoice::PlayoutStopped()
{
    FStopWhenPlayedOut = false;
    std::lock_guard lock(AudioLock);
    // Positions are reset only on an empty ring, so data kept for the next start is not lost.
    if (Playout.Available() == 0)
        Playout.ResetPositions();
}

void TVoice::ResetPlayout()
{
    std::lock_guard lock(AudioLock);
    Playout.ResetPositions();
}

void TVoice::TeCBMuteClick(bool checked)
{
    Muted = checked;
    if (checked) {
        // Muting stops playback and restarts the prebuffer count; unmuting only clears the ring.
        AudioOut1.StopNow();
        PlaybackStarted = false;
        PrebufferCount = 0;
        FStopWhenPlayedOut = false;
    }
    ResetPlayout();
    // One byte goes to the server: 0 when muted, 1 when not.
    const char wanted = checked ? 0 : 1;
    FMain.Protocol().SendPackage(FMain.WindowConfID, cmdMute, &wanted, 1, 0);
}

// --- capture ---

const uint8_t *TVoice::EncodeOwnBlock(uint32_t stamp, const uint8_t *pcm, int bytes)
{
    // While recording, own speech counts towards starting playback, so the output device and the
    // recording run even with no remote speaker.
    if (Recording) {
        OwnVoice.Append(pcm, bytes);
        if (!PlaybackStarted)
            CountTowardsPlayback();
    }
    // The coded block is returned from OutBuffer for Step's pre-roll, or sent as SendBlock.
    SpeechEncoder->EncodeStamped(stamp, pcm, bytes);
    return SpeechEncoder->OutBuffer.get();
}

bool TVoice::TeBtnTestAudioMouseDown(uint32_t inputDevice, uint32_t outputDevice)
{
    TTalkWindow &main = MainWindow();
    if (main.TalkingWindow) {
        emit MessageWanted(Msg(TMsg::sAudioInAlreadyTaken));
        return false;
    }
    // With PlaybackStarted set, the fill callback plays the loop only once more than two blocks
    // are buffered.
    PlaybackStarted = true;
    AudioOut1.StopNow();
    const int blockBytes = BlockBytes();
    LogFmt(QStringLiteral("Open input device %d"), int32_t(inputDevice));
    main.AudioIn1.SetWaveDevice(inputDevice);
    main.AudioIn1.SetBufferSize(blockBytes);
    ResetPlayout();
    LogFmt(QStringLiteral("Open output device %d"), int32_t(outputDevice));
    AudioOut1.SetWaveDevice(outputDevice);
    AudioOut1.SetBufferSize(blockBytes);
    // Start failures are only logged, and the call still returns true.
    if (!main.AudioIn1.Start())
        LogMsg(main.AudioIn1.LastError());
    if (!AudioOut1.Start())
        LogMsg(AudioOut1.LastError());
    LogMsg(QStringLiteral("Record and play started"));
    return true;
}

void TVoice::TeBtnTestAudioMouseUp()
{
    TTalkWindow &main = MainWindow();
    LogMsg(QStringLiteral("Stop record"));
    main.AudioIn1.StopNow();
    LogMsg(QStringLiteral("Stop play"));
    AudioOut1.StopNow();
    LogMsg(QStringLiteral("Record and play stopped"));
    emit AudioTestReleased();
    // The flag is cleared only after both devices have stopped.
    PlaybackStarted = false;
}
