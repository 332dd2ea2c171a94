#include "client/InterfaceLanguage.h"

#include "base/Messages.h"
#include "client/Settings.h"

TInterfaceLanguage::TInterfaceLanguage(TMessageTable &table, QObject *parent)
    : QObject(parent), FTable(table), FFolders(DefaultLanguageFolders())
{
}

bool TInterfaceLanguage::SetLanguage(int index, bool force)
{
    if (!force && index == FCurrent)
        return true;
    // The data is read before anything changes, so that a missing language leaves the table,
    // the stored choice and the server's idea of the language as they were.
    const std::optional<QString> data = ReadLanguageData(index, FFolders);
    if (!data) {
        const QString name = LanguageName(index).isEmpty() ? QString::number(index) : LanguageName(index);
        emit LanguageNotFound(FTable.Fmt(TMsg::sLanguageNotFound, name));
        return false;
    }
    FTable.Read(*data);
    FCurrent = index;
    if (FSettings)
        StoreCurrentLanguage(*FSettings, index);
    emit LanguageChanged(index);
    return true;
}
