/*
 * Checks FormEscape and FormUnescape: ten byte values are written as '#' and one digit, every
 * other byte passes through, and unescaping restores the original exactly.
 */
#include <gtest/gtest.h>

#include "presentations/FormEscape.h"

TEST(FormEscape, EveryByteValueRoundTrips)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QByteArray escaped = FormEscape(all);
    // Each of the ten escaped bytes grows by one byte, so 256 inputs give 266.
    EXPECT_EQ(escaped.size(), 256 + 10);
    EXPECT_EQ(FormUnescape(escaped), all);

    // Byte by byte: the ten escaped ones and their digits, every other byte unchanged.
    const std::pair<int, char> table[] = {{0x00, '0'}, {0x22, '1'}, {0x26, '2'}, {0x23, '3'}, {0x25, '4'},
                                          {0x2B, '5'}, {0x27, '6'}, {0x1B, '7'}, {0xE7, '8'}, {0x5C, '9'}};
    for (int i = 0; i < 256; ++i) {
        const QByteArray one(1, char(i));
        QByteArray expected = one;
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
    // '&' becomes #2, '#' itself #3 and the zero byte #0, all appended after the prefix already in
    // out.
    EXPECT_EQ(out, QByteArray("data=a#2b#3#0"));
}

TEST(FormEscape, MalformedEscapesAreRefused)
{
    // A '#' at the end or followed by anything but a digit, including another '#', throws; empty
    // input gives empty output.
    for (const char *text : {"#", "abc#", "#a", "x#-y", "##"})
        EXPECT_THROW(FormUnescape(text), EFormEscape) << text;
    EXPECT_EQ(FormUnescape(""), QByteArray());
}
