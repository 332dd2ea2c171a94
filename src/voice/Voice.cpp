/*
 * Combines one client's conference voice. The main conference's voice, voice-state and audio-clock
 * handlers feed TVoiceClock and TVoicePlayout, and the playout pulls mixed blocks through
 * AudioOut1FillBuffer. Every window's capture goes through the shared TVoiceActivity and speech
 * encoder. The encoder is created from the main conference's participant list and dropped on
 * disconnect: until it exists, incoming voice is discarded and BlockBytes stays 3200. FWindows
 * keeps the main window first, and private-room windows are added on first use and erased when
 * their conference is destroyed.
 */
#include "voice/Voice.h"

#include <algorithm>

#include "audio/VoicePacket.h"
#include "base/LogFile.h"
#include "base/Messages.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "client/Rooms.h"
#include "protocol/Commands.h"
#include "protocol/SubCodes.h"
#include "protocol/VeskProtocol.h"

// --- TVoice ---

TVoice::TVoice(TConference &main, std::shared_ptr<IAudioDevice> device, int clockIntervalMs)
    : FMain(main), FDevice(std::move(device)), FClock(clockIntervalMs),
      FPlayout(this, &main.Protocol(), FClock.Timer(), FDevice, DefaultBlockBytes), FAudioTest(FPlayout)
{
    TAudioOut &out = FPlayout.AudioOut1();
    out.OnFillBuffer = [this](uint8_t *Buffer, int &Size) { return AudioOut1FillBuffer(Buffer, Size); };
    out.OnStop = [this](TAudioIO *) { FPlayout.Stopped(); };
    // The main window is always FWindows[0]; the erase search in Window starts after it, so it is
    // never removed.
    FWindows.push_back(std::make_unique<TTalkWindow>(*this, main, FDevice));

    main.SetHandler(cmdVoice, [this](TConference &, int32_t, int32_t UserID, QByteArrayView Command) {
        GetVoicePacket(UserID, Command);
    });
    main.SetHandler(cmdVoiceState, [this](TConference &, int32_t, int32_t UserID, QByteArrayView Command) {
        VoiceStateReceived(UserID, Command);
    });
    main.OnAudioClock = [this](int32_t tick) { AudioClockReceived(tick); };
    connect(&main, &TConference::Connected, this, [this] { ConnectionMade(); });
    connect(&main, &TConference::Disconnected, this, [this] { ConnectionLost(); });
    // Leaving the main conference leaves its rooms too: whoever talks says so while still connected.
    connect(&main, &TConference::LoggingOut, this, [this] {
        for (const auto &w : FWindows)
            w->StopTalking();
    });
}

TVoice::~TVoice()
{
    // The handlers and clock callback hold this and are removed before the playout shuts down.
    FMain.SetHandler(cmdVoice, nullptr);
    FMain.SetHandler(cmdVoiceState, nullptr);
    FMain.OnAudioClock = nullptr;
    FPlayout.Shutdown();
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
    connect(&conference, &TConference::LoggingOut, window, &TTalkWindow::StopTalking);
    // A room's window is destroyed together with its conference.
    connect(&conference, &QObject::destroyed, this, [this, window] {
        const auto it =
            std::find_if(FWindows.begin() + 1, FWindows.end(), [window](const auto &w) { return w.get() == window; });
        if (it != FWindows.end())
            FWindows.erase(it);
    });
    return *window;
}

bool TVoice::Connected() const { return FMain.IsLoggedIn && FMain.Protocol().IsConnected(); }

int TVoice::BlockBytes() const
{
    // The encoder's block size applies only while connected; otherwise the default of 3200 is
    // used.
    return FSpeechEncoder && Connected() ? FSpeechEncoder->BlockBytes : DefaultBlockBytes;
}

void TVoice::RefreshWindows()
{
    for (const auto &w : FWindows)
        w->RefreshTalkAvailability();
}

// Only the main window gets ConnectionMade, and room windows take their rights from
// FollowParticipants.
void TVoice::ConnectionMade() { MainWindow().ConnectionMade(FMain.Protocol().IsOperator()); }

void TVoice::ConnectionLost()
{
    for (const auto &w : FWindows)
        w->ConnectionLost();
    // The clock is reset, so RefreshWindows below finds it not ready and disables talk in every
    // window.
    FClock.Reset();
    FPlayout.Stop();
    // Speakers of the lost session never send their end of speech.
    FPlayout.Clear();
    // Dropping the encoder lets the next connection's first list create it anew.
    FSpeechEncoder.reset();
    RefreshWindows();
    emit VoiceClockReadyChanged(false);
    emit PlaybackChanged(false);
}

// --- codec settings ---

void TVoice::ParticipantListApplied(int quality, int complexity)
{
    // Once an encoder exists, the settings of later lists are ignored until the next disconnect.
    if (FSpeechEncoder)
        return;
    FSpeechEncoder = std::make_unique<TTSSpxEncoder>(1, 8000, quality, complexity);
    LogFmt(QStringLiteral("Encoded frame size: %d"), FSpeechEncoder->EncodedFrameSize);
    TAudioOut &out = FPlayout.AudioOut1();
    // Playout buffers and the pre-roll are sized from the new encoder's block sizes.
    out.SetBufferSize(FSpeechEncoder->BlockBytes);
    out.SetWaveDevice(FOutputDevice);
    FActivity.SizePreRoll(FSpeechEncoder->OutSize);
    RefreshWindows();
}

void TVoice::FollowParticipants(TParticipants &participants)
{
    TTalkWindow &window = Window(participants.Conference());
    // The main conference's lists decide the codec. Every list finds out whether the encoder
    // exists: one that failed is tried again with the next list.
    const bool decides = &participants.Main() == &participants;
    connect(&participants, &TParticipants::VoiceSettingsReceived, this,
            [this, decides](int quality, int complexity, bool) {
                if (!decides)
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
    // Cleared lists withdraw the right.
    connect(&participants, &TParticipants::ListsCleared, &window, [&window] { window.SetVoiceRight(false); });
    window.SetVoiceRight(participants.HasRight(riVoice));
}

void TVoice::FollowRooms(TPrivateRooms &rooms)
{
    connect(&rooms, &TPrivateRooms::StopTalking, this, [this] { MainWindow().StopTalking(); });
}

// --- clock ---

void TVoice::AudioClockReceived(int32_t T)
{
    LogFmt(QStringLiteral("Speed: %d  %d"), T, FClock.EchoCount());
    const TVoiceClock::TStep step =
        FClock.Received(T, [this](int32_t echo) { FMain.Protocol().SendPackage(echo, cmdAudioClock, nullptr, 0, 0); });
    // An echo round leaves the send stamp alone, and a setting or a ready step resets it to 0 so
    // the next block restarts from the tick.
    if (step == TVoiceClock::TStep::Echoed)
        return;
    MainWindow().SetSendStamp(0);
    // Becoming ready lets RefreshWindows enable talk in every window.
    if (step == TVoiceClock::TStep::Ready) {
        RefreshWindows();
        emit VoiceClockReadyChanged(true);
    }
}

// --- receiving and playout ---

void TVoice::GetVoicePacket(int32_t SenderID, QByteArrayView Payload)
{
    if (FMuted)
        return;
    // Blocks are split by the conference's block size, known once the encoder exists.
    if (!FSpeechEncoder)
        return;
    // The payload is cut into blocks of the encoder's OutSize bytes.
    const TVoiceBlocks blocks(reinterpret_cast<const uint8_t *>(Payload.data()), size_t(Payload.size()),
                              FSpeechEncoder->OutSize);
    FPlayout.AddVoice(SenderID, blocks, uint32_t(FClock.Tick()));
    CountTowardsPlayback();
}

void TVoice::CountTowardsPlayback()
{
    if (FPlayout.CountTowardsStart())
        emit PlaybackChanged(true);
}

void TVoice::VoiceStateReceived(int32_t SenderID, QByteArrayView Payload)
{
    // A non-empty voice state carries a clock setting in the sender field rather than a user: it
    // sets the clock and the main window's stamp.
    if (!Payload.isEmpty()) {
        FClock.Set(SenderID);
        MainWindow().SetSendStamp(uint32_t(SenderID));
        return;
    }
    if (FPlayout.SpeakerEnded(SenderID))
        emit PlaybackChanged(false);
}

bool TVoice::AudioOut1FillBuffer(uint8_t *Buffer, int &Size)
{
    // The requested length is kept so that a recording gets a block of silence of the same size
    // when nothing was played.
    const int requested = Size;
    bool playedOut = false;
    try {
        Size = FPlayout.Take(Buffer, Size, BlockBytes(), playedOut);
    } catch (const std::exception &) {
        LogMsg(QStringLiteral("Play error"));
        Size = 0;
    }
    // Playback continues only while connected or while the audio test is available, and stops once
    // the playout reports played out.
    const bool keepPlaying = (Connected() || FAudioTest.Available()) && !playedOut;
    if (FRecording) {
        try {
            if (Size > 0 && keepPlaying)
                FRecording->Record(Buffer, Size, FOwnVoice);
            else
                FRecording->Record(nullptr, requested, FOwnVoice);
        } catch (const EVeltari &e) {
            LogMsg(e.Message());
        }
    }
    if (Size > 0)
        LogFmt(QStringLiteral("Fill play block returned size: %d"), Size);
    return keepPlaying;
}

void TVoice::ResetPlayout() { FPlayout.ResetPositions(); }

void TVoice::TeCBMuteClick(bool checked, TConference *window)
{
    FMuted = checked;
    if (checked)
        FPlayout.Stop();
    ResetPlayout();
    // One byte is sent: the muted state or the wish for voice.
    const char wanted = char(checked ? TMuteState::Muted : TMuteState::Wanted);
    const TConference &conference = window ? *window : FMain;
    // Sent over the main conference's connection but addressed to the chosen window's conference
    // ID.
    FMain.Protocol().SendPackage(conference.WindowConfID, cmdMute, &wanted, 1, 0);
    emit MuteChanged(checked);
}

// --- capture ---

const uint8_t *TVoice::EncodeOwnBlock(uint32_t stamp, const uint8_t *pcm, int bytes)
{
    if (FRecording) {
        // The own voice goes to the recording before encoding, and it counts towards starting
        // playback until playback has started.
        FOwnVoice.Append(pcm, bytes);
        if (!FPlayout.Started())
            CountTowardsPlayback();
    }
    FSpeechEncoder->EncodeStamped(stamp, pcm, bytes);
    return FSpeechEncoder->OutBuffer.get();
}

TVoiceActivity::TAction TVoice::StepSpeechDetection(bool loud, uint32_t stamp, const uint8_t *pcm, int bytes)
{
    // The block is coded only if the activity step asks for it through the lambda.
    return FActivity.Step(loud, [&] { return EncodeOwnBlock(stamp, pcm, bytes); });
}

std::pair<const uint8_t *, int> TVoice::TakePreRoll()
{
    const std::pair<const uint8_t *, int> preRoll{FActivity.PreRoll(), FActivity.PreRollLength};
    // The length is zeroed, so the next spurt's pre-roll starts empty.
    FActivity.PreRollLength = 0;
    return preRoll;
}

void TVoice::ResetSpeechDetection() { FActivity.Reset(); }

// --- the audio test ---

bool TVoice::TeBtnTestAudioMouseDown(uint32_t inputDevice, uint32_t outputDevice)
{
    TTalkWindow &main = MainWindow();
    // The test needs the main window's capture, which a talking window holds.
    if (main.TalkingWindow()) {
        emit MessageWanted(Msg(TMsg::sAudioInAlreadyTaken));
        return false;
    }
    FAudioTest.Start(main, inputDevice, outputDevice, BlockBytes());
    return true;
}

void TVoice::TeBtnTestAudioMouseUp()
{
    FAudioTest.Stop(MainWindow());
    emit AudioTestReleased();
    // Playback is marked not started after the test.
    FPlayout.SetStarted(false);
}

void TVoice::PlayTestBlock(const uint8_t *Buffer, int Size, int level)
{
    FAudioTest.Loop(Buffer, Size);
    emit SignalPowerChanged(level);
}
