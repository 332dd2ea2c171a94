/*
 * Tests the settings layer: reading and writing the main window, settings window and login dialog
 * groups of an INI file opened with OpenSettingsFile, and merging stored values with command-line
 * switches for the start language and the deployment keys. Each fixture test gets its own
 * temporary directory holding one ini file. WriteIni seeds raw file text and ReadIni returns what
 * is on disk, so a test can check both the typed values and the exact key lines. After the file is
 * rewritten by hand, tests open a fresh settings object before reading, so nothing earlier is read
 * back from memory.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/Messages.h"
#include "client/CommandLine.h"
#include "client/Settings.h"

namespace {

// Fixture giving each test an empty temporary directory; the ini file inside it does not exist
// until something writes it.
class SettingsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a usable
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString FileName() const { return dir.filePath(QStringLiteral("veltari.ini")); }
    // Truncate makes every call replace the whole file, so text from an earlier WriteIni never
    // survives into the next case.
    void WriteIni(const QByteArray &content)
    {
        QFile f(FileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed and flushed when f leaves scope, before any settings object opens it.
        f.write(content);
    }
    // Returns an empty string when the file is missing, so "contains" checks on it simply fail.
    QString ReadIni() const
    {
        QFile f(FileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(SettingsTest, AMissingFileGivesEveryDefault)
{
    // The file has not been created, so every value below comes from the readers' own defaults.
    const auto settings = OpenSettingsFile(FileName());
    const TMainSettings s = TMainSettings::Read(*settings);
    // Init starts at 1 and only becomes 0 through Write, as the next test shows.
    EXPECT_EQ(s.Init, 1);
    EXPECT_EQ(s.CurrentLanguage, 0);
    EXPECT_EQ(s.MicMixer, -1);
    EXPECT_EQ(s.WaveMixer, -1);
    EXPECT_EQ(s.MicVolume, 32768);
    EXPECT_EQ(s.WaveVolume, 32768);
    EXPECT_EQ(s.SilenceThreshold, -25);
    EXPECT_FALSE(s.Translate);
    EXPECT_TRUE(s.TranslateFrom.isEmpty());
    EXPECT_TRUE(s.TranslateTo.isEmpty());
    EXPECT_FALSE(s.DisplayTranslation);
    EXPECT_FALSE(s.DisplayFormattingToolbar);
    EXPECT_TRUE(s.TextFont.isEmpty());
    EXPECT_FALSE(s.TextBold || s.TextItalic || s.TextUnderline);
    EXPECT_EQ(s.TextColor, QStringLiteral("clBlack"));
    EXPECT_TRUE(s.DisplayUserPics);
    EXPECT_EQ(s.VideoFrameRate, 1);
    EXPECT_EQ(s.PVCompressionType, 0);
    EXPECT_EQ(s.ScreenRecorderHook, 0);
    EXPECT_EQ(s.PV_GIF_Mode, 0);
    EXPECT_EQ(s.PV_GIF_Reduced, 1);
    EXPECT_EQ(s.PV_GIF_Dither, 0);
    EXPECT_EQ(s.PV_JPG_Compression, 21);
    EXPECT_FALSE(s.SoundAlerts);
    EXPECT_EQ(s.AnnotationColor, 255);
    EXPECT_EQ(s.AnnotationShapeWidth, 10);
    EXPECT_TRUE(s.ShowTips);
    EXPECT_TRUE(s.ThemeFile.isEmpty());

    const TSettingsWindowSettings w = TSettingsWindowSettings::Read(*settings);
    EXPECT_EQ(w.ThemeFolder, QStringLiteral("Themes"));
    EXPECT_FALSE(w.Brightness || w.Hue || w.BroadcastQuality || w.VEVideoSource);
    const TPasswordDlgSettings p = TPasswordDlgSettings::Read(*settings);
    EXPECT_FALSE(p.StoreInfo);
    EXPECT_EQ(p.Role, 0);
    // Reading must leave the directory untouched; only Write creates the file.
    EXPECT_FALSE(QFile::exists(FileName())) << "reading creates no file";
}

TEST_F(SettingsTest, SaveWritesEveryKeyAndReadsBack)
{
    TMainSettings s;
    s.CurrentLanguage = 3;
    s.MicMixer = 2;
    s.WaveVolume = 1000;
    s.SilenceThreshold = -31;
    s.Translate = true;
    s.TranslateFrom = QStringLiteral("English");
    s.TextFont = QStringLiteral("DejaVu Sans, Book");
    s.TextItalic = true;
    s.TextColor = QStringLiteral("clNavy");
    s.DisplayUserPics = false;
    s.VideoFrameRate = 5;
    s.PVCompressionType = 1;
    s.SoundAlerts = true;
    s.AnnotationColor = 0x00FF00;
    s.ShowTips = false;
    {
        const auto settings = OpenSettingsFile(FileName());
        s.Write(*settings);
    }
    // Write also changes the object it is called on, setting Init to 0, not just the file.
    EXPECT_EQ(s.Init, 0);
    const QString ini = ReadIni();
    // The main group must be the first thing in the file, with nothing written ahead of it.
    EXPECT_TRUE(ini.startsWith(QStringLiteral("[TfmMain]\n"))) << qPrintable(ini);
    // Several of these keys were never set above, so their default values are written too;
    // booleans use two spellings, Yes for SoundAlerts and 1 for Translate and DisplayUserPics.
    for (const char *line : {"\nInit=0\n", "\nSoundAlerts=Yes\n", "\nPV_GIF_Colors=0\n", "\nPV_GIF_Reduced=1\n",
                             "\nPV_GIF_Dither=0\n", "\nPV_JPG_Colors=0\n", "\nPV_JPG_Compression=21\n",
                             "\nTranslate=1\n", "\nDisplayUserPics=0\n", "\nCurrentLanguage=3\n"})
        EXPECT_TRUE(ini.contains(QLatin1String(line))) << line;
    // ThemeFile is empty by default and is left out of the file rather than written as an empty
    // value.
    EXPECT_FALSE(ini.contains(QStringLiteral("ThemeFile"))) << "an empty theme file is left out";

    const auto settings = OpenSettingsFile(FileName());
    const TMainSettings r = TMainSettings::Read(*settings);
    EXPECT_EQ(r.Init, 0);
    EXPECT_EQ(r.CurrentLanguage, 3);
    EXPECT_EQ(r.MicMixer, 2);
    EXPECT_EQ(r.WaveVolume, 1000);
    EXPECT_EQ(r.SilenceThreshold, -31);
    EXPECT_TRUE(r.Translate);
    EXPECT_EQ(r.TranslateFrom, s.TranslateFrom);
    EXPECT_EQ(r.TextFont, s.TextFont);
    EXPECT_TRUE(r.TextItalic);
    EXPECT_EQ(r.TextColor, s.TextColor);
    EXPECT_FALSE(r.DisplayUserPics);
    EXPECT_EQ(r.VideoFrameRate, 5);
    EXPECT_EQ(r.PVCompressionType, 1);
    EXPECT_TRUE(r.SoundAlerts);
    EXPECT_EQ(r.AnnotationColor, 0x00FF00);
    EXPECT_FALSE(r.ShowTips);

    // A theme file is written when set and removed again when cleared.
    TMainSettings t = r;
    t.ThemeFile = QStringLiteral("/usr/share/themes/dark.theme");
    // The same settings object is still open here, so sync is called to push the write to disk
    // before ReadIni checks it.
    t.Write(*settings);
    settings->sync();
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("ThemeFile=/usr/share/themes/dark.theme")));
    t.ThemeFile.clear();
    // Writing with an empty ThemeFile removes the key that the previous write added.
    t.Write(*settings);
    settings->sync();
    EXPECT_FALSE(ReadIni().contains(QStringLiteral("ThemeFile")));
}

TEST_F(SettingsTest, ValuesAsTheFileHasThem)
{
    // Each value tests one reading rule: a zero frame rate, a lower-case yes, an out-of-range
    // language, a non-number, a leading space and a stored compression that is ignored.
    WriteIni("[TfmMain]\n"
             "VideoFrameRate=0\n"
             "SoundAlerts=yes\n"
             "CurrentLanguage=9\n"
             "MicVolume=loud\n"
             "SilenceThreshold= -40\n"
             "ShowTips=0\n"
             "PV_JPG_Compression=90\n"
             "[TPasswordDlg]\n"
             "TeCBSave.Checked=1\n"
             "TeUserOperatorTrigger.ItemIndex=1\n"
             "Edit2_Text=Olga\n"
             "Edit4_Text=0A1B2C3D4E5F\n"
             "[TfmSettings]\n"
             "TBHue.Position=12\n"
             "VEAudioSource=Built-in Audio\n");
    const auto settings = OpenSettingsFile(FileName());
    const TMainSettings s = TMainSettings::Read(*settings);
    // A frame rate below 1 is raised to 1; the -3 case further down gets the same result.
    EXPECT_EQ(s.VideoFrameRate, 1) << "0 reads as 1";
    EXPECT_TRUE(s.SoundAlerts) << "read without regard to case";
    EXPECT_EQ(s.CurrentLanguage, 0) << "an unknown language reads as English";
    // "loud" does not parse as a number, so the default 32768 stands instead of 0.
    EXPECT_EQ(s.MicVolume, 32768) << "an unreadable number gives the default";
    // A space before the number does not stop it from being read.
    EXPECT_EQ(s.SilenceThreshold, -40);
    EXPECT_FALSE(s.ShowTips);
    EXPECT_EQ(s.PV_JPG_Compression, 21) << "never read back";

    // This replaces the whole file, so the other groups written above are gone.
    WriteIni("[TfmMain]\nSoundAlerts=Y\nVideoFrameRate=-3\n");
    settings->sync();
    // A fresh settings object is opened so the new file contents are what gets read.
    const auto again = OpenSettingsFile(FileName());
    // Both "yes" and "YES" count as on, but the shorter "Y" does not.
    EXPECT_FALSE(TMainSettings::Read(*again).SoundAlerts) << "only YES means on";
    EXPECT_EQ(TMainSettings::Read(*again).VideoFrameRate, 1);
}

TEST_F(SettingsTest, TheLoginDialogNeverKeepsAPassword)
{
    // The file holds a user name and an Edit4_Text value; only the name should survive a save.
    WriteIni("[TPasswordDlg]\nTeCBSave.Checked=1\nTeUserOperatorTrigger.ItemIndex=1\nEdit2_Text=Olga\n"
             "Edit4_Text=0A1B2C3D4E5F\n");
    {
        const auto settings = OpenSettingsFile(FileName());
        TPasswordDlgSettings p = TPasswordDlgSettings::Read(*settings);
        EXPECT_TRUE(p.StoreInfo);
        EXPECT_EQ(p.Role, 1);
        EXPECT_EQ(p.UserName, QStringLiteral("Olga"));
        p.UserName = QStringLiteral("Olga2");
        // Write keeps the changed user name but must not write Edit4_Text back, and the test
        // checks that neither the key nor its old value remains.
        p.Write(*settings);
    }
    const QString ini = ReadIni();
    EXPECT_TRUE(ini.contains(QStringLiteral("Edit2_Text=Olga2")));
    EXPECT_FALSE(ini.contains(QStringLiteral("Edit4_Text")));
    EXPECT_FALSE(ini.contains(QStringLiteral("0A1B2C3D4E5F")));
}

TEST_F(SettingsTest, SettingsWindowKeepsOnlyStoredPositions)
{
    {
        const auto settings = OpenSettingsFile(FileName());
        // Only VideoSource and Hue are set; ThemeFolder keeps its default "Themes", which is still
        // written under the key TeEditButton1_Text.
        TSettingsWindowSettings w;
        w.VideoSource = QStringLiteral("Test Pattern");
        w.Hue = 12;
        w.Write(*settings);
    }
    const QString ini = ReadIni();
    EXPECT_TRUE(ini.contains(QStringLiteral("[TfmSettings]")));
    EXPECT_TRUE(ini.contains(QStringLiteral("TeEditButton1_Text=Themes")));
    EXPECT_TRUE(ini.contains(QStringLiteral("TBHue.Position=12")));
    // Brightness is zero, and zero slider positions are not written at all.
    EXPECT_FALSE(ini.contains(QStringLiteral("TBBrightness")));
    const auto settings = OpenSettingsFile(FileName());
    const TSettingsWindowSettings r = TSettingsWindowSettings::Read(*settings);
    EXPECT_EQ(r.VideoSource, QStringLiteral("Test Pattern"));
    EXPECT_EQ(r.Hue, 12);
    EXPECT_FALSE(r.Brightness);
}

// First start with "/SPANISH", then a restart without it, then one with "/ITALIAN".
TEST_F(SettingsTest, TheCommandLineLanguageCountsOnlyUntilTheFirstSave)
{
    // Simulates one program start: read the file, choose the language from it and the switches,
    // store it, then save as closing the main window does.
    auto start = [&](const QStringList &args) {
        const auto settings = OpenSettingsFile(FileName());
        TMainSettings s = TMainSettings::Read(*settings);
        s.CurrentLanguage = StartLanguage(s, ParseCommandLine(args));
        StoreCurrentLanguage(*settings, s.CurrentLanguage);
        s.Write(*settings); // closing the main window
        return s.CurrentLanguage;
    };
    // On the first start nothing is stored, so the /SPANISH switch decides and gives language 1.
    EXPECT_EQ(start({QStringLiteral("/SPANISH")}), 1);
    // Without a switch the stored language 1 is kept.
    EXPECT_EQ(start({}), 1);
    // Once a language is stored, a new switch no longer changes it.
    EXPECT_EQ(start({QStringLiteral("/ITALIAN")}), 1);

    TMainSettings fresh;
    // With fresh settings the lower-case /italian still gives 4, so the switch is matched without
    // regard to case.
    EXPECT_EQ(StartLanguage(fresh, ParseCommandLine({QStringLiteral("/italian")})), 4);
    EXPECT_EQ(StartLanguage(fresh, ParseCommandLine({})), 0);
}

TEST(SettingsFile, LivesInTheConfigurationFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // XDG_CONFIG_HOME is saved and restored afterwards so that later tests see the environment
    // unchanged, even when the check fails, since EXPECT_EQ does not return early.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    // The file name is the given configuration folder plus a program subfolder and the ini name.
    EXPECT_EQ(SettingsFileName(), dir.path() + QStringLiteral("/veltari/veltari.ini"));
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", old);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// The deployment keys: usable values are taken, others leave the default standing; the switches
// win over the file.
TEST_F(SettingsTest, DeploymentKeysFillWhatTheSwitchesLeaveOpen)
{
    // One row per case: ini text, switches, and the host, port, web address and wire encoding
    // expected after ApplyDeployment.
    struct Case {
        const char *Name;
        QByteArray Ini;
        QStringList Arguments;
        QString Host;
        quint16 Port;
        QString Web;
        TWireEncoding Encoding;
    } cases[] = {
        {"nothing anywhere", "", {}, "127.0.0.1", 8081, "", TWireEncoding::Windows1252},
        {"the file names everything",
         "[TfmMain]\nServerHost=conf.example.org\nServerPort=9100\nWebBaseURL=https://conf.example.org/site/\n"
         "WireEncoding=UTF-8\n",
         {},
         "conf.example.org",
         9100,
         "https://conf.example.org/site",
         TWireEncoding::Utf8},
        {"the switches win",
         "[TfmMain]\nServerHost=conf.example.org\nServerPort=9100\nWebBaseURL=http://conf.example.org\n",
         {"/server:10.1.1.1", "/web:http://10.1.1.1:8000"},
         "10.1.1.1",
         8081,
         "http://10.1.1.1:8000",
         TWireEncoding::Windows1252},
        {"an unusable server switch leaves the file's",
         "[TfmMain]\nServerHost=conf.example.org\n",
         {"/server:bad host"},
         "conf.example.org",
         8081,
         "",
         TWireEncoding::Windows1252},
        {"a port alone", "[TfmMain]\nServerPort=9200\n", {}, "127.0.0.1", 9200, "", TWireEncoding::Windows1252},
        {"IPv6 host", "[TfmMain]\nServerHost=\"[::1]\"\n", {}, "::1", 8081, "", TWireEncoding::Windows1252},
        {"unusable values are ignored",
         "[TfmMain]\nServerHost=bad host\nServerPort=70000\nWebBaseURL=ftp://x\nWireEncoding=EBCDIC\n",
         {},
         "127.0.0.1",
         8081,
         "",
         TWireEncoding::Windows1252},
        {"a host with a port is no host",
         "[TfmMain]\nServerHost=conf.example.org:9\n",
         {},
         "127.0.0.1",
         8081,
         "",
         TWireEncoding::Windows1252},
    };
    // WriteIni truncates on each pass, so a case with empty ini text starts from an empty file
    // rather than the previous case's keys.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteIni(c.Ini);
        const auto settings = OpenSettingsFile(FileName());
        TCommandLine cl = ParseCommandLine(c.Arguments);
        // ApplyDeployment fills only the fields the switches left open, and changes the
        // process-wide wire encoding that WireEncoding reports.
        ApplyDeployment(TMainSettings::Read(*settings), cl);
        EXPECT_EQ(cl.ServerHost, c.Host);
        EXPECT_EQ(cl.ServerPort, c.Port);
        EXPECT_EQ(cl.BasicURL, c.Web);
        EXPECT_EQ(WireEncoding(), c.Encoding);
    }
    // The wire encoding is global state, so it is put back to the default for the tests that run
    // later.
    SetWireEncoding(TWireEncoding::Windows1252);
}

TEST_F(SettingsTest, DeploymentEntryStoresOnlyUsableValues)
{
    WriteIni("[TfmMain]\nServerHost=conf.example.org\nServerPort=9100\nWebBaseURL=http://conf.example.org\n");
    const auto settings = OpenSettingsFile(FileName());
    TMainSettings s = TMainSettings::Read(*settings);
    // From turns the stored values into the text fields of the entry form, with the port as a
    // string.
    const TDeploymentEntry shown = TDeploymentEntry::From(s);
    EXPECT_EQ(shown.ServerHost, QStringLiteral("conf.example.org"));
    EXPECT_EQ(shown.ServerPort, QStringLiteral("9100"));
    EXPECT_TRUE(shown.Errors().isEmpty());

    // Fields in order are host, port, web address and encoding; the host and port are unusable,
    // and the address has spaces around it.
    const TDeploymentEntry typed{QStringLiteral("bad host"), QStringLiteral("0"),
                                 QStringLiteral(" http://new.example.org/ "), TWireEncoding::Utf8};
    // TakeInto copies only the usable fields into s and returns one message for each field it
    // rejects, host before port.
    const QStringList errors = typed.TakeInto(s);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(QLatin1String("\"bad host\""))) << errors[0].toStdString();
    // The port message states the accepted range; the "0" entered falls outside it.
    EXPECT_TRUE(errors[1].contains(QLatin1String("1 to 65535"))) << errors[1].toStdString();
    // Errors gives the same messages as TakeInto without changing any settings.
    EXPECT_EQ(typed.Errors(), errors);
    StoreDeployment(*settings, s);

    const auto again = OpenSettingsFile(FileName());
    const TMainSettings r = TMainSettings::Read(*again);
    EXPECT_EQ(r.ServerHost, QStringLiteral("conf.example.org")) << "the bad host is not stored";
    EXPECT_EQ(r.ServerPort, 9100) << "the bad port is not stored";
    // The address entered with spaces around it is stored without them.
    EXPECT_EQ(r.WebBaseURL, QStringLiteral("http://new.example.org"));
    EXPECT_EQ(r.WireEncoding, TWireEncoding::Utf8);
    EXPECT_FALSE(ReadIni().contains(QLatin1String("bad host")));

    // Empty fields mean the defaults.
    EXPECT_TRUE(TDeploymentEntry{}.TakeInto(s).isEmpty());
    EXPECT_TRUE(s.ServerHost.isEmpty());
    EXPECT_EQ(s.ServerPort, DefaultConferencePort);
    EXPECT_TRUE(s.WebBaseURL.isEmpty());
}
