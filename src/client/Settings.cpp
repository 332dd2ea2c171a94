/*
 * Reads and writes the program's INI sections through QSettings. TSection opens one group for the
 * duration of a call, so all keys are relative to it. Small reader helpers turn missing or
 * unparsable values into defaults. Tables of member pointers drive the Read and Write loops of the
 * main section, so a key listed in a table is both loaded and saved. The deployment keys are
 * validated with the Parse functions, both when read from the file and when typed in the settings
 * window. The store functions write one group and sync at once instead of waiting for the save at
 * exit.
 */
#include "client/Settings.h"

#include <algorithm>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "base/Paths.h"

namespace {

// Each Read and Write pair below works inside exactly one of these sections.
const QString MainSection = QStringLiteral("TfmMain");
const QString PasswordDlgSection = QStringLiteral("TPasswordDlg");
const QString SettingsWindowSection = QStringLiteral("TfmSettings");

// Opens a section for the lifetime of the object.
class TSection {
public:
    // beginGroup in the constructor and endGroup in the destructor keep the group balanced on
    // every return path. Copying is deleted so the group cannot be ended twice.
    TSection(QSettings &settings, const QString &name) : FSettings(settings) { FSettings.beginGroup(name); }
    ~TSection() { FSettings.endGroup(); }
    TSection(const TSection &) = delete;
    TSection &operator=(const TSection &) = delete;

private:
    QSettings &FSettings;
};

// The value is read as text and trimmed, so " 42 " gives 42. A missing key and text that is not an
// integer, such as "abc", both give nullopt.
std::optional<int> ReadOptionalInt(QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

int ReadInt(QSettings &settings, const QString &key, int defaultValue)
{
    return ReadOptionalInt(settings, key).value_or(defaultValue);
}

// Any non-zero integer is true, so "2" reads as true. Text such as "true" fails the integer parse
// and gives the default.
bool ReadBool(QSettings &settings, const QString &key, bool defaultValue)
{
    return ReadInt(settings, key, defaultValue ? 1 : 0) != 0;
}

// A key that exists but is empty gives an empty string, not the default.
QString ReadText(QSettings &settings, const QString &key, const QString &defaultValue)
{
    const QVariant value = settings.value(key);
    return value.isValid() ? value.toString() : defaultValue;
}

std::optional<QString> ReadOptionalText(QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Stored as 1 or 0 so that ReadBool reads it back.
void WriteBool(QSettings &settings, const QString &key, bool value) { settings.setValue(key, value ? 1 : 0); }

// An empty optional leaves any stored key in place rather than removing it.
template <class T> void WriteOptional(QSettings &settings, const QString &key, const std::optional<T> &value)
{
    if (value)
        settings.setValue(key, *value);
}

} // namespace

QString SettingsFileName() { return ConfigFolder() + QStringLiteral("/veltari.ini"); }

std::unique_ptr<QSettings> OpenSettingsFile(const QString &fileName)
{
    return std::make_unique<QSettings>(fileName, QSettings::IniFormat);
}

namespace {

// The plain keys of "TfmMain", read and written alike; the others are handled by hand below.
struct TIntKey {
    const char *Key;
    int TMainSettings::*Field;
};
struct TBoolKey {
    const char *Key;
    bool TMainSettings::*Field;
};
struct TTextKey {
    const char *Key;
    QString TMainSettings::*Field;
};

// Read passes each field's current default as the fallback, so a missing key keeps the value from
// the TMainSettings initialiser. To add a plain key, add one entry to the table that matches its
// type.
constexpr TIntKey MainIntKeys[] = {
    {"MicMixer", &TMainSettings::MicMixer},
    {"WaveMixer", &TMainSettings::WaveMixer},
    {"MicVolume", &TMainSettings::MicVolume},
    {"WaveVolume", &TMainSettings::WaveVolume},
    {"SilenceThreshold", &TMainSettings::SilenceThreshold},
    {"PVCompressionType", &TMainSettings::PVCompressionType},
    {"ScreenRecorderHook", &TMainSettings::ScreenRecorderHook},
    {"PV_GIF_Mode", &TMainSettings::PV_GIF_Mode},
    {"AnnotationColor", &TMainSettings::AnnotationColor},
    {"AnnotationShapeWidth", &TMainSettings::AnnotationShapeWidth},
    {"ThemeIndex", &TMainSettings::ThemeIndex},
};
// Written for the record, never read back.
constexpr TIntKey MainWrittenOnlyKeys[] = {
    {"PV_GIF_Colors", &TMainSettings::PV_GIF_Colors},           {"PV_GIF_Reduced", &TMainSettings::PV_GIF_Reduced},
    {"PV_GIF_Dither", &TMainSettings::PV_GIF_Dither},           {"PV_JPG_Colors", &TMainSettings::PV_JPG_Colors},
    {"PV_JPG_Compression", &TMainSettings::PV_JPG_Compression},
};
constexpr TBoolKey MainBoolKeys[] = {
    {"Translate", &TMainSettings::Translate},
    {"DisplayTranslation", &TMainSettings::DisplayTranslation},
    {"DisplayFormattingToolbar", &TMainSettings::DisplayFormattingToolbar},
    {"TextBold", &TMainSettings::TextBold},
    {"TextItalic", &TMainSettings::TextItalic},
    {"TextUnderline", &TMainSettings::TextUnderline},
    {"DisplayUserPics", &TMainSettings::DisplayUserPics},
    {"ShowTips", &TMainSettings::ShowTips},
};
constexpr TTextKey MainTextKeys[] = {
    {"TranslateFrom", &TMainSettings::TranslateFrom},   {"TranslateTo", &TMainSettings::TranslateTo},
    {"TranslationURL", &TMainSettings::TranslationURL}, {"TextFont", &TMainSettings::TextFont},
    {"TextColor", &TMainSettings::TextColor},
};

// Only logs; the caller leaves the field as it was.
void IgnoredValue(const char *key, const QString &value)
{
    LogFmt(QStringLiteral("Settings: %s \"%s\" is not usable, the default stands"), QString::fromLatin1(key), value);
}

// An empty or blank value keeps the default and writes no log line. Only a non-empty value that
// does not parse is logged. The wire encoding is not trimmed before it is parsed.
void ReadDeployment(QSettings &settings, TMainSettings &s)
{
    const QString host = ReadText(settings, QStringLiteral("ServerHost"), QString()).trimmed();
    if (!host.isEmpty() && !ParseServerHost(host, s.ServerHost))
        IgnoredValue("ServerHost", host);
    const QString port = ReadText(settings, QStringLiteral("ServerPort"), QString()).trimmed();
    if (!port.isEmpty() && !ParseServerPort(port, s.ServerPort))
        IgnoredValue("ServerPort", port);
    const QString web = ReadText(settings, QStringLiteral("WebBaseURL"), QString()).trimmed();
    if (!web.isEmpty() && !ParseWebBaseAddress(web, s.WebBaseURL))
        IgnoredValue("WebBaseURL", web);
    const QString encoding = ReadText(settings, QStringLiteral("WireEncoding"), QString());
    if (const std::optional<TWireEncoding> e = ParseWireEncoding(encoding))
        s.WireEncoding = *e;
    else if (!encoding.isEmpty())
        IgnoredValue("WireEncoding", encoding);
}

// The values are written as they are. An empty host or address is read back as unset by
// ReadDeployment. The port is written as a number and read back as text.
void WriteDeployment(QSettings &settings, const TMainSettings &s)
{
    settings.setValue(QStringLiteral("ServerHost"), s.ServerHost);
    settings.setValue(QStringLiteral("ServerPort"), s.ServerPort);
    settings.setValue(QStringLiteral("WebBaseURL"), s.WebBaseURL);
    settings.setValue(QStringLiteral("WireEncoding"), WireEncodingName(s.WireEncoding));
}

} // namespace

// The section is opened first, so every key below, the deployment keys included, comes from
// "TfmMain".
TMainSettings TMainSettings::Read(QSettings &settings)
{
    TSection section(settings, MainSection);
    TMainSettings s;
    for (const TIntKey &k : MainIntKeys)
        s.*k.Field = ReadInt(settings, QLatin1String(k.Key), s.*k.Field);
    for (const TBoolKey &k : MainBoolKeys)
        s.*k.Field = ReadBool(settings, QLatin1String(k.Key), s.*k.Field);
    for (const TTextKey &k : MainTextKeys)
        s.*k.Field = ReadText(settings, QLatin1String(k.Key), s.*k.Field);
    s.Init = ReadInt(settings, QStringLiteral("Init"), s.Init);
    s.CurrentLanguage = ReadInt(settings, QStringLiteral("CurrentLanguage"), s.CurrentLanguage);
    // An out-of-range index, such as -1, falls back to language 0 rather than being clamped to the
    // nearest valid index.
    if (s.CurrentLanguage < 0 || s.CurrentLanguage >= LanguageCount)
        s.CurrentLanguage = 0;
    // The video timer runs every 1000 / rate ms: a rate below 1 would stop or break it.
    s.VideoFrameRate = std::max(1, ReadInt(settings, QStringLiteral("VideoFrameRate"), s.VideoFrameRate));
    // The match is case-insensitive, so "yes" and "Yes" are true. Any other text, including "1",
    // is false.
    s.SoundAlerts = ReadText(settings, QStringLiteral("SoundAlerts"), QStringLiteral("No"))
                        .compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
    s.ThemeFile = ReadText(settings, QStringLiteral("ThemeFile"), s.ThemeFile);
    ReadDeployment(settings, s);
    return s;
}

// Not const, because Init is changed on the object itself as well as in the file.
void TMainSettings::Write(QSettings &settings)
{
    Init = 0;
    TSection section(settings, MainSection);
    settings.setValue(QStringLiteral("Init"), Init);
    settings.setValue(QStringLiteral("CurrentLanguage"), CurrentLanguage);
    for (const TIntKey &k : MainIntKeys)
        settings.setValue(QLatin1String(k.Key), this->*k.Field);
    for (const TIntKey &k : MainWrittenOnlyKeys)
        settings.setValue(QLatin1String(k.Key), this->*k.Field);
    for (const TBoolKey &k : MainBoolKeys)
        WriteBool(settings, QLatin1String(k.Key), this->*k.Field);
    for (const TTextKey &k : MainTextKeys)
        settings.setValue(QLatin1String(k.Key), this->*k.Field);
    settings.setValue(QStringLiteral("VideoFrameRate"), VideoFrameRate);
    settings.setValue(QStringLiteral("SoundAlerts"), SoundAlerts ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (ThemeFile.isEmpty())
        settings.remove(QStringLiteral("ThemeFile"));
    else
        settings.setValue(QStringLiteral("ThemeFile"), ThemeFile);
    WriteDeployment(settings, *this);
}

// The port becomes text for the edit field. TakeInto parses it back.
TDeploymentEntry TDeploymentEntry::From(const TMainSettings &settings)
{
    return {settings.ServerHost, QString::number(settings.ServerPort), settings.WebBaseURL, settings.WireEncoding};
}

// Every field is checked in one pass. Each value that fails adds its own message and does not stop
// the rest. A blank field resets the value to its default: an empty host, the default conference
// port, or an empty web address.
QStringList TDeploymentEntry::TakeInto(TMainSettings &settings) const
{
    QStringList errors;
    const QString host = ServerHost.trimmed();
    if (host.isEmpty())
        settings.ServerHost.clear();
    else if (!ParseServerHost(host, settings.ServerHost))
        errors << QStringLiteral("Conference server: \"%1\" is no host name or IP address.").arg(host);
    const QString port = ServerPort.trimmed();
    if (port.isEmpty())
        settings.ServerPort = DefaultConferencePort;
    else if (!ParseServerPort(port, settings.ServerPort))
        errors << QStringLiteral("Port: \"%1\" is no number from 1 to 65535.").arg(port);
    const QString web = WebBaseURL.trimmed();
    if (web.isEmpty())
        settings.WebBaseURL.clear();
    else if (!ParseWebBaseAddress(web, settings.WebBaseURL))
        errors << QStringLiteral("Web site: \"%1\" is no http:// or https:// address.").arg(web);
    // The encoding is taken without a check and never adds a message.
    settings.WireEncoding = WireEncoding;
    return errors;
}

// Runs TakeInto on a default scratch copy. The messages are the same as for a real store, but no
// caller's settings change.
QStringList TDeploymentEntry::Errors() const
{
    TMainSettings scratch;
    return TakeInto(scratch);
}

// The inner scope ends the group before sync, so the QSettings is back at the top level for later
// callers.
void StoreDeployment(QSettings &settings, const TMainSettings &values)
{
    {
        TSection section(settings, MainSection);
        WriteDeployment(settings, values);
    }
    settings.sync();
}

// A host or port given on the command line keeps both. Otherwise a non-empty stored host replaces
// the command line's host, and the stored port is always taken. For example, with no switch and an
// empty stored host, only the port changes. The web address fills in only when the command line
// left it empty.
void ApplyDeployment(const TMainSettings &settings, TCommandLine &commandLine)
{
    if (!commandLine.ServerGiven) {
        if (!settings.ServerHost.isEmpty())
            commandLine.ServerHost = settings.ServerHost;
        commandLine.ServerPort = settings.ServerPort;
    }
    if (commandLine.BasicURL.isEmpty())
        commandLine.BasicURL = settings.WebBaseURL;
    SetWireEncoding(settings.WireEncoding);
}

// Written at once, so the choice persists even if the program ends before the save at exit.
void StoreCurrentLanguage(QSettings &settings, int index)
{
    {
        TSection section(settings, MainSection);
        settings.setValue(QStringLiteral("CurrentLanguage"), index);
    }
    settings.sync();
}

// A negative commandLine.Language falls through to the stored language. After the first save, Init
// is 0 and the stored language wins even when a language switch is given.
int StartLanguage(const TMainSettings &settings, const TCommandLine &commandLine)
{
    if (settings.Init == 1 && commandLine.Language >= 0)
        return commandLine.Language;
    return settings.CurrentLanguage;
}

TPasswordDlgSettings TPasswordDlgSettings::Read(QSettings &settings)
{
    TSection section(settings, PasswordDlgSection);
    TPasswordDlgSettings s;
    s.StoreInfo = ReadBool(settings, QStringLiteral("TeCBSave.Checked"), s.StoreInfo);
    // Any stored index other than 1, such as 2 or -1, becomes 0.
    s.Role = ReadInt(settings, QStringLiteral("TeUserOperatorTrigger.ItemIndex"), s.Role) == 1 ? 1 : 0;
    s.UserName = ReadText(settings, QStringLiteral("Edit2_Text"), s.UserName);
    return s;
}

void TPasswordDlgSettings::Write(QSettings &settings) const
{
    TSection section(settings, PasswordDlgSection);
    WriteBool(settings, QStringLiteral("TeCBSave.Checked"), StoreInfo);
    settings.setValue(QStringLiteral("TeUserOperatorTrigger.ItemIndex"), Role);
    settings.setValue(QStringLiteral("Edit2_Text"), UserName);
    settings.remove(QStringLiteral("Edit4_Text"));
}

// The optional keys stay nullopt when they are missing or, for the integers, unparsable. Write
// then leaves them untouched, so earlier stored values survive.
TSettingsWindowSettings TSettingsWindowSettings::Read(QSettings &settings)
{
    TSection section(settings, SettingsWindowSection);
    TSettingsWindowSettings s;
    s.ThemeFolder = ReadText(settings, QStringLiteral("TeEditButton1_Text"), s.ThemeFolder);
    s.VideoSource = ReadText(settings, QStringLiteral("cbVSources_Text"), s.VideoSource);
    s.VEVideoSource = ReadOptionalText(settings, QStringLiteral("VEVideoSource"));
    s.VEAudioSource = ReadOptionalText(settings, QStringLiteral("VEAudioSource"));
    s.BroadcastQuality = ReadOptionalInt(settings, QStringLiteral("TeRBBroadcastQuality.ItemIndex"));
    s.Brightness = ReadOptionalInt(settings, QStringLiteral("TBBrightness.Position"));
    s.Hue = ReadOptionalInt(settings, QStringLiteral("TBHue.Position"));
    return s;
}

void TSettingsWindowSettings::Write(QSettings &settings) const
{
    TSection section(settings, SettingsWindowSection);
    settings.setValue(QStringLiteral("TeEditButton1_Text"), ThemeFolder);
    settings.setValue(QStringLiteral("cbVSources_Text"), VideoSource);
    WriteOptional(settings, QStringLiteral("VEVideoSource"), VEVideoSource);
    WriteOptional(settings, QStringLiteral("VEAudioSource"), VEAudioSource);
    WriteOptional(settings, QStringLiteral("TeRBBroadcastQuality.ItemIndex"), BroadcastQuality);
    WriteOptional(settings, QStringLiteral("TBBrightness.Position"), Brightness);
    WriteOptional(settings, QStringLiteral("TBHue.Position"), Hue);
}
