#pragma once

#include <cstdint>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "voice/Voice.h"

class QCheckBox;
class QFrame;
class QSlider;
class QToolButton;

// The voice controls of one conference window (the main conference's or a private room's): Talk,
// pressed and held with the mouse or by holding Ctrl, the Hands-Free toggle, their lamps, the
// Record lamp, "Mute/Audio" and the microphone and speaker sliders. What it shows is the state of
// its TTalkWindow; every action goes to it.
class TVoicePanel : public QWidget {
    Q_OBJECT
public:
    explicit TVoicePanel(TTalkWindow &window, QWidget *parent = nullptr);
    ~TVoicePanel() override;

    // Null once a private room's conference has ended (the panel is then disabled).
    TTalkWindow *Window() const { return FWindow; }
    // The main conference's panel carries the shared voice's messages.
    bool IsMain() const { return FIsMain; }

    // The window whose Ctrl key-up ends keyboard talking; the panel's top-level window when it is
    // shown without one.
    void AttachKeyUp(QWidget *window);
    // What the 100-ms key check sees: Ctrl held, the application active, the panel's window active.
    TKeyState KeyState() const;
    // The Record lamp follows the recording controls: a colour value as the system gives it (red
    // in the low byte): 0x808080 idle, 255 recording, 65535 paused.
    void SetLedRecord(uint32_t colour);
    // sVoiceToolTip centred over Talk and Hands-Free, its bottom 20 pixels above Talk.
    void ShowVoiceTip();

    static QColor LampColour(uint32_t colour);

    QToolButton *TeBtnTalk;
    QToolButton *TeBtnHandsFree;
    QFrame *LedTalk;
    QFrame *LedHandsFree;
    QFrame *LedRecord;
    QCheckBox *TeCBMute;
    QSlider *MicTrackBar;
    QSlider *VolTrackBar;

signals:
    // A notice for the user (sAudioInAlreadyTaken, a failing speech encoder).
    void MessageWanted(const QString &text);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateControls();
    // Sets the texts that are not remembered for Retranslate.
    void RetranslateUi();
    // Shows the talk window's buttons and lamps.
    void Refresh();
    void TalkMouseDown();
    void TalkMouseUp(Qt::MouseButton button);

    QPointer<TTalkWindow> FWindow;
    QPointer<TVoice> FVoice;
    bool FIsMain = false;
    QPointer<QWidget> FKeyHost;
};
