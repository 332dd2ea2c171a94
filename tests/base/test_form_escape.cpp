/*
 * Checks the form escaping pair on every byte value: FormEscape turns ten byte values into "#"
 * plus a digit and leaves every other byte alone, and FormUnescape turns them back. Strict
 * unescaping throws EFormEscape on a "#" that is not followed by a digit. Lenient unescaping keeps
 * such text as it stands and reports the fault through the optional ok flag.
 */
#include <gtest/gtest.h>

#include "base/FormEscape.h"

TEST(FormEscape, EveryByteValueRoundTrips)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QByteArray escaped = FormEscape(all);
    // Each of the ten escaped bytes grows from one byte to two, so the 256 inputs give 256 + 10 =
    // 266 bytes.
    EXPECT_EQ(escaped.size(), 256 + 10);
    EXPECT_EQ(FormUnescape(escaped), all);

    // Byte by byte: the ten escaped ones and their digits, every other byte unchanged.
    const std::pair<int, char> table[] = {{0x00, '0'}, {0x22, '1'}, {0x26, '2'}, {0x23, '3'}, {0x25, '4'},
                                          {0x2B, '5'}, {0x27, '6'}, {0x1B, '7'}, {0xE7, '8'}, {0x5C, '9'}};
    for (int i = 0; i < 256; ++i) {
        const QByteArray one(1, char(i));
        QByteArray expected = one;
        // A byte found in the table must come out as "#" plus its digit, and any other byte must
        // come out as itself; for example "&" gives "#2", as tested further down.
        for (auto [byte, digit] : table)
            if (byte == i)
                expected = QByteArray("#") + digit;
        EXPECT_EQ(FormEscape(one), expected) << i;
        EXPECT_EQ(FormUnescape(expected), one) << i;
    }
    // Nothing that separates or quotes a form field survives unescaped.
    for (char c : {'&', '"', '\'', '%', '+', '\\', '\0'})
        EXPECT_FALSE(escaped.contains(c)) << int(c);
}

TEST(FormEscape, AppendReusesTheBufferAndKeepsWhatWasThere)
{
    QByteArray out("data=");
    FormEscapeAppend(QByteArray("a&b#", 4), out);
    FormEscapeAppend(QByteArray("\0", 1), out);
    EXPECT_EQ(out, QByteArray("data=a#2b#3#0"));
}

TEST(FormEscape, MalformedEscapesAreRefused)
{
    // Each text holds a "#" that is either last or followed by something other than a digit; "##"
    // fails because the second "#" is no digit.
    for (const char *text : {"#", "abc#", "#a", "x#-y", "##"})
        EXPECT_THROW(FormUnescape(text), EFormEscape) << text;
    EXPECT_EQ(FormUnescape(""), QByteArray());
}

TEST(FormEscape, StrictUnescapingReportsSuccess)
{
    bool ok = false;
    EXPECT_EQ(FormUnescape("a#2b", TUnescape::Strict, &ok), QByteArray("a&b"));
    EXPECT_TRUE(ok);
}

// The web site's way: a "#" without a digit stays as it stands and the caller is told.
TEST(FormEscape, LenientUnescapingKeepsMalformedEscapes)
{
    struct {
        const char *Text;
        QByteArray Plain;
        bool Ok;
    } const table[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"#2", "&", true},
        {"a#0b", QByteArray("a\0b", 3), true},
        {"#9#8#7", QByteArray("\\\xE7\x1B", 3), true},
        {"#", "#", false},
        {"abc#", "abc#", false},
        {"#a", "#a", false},
        {"x#-y", "x#-y", false},
        {"##", "##", false},
        {"##3", "##", false},
        {"#x#2", "#x&", false},
    };
    for (const auto &row : table) {
        // Starts ok at the opposite of the expected value, so the check proves that FormUnescape
        // wrote the flag rather than leaving it untouched.
        bool ok = !row.Ok;
        EXPECT_EQ(FormUnescape(row.Text, TUnescape::Lenient, &ok), row.Plain) << row.Text;
        EXPECT_EQ(ok, row.Ok) << row.Text;
        // Without a flag pointer, lenient mode must still not throw on the malformed rows.
        EXPECT_NO_THROW(FormUnescape(row.Text, TUnescape::Lenient)) << row.Text;
    }
}

// What the web site relied on when it had an escaping of its own.
TEST(FormEscape, EveryByteSurvivesTheLenientWay)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QByteArray escaped = FormEscape(all);
    EXPECT_FALSE(escaped.contains('&'));
    EXPECT_FALSE(escaped.contains('\0'));
    EXPECT_EQ(FormEscape("&"), "#2");
    EXPECT_EQ(FormEscape("#"), "#3");
    bool ok = false;
    // FormEscape emits no malformed "#", so lenient unescaping of the full escaped range must
    // rebuild all 256 bytes and report success.
    EXPECT_EQ(FormUnescape(escaped, TUnescape::Lenient, &ok), all);
    EXPECT_TRUE(ok);
    FormUnescape("#x", TUnescape::Lenient, &ok);
    EXPECT_FALSE(ok);
}
