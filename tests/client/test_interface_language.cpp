#include <gtest/gtest.h>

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
    QSettings settings(dir.filePath(QStringLiteral("veltari.ini")), QSettings::IniFormat);
    // Italian is absent from this deployment.
    const QString folder = dir.filePath(QStringLiteral("lang"));
    ASSERT_TRUE(QDir().mkpath(folder));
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
    EXPECT_EQ(notFound[0], QStringLiteral("No se han encontrado los datos del idioma ITALIAN."));
}
