#include "client/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#include "base/Messages.h"
#include "base/Paths.h"
#include "client/Settings.h"

namespace {

// A window text file is a few kilobytes; anything far larger is not one of ours.
constexpr qint64 MaxWindowTextFileBytes = 4 * 1024 * 1024;

std::unique_ptr<QTranslator> LoadWindowTexts(int index, const QStringList &folders)
{
    const QString name = WindowTextFileName(index);
    if (name.isEmpty())
        return nullptr;
    for (const QString &folder : folders) {
        const QFileInfo file(QDir(folder).filePath(name));
        if (!file.isFile() || file.size() > MaxWindowTextFileBytes)
            continue;
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(file.filePath()))
            return translator;
    }
    return nullptr;
}

} // namespace

QStringList DefaultWindowTextFolders()
{
    const QString program = ProgramFolder();
    return {program + QStringLiteral("/translations"), program + QStringLiteral("/../share/veltari/translations")};
}

QString WindowTextFileName(int index)
{
    const QString name = LanguageName(index);
    return name.isEmpty() ? QString() : QStringLiteral("GUI_") + name + QStringLiteral(".qm");
}

TInterfaceLanguage::TInterfaceLanguage(TMessageTable &table, QObject *parent)
    : QObject(parent), FTable(table), FFolders(DefaultLanguageFolders())
{
}

TInterfaceLanguage::~TInterfaceLanguage()
{
    if (FTranslator)
        QCoreApplication::removeTranslator(FTranslator.get());
}

bool TInterfaceLanguage::SetLanguage(int index, bool force)
{
    if (!force && index == FCurrent)
        return true;
    // Everything is read before anything changes, so that a missing language leaves the table,
    // the windows, the stored choice and the server's idea of the language as they were.
    const std::optional<QString> data = ReadLanguageData(index, FFolders);
    std::unique_ptr<QTranslator> translator;
    if (data && !FWindowTextFolders.isEmpty())
        translator = LoadWindowTexts(index, FWindowTextFolders);
    if (!data || (!FWindowTextFolders.isEmpty() && !translator)) {
        const QString name = LanguageName(index).isEmpty() ? QString::number(index) : LanguageName(index);
        emit LanguageNotFound(FTable.Fmt(TMsg::sLanguageNotFound, name));
        return false;
    }
    FTable.Read(*data);
    FCurrent = index;
    if (translator) {
        // The new texts go in before the old ones leave: each change sends the windows
        // QEvent::LanguageChange, and they must never see the two mixed.
        QCoreApplication::installTranslator(translator.get());
        if (FTranslator)
            QCoreApplication::removeTranslator(FTranslator.get());
        FTranslator = std::move(translator);
    }
    if (FSettings)
        StoreCurrentLanguage(*FSettings, index);
    emit LanguageChanged(index);
    return true;
}
