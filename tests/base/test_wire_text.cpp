#include <gtest/gtest.h>

#include "base/LittleEndian.h"
#include "base/WireText.h"

namespace {

struct TWireTextCase {
    const char *Name;
    QByteArray Bytes;
    QString Text;
};

TEST(WireText, DecodesUtf8OrTheSingleByteCodePage)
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
    for (const TWireTextCase &c : cases)
        EXPECT_EQ(WireText(c.Bytes), c.Text) << c.Name;
}

struct TZerosCase {
    const char *Name;
    QByteArray Bytes;
    QByteArray Stripped;
};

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
        EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t *>(c.Bytes.constData())), c.Value);
        uint8_t written[4];
        WriteLE32(written, c.Value);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(written), 4), c.Bytes) << c.Value;
    }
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
