/*
 * Checks the conversions between text and the bytes the protocol carries. Recorded bytes are read
 * as UTF-8 when they are valid UTF-8 and byte by byte otherwise. Text is encoded into and decoded
 * from Windows-1252 or UTF-8, with character references in chat HTML for what the code page lacks.
 * A process-wide wire encoding, set by SetWireEncoding, drives WireText, ToWireText and
 * ToWireHtml, so the test that changes it sets it back to Windows-1252 before it ends. Encoding
 * names, trailing-zero stripping and the little-endian integer helpers are checked as well.
 */
#include <gtest/gtest.h>

#include "base/LittleEndian.h"
#include "base/WireText.h"

namespace {

// One decoding case: its label for failure output, the raw bytes, and the text Utf8OrCodePageText
// must return.
struct TWireTextCase {
    const char *Name;
    QByteArray Bytes;
    QString Text;
};

// Any invalid UTF-8 anywhere makes the whole input fall back to one character per byte with the
// same code. "ab\xC3" gives U+00C3 and not a dropped or replaced byte, and a lone 0x80 gives
// U+0080, unlike DecodeWireText with Windows-1252, which gives U+20AC. An inner zero byte is text
// and does not end the string.
TEST(WireText, RecordedTextIsUtf8OrTheSingleByteCodePage)
{
    const TWireTextCase cases[] = {
        {"empty", QByteArray(), QString()},
        {"ascii", "Hello", QStringLiteral("Hello")},
        {"utf-8", "Caf\xC3\xA9", QStringLiteral("Caf\u00E9")},
        {"utf-8 three bytes", "\xE2\x82\xAC 5", QStringLiteral("\u20AC 5")},
        {"single byte", "Caf\xE9", QStringLiteral("Caf\u00E9")},
        {"cut utf-8 sequence", "ab\xC3", QStringLiteral("ab\u00C3")},
        {"stray continuation byte", "\x80x", QString(QChar(0x80)) + QLatin1Char('x')},
        {"inner zero kept", QByteArray("a\0b", 3), QString(QLatin1String("a\0b", 3))},
    };
    // Streaming the case name into each expectation labels which row failed.
    for (const TWireTextCase &c : cases)
        EXPECT_EQ(Utf8OrCodePageText(c.Bytes), c.Text) << c.Name;
}

// Plain and Html are the expected encodings. Fits says whether FitsWireEncoding must find every
// character representable, and only those rows are decoded back.
struct TCodePageCase {
    const char *Name;
    QString Text;
    QByteArray Plain; // EncodeWireText
    QByteArray Html;  // EncodeWireHtml
    bool Fits;
};

// Windows-1252 both ways: what the code page holds round-trips byte for byte, what it lacks
// becomes "?" in plain text and a character reference in chat HTML.
TEST(WireText, Windows1252EncodesAndDecodes)
{
    constexpr auto cp = TWireEncoding::Windows1252;
    // The "<b>" row shows that EncodeWireHtml escapes no markup, only characters outside the code
    // page. The bytes the code page leaves undefined pass through both ways as U+0081 and the like
    // and fit, but U+0080 does not, because 0x80 is taken by the euro. A non-BMP character becomes
    // one "?", not one per surrogate, and a lone surrogate's reference is &#65533;.
    const TCodePageCase cases[] = {
        {"empty", QString(), QByteArray(), QByteArray(), true},
        {"ascii", QStringLiteral("Hello <b>"), "Hello <b>", "Hello <b>", true},
        {"umlauts", QStringLiteral("J\u00FCrgen \u00C4\u00D6\u00DC\u00DF"), "J\xFCrgen \xC4\xD6\xDC\xDF",
         "J\xFCrgen \xC4\xD6\xDC\xDF", true},
        {"euro", QStringLiteral("5 \u20AC"), "5 \x80", "5 \x80", true},
        {"0x80 block", QStringLiteral("\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u017D"),
         "\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E", "\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E", true},
        {"0x90 block",
         QStringLiteral("\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u017E\u0178"),
         "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F",
         "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F", true},
        {"bytes the code page leaves undefined", QStringLiteral("\u0081\u008D\u008F\u0090\u009D"),
         "\x81\x8D\x8F\x90\x9D", "\x81\x8D\x8F\x90\x9D", true},
        {"latin-1 top", QStringLiteral("\u00A0\u00FF"), "\xA0\xFF", "\xA0\xFF", true},
        {"C1 control the code page replaces", QStringLiteral("a\u0080"), "a?", "a&#128;", false},
        {"outside the code page", QStringLiteral("\u0141ukasz \u2603"), "?ukasz ?", "&#321;ukasz &#9731;", false},
        {"outside the BMP", QStringLiteral("x\U0001F600y"), "x?y", "x&#128512;y", false},
        {"lone surrogate", QString(QChar(0xD800)) + QLatin1Char('z'), "?z", "&#65533;z", false},
    };
    for (const TCodePageCase &c : cases) {
        EXPECT_EQ(EncodeWireText(c.Text, cp), c.Plain) << c.Name;
        EXPECT_EQ(EncodeWireHtml(c.Text, cp), c.Html) << c.Name;
        EXPECT_EQ(FitsWireEncoding(c.Text, cp), c.Fits) << c.Name;
        // Rows that don't fit lost characters to "?" or references, so they cannot decode back to
        // the original text.
        if (c.Fits) {
            EXPECT_EQ(DecodeWireText(c.Plain, cp), c.Text) << c.Name;
        }
    }
    // Every byte decodes to one character and encodes back to itself.
    QByteArray all;
    // All 256 byte values, so every mapping, including the undefined ones, is covered in one pass.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString decoded = DecodeWireText(all, cp);
    // Exactly one character per byte: no byte is dropped or expanded.
    ASSERT_EQ(decoded.size(), 256);
    EXPECT_EQ(EncodeWireText(decoded, cp), all);
    EXPECT_EQ(decoded.at(0x80), QChar(0x20AC));
    EXPECT_EQ(decoded.at(0x9F), QChar(0x0178));
}

// Explicit UTF-8 decoding never falls back: an invalid byte becomes U+FFFD. The global-encoding
// helpers follow whichever encoding SetWireEncoding last chose.
TEST(WireText, Utf8KeepsEveryCharacterAndTheClientsChoiceDecides)
{
    constexpr auto utf8 = TWireEncoding::Utf8;
    const QString text = QStringLiteral("J\u00FCrgen 5 \u20AC \u0141 \u2603 \U0001F600");
    EXPECT_EQ(EncodeWireText(text, utf8), text.toUtf8());
    EXPECT_EQ(EncodeWireHtml(text, utf8), text.toUtf8()) << "no references needed";
    EXPECT_TRUE(FitsWireEncoding(text, utf8));
    // A lone low surrogate has no UTF-8 form, so even UTF-8 rejects it.
    EXPECT_FALSE(FitsWireEncoding(QString(QChar(0xDC00)), utf8));
    EXPECT_EQ(DecodeWireText(text.toUtf8(), utf8), text);
    EXPECT_EQ(DecodeWireText("\xFC", utf8), QString(QChar(0xFFFD))) << "no guessing";

    // Holds only while no earlier test in this process left another encoding set.
    EXPECT_EQ(WireEncoding(), TWireEncoding::Windows1252) << "the default";
    // Under Windows-1252, 0xFC reads as ü and 0x80 as the euro, and the snowman gets a reference
    // because the code page lacks it.
    EXPECT_EQ(WireText("\xFC\x80"), QStringLiteral("\u00FC\u20AC"));
    EXPECT_EQ(ToWireHtml(QStringLiteral("\u2603")), QByteArray("&#9731;"));
    SetWireEncoding(utf8);
    EXPECT_EQ(WireText("\xC3\xBC"), QStringLiteral("\u00FC"));
    EXPECT_EQ(ToWireText(QStringLiteral("\u2603")), QByteArray("\xE2\x98\x83"));
    // Restores the default so later tests in the same process start from Windows-1252.
    SetWireEncoding(TWireEncoding::Windows1252);
    EXPECT_EQ(ToWireText(QStringLiteral("\u00FC")), QByteArray("\xFC"));
}

// Parsing ignores case, a hyphen and surrounding spaces, and it accepts cp1252. Empty, Latin-1 and
// UTF-16 give no encoding.
TEST(WireText, EncodingNames)
{
    const struct {
        const char *Name;
        std::optional<TWireEncoding> Encoding;
    } cases[] = {
        {"Windows-1252", TWireEncoding::Windows1252},
        {"windows1252", TWireEncoding::Windows1252},
        {" cp1252 ", TWireEncoding::Windows1252},
        {"UTF-8", TWireEncoding::Utf8},
        {"utf8", TWireEncoding::Utf8},
        {"", std::nullopt},
        {"Latin-1", std::nullopt},
        {"UTF-16", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseWireEncoding(QString::fromLatin1(c.Name)), c.Encoding) << c.Name;
    // Each produced name parses back to its own value.
    for (const TWireEncoding e : {TWireEncoding::Windows1252, TWireEncoding::Utf8})
        EXPECT_EQ(ParseWireEncoding(WireEncodingName(e)), e);
}

struct TZerosCase {
    const char *Name;
    QByteArray Bytes;
    QByteArray Stripped;
};

// Only zeros at the end go. Zeros before any other byte stay, and all zeros give an empty result.
TEST(WireText, WithoutTrailingZerosKeepsEverythingBeforeThem)
{
    const TZerosCase cases[] = {
        {"empty", QByteArray(), QByteArray()},
        {"no zero", "abc", "abc"},
        {"one zero", QByteArray("abc\0", 4), "abc"},
        {"several zeros", QByteArray("abc\0\0\0", 6), "abc"},
        {"only zeros", QByteArray(3, '\0'), QByteArray()},
        {"inner zero kept", QByteArray("a\0b\0", 4), QByteArray("a\0b", 3)},
        {"leading zero kept", QByteArray("\0a", 2), QByteArray("\0a", 2)},
    };
    for (const TZerosCase &c : cases)
        EXPECT_EQ(WithoutTrailingZeros(c.Bytes).toByteArray(), c.Stripped) << c.Name;
}

TEST(LittleEndian, WritesAndReadsTheLowByteFirst)
{
    struct TCase {
        uint32_t Value;
        QByteArray Bytes;
    };
    // 0xAAFFAAFF has unequal neighbouring bytes, so a swapped half or word would show.
    const TCase cases32[] = {{0, QByteArray(4, '\0')},
                             {1, QByteArray("\x01\0\0\0", 4)},
                             {0x12345678, "\x78\x56\x34\x12"},
                             {0xAAFFAAFF, "\xFF\xAA\xFF\xAA"},
                             {0xFFFFFFFF, "\xFF\xFF\xFF\xFF"}};
    for (const TCase &c : cases32) {
        EXPECT_EQ(LE32Bytes(c.Value), c.Bytes) << c.Value;
        QByteArray appended("x");
        AppendLE32(appended, c.Value);
        EXPECT_EQ(appended, "x" + c.Bytes) << c.Value;
        // The readers take raw bytes, hence the cast from QByteArray's char data.
        EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(c.Bytes.constData())), c.Value);
        uint8_t written[4];
        WriteLE32(written, c.Value);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(written), 4), c.Bytes) << c.Value;
    }
    // The 16-bit cases reuse the 32-bit case type, so each value is narrowed before use.
    const TCase cases16[] = {
        {0, QByteArray(2, '\0')}, {1, QByteArray("\x01\0", 2)}, {0x1234, "\x34\x12"}, {0xFFFF, "\xFF\xFF"}};
    for (const TCase &c : cases16) {
        EXPECT_EQ(LE16Bytes(uint16_t(c.Value)), c.Bytes) << c.Value;
        QByteArray appended("x");
        AppendLE16(appended, uint16_t(c.Value));
        EXPECT_EQ(appended, "x" + c.Bytes) << c.Value;
        EXPECT_EQ(ReadLE16(reinterpret_cast<const uint8_t *>(c.Bytes.constData())), c.Value);
        uint8_t written[2];
        WriteLE16(written, uint16_t(c.Value));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(written), 2), c.Bytes) << c.Value;
    }
    // A signed value travels as its two's complement.
    EXPECT_EQ(LE32Bytes(uint32_t(int32_t(-2))), "\xFE\xFF\xFF\xFF");
}

} // namespace
