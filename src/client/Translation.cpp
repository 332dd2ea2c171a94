/*
 * Asks a web translation page for a translation and pulls the result out of the returned HTML.
 * TTranslator::Translate builds the request address from the page address, the language pair and
 * the percent-encoded text, then starts an HTTP job. The job's completion handler stores either
 * the page body or an error in shared members and calls Done. Done finds the first textarea in the
 * page with a small HTML scanner, decodes its character references and emits Finished with the
 * translation or with the source text. Busy allows only one request at a time.
 */
#include "client/Translation.h"

#include <QStringDecoder>
#include <QUrl>

#include "base/HttpJob.h"
#include "base/LogFile.h"

// ---- Query ------------------------------------------------------------------------------------------

QByteArray TranslationChatEncoding(const QString &text) { return QUrl::toPercentEncoding(text); }

// For example, "a.b" becomes "a%2Eb", where toPercentEncoding alone would keep the dot.
QByteArray TranslationTestEncoding(const QString &text)
{
    // toPercentEncoding keeps letters, digits and "-._~": the last four are forced out too.
    return text.toUtf8().toPercentEncoding(QByteArray(), QByteArrayLiteral("-._~"));
}

// encodedText is inserted as it is, so it must already be percent-encoded. The two language codes
// are encoded separately and then joined by '/', so a '/' inside a code becomes %2F. The query is
// pure ASCII once encoded, which makes the Latin-1 conversion lossless.
QString TranslationRequestUrl(const QString &pageUrl, const QString &from, const QString &to,
                              const QByteArray &encodedText)
{
    const QByteArray query =
        "sequence=core&mode=html&template=results_en-us.htm&language=" + QUrl::toPercentEncoding(from) + '/' +
        QUrl::toPercentEncoding(to) + "&srctext=" + encodedText;
    // An address that already has a query keeps it.
    const QChar joint = pageUrl.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return pageUrl + joint + QString::fromLatin1(query);
}

// StrictMode rejects malformed addresses. The scheme is compared case-insensitively, and an
// address without a host fails even if its scheme is http.
bool IsTranslationPageUrl(const QString &pageUrl)
{
    const QUrl url(pageUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// ---- Result page ------------------------------------------------------------------------------------

namespace {

// ASCII only: bytes of 0x80 and above are never letters, so a UTF-8 sequence cannot start a tag
// name.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// lowerWord must be lowercase, and only the page bytes are folded. A range that runs past the end
// gives false.
bool MatchesAt(QByteArrayView page, qsizetype at, QByteArrayView lowerWord)
{
    if (at < 0 || page.size() - at < lowerWord.size())
        return false;
    for (qsizetype k = 0; k < lowerWord.size(); ++k)
        if (AsciiLower(page[at + k]) != lowerWord[k])
            return false;
    return true;
}

// The start of the end tag "</name" (followed by a blank, "/" or ">") at or after from, or -1.
qsizetype FindEndTag(QByteArrayView page, qsizetype from, QByteArrayView lowerName)
{
    // "</textarea>" and "</textarea foo>" match, but "</textareas" does not. A name that runs
    // right to the end of the page has no terminator and gives -1.
    for (qsizetype at = page.indexOf('<', from); at >= 0; at = page.indexOf('<', at + 1)) {
        if (at + 1 < page.size() && page[at + 1] == '/' && MatchesAt(page, at + 2, lowerName)) {
            const qsizetype after = at + 2 + lowerName.size();
            if (after >= page.size())
                return -1;
            const char c = page[after];
            if (IsHtmlSpace(c) || c == '/' || c == '>')
                return at;
        }
    }
    return -1;
}

// The position just past the ">" that closes the tag whose attributes start at from, or -1.
// A quote opens a value only after "=", as in a browser.
qsizetype TagEnd(QByteArrayView page, qsizetype from)
{
    // A quote right after "=", even with blanks between them, opens a value that is skipped up to
    // the same quote character. For example, in <b a="x>y"> the first '>' is not the end. A quote
    // that is never closed gives -1.
    bool afterEquals = false;
    for (qsizetype at = from; at < page.size(); ++at) {
        const char c = page[at];
        if (c == '>')
            return at + 1;
        if ((c == '"' || c == '\'') && afterEquals) {
            at = page.indexOf(c, at + 1);
            if (at < 0)
                return -1;
            afterEquals = false;
        } else if (c == '=') {
            afterEquals = true;
        } else if (!IsHtmlSpace(c)) {
            afterEquals = false;
        }
    }
    return -1;
}

// The whole slice is decoded as UTF-8 first. If there is any error, every byte is instead taken as
// Latin-1. Line ends are made "\n", and NUL becomes U+FFFD.
QString PageText(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // Pages in the old single-byte code pages are not UTF-8.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), bytes.size());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar(0), QChar::ReplacementCharacter);
    return text;
}

// Elements whose content is text, so that a "<textarea" in them is no element.
constexpr QByteArrayView TextElements[] = {"script",   "style",  "title",   "xmp",
                                           "noscript", "iframe", "noembed", "noframes"};

} // namespace

// Scans the raw bytes left to right and jumps over comments, markup declarations, end tags and the
// content of raw-text elements. A '<' that is not followed by a letter is ordinary text. Any
// structure left unterminated ends the search with nullopt, not with a partial result.
std::optional<QString> FirstTextAreaText(QByteArrayView page)
{
    qsizetype at = 0;
    while ((at = page.indexOf('<', at)) >= 0) {
        // An unterminated comment gives nullopt, because anything after it would be commented out.
        if (MatchesAt(page, at, "<!--")) {
            const qsizetype end = page.indexOf("-->", at + 4);
            if (end < 0)
                return std::nullopt;
            at = end + 3;
            continue;
        }
        const char next = at + 1 < page.size() ? page[at + 1] : '\0';
        // Covers <!DOCTYPE>, <?...?> and end tags, which are skipped up to the next '>' with no
        // attention to quotes.
        if (next == '!' || next == '?' || next == '/') {
            const qsizetype end = page.indexOf('>', at + 1);
            if (end < 0)
                return std::nullopt;
            at = end + 1;
            continue;
        }
        if (!IsAsciiLetter(next)) {
            ++at;
            continue;
        }
        qsizetype nameEnd = at + 1;
        while (nameEnd < page.size() && (IsAsciiLetter(page[nameEnd]) || IsAsciiDigit(page[nameEnd])))
            ++nameEnd;
        QByteArray name = page.sliced(at + 1, nameEnd - at - 1).toByteArray().toLower();
        // Attribute parsing starts after the name, so a '>' inside a quoted attribute value does
        // not end the tag early.
        const qsizetype contentStart = TagEnd(page, nameEnd);
        if (contentStart < 0)
            return std::nullopt;
        if (name == "textarea") {
            const qsizetype contentEnd = FindEndTag(page, contentStart, "textarea");
            if (contentEnd < 0)
                return std::nullopt;
            QByteArrayView content = page.sliced(contentStart, contentEnd - contentStart);
            // A line break right after the start tag is not part of the text.
            if (content.startsWith("\r\n"))
                content = content.sliced(2);
            else if (content.startsWith('\n') || content.startsWith('\r'))
                content = content.sliced(1);
            // The byte limit rejects oversized content before the decode work. The character limit
            // then applies to the decoded text.
            if (content.size() > 8 * MaxTranslatedChars)
                return std::nullopt;
            QString text = DecodeHtmlEntities(PageText(content));
            if (text.size() > MaxTranslatedChars)
                return std::nullopt;
            return text;
        }
        // For a raw-text element, at moves to its "</name". On the next loop turn that is taken as
        // an end tag and skipped to its '>', so a "<textarea" inside a script is never seen.
        at = contentStart;
        for (QByteArrayView textElement : TextElements) {
            if (name == textElement) {
                at = FindEndTag(page, contentStart, textElement);
                if (at < 0)
                    return std::nullopt;
                break;
            }
        }
    }
    return std::nullopt;
}

namespace {

struct TEntity {
    const char *Name;
    char16_t Code;
};

// The Latin-1 names, for the characters 160 to 255 in order.
constexpr const char *Latin1Entities[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Looked up after Latin1Entities, whose entry k stands for character 160 + k, so "nbsp" is 160 and
// "yuml" is 255. "Yuml" and "yuml" are different entries because names match with case.
constexpr TEntity OtherEntities[] = {
    {"quot", 34},    {"amp", 38},      {"apos", 39},     {"lt", 60},       {"gt", 62},       {"OElig", 338},
    {"oelig", 339},  {"Scaron", 352},  {"scaron", 353},  {"Yuml", 376},    {"fnof", 402},    {"circ", 710},
    {"tilde", 732},  {"ensp", 8194},   {"emsp", 8195},   {"thinsp", 8201}, {"zwnj", 8204},   {"zwj", 8205},
    {"lrm", 8206},   {"rlm", 8207},    {"ndash", 8211},  {"mdash", 8212},  {"lsquo", 8216},  {"rsquo", 8217},
    {"sbquo", 8218}, {"ldquo", 8220},  {"rdquo", 8221},  {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225},
    {"bull", 8226},  {"hellip", 8230}, {"permil", 8240}, {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364},
    {"trade", 8482}};

// Numeric references to 0x80..0x9F mean the Windows-1252 characters, as browsers read them.
constexpr char16_t Windows1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                          0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// The ';' is searched for within MaxEntityName + 1 characters after '&', so a longer name is never
// recognised.
constexpr qsizetype MaxEntityName = 8;

// Exact, case-sensitive match with a linear scan of both tables. An unknown name gives nullopt.
std::optional<char16_t> NamedEntity(QStringView name)
{
    for (int k = 0; k < 96; ++k)
        if (name == QLatin1StringView(Latin1Entities[k]))
            return char16_t(160 + k);
    for (const TEntity &e : OtherEntities)
        if (name == QLatin1StringView(e.Name))
            return e.Code;
    return std::nullopt;
}

// Gives -1 for any character that is not a digit in the chosen base, which ends the digit run.
int DigitValue(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (hex && u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (hex && u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A code point in 0x80..0x9F is first replaced by its Windows-1252 character, looked up at code -
// 0x80. After that, 0, surrogates and values above U+10FFFF become U+FFFD. A code point above
// U+FFFF is appended as a surrogate pair.
void AppendCodePoint(QString &out, char32_t code)
{
    if (code >= 0x80 && code <= 0x9F)
        code = Windows1252High[code - 0x80];
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = QChar::ReplacementCharacter;
    out += QString::fromUcs4(&code, 1);
}

} // namespace

// Copies text up to each '&' and then tries a reference at that point. Whatever is not a
// recognised reference is copied literally, starting with the '&' itself, so malformed input is
// never dropped.
QString DecodeHtmlEntities(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype amp = text.indexOf(QLatin1Char('&'), at);
        if (amp < 0) {
            out += text.sliced(at);
            break;
        }
        out += text.sliced(at, amp - at);
        at = amp + 1;
        // For numeric references the ';' is optional. "&#65;" and "&#65x" both give 'A', and the
        // second keeps the "x".
        if (at < text.size() && text[at] == QLatin1Char('#')) {
            const bool hex =
                at + 1 < text.size() && (text[at + 1] == QLatin1Char('x') || text[at + 1] == QLatin1Char('X'));
            qsizetype digit = at + (hex ? 2 : 1);
            char32_t value = 0;
            const qsizetype firstDigit = digit;
            for (; digit < text.size(); ++digit) {
                const int d = DigitValue(text[digit], hex);
                if (d < 0)
                    break;
                // Kept just above the last code point: long digit runs cannot wrap round.
                value = qMin<char32_t>(value * (hex ? 16 : 10) + char32_t(d), 0x110000);
            }
            // With no digits, as in "&#;" or "&#xZ", only the '&' is written, and the scan resumes
            // at '#', which is then copied as text.
            if (digit == firstDigit) {
                out += QLatin1Char('&');
                continue;
            }
            AppendCodePoint(out, value);
            at = digit < text.size() && text[digit] == QLatin1Char(';') ? digit + 1 : digit;
            continue;
        }
        // semicolon > 0 needs at least one name character, so "&;" stays literal. Named references
        // need the ';', so "&amp " also stays literal.
        const qsizetype semicolon =
            text.sliced(at, qMin(MaxEntityName + 1, text.size() - at)).indexOf(QLatin1Char(';'));
        if (semicolon > 0) {
            if (const auto code = NamedEntity(text.sliced(at, semicolon))) {
                out += QChar(*code);
                at += semicolon + 1;
                continue;
            }
        }
        out += QLatin1Char('&');
    }
    return out;
}

// ---- Translator ------------------------------------------------------------------------------------

TTranslator::TTranslator(const QString &pageUrl, const QString &proxy, QObject *parent)
    : QObject(parent), FPageUrl(pageUrl), FJob(std::make_unique<THttpJob>(proxy))
{
    // Any transfer error takes precedence. Any status other than 200, redirects included, counts
    // as an error, and the body is kept only on success. Done is then called whichever branch ran.
    FJob->OnDone = [this](const THttpJobResult &result) {
        if (const std::optional<QString> error = result.TransferError())
            FError = *error;
        else if (result.Http.StatusCode != 200)
            FError = QStringLiteral("Status %1").arg(result.Http.StatusCode);
        else
            FPage = result.Http.Body;
        Done();
    };
}

TTranslator::~TTranslator() = default;

bool TTranslator::Busy() const { return FJob->Busy(); }

// Returns false and starts nothing while unconfigured or while a request is still running. FSource
// is kept for Done, and the page and error are cleared so a previous answer cannot leak into this
// one.
bool TTranslator::Translate(const QString &text, const QString &from, const QString &to, TEncoding encoding)
{
    if (!Configured() || Busy())
        return false;
    FSource = text;
    const QString url = TranslationRequestUrl(FPageUrl.trimmed(), from, to,
                                              encoding == TEncoding::Chat ? TranslationChatEncoding(text)
                                                                          : TranslationTestEncoding(text));
    FPage.clear();
    FError.clear();
    FJob->Start(url, std::nullopt, TimeoutSeconds);
    return true;
}

// On failure the source text is emitted with false, so the caller still has the original message.
// An empty result counts as a failure only when the source had text, so translating blank text
// succeeds. FPage is cleared on both paths.
void TTranslator::Done()
{
    QString error = FError;
    std::optional<QString> result;
    if (error.isEmpty()) {
        result = FirstTextAreaText(FPage);
        if (!result)
            error = QStringLiteral("no translation in the answer");
        // An empty answer would send nothing: the message would be lost.
        else if (result->trimmed().isEmpty() && !FSource.trimmed().isEmpty())
            error = QStringLiteral("empty translation");
    }
    FPage.clear();
    if (!error.isEmpty()) {
        LogFmt(QStringLiteral("Translation failed: %s"), error);
        emit Finished(FSource, false, error);
        return;
    }
    emit Finished(*result, true, QString());
}
