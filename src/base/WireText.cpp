/*
 * Converts texts between QString and the bytes that travel in packets, in Windows-1252 or UTF-8,
 * with the client's choice held in one atomic. Encoding to the code page walks UTF-16 units
 * through ToCp1252. That function passes each character outside the page, with surrogate pairs
 * joined into one code point, to a callback that writes either "?" or a numeric character
 * reference. Decoding maps every byte to exactly one character, so code page bytes come back
 * unchanged.
 */
#include "base/WireText.h"

#include <atomic>

#include <QStringDecoder>

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined stand for the C1
// control of the same number, as Windows converts them, so that every byte survives a round trip.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte for a UTF-16 unit, or -1 when the code page has none.
int Cp1252Byte(char16_t c)
{
    // Units below 0x80 and from 0xA0 to 0xFF are their own byte. Units from 0x80 to 0x9F and
    // anything higher are found only through the table, so U+00E9 gives 0xE9 while U+0100 gives
    // -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == c)
            return 0x80 + i;
    return -1;
}

bool SameName(QStringView name, const char *a, const char *b)
{
    return name.compare(QLatin1String(a), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Loads and stores are relaxed: only this value is shared through it.
std::atomic<TWireEncoding> ClientEncoding{TWireEncoding::Windows1252};

// Code page text; a character outside it goes through `outside` with its code point.
template <class Outside> QByteArray ToCp1252(QStringView text, Outside outside)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const int b = Cp1252Byte(c);
        if (b >= 0) {
            bytes += char(b);
            continue;
        }
        // A surrogate pair becomes one code point, so the callback runs once per character:
        // U+1F600 yields one "&#128512;" from EncodeWireHtml, not two references. An unpaired
        // surrogate becomes U+FFFD.
        char32_t point = 0xFFFD; // a lone surrogate
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            point = QChar::surrogateToUcs4(c, text[++i].unicode());
        else if (!QChar::isSurrogate(c))
            point = c;
        outside(bytes, point);
    }
    return bytes;
}

} // namespace

std::optional<TWireEncoding> ParseWireEncoding(QStringView name)
{
    const QStringView n = name.trimmed();
    // "cp1252" is accepted too, and surrounding spaces are ignored.
    if (SameName(n, "Windows-1252", "Windows1252") || n.compare(QLatin1String("cp1252"), Qt::CaseInsensitive) == 0)
        return TWireEncoding::Windows1252;
    if (SameName(n, "UTF-8", "UTF8"))
        return TWireEncoding::Utf8;
    return std::nullopt;
}

QString WireEncodingName(TWireEncoding encoding)
{
    return encoding == TWireEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252");
}

QString DecodeWireText(QByteArrayView bytes, TWireEncoding encoding)
{
    if (encoding == TWireEncoding::Utf8)
        return QString::fromUtf8(bytes);
    // Each byte gives one output unit, so the string is sized to the byte count up front.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u >= 0x80 && u < 0xA0 ? Cp1252High[u - 0x80] : char16_t(u));
    }
    return text;
}

QByteArray EncodeWireText(QStringView text, TWireEncoding encoding)
{
    if (encoding == TWireEncoding::Utf8)
        return text.toUtf8();
    return ToCp1252(text, [](QByteArray &bytes, char32_t) { bytes += '?'; });
}

QByteArray EncodeWireHtml(QStringView html, TWireEncoding encoding)
{
    if (encoding == TWireEncoding::Utf8)
        return html.toUtf8();
    return ToCp1252(html,
                    [](QByteArray &bytes, char32_t point) { bytes += "&#" + QByteArray::number(uint(point)) + ';'; });
}

bool FitsWireEncoding(QStringView text, TWireEncoding encoding)
{
    if (encoding == TWireEncoding::Utf8) {
        // For UTF-8 only unpaired surrogates fail, as they have no UTF-8 form.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
                ++i;
            else if (QChar::isSurrogate(c))
                return false;
        }
        return true;
    }
    for (const QChar c : text)
        if (Cp1252Byte(c.unicode()) < 0)
            return false;
    return true;
}

TWireEncoding WireEncoding() { return ClientEncoding.load(std::memory_order_relaxed); }

void SetWireEncoding(TWireEncoding encoding) { ClientEncoding.store(encoding, std::memory_order_relaxed); }

QString WireText(QByteArrayView bytes) { return DecodeWireText(bytes, WireEncoding()); }

QByteArray ToWireText(QStringView text) { return EncodeWireText(text, WireEncoding()); }

QByteArray ToWireHtml(QStringView html) { return EncodeWireHtml(html, WireEncoding()); }

QString Utf8OrCodePageText(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Invalid UTF-8 falls back to Latin-1, one character per byte.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QByteArrayView WithoutTrailingZeros(QByteArrayView bytes)
{
    // Only the end is trimmed: "ab\0c\0\0" becomes "ab\0c".
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    return bytes;
}
