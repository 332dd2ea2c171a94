#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

#include "audio/AudioIO.h"

class TConference;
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
// by StateChanged. Threading: owner thread only; capture completions arrive there as queued calls.
class TTalkWindow : public QObject {
    Q_OBJECT
public:
    TTalkWindow(TVoice &voice, TConference &conference, std::shared_ptr<IAudioDevice> device);
    ~TTalkWindow() override;

    TConference &Conference() const { return FConference; }
    TVoice &Voice() const { return FVoice; }

    const TAudioIn &AudioIn1() const { return FAudioIn1; }
    uint32_t SendStamp() const { return FSendStamp; }
    // The clock sets the stamp of the next captured block (0: the clock's tick).
    void SetSendStamp(uint32_t stamp) { FSendStamp = stamp; }
    // The window that owns this window's capture while it talks (the old AudioIn1.Tag).
    TTalkWindow *TalkingWindow() const { return FTalkingWindow; }
    TLamp LedTalk() const { return FLedTalk; }
    TLamp LedHandsFree() const { return FLedHandsFree; }
    bool TalkDown() const { return FTalkDown; }
    bool TalkEnabled() const { return FTalkEnabled; }
    bool HandsFreeDown() const { return FHandsFreeDown; }
    bool HandsFreeEnabled() const { return FHandsFreeEnabled; }
    bool KeyboardTalking() const { return FKeyboardTalking; }
    int KeyCheckCount() const { return FKeyCheckCount; }
    // The participant may speak here: an operator, or a user holding the Voice right.
    bool VoiceRight() const { return FVoiceRight; }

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
    // Talk and Hands-Free can be used: connected, the clock set and the Voice right held.
    bool TalkPossible() const;
    // The connection was made: talking stops, an operator holds the Voice right.
    void ConnectionMade(bool isOperator);
    // The connection was lost: talking stops and the right is gone.
    void ConnectionLost();

    // The audio test borrows the capture of the main window.
    void StartTestCapture(uint32_t device, int blockBytes);
    void StopTestCapture();

    // Feeds the 100-ms keyboard check; the check runs while a source is set.
    void SetKeyStateSource(std::function<TKeyState()> source);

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
    TAudioIn FAudioIn1;
    uint32_t FSendStamp = 0;
    TTalkWindow *FTalkingWindow = nullptr;
    TLamp FLedTalk = TLamp::Off;
    TLamp FLedHandsFree = TLamp::Off;
    bool FTalkDown = false;
    bool FTalkEnabled = false;
    bool FHandsFreeDown = false;
    bool FHandsFreeEnabled = false;
    bool FKeyboardTalking = false; // TeBtnTalk.Tag
    int FKeyCheckCount = 0;        // PingAndKeybCheckTimer.Tag
    bool FVoiceRight = false;
    QTimer PingAndKeybCheckTimer;
    std::function<TKeyState()> FKeyState;
};
