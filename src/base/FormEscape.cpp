/*
 * Escapes and unescapes form bodies by table lookup. Digits maps each byte value to its index in
 * EscapedBytes, or -1. Escaping writes '#' and that index, and unescaping indexes EscapedBytes
 * with the digit after '#'.
 */
#include "base/FormEscape.h"

#include <array>

namespace {

constexpr char EscapedBytes[10] = {'\x00', '"', '&', '#', '%', '+', '\'', '\x1B', '\xE7', '\\'};

// Digit for each byte value, or -1 when the byte is copied unchanged.
constexpr std::array<signed char, 256> MakeDigits()
{
    std::array<signed char, 256> digits{};
    for (auto &d : digits)
        d = -1;
    for (int i = 0; i < 10; ++i)
        digits[static_cast<unsigned char>(EscapedBytes[i])] = static_cast<signed char>(i);
    return digits;
}
constexpr std::array<signed char, 256> Digits = MakeDigits();

} // namespace

void FormEscapeAppend(QByteArrayView data, QByteArray &out)
{
    // Each escaped byte grows by one, so this reserves room for one escape per eight bytes. For
    // example, 80 input bytes reserve 90 more; denser escaping only reallocates.
    out.reserve(out.size() + data.size() + data.size() / 8);
    for (const char c : data) {
        const signed char digit = Digits[static_cast<unsigned char>(c)];
        if (digit < 0) {
            out.append(c);
        } else {
            out.append('#');
            out.append(char('0' + digit));
        }
    }
}

QByteArray FormEscape(QByteArrayView data)
{
    QByteArray out;
    FormEscapeAppend(data, out);
    return out;
}

QByteArray FormUnescape(QByteArrayView text, TUnescape mode, bool *ok)
{
    QByteArray out;
    out.reserve(text.size());
    bool good = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '#') {
            out.append(c);
            continue;
        }
        // The digit indexes EscapedBytes directly: "a#2b" gives 'a', '&', 'b'. A '#' that ends the
        // text or comes before a non-digit is a failure, and Lenient keeps it and clears ok.
        if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            out.append(EscapedBytes[text[++i] - '0']);
            continue;
        }
        if (mode == TUnescape::Strict)
            throw EFormEscape(QStringLiteral("Invalid form escape at offset %1").arg(i));
        good = false;
        out.append(c);
    }
    if (ok)
        *ok = good;
    return out;
}
