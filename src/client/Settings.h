#pragma once

#include <memory>
#include <optional>

#include <QSettings>
#include <QString>
#include <QStringList>

#include "base/WireText.h"
#include "client/CommandLine.h"

// The settings file: "veltari.ini" in the per-user configuration folder, or beside the program
// when it runs portable. One section per window class.
QString SettingsFileName();
// A missing or unreadable file reads as an empty one: every key has its default.
std::unique_ptr<QSettings> OpenSettingsFile(const QString &fileName = SettingsFileName());

// Section "TfmMain". Every window reads it when it is created; only the main window writes it.
struct TMainSettings {
    int Init = 1;            // 1 until the settings have been saved once
    int CurrentLanguage = 0; // interface language index 0..4
    int MicMixer = -1;       // -1: no mixer device chosen
    int WaveMixer = -1;
    int MicVolume = 32768;
    int WaveVolume = 32768;
    int SilenceThreshold = -25; // dB
    bool Translate = false;
    QString TranslateFrom;
    QString TranslateTo;
    bool DisplayTranslation = false;
    QString TranslationURL; // the translation page; empty: translation is off
    bool DisplayFormattingToolbar = false;
    QString TextFont;
    bool TextBold = false;
    bool TextItalic = false;
    bool TextUnderline = false;
    QString TextColor = QStringLiteral("clBlack");
    bool DisplayUserPics = true;
    int VideoFrameRate = 1;     // frames per second, at least 1
    int PVCompressionType = 0;  // 0 GIF, 1 JPEG
    int ScreenRecorderHook = 0; // 0 normal, 1 high motion detection
    int PV_GIF_Mode = 0;
    // Written on save but never read back: the encoders always start from these values.
    int PV_GIF_Colors = 0;
    int PV_GIF_Reduced = 1;
    int PV_GIF_Dither = 0;
    int PV_JPG_Colors = 0;
    int PV_JPG_Compression = 21;
    bool SoundAlerts = false; // stored as "Yes"/"No"
    int AnnotationColor = 255;
    int AnnotationShapeWidth = 10;
    bool ShowTips = true;
    int ThemeIndex = 0;
    QString ThemeFile;
    // Where this deployment's servers are, used when no "/server:" or "/web:" switch names them.
    // A stored value that does not parse is ignored (and logged): the default stands.
    QString ServerHost;                                      // "ServerHost"; empty: DefaultConferenceHost
    quint16 ServerPort = DefaultConferencePort;              // "ServerPort"
    QString WebBaseURL;                                      // "WebBaseURL"; empty: the language data's address
    TWireEncoding WireEncoding = TWireEncoding::Windows1252; // "WireEncoding"

    static TMainSettings Read(QSettings &settings);
    // The save at exit: "Init" becomes 0 here and in the file; an empty "ThemeFile" is removed.
    void Write(QSettings &settings);
};

// The deployment keys as the settings window has them typed.
struct TDeploymentEntry {
    QString ServerHost;
    QString ServerPort;
    QString WebBaseURL;
    TWireEncoding WireEncoding = TWireEncoding::Windows1252;

    static TDeploymentEntry From(const TMainSettings &settings);
    // Stores every usable value; returns one line per value that is not usable and so not stored.
    QStringList TakeInto(TMainSettings &settings) const;
    QStringList Errors() const;
};

// The settings window stores the deployment keys at once.
void StoreDeployment(QSettings &settings, const TMainSettings &values);

// The switches win; the settings fill in what they leave open. The wire encoding is the process's
// from here on.
void ApplyDeployment(const TMainSettings &settings, TCommandLine &commandLine);

// Stored at once whenever the interface language changes.
void StoreCurrentLanguage(QSettings &settings, int index);

// The interface language at start: the command line's only while "Init" is still 1.
int StartLanguage(const TMainSettings &settings, const TCommandLine &commandLine);

// Section "TPasswordDlg". The password is not kept here: it belongs in the system keyring, and
// writing removes a password a former version may have left in the file.
struct TPasswordDlgSettings {
    bool StoreInfo = false; // "TeCBSave.Checked"
    int Role = 0;           // "TeUserOperatorTrigger.ItemIndex": 0 user, 1 operator
    QString UserName;       // "Edit2_Text"

    static TPasswordDlgSettings Read(QSettings &settings);
    void Write(QSettings &settings) const;
};

// Section "TfmSettings". Control positions that were never stored stay empty, so that the
// control keeps its own default.
struct TSettingsWindowSettings {
    QString ThemeFolder = QStringLiteral("Themes"); // "TeEditButton1_Text"
    QString VideoSource;                            // "cbVSources_Text"
    std::optional<QString> VEVideoSource;           // "VEVideoSource"
    std::optional<QString> VEAudioSource;           // "VEAudioSource"
    std::optional<int> BroadcastQuality;            // "TeRBBroadcastQuality.ItemIndex"
    std::optional<int> Brightness;                  // "TBBrightness.Position"
    std::optional<int> Hue;                         // "TBHue.Position"

    static TSettingsWindowSettings Read(QSettings &settings);
    void Write(QSettings &settings) const;
};
