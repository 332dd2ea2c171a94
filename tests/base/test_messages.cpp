/*
 * Tests the message keys and TMessageTable. Each TMsg key has a name that FindMsg maps back to the
 * key. ReadLanguageData joins a language's two text parts, each taken from the first folder that
 * holds it. TMessageTable::Read parses key='text'; lines and returns a report of the keys that
 * were missing or empty. Such keys keep their previous text and are logged, which MessageTableTest
 * reads back from a real log file. SetBasicURL moves every address built on the default web base
 * to a new base, and the new base survives later reads.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "base/Messages.h"

namespace {

// ASSERT_TRUE in a void helper returns only from the helper, so a failed open skips the write and
// the test goes on.
void WriteFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QStringList Placeholders(const QString &text)
{
    // Collects "%s" and "%d" in order of appearance, so two texts match only if they take the same
    // arguments in the same order.
    static const QRegularExpression placeholder(QStringLiteral("%[sd]"));
    QStringList out;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    return out;
}

// Reads through the real log file, so that the logged lines are checked as written.
class MessageTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        // A name without extension is opened as client.log, the file that Log reads, and the VS
        // tracer writes the logged lines to it.
        CreateLogFile(dir.filePath(QStringLiteral("client")));
        CreateTracer(TTracerClass::VS);
    }
    void TearDown() override
    {
        FreeLogFile();
        CreateTracer(TTracerClass::Debug);
    }
    QString Log() const
    {
        QFile f(dir.filePath(QStringLiteral("client.log")));
        // Before anything has been logged the file may not exist, and that gives an empty string.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir;
};

} // namespace

TEST(MessageKeys, NamesAndOrder)
{
    // sBasicURL is the last key, at index MsgCount - 1 = 202.
    EXPECT_EQ(MsgCount, 203);
    EXPECT_STREQ(MsgName(TMsg::sVSRStreamNotConfigured), "sVSRStreamNotConfigured");
    EXPECT_STREQ(MsgName(TMsg::sBasicURL), "sBasicURL");
    EXPECT_EQ(int(TMsg::sBasicURL), MsgCount - 1);
    // Every index must convert to its name and back through FindMsg.
    for (int i = 0; i < MsgCount; ++i)
        EXPECT_EQ(FindMsg(QString::fromLatin1(MsgName(TMsg(i)))), TMsg(i));
    EXPECT_FALSE(FindMsg(u"sNoSuchKey"));
    // "sPrivat" is only the start of a real key name and must not match.
    EXPECT_FALSE(FindMsg(u"sPrivat"));
}

TEST(LanguageData, EveryLanguageHasEveryKeyWithTheSamePlaceholders)
{
    TMessageTable english;
    // Language 0 is the reference, and it must give every key a non-empty text.
    const std::optional<QString> englishData = ReadLanguageData(0);
    ASSERT_TRUE(englishData);
    TMessageReadReport report = english.Read(*englishData);
    EXPECT_TRUE(report.Missing.isEmpty()) << report.Missing.join(' ').toStdString();
    EXPECT_TRUE(report.Empty.isEmpty()) << report.Empty.join(' ').toStdString();

    for (int language = 1; language < LanguageCount; ++language) {
        const std::optional<QString> data = ReadLanguageData(language);
        ASSERT_TRUE(data) << LanguageName(language).toStdString();
        TMessageTable table;
        report = table.Read(*data);
        EXPECT_TRUE(report.Missing.isEmpty())
            << LanguageName(language).toStdString() << ": " << report.Missing.join(' ').toStdString();
        EXPECT_TRUE(report.Empty.isEmpty()) << LanguageName(language).toStdString();
        // Every key in every other language must use the same placeholders, in the same order, as
        // its English text.
        for (int k = 0; k < MsgCount; ++k)
            EXPECT_EQ(Placeholders(table.Text(TMsg(k))), Placeholders(english.Text(TMsg(k))))
                << LanguageName(language).toStdString() << " " << MsgName(TMsg(k));
        // The logout confirmation is translated, while sBasicURL is identical in every language.
        EXPECT_NE(table.Text(TMsg::sLogoutConfirmation), english.Text(TMsg::sLogoutConfirmation));
        EXPECT_EQ(table.Text(TMsg::sBasicURL), QStringLiteral("http://127.0.0.1:8080"));
    }
    EXPECT_EQ(english.Fmt(TMsg::sAttempting, 4), QStringLiteral("Reconnecting in 4 seconds..."));
    EXPECT_EQ(english.Fmt(TMsg::sConnLost, ProductCaption),
              QStringLiteral("The connection to Veltari System\u2122 was lost."));
    EXPECT_EQ(english.Text(TMsg::sDefaultSplash), QStringLiteral("http://127.0.0.1:8080/start.html"));
    // Index 5 and a negative index give no data.
    EXPECT_FALSE(ReadLanguageData(5));
    EXPECT_FALSE(ReadLanguageData(-1));
}

TEST(LanguageData, TheEnglishTextsAreTheBuiltInDefaults)
{
    EXPECT_EQ(Msg(TMsg::sClearWB), QStringLiteral("Do you want to clear the WhiteBoard?"));
    EXPECT_EQ(Msg(TMsg::sWBInvalidFile), QStringLiteral("Invalid WhiteBoard file"));
    EXPECT_EQ(Msg(TMsg::sInvalidSRFile), QStringLiteral("Invalid Screen Recorder File"));
    EXPECT_EQ(Msg(TMsg::sInvalidSpxFile), QStringLiteral("Invalid SPX file"));
    EXPECT_EQ(MsgFmt(TMsg::sVSRStreamUnknownAnswer, "ERR"), QStringLiteral("Unexpected response from server: ERR"));
}

TEST_F(MessageTableTest, ReadingRules)
{
    TMessageTable table;
    // Spaces around "=" and a CR before the newline are accepted, an apostrophe inside a text
    // stays, and a later line for the same key replaces the earlier one. A line that starts with
    // an apostrophe continues the text and is joined to it with a CR. A line without an apostrophe
    // ends the text, and a continuation line after it is dropped. Keys that begin other keys are
    // matched whole.
    table.Read(QStringLiteral("sConnLost='first';\n"
                              "sLoginTxt = 'Log in';\r\n"
                              "sClearWB='Don't clear';\n"
                              "sConnLost='second';\n"
                              // a text over two lines
                              "sTelePrompter='line one\n"
                              "'line two';\n"
                              // a line without an apostrophe ends the text
                              "sHelpTip='alone\n"
                              "no apostrophe here\n"
                              "'orphan';\n"
                              // keys that begin other keys, the longer one last in the file
                              "sPrivate='P';\n"
                              "sPrivateCaption='Room %d';\n"
                              "sEnable='E';\n"
                              "sEnableUser='EU';\n"
                              "sPrivateFrom='From';\n"
                              "sPrivateFromServerDenied='Denied';\n"));
    EXPECT_EQ(table.Text(TMsg::sConnLost), QStringLiteral("second"));
    EXPECT_EQ(table.Text(TMsg::sLoginTxt), QStringLiteral("Log in"));
    EXPECT_EQ(table.Text(TMsg::sClearWB), QStringLiteral("Don't clear"));
    EXPECT_EQ(table.Text(TMsg::sTelePrompter), QStringLiteral("line one\rline two"));
    EXPECT_EQ(table.Text(TMsg::sHelpTip), QStringLiteral("alone"));
    EXPECT_EQ(table.Text(TMsg::sPrivate), QStringLiteral("P"));
    EXPECT_EQ(table.Text(TMsg::sPrivateCaption), QStringLiteral("Room %d"));
    EXPECT_EQ(table.Text(TMsg::sEnable), QStringLiteral("E"));
    EXPECT_EQ(table.Text(TMsg::sEnableUser), QStringLiteral("EU"));
    EXPECT_EQ(table.Text(TMsg::sPrivateFrom), QStringLiteral("From"));
    EXPECT_EQ(table.Text(TMsg::sPrivateFromServerDenied), QStringLiteral("Denied"));
}

TEST_F(MessageTableTest, MissingAndEmptyTextsKeepThePreviousOneAndAreLogged)
{
    TMessageTable table;
    table.Read(QStringLiteral("sConnLost='lost';\nsLoginTxt='Login';\nsLogoutTxt='Logout';\n"));
    // Only what is logged after this point is checked below.
    const qsizetype logged = Log().size();
    // "sLogoutTxt=" with no quotes counts as empty, just like ''.
    const TMessageReadReport report = table.Read(QStringLiteral("sLoginTxt='';\nsLogoutTxt=\nsConnSuccess='ok';\n"));

    EXPECT_EQ(table.Text(TMsg::sConnLost), QStringLiteral("lost"));
    EXPECT_EQ(table.Text(TMsg::sLoginTxt), QStringLiteral("Login"));
    EXPECT_EQ(table.Text(TMsg::sLogoutTxt), QStringLiteral("Logout"));
    EXPECT_EQ(table.Text(TMsg::sConnSuccess), QStringLiteral("ok"));
    EXPECT_TRUE(report.Missing.contains(QStringLiteral("sConnLost")));
    EXPECT_FALSE(report.Missing.contains(QStringLiteral("sConnSuccess")));
    EXPECT_EQ(report.Empty, QStringList({QStringLiteral("sLogoutTxt"), QStringLiteral("sLoginTxt")}))
        << "in the order of the table";
    // Only sConnSuccess received a text, so every other key is either missing or empty.
    EXPECT_EQ(report.Missing.size() + report.Empty.size() + 1, MsgCount);

    const QString log = Log().mid(logged);
    EXPECT_TRUE(log.contains(QStringLiteral(" Translation string sConnLost not found.\n")))
        << qPrintable(log.left(300));
    EXPECT_TRUE(log.contains(QStringLiteral(" Translation string sLoginTxt is empty.\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" Translation string sLogoutTxt is empty.\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("sConnSuccess")));
}

TEST(LanguageData, FoldersHeadersAndLimits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    // Text before the first key of SYSMSG is skipped, even when it holds apostrophes.
    WriteFile(folder + QStringLiteral("/SYSMSG_SPANISH.txt"),
              "\xEF\xBB\xBFheader 'quoted\nsBasicURL='http://10.9.8.7:8000';\n");
    // Language 1 is read from the files ending in _SPANISH, and both of its parts are placed in
    // the temporary folder.
    WriteFile(folder + QStringLiteral("/MSG_SPANISH.txt"), "\xEF\xBB\xBFsConnLost='perdida %s';\n");

    // The temporary folder is listed before the resource folder, so its files are the ones used
    // here.
    const std::optional<QString> data = ReadLanguageData(1, {folder, QStringLiteral(":/lang")});
    ASSERT_TRUE(data);
    TMessageTable table;
    const TMessageReadReport report = table.Read(*data);
    EXPECT_EQ(table.Text(TMsg::sBasicURL), QStringLiteral("http://10.9.8.7:8000"));
    EXPECT_EQ(table.Text(TMsg::sConnLost), QStringLiteral("perdida %s"));
    // The SYSMSG value counts as present even though the header in front of it was skipped.
    EXPECT_FALSE(report.Empty.contains(QStringLiteral("sBasicURL")));

    // Each part comes from the first folder that has it.
    const std::optional<QString> mixed = ReadLanguageData(0, {folder, QStringLiteral(":/lang")});
    ASSERT_TRUE(mixed);
    // A part found nowhere makes the language unavailable.
    EXPECT_FALSE(ReadLanguageData(4, {folder}));
    // The message part is one byte over MaxLanguageFileSize while the system part is valid, and
    // the oversized part alone makes the language unavailable.
    WriteFile(folder + QStringLiteral("/MSG_ITALIAN.txt"), QByteArray(MaxLanguageFileSize + 1, 'x'));
    WriteFile(folder + QStringLiteral("/SYSMSG_ITALIAN.txt"), "sBasicURL='http://x';\n");
    EXPECT_FALSE(ReadLanguageData(4, {folder, QStringLiteral(":/lang")})) << "an oversized part is not read";
}

TEST(MessageTable, WebBaseMovesTheAddressesOnIt)
{
    TMessageTable table;
    table.Read(*ReadLanguageData(0));
    const QString confirmation = table.Text(TMsg::sLogoutConfirmation);

    // The trailing slash is dropped from the stored base. Each address built on the default base
    // gets the new base in front of its path, and texts without such an address stay unchanged.
    table.SetBasicURL(QStringLiteral("https://conf.example.org:9443/site/"));
    EXPECT_EQ(table.Text(TMsg::sBasicURL), QStringLiteral("https://conf.example.org:9443/site"));
    EXPECT_EQ(table.Text(TMsg::sDefaultSplash), QStringLiteral("https://conf.example.org:9443/site/start.html"));
    EXPECT_EQ(table.Text(TMsg::sHelpOperator), QStringLiteral("https://conf.example.org:9443/site/help/operator.html"));
    EXPECT_EQ(table.Text(TMsg::sTipsURL), QStringLiteral("https://conf.example.org:9443/site/tips.html"));
    EXPECT_EQ(table.Text(TMsg::sGifLink), QStringLiteral("https://conf.example.org:9443/site/"));
    EXPECT_EQ(table.Text(TMsg::sWMEDownload), QStringLiteral("https://conf.example.org:9443/site/download.html"));
    EXPECT_EQ(table.Text(TMsg::sLogoutConfirmation), confirmation);
    EXPECT_EQ(table.WebAddress(u"/ghosts/addressbook.php"),
              QStringLiteral("https://conf.example.org:9443/site/ghosts/addressbook.php"));

    // Loading another language keeps the base of the command line.
    table.Read(*ReadLanguageData(2));
    EXPECT_EQ(table.Text(TMsg::sDefaultSplash), QStringLiteral("https://conf.example.org:9443/site/start.html"));
    EXPECT_EQ(table.Text(TMsg::sBasicURL), QStringLiteral("https://conf.example.org:9443/site"));

    // An address that only begins like the base is another site.
    table.Read(QStringLiteral("sGifLink='http://127.0.0.1:80801/logo';\n"));
    // The text is kept as read, because its port only begins with the digits of the default port.
    EXPECT_EQ(table.Text(TMsg::sGifLink), QStringLiteral("http://127.0.0.1:80801/logo"));

    // An empty base restores the default base and every address built on it.
    table.SetBasicURL(QString());
    EXPECT_EQ(table.Text(TMsg::sBasicURL), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(table.Text(TMsg::sHelpConference), QStringLiteral("http://127.0.0.1:8080/help/conference.html"));
}
