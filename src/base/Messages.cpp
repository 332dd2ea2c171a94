#include "base/Messages.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

constexpr const char *MsgNames[] = {
#define VELTARI_MSG_NAME(name) #name,
    VELTARI_MESSAGE_KEYS(VELTARI_MSG_NAME)
#undef VELTARI_MSG_NAME
};
static_assert(std::size(MsgNames) == size_t(MsgCount));

constexpr const char *LanguageNames[LanguageCount] = {"ENGLISH", "SPANISH", "DEUTSCH", "ROMANIAN", "ITALIAN"};
const char16_t *const LanguageCaptions[LanguageCount] = {u"English", u"Español", u"Deutsch", u"Română", u"Italiano"};

QString WithoutTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// An address on the base `from` moved onto `to`; any other text unchanged.
QString Rebased(const QString &text, const QString &from, const QString &to)
{
    if (from.isEmpty() || from == to || !text.startsWith(from))
        return text;
    if (text.size() == from.size())
        return to;
    const QChar next = text.at(from.size());
    if (next == QLatin1Char('/') || next == QLatin1Char('?') || next == QLatin1Char('#'))
        return to + text.mid(from.size());
    return text;
}

// The line that holds the key: its name, then "=". A key that is only the beginning of another
// ("sPrivate", "sPrivateCaption") must not take the other's line.
bool IsKeyLine(const QString &line, QLatin1String name)
{
    if (!line.startsWith(name))
        return false;
    for (qsizetype i = name.size(); i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('='))
            return true;
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return false;
}

void LogTranslation(const char *format, const char *name)
{
    if (Tracer())
        LogFmt(QString::fromLatin1(format), name);
}

std::optional<QString> ReadLanguagePart(const QString &part, const QStringList &folders)
{
    for (const QString &folder : folders) {
        QFile file(folder + QLatin1Char('/') + part + QStringLiteral(".txt"));
        if (!file.exists())
            continue;
        if (file.size() > MaxLanguageFileSize || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.read(MaxLanguageFileSize + 1);
        if (bytes.size() > MaxLanguageFileSize)
            return std::nullopt;
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return std::nullopt;
}

} // namespace

const char *MsgName(TMsg key)
{
    const int i = int(key);
    return i >= 0 && i < MsgCount ? MsgNames[i] : "";
}

std::optional<TMsg> FindMsg(QStringView name)
{
    for (int i = 0; i < MsgCount; ++i)
        if (name == QLatin1String(MsgNames[i]))
            return TMsg(i);
    return std::nullopt;
}

QString LanguageName(int index)
{
    return index >= 0 && index < LanguageCount ? QString::fromLatin1(LanguageNames[index]) : QString();
}

QString LanguageCaption(int index)
{
    return index >= 0 && index < LanguageCount ? QString::fromUtf16(LanguageCaptions[index]) : QString();
}

// For each key in table order: search the lines from the last to the first for the key's line;
// from there take lines as long as they hold an apostrophe. A line's text is what follows its
// first apostrophe, without a final semicolon and then without a final apostrophe; a line that
// ends with a semicolon ends the text, and the texts of several lines are joined with a carriage
// return. Taken lines leave the list, so a later key cannot take them again.
TMessageReadReport TMessageTable::Read(const QString &data)
{
    QStringList lines = data.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();

    TMessageReadReport report;
    std::array<bool, MsgCount> read{};
    std::array<QString, MsgCount> texts;
    for (int k = 0; k < MsgCount; ++k) {
        const QLatin1String name(MsgNames[k]);
        qsizetype i = lines.size() - 1;
        while (i >= 0 && !IsKeyLine(lines.at(i), name))
            --i;
        if (i < 0) {
            report.Missing << name;
            LogTranslation("Translation string %s not found.", MsgNames[k]);
            continue;
        }
        QStringList parts;
        bool first = true;
        while (i < lines.size()) {
            const QString line = lines.at(i);
            const qsizetype apostrophe = line.indexOf(QLatin1Char('\''));
            if (apostrophe < 0) {
                if (first) // a key line without any text
                    lines.removeAt(i);
                break;
            }
            lines.removeAt(i);
            first = false;
            QString part = line.mid(apostrophe + 1);
            const bool last = part.endsWith(QLatin1Char(';'));
            if (last)
                part.chop(1);
            if (part.endsWith(QLatin1Char('\'')))
                part.chop(1);
            parts << part;
            if (last)
                break;
        }
        QString text = parts.join(QLatin1Char('\r'));
        if (text.isEmpty()) {
            report.Empty << name;
            LogTranslation("Translation string %s is empty.", MsgNames[k]);
            continue;
        }
        texts[k] = std::move(text);
        read[k] = true;
    }

    const int base = int(TMsg::sBasicURL);
    if (read[base])
        FDataBasicURL = WithoutTrailingSlash(texts[base]);
    for (int k = 0; k < MsgCount; ++k)
        if (read[k])
            FTexts[k] = Rebased(texts[k], FDataBasicURL, EffectiveBase());
    if (read[base])
        FTexts[base] = EffectiveBase();
    return report;
}

void TMessageTable::SetBasicURL(const QString &url)
{
    const QString from = EffectiveBase();
    FBasicURL = WithoutTrailingSlash(url);
    const QString to = EffectiveBase();
    for (QString &text : FTexts)
        text = Rebased(text, from, to);
    if (!to.isEmpty())
        FTexts[size_t(TMsg::sBasicURL)] = to;
}

QStringList DefaultLanguageFolders() { return {QStringLiteral(":/lang")}; }

std::optional<QString> ReadLanguageData(int index, const QStringList &folders)
{
    const QString name = LanguageName(index);
    if (name.isEmpty())
        return std::nullopt;
    const std::optional<QString> system = ReadLanguagePart(QStringLiteral("SYSMSG_") + name, folders);
    const std::optional<QString> messages = ReadLanguagePart(QStringLiteral("MSG_") + name, folders);
    if (!system || !messages)
        return std::nullopt;
    static const QRegularExpression firstKey(QStringLiteral("^[ \\t]*s[A-Za-z0-9_]*[ \\t]*="),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = firstKey.match(*system);
    const QString keys = match.hasMatch() ? system->mid(match.capturedStart()) : QString();
    return keys + QLatin1Char('\n') + *messages;
}

TMessageTable &Messages()
{
    static TMessageTable table = [] {
        TMessageTable t;
        if (const std::optional<QString> english = ReadLanguageData(0))
            t.Read(*english);
        return t;
    }();
    return table;
}
