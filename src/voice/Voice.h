#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include "audio/AudioIO.h"
#include "audio/SpxEncoder.h"
#include "audio/Talk.h"
#include "audio/uRecordSpx.h"
#include "voice/AudioTest.h"
#include "voice/TalkWindow.h"
#include "voice/VoiceClock.h"
#include "voice/VoicePlayout.h"

class TConference;
class TParticipants;
class TPrivateRooms;

// Conference voice of one client: the clock, the speakers' buffers and their mix, the playout, the
// speech encoder and speech detection shared by every window, and the talk controls of the main
// conference. Registers the handlers of voice (2), voice state (3) and the audio clock (4104) on
// the main conference; voice of private rooms arrives there too and plays through the same mix.
// Threading: owner thread only; the clock's thread counts ticks, device completions are queued.
class TVoice : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultBlockBytes = 3200;
    // Ticks without a clock setting after which the capture path asks for one (three minutes).
    static constexpr int ClockRefreshTicks = 900;
    static constexpr int ClockEchoRounds = TVoiceClock::EchoRounds;

    // device: the audio backend for capture and playback, handed down by whoever chose it.
    TVoice(TConference &main, std::shared_ptr<IAudioDevice> device, int clockIntervalMs = TTimerThread::TickMs);
    ~TVoice() override;

    TConference &Main() const { return FMain; }
    const std::shared_ptr<IAudioDevice> &Device() const { return FDevice; }
    TTalkWindow &MainWindow() { return *FWindows.front(); }
    // The talk controls of a private room, made on first use and freed with the conference.
    TTalkWindow &Window(TConference &conference);
    TTalkWindow *FindWindow(const TConference &conference) const;

    // --- codec settings and rights from the participant lists
    // Creates the speech encoder unless it exists: the first list of a connection, or the next one
    // after a failure. Throws ESpxEncoder or EDllError.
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
    // "Mute/Audio" of a conference window (the main conference's when null): incoming voice is
    // dropped and the server is asked, through that window's conference, to send none. One state
    // for the client, since all voice plays through one mix.
    void TeCBMuteClick(bool checked, TConference *window = nullptr);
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

    // --- speech detection of the capture path, shared by every window
    // One captured block, loud or not, coded (stamped with stamp) only when needed.
    TVoiceActivity::TAction StepSpeechDetection(bool loud, uint32_t stamp, const uint8_t *pcm, int bytes);
    // The pre-roll of a starting spurt (valid until the next block), emptied for the next one.
    std::pair<const uint8_t *, int> TakePreRoll();
    void ResetSpeechDetection();

    // --- state
    const TVoiceClock &Clock() const { return FClock; }
    int ClockEchoCount() const { return FClock.EchoCount(); }
    bool VoiceClockReady() const { return FClock.Ready(); }
    const TVoicePlayout &Playout() const { return FPlayout; }
    const TBufferList &Buffers() const { return FPlayout.Buffers(); }
    const TAudioOut &AudioOut1() const { return FPlayout.AudioOut1(); }
    bool PlaybackStarted() const { return FPlayout.Started(); }
    int PrebufferCount() const { return FPlayout.PrebufferCount(); }
    // Null until the first participant list of a connection.
    const TTSSpxEncoder *SpeechEncoder() const { return FSpeechEncoder.get(); }
    bool IsMuted() const { return FMuted; }

    // dB, setting "SilenceThreshold".
    int SilenceThreshold() const { return FSilenceThreshold; }
    void SetSilenceThreshold(int dB) { FSilenceThreshold = dB; }
    // Devices of the backend's lists for capture and playback (WaveMapper: the default one).
    uint32_t InputDevice() const { return FInputDevice; }
    void SetInputDevice(uint32_t device) { FInputDevice = device; }
    uint32_t OutputDevice() const { return FOutputDevice; }
    void SetOutputDevice(uint32_t device) { FOutputDevice = device; }

    // The settings dialog is open with its test button enabled.
    bool AudioTestAvailable() const { return FAudioTest.Available(); }
    void SetAudioTestAvailable(bool available) { FAudioTest.SetAvailable(available); }
    // A block captured during the audio test plays back; level is its level in dB.
    void PlayTestBlock(const uint8_t *Buffer, int Size, int level);

    // The running speech recording (owned by the recorder's controls) takes what is played and the
    // own voice until it is detached; it must stay alive meanwhile.
    void AttachRecording(TRecordSpx &recording) { FRecording = &recording; }
    void DetachRecording() { FRecording = nullptr; }
    bool Recording() const { return FRecording != nullptr; }

signals:
    void VoiceClockReadyChanged(bool ready);
    void PlaybackChanged(bool started);
    // Level of the last block of the audio test, in dB.
    void SignalPowerChanged(int level);
    // The audio test ended: the dialog releases its button.
    void AudioTestReleased();
    void MessageWanted(const QString &text);
    void MuteChanged(bool muted);

private:
    void ConnectionMade();
    void ConnectionLost();
    void RefreshWindows();

    TConference &FMain;
    std::shared_ptr<IAudioDevice> FDevice;
    TVoiceClock FClock;
    TVoicePlayout FPlayout;
    TAudioTest FAudioTest;
    std::unique_ptr<TTSSpxEncoder> FSpeechEncoder;
    TVoiceActivity FActivity;
    int FSilenceThreshold = -25;
    uint32_t FInputDevice = WaveMapper;
    uint32_t FOutputDevice = WaveMapper;
    bool FMuted = false;
    // The own-voice stream of the running recording.
    TOwnVoiceStream FOwnVoice;
    TRecordSpx *FRecording = nullptr;
    std::vector<std::unique_ptr<TTalkWindow>> FWindows;
};
