#pragma once

#include <QDialog>
#include <QPointer>

#include "client/Settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class TfmMain;
class TOwnPictureEditor;
class TTestTranslation;
class TMixerCtl;
class TVoice;
struct TMixerEntry;

// "System Settings": edits the main window's settings, which it takes over however it is closed,
// and carries the operators' room controls.
class TfmSettings : public QDialog {
    Q_OBJECT
public:
    // The language buttons: English, Spanish, German, Italian.
    static constexpr int LanguageButtons = 4;
    static constexpr int ShownLanguageIndex[LanguageButtons] = {0, 1, 2, 4};

    explicit TfmSettings(TfmMain &main);
    ~TfmSettings() override;

    // The main window's voice and mixer: the device lists come from the mixer, the audio test runs
    // on the voice. Without either the controls that need it stay disabled.
    void AttachVoice(TVoice *voice, TMixerCtl *mixer);

    // cmdLanguage went to the server: English and Spanish wait for its confirmation.
    void LanguageSent();
    // The server confirmed the language with its number (index + 1).
    void LanguageConfirmed(int32_t number);
    void ShowRoomLoginState(bool on);
    void ShowConfLoggingState(bool on);

    void done(int result) override;

    QTabWidget *Pages;
    // Audio Settings
    QComboBox *AudioInCombo;
    QComboBox *AudioOutCombo;
    // Press and hold: the microphone plays back through the speakers.
    QPushButton *TeBtnTestAudio;
    QLabel *SignalPower;
    QProgressBar *SignalPowerBar;
    QSlider *TBSilenceThreshold;
    QLabel *LSilenceThreshold;
    QCheckBox *CBSoundAlerts;
    QCheckBox *CBAllowRecording;
    // Video Settings
    QComboBox *cbVSources;
    TOwnPictureEditor *OwnPictureEditor;
    QCheckBox *CBDisplayUserPics;
    QRadioButton *TeRBBroadcastQuality[3];
    // System
    QRadioButton *RBLanguage[LanguageButtons];
    QGroupBox *GBRoomLogin;
    QRadioButton *RBRoomLoginOn;
    QRadioButton *RBRoomLoginOff;
    QGroupBox *GBConfLogging;
    QRadioButton *RBConfLoggingOn;
    QRadioButton *RBConfLoggingOff;
    QPushButton *BtnPurgeLogs;
    QCheckBox *CBFontMenu;
    QCheckBox *CBShowTips;
    // Screen Capture Settings
    QRadioButton *RBPVGif;
    QRadioButton *RBPVJpeg;
    QRadioButton *RBRecorderNormal;
    QRadioButton *RBRecorderHigh;
    // Translations
    QLineEdit *EdTranslationURL;
    QComboBox *CBTranslateFrom;
    QComboBox *CBTranslateTo;
    QCheckBox *CBTranslate;
    QCheckBox *CBDisplayTranslation;
    TTestTranslation *TestTranslation;
    // Themes
    QComboBox *CBTheme;
    // Connection: where this deployment's servers are and how texts travel to them. A value that
    // is not usable is shown as an error and not stored.
    QLineEdit *EdServerHost;
    QLineEdit *EdServerPort;
    QLineEdit *EdWebBaseURL;
    QComboBox *CBWireEncoding;
    QLabel *LDeploymentError;

protected:
    void changeEvent(QEvent *event) override;

private:
    // Sets the window's texts in the interface language.
    void RetranslateUi();
    QWidget *CreateThemesPage();
    QWidget *CreateAudioPage();
    QWidget *CreateVideoPage();
    QWidget *CreateSystemPage();
    QWidget *CreateScreenCapturePage();
    QWidget *CreateVideoEmailPage();
    QWidget *CreateTranslationsPage();
    QWidget *CreateConnectionPage();
    TDeploymentEntry DeploymentEntry() const;
    void ShowDeploymentErrors();
    void ShowValues();
    void TakeOverValues();
    void ConnectRoomControls();
    // The recording box follows the global rights; operators only.
    void ShowRecordingRight();
    void CBAllowRecordingClick();
    bool IsLoggedInOperator() const;
    void TeBtnTestAudioMouseDown();
    void TeBtnTestAudioMouseUp();
    void ShowSignalPower(int level);
    // Ends a running audio test; the dialog no longer offers it.
    void EndAudioTest();
    static void FillDeviceList(QComboBox *combo, const QList<TMixerEntry> &entries, int chosenId);
    static int ChosenMixerId(const QComboBox *combo);

    TfmMain &FMain;
    TSettingsWindowSettings FOwn;
    bool FTakenOver = false;
    QPointer<TVoice> FVoice;
    QPointer<TMixerCtl> FMixer;
    bool FTesting = false;
};
