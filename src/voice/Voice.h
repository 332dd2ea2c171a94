#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "audio/AudioIO.h"
#include "audio/BufObj.h"
#include "audio/SpxEncoder.h"
#include "audio/Talk.h"
#include "audio/uRecordSpx.h"

class TConference;
class TParticipants;
class TPrivateRooms;
class TVoice;

// Lamp colours as the system gives them (blue-green-red order).
enum class TLamp : uint32_t { Off = 0x808080, Armed = 0x0000FF, Speaking = 0x00FF00 };

// Who works a talk control: a real mouse event, or program logic (keyboard talking, Hands-Free,
// StopTalking), which the old handlers knew by an absent sender.
enum class TTalkSender { Mouse, None };

// What the keyboard check needs to know every 100 ms.
struct TKeyState {
    bool CtrlHeld = false;
    bool AppActive = true;
    bool ActiveForm = true; // the window is the active one
};

// The talk controls of one conference window (the main conference or a private room): its own
// capture, block counter, buttons and lamps. What a window shows is kept here as state, announced
// by StateChanged.
class TTalkWindow : public QObject {
    Q_OBJECT
public:
    TTalkWindow(TVoice &voice, TConference &conference, std::shared_ptr<IAudioDevice> device);
    ~TTalkWindow() override;

    TConference &Conference() const { return FConference; }
    TVoice &Voice() const { return FVoice; }

    TAudioIn AudioIn1;
    uint32_t SendStamp = 0;
    // The window that owns this window's capture while it talks (the old AudioIn1.Tag).
    TTalkWindow *TalkingWindow = nullptr;
    TLamp LedTalk = TLamp::Off;
    TLamp LedHandsFree = TLamp::Off;
    bool TalkDown = false;
    bool TalkEnabled = false;
    bool HandsFreeDown = false;
    bool HandsFreeEnabled = false;
    bool KeyboardTalking = false; // TeBtnTalk.Tag
    int KeyCheckCount = 0;        // PingAndKeybCheckTimer.Tag
    // The participant may speak here: an operator, or a user holding the Voice right.
    bool VoiceRight = false;

    void TeBtnTalkMouseDown(TTalkSender sender);
    void TeBtnTalkMouseUp(TTalkSender sender, bool leftButton = true);
    // The Hands-Free toggle was clicked into the state down.
    void TeBtnHandsFreeClick(bool down);
    // The push-to-talk check on Ctrl, every 100 ms.
    void PingAndKeybCheckTimerTimer(const TKeyState &keys);
    void FormKeyUp(bool ctrlKey, bool noShiftState);
    // Ends talking of this window from program logic.
    void StopTalking();
    // The capture handler: speech detection and sending.
    bool AudioIn1BufferFilled(uint8_t *Buffer, int &Size);
    // WParam 0: speech started, 1: speech ended.
    void AutoGainStatus(int WParam);

    void SetVoiceRight(bool granted);
    // Talk and Hands-Free from the connection, the clock and the right.
    void RefreshTalkAvailability();
    bool Connected() const;

    // Feeds the 100-ms keyboard check; the check runs while a source is set.
    void SetKeyStateSource(std::function<TKeyState()> source);
    QTimer PingAndKeybCheckTimer;

signals:
    // Buttons or lamps changed.
    void StateChanged();
    // A notice for the user (sAudioInAlreadyTaken).
    void MessageWanted(const QString &text);

private:
    void PostAutoGainStatus(int WParam);
    void SendVoice(const uint8_t *data, int bytes);
    void SendEndOfSpeech(int32_t ConfID);

    TVoice &FVoice;
    TConference &FConference;
    std::function<TKeyState()> FKeyState;
};

// Conference voice of one client: the clock, the speakers' buffers and their mix, the playout, the
// speech encoder and speech detection shared by every window, and the talk controls of the main
// conference. Registers the handlers of voice (2), voice state (3) and the audio clock (4104) on
// the main conference; voice of private rooms arrives there too and plays through the same mix.
class TVoice : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultBlockBytes = 3200;
    // Ticks without a clock setting after which the capture path asks for one (three minutes).
    static constexpr int ClockRefreshTicks = 900;
    static constexpr int ClockEchoRounds = 5;

    // device: the audio backend for capture and playback (the process's one when null).
    explicit TVoice(TConference &main, std::shared_ptr<IAudioDevice> device = {},
                    int clockIntervalMs = TTimerThread::TickMs);
    ~TVoice() override;

    TConference &Main() const { return FMain; }
    TTalkWindow &MainWindow() { return *FWindows.front(); }
    // The talk controls of a private room, made on first use and freed with the conference.
    TTalkWindow &Window(TConference &conference);
    TTalkWindow *FindWindow(const TConference &conference) const;

    // --- codec settings and rights from the participant lists
    // Creates the speech encoder on the first list of a connection. Throws ESpxEncoder or EDllError.
    void ParticipantListApplied(int quality, int complexity);
    // Takes the codec settings and the Voice right from a window's participants (the main
    // conference's or a private room's); a failing encoder is reported by MessageWanted.
    void FollowParticipants(TParticipants &participants);
    // The main window stops talking when a private room opens or confirms its connection.
    void FollowRooms(TPrivateRooms &rooms);

    // --- handlers
    void AudioClockReceived(int32_t T);
    void GetVoicePacket(int32_t SenderID, QByteArrayView Payload);
    void VoiceStateReceived(int32_t SenderID, QByteArrayView Payload);
    bool AudioOut1FillBuffer(uint8_t *Buffer, int &Size);
    void TeCBMuteClick(bool checked);
    // The settings dialog's press-and-hold audio test; false when capture is taken.
    bool TeBtnTestAudioMouseDown(uint32_t inputDevice, uint32_t outputDevice);
    void TeBtnTestAudioMouseUp();

    // PCM bytes of one block: the encoder's while connected, else 3200.
    int BlockBytes() const;
    bool Connected() const;
    // Encodes a captured block stamped with stamp, feeding a running recording first.
    const uint8_t *EncodeOwnBlock(uint32_t stamp, const uint8_t *pcm, int bytes);
    // A received voice packet or an own block while recording: the fourth starts playback.
    void CountTowardsPlayback();
    // Sets both playout positions to 0 under the audio lock.
    void ResetPlayout();

    TTimerThread Clock;
    TBufferList Buffers;
    TPlayoutRing Playout;
    // Guards the playout ring; taken before the list's lock.
    std::mutex AudioLock;
    TAudioOut AudioOut1;
    std::unique_ptr<TTSSpxEncoder> SpeechEncoder;
    TVoiceActivity Activity;

    int SilenceThreshold = -25; // dB, setting "SilenceThreshold"
    uint32_t InputDevice = WaveMapper;
    uint32_t OutputDevice = WaveMapper;
    int ClockEchoCount = 0;
    bool VoiceClockReady = false;
    bool PlaybackStarted = false;
    int PrebufferCount = 0;
    bool Muted = false;              // "Mute/Audio"
    bool AudioTestAvailable = false; // the settings dialog is open with its test button enabled
    // The own-voice stream and the running speech recording (owned by the recorder's controls).
    TOwnVoiceStream OwnVoice;
    TRecordSpx *Recording = nullptr;

signals:
    void VoiceClockReadyChanged(bool ready);
    void PlaybackChanged(bool started);
    // Level of the last block of the audio test, in dB.
    void SignalPowerChanged(int level);
    // The audio test ended: the dialog releases its button.
    void AudioTestReleased();
    void MessageWanted(const QString &text);

private:
    void StartPlayout();
    void PlayoutStopped();
    void ConnectionMade();
    void ConnectionLost();
    void RefreshWindows();

    TConference &FMain;
    std::shared_ptr<IAudioDevice> FDevice;
    std::vector<std::unique_ptr<TTalkWindow>> FWindows;
    std::unique_ptr<int16_t[]> FMixBlock;
    // The last speaker stopped: play what is left, then stop.
    bool FStopWhenPlayedOut = false;
};
