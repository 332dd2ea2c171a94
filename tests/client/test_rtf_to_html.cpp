/*
 * Checks RtfToHtml against a table of RTF inputs and expected HTML. Further tests map font sizes
 * in half points to relative HTML sizes, enforce limits on input length, group depth, indent
 * levels, numbers and output length, and run a round trip from a QTextDocument through
 * DocumentToRtf. Each table row carries a name that is streamed into the failure message, and
 * expected HTML with non-ASCII characters is written as UTF-8 byte escapes.
 */
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

#include "client/RtfToHtml.h"
#include "client/RtfWriter.h"

namespace {

// The html field holds UTF-8 bytes; the comparison decodes it with QString::fromUtf8.
struct TCase {
    const char *name;
    const char *rtf;
    const char *html;
};

// A QByteArray built from a char pointer stops at the first NUL, so each rtf string ends there.
QString Html(const char *rtf) { return RtfToHtml(QByteArray(rtf)); }

} // namespace

TEST(RtfToHtml, EveryRowOfTheTable)
{
    // The rows pin down rules such as these. A colour index past the table (\cf9 with two colours)
    // falls back to #000000, while an unknown font index (\f7) gets no FACE tag. Nested tags open
    // in the order bold, italic, underline, sub, strike, colour, face, size, and \fs24 gives
    // SIZE=+0. Hidden text, pictures and unwritten destinations drop their content.
    const TCase cases[] = {
        {"one bold word", R"({\rtf1\ansi{\fonttbl{\f0 Verdana;}}\pard\plain Hello \b world\b0 !\par})",
         "Hello <B>world</B>!"},
        {"bare bold word", R"({\rtf1 \b word\b0\par})", "<B>word</B>"},
        {"italic and every underline", R"({\i a\i0 \ul b\ulnone \uldb c\ul0 d\uldash e\ulwave f\ulth g\ul0})",
         "<I>a</I><U>bc</U>d<U>efg</U>"},
        {"super and subscript", R"({x\super 2\nosupersub  y\sub i\nosupersub  z\up6 u\up0 \dn4 d\dn0 e})",
         "x<SUP>2</SUP> y<SUB>i</SUB> z<SUP>u</SUP><SUB>d</SUB>e"},
        {"strike", R"({\strike s\strike0 t\strikedl u\strikedl0 v})", "<S>s</S>t<S>u</S>v"},
        {"hidden text", R"({a\v secret {\b more}\v0 b})", "ab"},
        {"capitals", R"({\caps abc\'e4\'f6\'fc\'df\caps0 d})", "ABC&Auml;&Ouml;&Uuml;&szlig;d"},
        {"colours", R"({{\colortbl ;\red255\green0\blue0;\red0\green128\blue255;}\cf1 r\cf2 b\cf0 k\cf9 u})",
         R"(<FONT COLOR="#FF0000">r</FONT><FONT COLOR="#0080FF">b</FONT><FONT COLOR="#000000">k</FONT><FONT COLOR="#000000">u</FONT>)"},
        {"fonts",
         R"({{\fonttbl{\f0\fnil\fcharset0 Verdana;}{\f1\froman{\*\panose 0}Times New Roman;}}\f0 a\f1 b\f7 c})",
         R"(<FONT FACE="Verdana">a</FONT><FONT FACE="Times New Roman">b</FONT>c)"},
        {"tag order", R"({{\fonttbl{\f0 Arial;}}{\colortbl ;\red1\green2\blue3;}\b\i\ul\sub\strike\cf1\f0\fs24 x})",
         R"(<B><I><U><SUB><S><FONT COLOR="#010203"><FONT FACE="Arial"><FONT SIZE=+0>x</FONT></FONT></FONT></S></SUB></U></I></B>)"},
        {"plain closes the tags", R"({\b a\plain b})", "<B>a</B>b"},
        {"a group ends its format", R"({a{\b b}c})", "a<B>b</B>c"},
        {"paragraphs, lines, pages, tabs", R"({a\par b\line c\page d\tab e})",
         "a<BR>b<BR>c<BR><HR><BR>d&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;e"},
        {"alignment", R"({\pard\qc mid\par\pard\qr right\par\pard left})",
         "<CENTER>mid</CENTER><BR><DIV ALIGN=right>right</DIV><BR>left"},
        {"dashes, spaces, quotes", R"({\emdash\endash\emspace\enspace\lquote\rquote\ldblquote\rdblquote})",
         "---&nbsp;&nbsp;&nbsp;''\"\""},
        {"escapes", R"({a<b>&c \{x\} \\y\~z\-w\_v})", "a&lt;b&gt;&amp;c {x} \\y&nbsp;zw-v"},
        {"hexadecimal characters", R"({\'c4\'d6\'dc\'e4\'f6\'fc\'df\'b7\'e9\'80\'zz})",
         "&Auml;&Ouml;&Uuml;&auml;&ouml;&uuml;&szlig;&middot;\xc3\xa9\xe2\x82\xac"},
        {"unicode with fallback", R"({\uc1\u8364?\u-3?x\uc2\u946 ab c})", "\xe2\x82\xac\xef\xbf\xbdx\xce\xb2 c"},
        {"links", R"({see http://a.b/c?d=1&e, then http://x<y and  http://z})",
         R"(see <A HREF="http://a.b/c?d=1&amp;e">http://a.b/c?d=1&amp;e</A>, then <A HREF="http://x">http://x</A>&lt;y and  <A HREF="http://z">http://z</A>)"},
        {"pictures", R"({a{\pict\pngblip 89504e470d0a}b{\*\shppict{\pict\wmetafile8 00}}{\nonshppict{\pict 00}}c})",
         "a<P>[*** picture ***]<P>b<P>[*** picture ***]<P>c"},
        {"destinations never written",
         R"({{\stylesheet{\s0 Normal;}}{\info{\title T}{\author A}}{\*\generator Riched20;}{\header H}{\footer F}{\footnote N}{\filetbl x}{\listtable{\list y}}{\listoverridetable z}{\revtbl{r;}}{\template t}{\*\unknown U}{\pntext P}text})",
         "text"},
        {"bullet list",
         R"({\pard{\pntext\f1\'B7\tab}{\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'B7}}\fi-720\li720 One\par{\pntext\f1\'B7\tab}Two\par\pard Three\par})",
         "<UL><LI type=disc>One</LI><LI type=disc>Two</LI></UL>Three"},
        {"indent levels", R"({\pard\li570 a\par\pard b\par\pard\li100 c})", "<UL><UL>a<BR></UL></UL>b<BR>c"},
        {"empty levels vanish", R"({\pard\li1000\pard\li300\pard x})", "x"},
        {"table",
         R"({\trowd\cellx1000\cellx2000\pard\intbl a\cell b\cell\row\trowd\cellx1000\cellx2000\pard\intbl c\cell\cell\row\pard after})",
         "<BR><TABLE BORDER=2><TR><TD>a</TD><TD>b</TD></TR><TR><TD>c</TD><TD></TD></TR></TABLE><BR>after"},
        {"table at the end", R"({\trowd\cellx1000\pard\intbl a\cell\row})",
         "<BR><TABLE BORDER=2><TR><TD>a</TD></TR></TABLE>"},
        {"bookmarks and references",
         R"({{\*\bkmkstart top}x{\*\bkmkend top} {\field{\*\fldinst {HYPERLINK \\l "top"}}{\fldrslt {\b go}}}!})",
         R"(<A NAME="top"></A>x <A HREF="#top"><B>go</B></A>!)"},
        {"attribute text escaped", R"({{\fonttbl{\f0 A"<b>;}}{\*\bkmkstart a"b}\f0 x})",
         R"(<A NAME="a&quot;b"></A><FONT FACE="A&quot;&lt;b&gt;">x</FONT>)"},
        {"unbalanced and truncated", R"({\rtf1 \b abc)", "<B>abc</B>"},
        {"closing braces first", R"(}}}x{)", "x"},
        {"binary data is skipped", R"({a\bin5 {{{{{b})", "ab"},
        {"final line ends stripped", "{a\\par\\par}\r\n\0", "a"},
    };
    // EXPECT rather than ASSERT lets every row run and report, even after one fails.
    for (const TCase &c : cases)
        EXPECT_EQ(Html(c.rtf), QString::fromUtf8(c.html)) << c.name;
}

TEST(RtfToHtml, FontSizes)
{
    // The bands are: 16 half points and below give -2, 17 to 22 give -1, 24 gives +0, 23 and 25 to
    // 30 give +1, 31 to 40 give +2, 41 to 56 give +3, and 57 or more give +4.
    const std::pair<int, const char *> sizes[] = {{24, "+0"}, {16, "-2"}, {2, "-2"},  {17, "-1"}, {22, "-1"},
                                                  {23, "+1"}, {30, "+1"}, {31, "+2"}, {40, "+2"}, {41, "+3"},
                                                  {56, "+3"}, {57, "+4"}, {400, "+4"}};
    // Builds inputs such as "{\fs24 x}" and compares them with a single FONT SIZE tag.
    for (const auto &[halfPoints, size] : sizes)
        EXPECT_EQ(RtfToHtml("{\\fs" + QByteArray::number(halfPoints) + " x}"),
                  QStringLiteral("<FONT SIZE=%1>x</FONT>").arg(QLatin1String(size)))
            << halfPoints;
    // A size of zero chooses no size, so no FONT tag is written.
    EXPECT_EQ(Html(R"({\fs0 x})"), QStringLiteral("x")) << "no size chosen";
}

TEST(RtfToHtml, BoundsOfOutsideInput)
{
    // One byte over MaxRtfBytes throws ERtfToHtml. Exactly MaxRtfBytes of plain letters convert to
    // the same number of characters.
    EXPECT_THROW(RtfToHtml(QByteArray(MaxRtfBytes + 1, 'a')), ERtfToHtml);
    EXPECT_EQ(RtfToHtml(QByteArray(MaxRtfBytes, 'a')).size(), MaxRtfBytes);

    // Groups deeper than the limit are read past; the text around them stays.
    const QByteArray deep = "a" + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "b";
    EXPECT_EQ(RtfToHtml(deep), QStringLiteral("ab"));
    // MaxRtfGroupDepth - 1 nested groups stay within the limit, so the inner x is kept.
    const QByteArray fits = QByteArray(MaxRtfGroupDepth - 1, '{') + "x" + QByteArray(MaxRtfGroupDepth - 1, '}');
    EXPECT_EQ(RtfToHtml(fits), QStringLiteral("x"));

    // At most 20 indent levels.
    EXPECT_EQ(Html(R"({\li2000000 x})"),
              QStringLiteral("<UL>").repeated(20) + QStringLiteral("x") + QStringLiteral("</UL>").repeated(20));
    // Huge numbers and words do not overflow.
    EXPECT_EQ(Html(R"({\fs99999999999999999 x\cf-99999999999 y\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa z})"),
              QStringLiteral("<FONT SIZE=+4>x</FONT><FONT COLOR=\"#000000\"><FONT SIZE=+4>yz</FONT></FONT>"));
    // The output is bounded too: entities grow, so text of escapes stops at the limit.
    const QString big = RtfToHtml(QByteArray(MaxRtfBytes, '&'));
    EXPECT_LE(big.size(), MaxRtfHtmlChars);
    EXPECT_GT(big.size(), MaxRtfHtmlChars - 5);
    EXPECT_TRUE(big.endsWith(QLatin1String("&amp;"))) << "no entity is cut";
}

TEST(RtfToHtml, TheChatInputRoundTrip)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextCharFormat plain;
    plain.setFontFamilies({QStringLiteral("Verdana")});
    // A 10 point font is 20 half points in RTF, which falls in the -1 band of the FontSizes table.
    plain.setFontPointSize(10);
    cursor.insertText(QStringLiteral("Hi "), plain);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("there"), bold);
    QTextCharFormat red = plain;
    red.setForeground(QColor(255, 0, 0));
    // The tab comes back as eight &nbsp;, the braces survive as text, ä becomes an entity and €
    // stays a raw character.
    cursor.insertText(QStringLiteral(" {a<b> & \u00e4\u20ac}\tend"), red);
    QTextBlockFormat centered;
    centered.setAlignment(Qt::AlignHCenter);
    // The new block gives a <BR> after the first paragraph and wraps the next paragraph in CENTER.
    cursor.insertBlock(centered);
    cursor.insertText(QStringLiteral("mid"), plain);

    const QString html = RtfToHtml(DocumentToRtf(doc));
    const QString face = QStringLiteral("<FONT FACE=\"Verdana\"><FONT SIZE=-1>");
    EXPECT_EQ(html, face + QStringLiteral("Hi </FONT></FONT><B>") + face + QStringLiteral("there</FONT></FONT></B>") +
                        QStringLiteral("<FONT COLOR=\"#FF0000\">") + face +
                        QStringLiteral(" {a&lt;b&gt; &amp; &auml;\u20ac}") + QStringLiteral("&nbsp;").repeated(8) +
                        QStringLiteral("end</FONT></FONT></FONT><BR>") + QStringLiteral("<CENTER>") + face +
                        QStringLiteral("mid</FONT></FONT></CENTER>"));
}
