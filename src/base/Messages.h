#pragma once

#include <array>
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariantList>

#include "base/LanguageNumbers.h"
#include "base/LogFile.h"
#include "base/MessageKeys.h"

// The keys of the message table: TMsg::sConnLost and so on, in the order the data is read.
enum class TMsg : int {
#define VELTARI_MSG_ENUM(name) name,
    VELTARI_MESSAGE_KEYS(VELTARI_MSG_ENUM)
#undef VELTARI_MSG_ENUM
};
#define VELTARI_MSG_COUNT(name) +1
inline constexpr int MsgCount = 0 VELTARI_MESSAGE_KEYS(VELTARI_MSG_COUNT);
#undef VELTARI_MSG_COUNT

const char *MsgName(TMsg key);
std::optional<TMsg> FindMsg(QStringView name);

// Many texts are formatted with the product caption.
inline const QString ProductCaption = QStringLiteral("Veltari System\u2122");

// Interface languages: index 0..4 in the program and the settings, index + 1 on the wire.
inline constexpr int LanguageCount = LastLanguageNumber - FirstLanguageNumber + 1;
QString LanguageName(int index);    // "ENGLISH", "SPANISH", "DEUTSCH", "ROMANIAN", "ITALIAN"; empty when unknown
QString LanguageCaption(int index); // the language's own name, for lists shown to the user
inline constexpr int LanguageNumber(int index) { return index + FirstLanguageNumber; }
inline constexpr int LanguageIndex(int number) { return number - FirstLanguageNumber; }

struct TMessageReadReport {
    QStringList Missing; // keys without any line
    QStringList Empty;   // keys whose text came out empty
};

// The texts of every message key for the loaded interface language. Owned and used by one thread.
class TMessageTable {
public:
    const QString &Text(TMsg key) const { return FTexts[size_t(key)]; }
    template <class... A> QString Fmt(TMsg key, const A &...args) const
    {
        return FormatText(Text(key), QVariantList{LogArg(args)...});
    }

    // Reads lines of the form key='text'; (Read's comment in the source has the rules). Keys that
    // are missing or come out empty keep their previous text; each is logged.
    TMessageReadReport Read(const QString &data);

    // The web site's base address replaces sBasicURL, and every address that lay on the old base
    // moves with it, keeping its path. Empty: the language data's own base again.
    void SetBasicURL(const QString &url);
    const QString &BasicURL() const { return Text(TMsg::sBasicURL); }
    // A page of the web site, such as "/ghosts/addressbook.php".
    QString WebAddress(QStringView path) const { return BasicURL() + path.toString(); }

private:
    QString EffectiveBase() const { return FBasicURL.isEmpty() ? FDataBasicURL : FBasicURL; }

    std::array<QString, MsgCount> FTexts;
    QString FDataBasicURL; // sBasicURL as the language data has it
    QString FBasicURL;     // set on the command line
};

// The language data: "SYSMSG_" + name (the deployment addresses) and "MSG_" + name, each taken
// from the first folder that holds it; the embedded data is ":/lang".
inline constexpr qint64 MaxLanguageFileSize = 1024 * 1024;
QStringList DefaultLanguageFolders();
// SYSMSG from its first key on, followed by MSG; nothing when a part is missing or unreadable.
std::optional<QString> ReadLanguageData(int index, const QStringList &folders = DefaultLanguageFolders());

// The program's message table, shared by every window and the headless client. It starts with
// the English texts, the built-in defaults.
TMessageTable &Messages();
inline const QString &Msg(TMsg key) { return Messages().Text(key); }
template <class... A> QString MsgFmt(TMsg key, const A &...args) { return Messages().Fmt(key, args...); }
