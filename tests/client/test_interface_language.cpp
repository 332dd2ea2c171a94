/*
 * Checks TInterfaceLanguage against a temporary settings file and language folders filled with
 * copies of built-in files, so some languages are present and others are absent or broken.
 * SetLanguage loads a language's message texts into a TMessageTable and its window texts into the
 * translator, stores the index under TfmMain/CurrentLanguage, and emits LanguageChanged. When data
 * is missing it returns false and emits LanguageNotFound. The previous language, its texts and the
 * stored index then stay in place.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "base/Messages.h"
#include "client/InterfaceLanguage.h"

TEST(InterfaceLanguage, SetLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An INI file in the temporary folder, so the stored index can be read back from disk.
    QSettings settings(dir.filePath(QStringLiteral("veltari.ini")), QSettings::IniFormat);
    // Italian is absent from this deployment.
    const QString folder = dir.filePath(QStringLiteral("lang"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Only English and Spanish are copied, as indexes 0 and 1. Index 4 then has no files, and
    // index 9 also reports not found.
    for (const char *part : {"SYSMSG_ENGLISH", "MSG_ENGLISH", "SYSMSG_SPANISH", "MSG_SPANISH"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/lang/%1.txt").arg(QLatin1String(part)),
                                folder + QStringLiteral("/%1.txt").arg(QLatin1String(part))));

    TMessageTable table;
    TInterfaceLanguage language(table);
    language.SetFolders({folder});
    language.SetSettings(&settings);
    QList<int> changed;
    QStringList notFound;
    QObject::connect(&language, &TInterfaceLanguage::LanguageChanged, [&](int index) { changed << index; });
    QObject::connect(&language, &TInterfaceLanguage::LanguageNotFound,
                     [&](const QString &message) { notFound << message; });

    // -1 until a language has been set.
    EXPECT_EQ(language.Current(), -1);
    ASSERT_TRUE(language.SetLanguage(0, true));
    EXPECT_TRUE(language.SetLanguage(0, false));
    EXPECT_EQ(changed, QList<int>({0})) << "the same language again is not reloaded unless forced";

    ASSERT_TRUE(language.SetLanguage(1, false));
    EXPECT_EQ(language.Current(), 1);
    EXPECT_EQ(table.Text(TMsg::sLoginTxt), QStringLiteral("Iniciar sesi\u00f3n"));
    EXPECT_EQ(QSettings(settings.fileName(), QSettings::IniFormat).value(QStringLiteral("TfmMain/CurrentLanguage")),
              QVariant(QStringLiteral("1")))
        << "stored in the file at once";

    EXPECT_FALSE(language.SetLanguage(4, false));
    EXPECT_FALSE(language.SetLanguage(9, false));
    EXPECT_EQ(language.Current(), 1);
    EXPECT_EQ(table.Text(TMsg::sLoginTxt), QStringLiteral("Iniciar sesi\u00f3n"));
    EXPECT_EQ(settings.value(QStringLiteral("TfmMain/CurrentLanguage")).toInt(), 1);
    EXPECT_EQ(changed, QList<int>({0, 1}));
    ASSERT_EQ(notFound.size(), 2);
    // The message comes in the current language, Spanish, and names the missing language in
    // capitals.
    EXPECT_EQ(notFound[0], QStringLiteral("No se han encontrado los datos del idioma ITALIAN."));
}

// The window texts come with the language: a language whose window texts are missing or unreadable
// is refused like one without data, and the texts of the previous one stay installed.
TEST(InterfaceLanguage, WindowTexts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings settings(dir.filePath(QStringLiteral("veltari.ini")), QSettings::IniFormat);
    const QString folder = dir.filePath(QStringLiteral("translations"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Window text files are copied from the first default window text folder.
    const QString built = DefaultWindowTextFolders().first();
    for (int language : {0, 1})
        ASSERT_TRUE(QFile::copy(built + QLatin1Char('/') + WindowTextFileName(language),
                                folder + QLatin1Char('/') + WindowTextFileName(language)));
    // German: not a translation file at all. Romanian and Italian: none.
    QFile broken(folder + QLatin1Char('/') + WindowTextFileName(2));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<TS>not compiled</TS>");
    broken.close();

    TMessageTable table;
    TInterfaceLanguage language(table);
    language.SetWindowTextFolders({folder});
    language.SetSettings(&settings);
    QStringList notFound;
    QObject::connect(&language, &TInterfaceLanguage::LanguageNotFound,
                     [&](const QString &message) { notFound << message; });
    // Reads one window text through the translator in the TfmMain context, which shows the
    // translation currently installed.
    const auto windowText = [] { return QCoreApplication::translate("TfmMain", "System Settings"); };

    ASSERT_TRUE(language.SetLanguage(1, true));
    EXPECT_EQ(windowText(), QStringLiteral("Configuraci\u00f3n del sistema"));
    // A broken file (index 2) and a missing one (index 3) are both refused. The Spanish window
    // texts, the messages and the stored index all stay.
    for (int missing : {2, 3}) {
        EXPECT_FALSE(language.SetLanguage(missing, false)) << missing;
        EXPECT_EQ(language.Current(), 1);
        EXPECT_EQ(windowText(), QStringLiteral("Configuraci\u00f3n del sistema"));
        EXPECT_EQ(table.Text(TMsg::sLoginTxt), QStringLiteral("Iniciar sesi\u00f3n"));
        EXPECT_EQ(settings.value(QStringLiteral("TfmMain/CurrentLanguage")).toInt(), 1);
    }
    EXPECT_EQ(notFound, QStringList({QStringLiteral("No se han encontrado los datos del idioma DEUTSCH."),
                                     QStringLiteral("No se han encontrado los datos del idioma ROMANIAN.")}));

    // Switching back to English shows the untranslated source text again.
    ASSERT_TRUE(language.SetLanguage(0, false));
    EXPECT_EQ(windowText(), QStringLiteral("System Settings"));
}
