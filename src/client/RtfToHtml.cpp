#include "client/RtfToHtml.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace {

// Windows-1252 where it differs from Latin-1.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes 0x80 to 0x9F take their code from Cp1252High; every other byte becomes the QChar with the
// same code.
QChar AnsiChar(uint8_t b) { return b >= 0x80 && b < 0xA0 ? QChar(Cp1252High[b - 0x80]) : QChar(b); }

// Escapes text for a double-quoted HTML attribute value.
QString AttributeText(const QString &text)
{
    QString out = text;
    // '&' is replaced first, so the '&' of the entities added after it is not escaped again.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

// Character formatting of a group; Caps upper-cases letters and Hidden suppresses text, and
// neither produces a tag.
struct TCharFormat {
    bool Hidden = false;
    bool Caps = false;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Super = false;
    bool Sub = false;
    bool Strike = false;
    int Color = -1; // colour table entry, -1 when none was chosen
    int Font = -1;
    int Size = 0; // half points, 0 when none was chosen

    // TextPrelude compares the current format with the one written as open tags, and reopens the
    // tags only when they differ.
    bool operator==(const TCharFormat &) const = default;
};

// What the text of a group is for.
enum class TDest {
    Text, // written
    Skip, // read past
    FontTable,
    ColorTable,
    Bullet, // {\*\pn ...}: only its control words count
    BkmkStart,
    FldInst,
};

struct TGroup {
    TCharFormat Format;
    TDest Dest = TDest::Text;
    int UnicodeSkip = 1;
    bool Field = false; // a \field group whose end closes a link
};

class TConverter {
public:
    QString Convert(QByteArrayView rtf);

private:
    void OpenGroup();
    void CloseGroup();
    void ControlWord(const QByteArray &word, bool hasParam, int param);
    bool Destination(const QByteArray &word);
    void CharText(QChar c);
    void AnsiText(uint8_t b);
    void Content(const QString &html); // structural text that follows the format, like a tab
    void Out(const QString &html);
    void FlushRun();
    void TextPrelude();
    void CloseTags();
    void OpenTags();
    void ParagraphEnd();
    void ResetParagraph();
    void SetIndent(int twips);
    void CloseTable();
    QString FontSizeTag(int halfPoints) const;
    QString ColorText(int index) const;
    // Top of the group stack; index 0 is the root group, which CloseGroup does not pop.
    TGroup &G() { return FGroups.back(); }

    QString FHtml;
    QString FRun; // plain text not yet written, for links and escapes
    // Set when the HTML limit is reached; Convert's loop stops at the next token.
    bool FFull = false;
    std::vector<TGroup> FGroups;
    int FSkippedDepth = 0; // groups below the depth limit
    // True from a '{' until the group's first token, so only the first control word can name a
    // destination.
    bool FGroupStart = false;
    bool FIgnorable = false; // "\*" seen at the start of the group
    int FSkipChars = 0;      // fallback characters of \uN still to skip

    TCharFormat FOpen; // what the open tags say
    bool FTagsOpen = false;
    QString FCloseTags; // their end tags, innermost first
    std::map<int, QString> FFonts;
    std::vector<QString> FColors;
    int FRed = 0, FGreen = 0, FBlue = 0;
    // Number of the font entry being read, set by \f inside the font table.
    int FFontNumber = 0;
    QString FCollect; // font name, bookmark name or field instruction being read

    enum class TAlign { None, Center, Right };
    // Alignment requested by \qc or \qr; FAlignOpen is the alignment whose tag is written and not
    // yet closed.
    TAlign FAlign = TAlign::None;
    TAlign FAlignOpen = TAlign::None;
    // Set by \pnlvlblt inside a \pn group; each paragraph with text then opens an LI until \pard
    // clears it.
    bool FBulletPara = false;
    bool FInBulletList = false;
    bool FItemOpen = false;
    // Counts all open UL elements, both indentation and bullet lists, so \pard and the end of the
    // text close every one.
    int FListLevels = 0; // open UL elements
    int FIndentLevels = 0;

    bool FInTable = false;
    bool FInRow = false;
    bool FRowEnded = false;
    bool FCellPending = false;
    int FLinkDepth = -1; // group depth of the field whose end closes "</A>"
};

// The table and collect limits bound memory for fonts, colours and gathered names; MaxListLevels
// bounds indentation nesting.
constexpr int MaxTableEntries = 1024;
constexpr int MaxCollect = 1024;
constexpr int MaxListLevels = 20;
constexpr int TwipsPerLevel = 285;

// Groups whose first word is listed here are read past; their nested groups inherit the Skip
// destination through OpenGroup.
bool IsSkippedDestination(const QByteArray &w)
{
    static const char *const names[] = {
        "stylesheet",
        "info",
        "filetbl",
        "header",
        "headerl",
        "headerr",
        "headerf",
        "footer",
        "footerl",
        "footerr",
        "footerf",
        "footnote",
        "listtable",
        "listoverridetable",
        "revtbl",
        "template",
        "pntext",
        "pntxta",
        "pntxtb",
        "author",
        "comment",
        "title",
        "subject",
        "operator",
        "keywords",
        "doccomm",
        "creatim",
        "revtim",
        "printim",
        "buptim",
        "xe",
        "tc",
        "txe",
        "rxe",
        "objdata",
        "objclass",
        "nonshppict",
        "themedata",
        "colorschememapping",
        "latentstyles",
        "datastore",
        "xmlnstbl",
        "rsidtbl",
        "generator",
        "mmathPr",
        "userprops",
        "docvar",
        "listtext",
        "bkmkend",
        "fldrsltnone",
        "panose",
        "falt",
        "ftnsep",
        "ftnsepc",
        "ftncn",
        "aftnsep",
        "aftnsepc",
        "aftncn",
        "company",
        "category",
        "hlinkbase",
        "manager",
        "version",
        "vern",
        "edmins",
        "nofpages",
        "nofwords",
        "nofchars",
        "id",
        "pgdsctbl",
        "wgrffmtfilter",
        "fchars",
        "lchars",
        "pnseclvl",
        "blipuid",
    };
    for (const char *n : names)
        if (w == n)
            return true;
    return false;
}

QString TConverter::Convert(QByteArrayView rtf)
{
    // Refused before any parsing, so no partial HTML is returned.
    if (rtf.size() > MaxRtfBytes)
        throw ERtfToHtml("RTF text too large");
    // A fresh root group with default format and the Text destination.
    FGroups.assign(1, TGroup());
    const char *p = rtf.data();
    const char *end = p + rtf.size();
    while (p < end && !FFull) {
        const char c = *p++;
        // Brace counting continues so the matching '}' returns to normal parsing; that '}' brings
        // the count to 0 and is not passed to CloseGroup.
        if (FSkippedDepth > 0) {
            // Deeper than the limit: only the braces count, escaped ones excepted.
            if (c == '\\' && p < end)
                ++p;
            else if (c == '{')
                ++FSkippedDepth;
            else if (c == '}')
                --FSkippedDepth;
            continue;
        }
        if (c == '{') {
            // The root counts toward the limit: with 200 entries on the stack, the next '{' and
            // everything inside it up to its matching brace are skipped.
            if (int(FGroups.size()) >= MaxRtfGroupDepth)
                FSkippedDepth = 1;
            else
                OpenGroup();
            continue;
        }
        if (c == '}') {
            CloseGroup();
            continue;
        }
        // Raw line ends carry no meaning in RTF text; only a backslash before a line end is a
        // paragraph break (see the '\r' and '\n' cases below).
        if (c == '\r' || c == '\n' || c == '\0')
            continue;
        if (c != '\\') {
            if (FSkipChars > 0) {
                --FSkipChars;
                continue;
            }
            FGroupStart = false;
            AnsiText(uint8_t(c));
            continue;
        }
        // A backslash as the last byte is dropped.
        if (p >= end)
            break;
        const char n = *p;
        if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
            QByteArray word;
            while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) {
                // Longer words are truncated to 32 letters while all their letters are still
                // consumed.
                if (word.size() < 32)
                    word.append(*p);
                ++p;
            }
            bool hasParam = false;
            bool negative = false;
            long long param = 0;
            // A '-' is a sign only when a digit follows, so "\li-" reads as \li with no parameter
            // followed by the text "-".
            if (p < end && *p == '-' && p + 1 < end && *(p + 1) >= '0' && *(p + 1) <= '9') {
                negative = true;
                ++p;
            }
            while (p < end && *p >= '0' && *p <= '9') {
                hasParam = true;
                // The value is capped while digits are read, so a very long number cannot
                // overflow; for example \fs99999999999 ends up as INT32_MAX.
                param = std::min<long long>(param * 10 + (*p - '0'), 1LL << 31);
                ++p;
            }
            // One space after a control word is its delimiter and is not text.
            if (p < end && *p == ' ')
                ++p;
            param = std::clamp<long long>(negative ? -param : param, INT32_MIN, INT32_MAX);
            if (word == "bin") {
                // Binary data of the given length follows; it is never text.
                p += std::clamp<long long>(param, 0, end - p);
                continue;
            }
            if (FSkipChars > 0 && word != "u") {
                --FSkipChars;
                continue;
            }
            ControlWord(word, hasParam, int(param));
            continue;
        }
        ++p;
        if (n == '\'') {
            // An incomplete hex escape at the end stops parsing.
            if (end - p < 2)
                break;
            const int hex = QByteArray(p, 2).toInt(nullptr, 16);
            // Invalid digits still consume two bytes but write nothing.
            const bool valid = std::isxdigit(uint8_t(p[0])) && std::isxdigit(uint8_t(p[1]));
            p += 2;
            if (FSkipChars > 0) {
                --FSkipChars;
                continue;
            }
            FGroupStart = false;
            if (valid)
                AnsiText(uint8_t(hex));
            continue;
        }
        if (FSkipChars > 0) {
            --FSkipChars;
            continue;
        }
        switch (n) {
        case '*':
            // "\*" marks the group as ignorable only at its start; Destination then skips it
            // unless the word that follows is one it handles.
            if (FGroupStart)
                FIgnorable = true;
            break;
        case '\\':
        case '{':
        case '}':
            FGroupStart = false;
            // Escaped braces and backslashes go through AnsiText, so they also reach font names,
            // bookmark names and field instructions.
            AnsiText(uint8_t(n));
            break;
        case '~':
            FGroupStart = false;
            if (G().Dest == TDest::Text && !G().Format.Hidden)
                Content(QStringLiteral("&nbsp;"));
            break;
        case '_':
            FGroupStart = false;
            AnsiText('-');
            break;
        case '\r':
        case '\n':
            ControlWord("par", false, 0);
            break;
        default: // "\-" and unknown symbols
            break;
        }
    }
    // Whatever is still open ends with the text.
    while (FGroups.size() > 1)
        CloseGroup();
    CloseTags();
    if (FItemOpen)
        Out(QStringLiteral("</LI>"));
    if (FAlignOpen == TAlign::Center)
        Out(QStringLiteral("</CENTER>"));
    else if (FAlignOpen == TAlign::Right)
        Out(QStringLiteral("</DIV>"));
    while (FListLevels-- > 0)
        Out(QStringLiteral("</UL>"));
    if (FInTable) {
        FRowEnded = true;
        CloseTable();
    }
    FlushRun();

    // Empty lists are removed repeatedly: "<UL><UL></UL></UL>" loses its inner pair in the first
    // pass and becomes "<UL></UL>", which the second pass removes.
    QString html = FHtml;
    for (qsizetype before = -1; before != html.size();) {
        before = html.size();
        html.remove(QStringLiteral("<UL></UL>"));
    }
    // Line ends and NULs, then one trailing "<BR>", are stripped until nothing changes;
    // "x<BR>\n<BR>" becomes "x".
    for (qsizetype before = -1; before != html.size();) {
        before = html.size();
        while (html.endsWith(QChar(0)) || html.endsWith(QLatin1Char('\n')) || html.endsWith(QLatin1Char('\r')))
            html.chop(1);
        if (html.endsWith(QLatin1String("<BR>")))
            html.chop(4);
    }
    return html;
}

void TConverter::OpenGroup()
{
    FGroups.push_back(FGroups.back());
    // The \field flag belongs only to the group that contains \field, so CloseGroup can find that
    // group's depth.
    G().Field = false;
    if (G().Dest == TDest::FontTable || G().Dest == TDest::ColorTable || G().Dest == TDest::BkmkStart ||
        G().Dest == TDest::FldInst)
        ; // nested groups of a table or an instruction belong to it
    else if (G().Dest == TDest::Bullet)
        G().Dest = TDest::Skip; // {\pntxtb ...} and the like
    FGroupStart = true;
    FIgnorable = false;
}

void TConverter::CloseGroup()
{
    // A stray '}' at root level is ignored, so the root group stays on the stack.
    if (FGroups.size() <= 1)
        return; // an unbalanced brace
    const TGroup closing = FGroups.back();
    FGroups.pop_back();
    const TDest outer = G().Dest;
    FGroupStart = false;
    FIgnorable = false;
    // Handles a font entry written as {\f0 Arial} without ";": the name is stored when its
    // subgroup closes inside the font table.
    if (closing.Dest == TDest::FontTable && outer == TDest::FontTable && !FCollect.isEmpty()) {
        // A font entry without its ";".
        if (FFonts.size() < size_t(MaxTableEntries))
            FFonts[FFontNumber] = FCollect.trimmed();
        FCollect.clear();
    } else if (closing.Dest == TDest::BkmkStart && outer != TDest::BkmkStart) {
        if (outer == TDest::Text)
            Out(QStringLiteral("<A NAME=\"") + AttributeText(FCollect.trimmed()) + QStringLiteral("\"></A>"));
        FCollect.clear();
    } else if (closing.Dest == TDest::FldInst && outer != TDest::FldInst) {
        // HYPERLINK \l "name": a reference to a bookmark of the text.
        const QString inst = FCollect.simplified();
        FCollect.clear();
        // Field instructions write "\l" as an escaped backslash, which AnsiText adds to FCollect,
        // so the instruction holds a literal "\l".
        const qsizetype l = inst.indexOf(QLatin1String("\\l"));
        // The FLinkDepth check keeps links from nesting; an open link must close before another
        // starts.
        if (inst.startsWith(QLatin1String("HYPERLINK")) && l >= 0 && outer == TDest::Text && FLinkDepth < 0) {
            QString name = inst.mid(l + 2).trimmed();
            if (name.startsWith(QLatin1Char('"')))
                name = name.mid(1).section(QLatin1Char('"'), 0, 0);
            else
                name = name.section(QLatin1Char(' '), 0, 0);
            // The field's own group is the one around the instruction.
            for (size_t i = FGroups.size(); i-- > 0;)
                if (FGroups[i].Field) {
                    // For the stack root, {\field at index 1 and {\*\fldinst at index 2,
                    // FLinkDepth becomes 1.
                    FLinkDepth = int(i);
                    break;
                }
            CloseTags();
            if (FLinkDepth >= 0)
                Out(QStringLiteral("<A HREF=\"#") + AttributeText(name) + QStringLiteral("\">"));
        }
    }
    // After the field's group is popped, the stack size equals that group's former index, which is
    // 1 in the example above, so "</A>" closes the link there.
    if (closing.Field && FLinkDepth >= 0 && int(FGroups.size()) == FLinkDepth) {
        CloseTags();
        Out(QStringLiteral("</A>"));
        FLinkDepth = -1;
    }
}

// Returns true when the word sets the group's destination and needs no further handling; false
// sends it on as an ordinary control word.
bool TConverter::Destination(const QByteArray &w)
{
    TGroup &g = G();
    // Known destinations are tested before FIgnorable, so {\*\fldinst ...} and {\*\bkmkstart ...}
    // are read instead of skipped.
    if (w == "fonttbl") {
        g.Dest = TDest::FontTable;
        FCollect.clear();
    } else if (w == "colortbl") {
        g.Dest = TDest::ColorTable;
        FColors.clear();
        FRed = FGreen = FBlue = 0;
    } else if (w == "pict") {
        // The picture's data is skipped; only a placeholder marks its place in visible text.
        if (g.Dest == TDest::Text && !g.Format.Hidden)
            Out(QStringLiteral("<P>[*** picture ***]<P>"));
        g.Dest = TDest::Skip;
    } else if (w == "pn") {
        // Bullet, bookmark and field groups inside groups that are not text are skipped.
        g.Dest = g.Dest == TDest::Text ? TDest::Bullet : TDest::Skip;
    } else if (w == "bkmkstart") {
        g.Dest = g.Dest == TDest::Text ? TDest::BkmkStart : TDest::Skip;
        FCollect.clear();
    } else if (w == "fldinst") {
        g.Dest = g.Dest == TDest::Text ? TDest::FldInst : TDest::Skip;
        FCollect.clear();
    } else if (w == "field") {
        g.Field = true;
        return false; // its result is text
    } else if (w == "shppict" || w == "fldrslt" || w == "object" || w == "result") {
        return false;
    } else if (IsSkippedDestination(w) || FIgnorable) {
        g.Dest = TDest::Skip;
    } else {
        return false;
    }
    return true;
}

void TConverter::ControlWord(const QByteArray &w, bool hasParam, int param)
{
    const bool groupStart = std::exchange(FGroupStart, false);
    if (groupStart && Destination(w))
        return;
    TGroup &g = G();
    // A bare word or a nonzero parameter turns a format on; \b0 turns bold off.
    const bool on = !hasParam || param != 0;

    // These destinations gather only text, so their control words are ignored.
    if (g.Dest == TDest::Skip || g.Dest == TDest::BkmkStart || g.Dest == TDest::FldInst)
        return;
    if (g.Dest == TDest::FontTable) {
        if (w == "f")
            FFontNumber = param;
        return;
    }
    if (g.Dest == TDest::ColorTable) {
        if (w == "red")
            FRed = std::clamp(param, 0, 255);
        else if (w == "green")
            FGreen = std::clamp(param, 0, 255);
        else if (w == "blue")
            FBlue = std::clamp(param, 0, 255);
        return;
    }
    if (g.Dest == TDest::Bullet) {
        if (w == "pnlvlblt")
            FBulletPara = true;
        return;
    }

    TCharFormat &f = g.Format;
    if (w == "b") {
        f.Bold = on;
    } else if (w == "i") {
        f.Italic = on;
    } else if (w == "ul" || w == "uld" || w == "uldash" || w == "uldashd" || w == "uldashdd" || w == "uldb" ||
               w == "ulth" || w == "ulwave") {
        f.Underline = on;
    } else if (w == "ulnone") {
        f.Underline = false;
    } else if (w == "super") {
        f.Super = true;
        f.Sub = false;
    } else if (w == "up") {
        f.Super = on;
        f.Sub = false;
    } else if (w == "sub") {
        f.Sub = true;
        f.Super = false;
    } else if (w == "dn") {
        f.Sub = on;
        f.Super = false;
    } else if (w == "nosupersub") {
        f.Super = f.Sub = false;
    } else if (w == "strike" || w == "strikedl") {
        f.Strike = on;
    } else if (w == "v") {
        f.Hidden = on;
    } else if (w == "caps") {
        f.Caps = on;
    } else if (w == "f") {
        f.Font = param;
    } else if (w == "fs") {
        f.Size = std::max(0, param);
    } else if (w == "cf") {
        f.Color = std::max(0, param);
    } else if (w == "plain") {
        f = TCharFormat();
        CloseTags();
    } else if (w == "uc") {
        g.UnicodeSkip = std::clamp(param, 0, 8);
    } else if (w == "u") {
        if (f.Hidden) {
            FSkipChars = g.UnicodeSkip;
            return;
        }
        const char16_t code = char16_t(param < 0 ? param + 65536 : param);
        if (code != 0)
            CharText(QChar(code));
        // The fallback characters are skipped even when hidden text writes nothing.
        FSkipChars = g.UnicodeSkip;
    } else if (w == "pard" || w == "sectd") {
        ResetParagraph();
    } else if (w == "qc") {
        FAlign = TAlign::Center;
    } else if (w == "qr") {
        FAlign = TAlign::Right;
    } else if (w == "ql" || w == "qj") {
        FAlign = TAlign::None;
    } else if (w == "li") {
        SetIndent(param);
    } else if (w == "par" || w == "sect") {
        ParagraphEnd();
    } else if (w == "trowd") {
        // Rows and cells are handled even in hidden text, so the table's structure stays balanced;
        // only the words after the Hidden check are dropped.
        if (FInRow)
            return; // a row's definition repeated at its end
        FlushRun();
        CloseTags();
        // A new row after \row keeps the same table, because \trowd clears FRowEnded before any
        // text can close the table.
        if (!FInTable)
            Out(QStringLiteral("<BR><TABLE BORDER=2>"));
        Out(QStringLiteral("<TR>"));
        FInTable = FInRow = true;
        FRowEnded = false;
        FCellPending = true;
    } else if (w == "cell") {
        if (!FInRow)
            return;
        CloseTags();
        // An empty cell gets its "<TD>" here; otherwise TextPrelude has already opened it.
        if (FCellPending)
            Out(QStringLiteral("<TD>"));
        Out(QStringLiteral("</TD>"));
        FCellPending = true;
    } else if (w == "row") {
        if (!FInRow)
            return;
        CloseTags();
        FCellPending = false;
        Out(QStringLiteral("</TR>"));
        FInRow = false;
        FRowEnded = true;
    } else if (f.Hidden) {
        return;
    } else if (w == "line") {
        Out(QStringLiteral("<BR>"));
    } else if (w == "page") {
        Out(QStringLiteral("<BR><HR><BR>"));
    } else if (w == "tab") {
        Content(QStringLiteral("&nbsp;").repeated(8));
    } else if (w == "emdash") {
        CharText(QLatin1Char('-'));
        CharText(QLatin1Char('-'));
    } else if (w == "endash") {
        CharText(QLatin1Char('-'));
    } else if (w == "emspace") {
        Content(QStringLiteral("&nbsp;&nbsp;"));
    } else if (w == "enspace") {
        Content(QStringLiteral("&nbsp;"));
    } else if (w == "lquote" || w == "rquote") {
        CharText(QLatin1Char('\''));
    } else if (w == "ldblquote" || w == "rdblquote") {
        CharText(QLatin1Char('"'));
    }
}

// Sends a character to the top group's destination: text, font names, colour entries, or the
// bookmark or field instruction being collected.
void TConverter::AnsiText(uint8_t b)
{
    TGroup &g = G();
    switch (g.Dest) {
    case TDest::Text:
        CharText(AnsiChar(b));
        return;
    case TDest::FontTable:
        if (b == ';') {
            if (FFonts.size() < size_t(MaxTableEntries))
                FFonts[FFontNumber] = FCollect.trimmed();
            FCollect.clear();
        } else if (FCollect.size() < 64) {
            FCollect += AnsiChar(b);
        }
        return;
    case TDest::ColorTable:
        if (b == ';' && FColors.size() < size_t(MaxTableEntries)) {
            // "\red255\green0\blue0;" becomes "#FF0000"; components reset for the next entry.
            FColors.push_back(QStringLiteral("#%1%2%3")
                                  .arg(FRed, 2, 16, QLatin1Char('0'))
                                  .arg(FGreen, 2, 16, QLatin1Char('0'))
                                  .arg(FBlue, 2, 16, QLatin1Char('0'))
                                  .toUpper());
            FRed = FGreen = FBlue = 0;
        }
        return;
    case TDest::BkmkStart:
    case TDest::FldInst:
        if (FCollect.size() < MaxCollect)
            FCollect += AnsiChar(b);
        return;
    case TDest::Skip:
    case TDest::Bullet:
        return;
    }
}

void TConverter::CharText(QChar c)
{
    const TGroup &g = G();
    if (g.Dest != TDest::Text || g.Format.Hidden)
        return;
    TextPrelude();
    if (g.Format.Caps) {
        const char16_t u = c.unicode();
        // Letters a to z and three further code points move down by 0x20: 'q' (0x71) becomes 'Q'
        // (0x51).
        if ((u >= 'a' && u <= 'z') || u == 0xE4 || u == 0xF6 || u == 0xFC)
            c = QChar(char16_t(u - 0x20));
    }
    // Raw characters are counted against the limit; escaping can make them longer, which FlushRun
    // handles when it writes them.
    if (FRun.size() + FHtml.size() < MaxRtfHtmlChars)
        FRun += c;
    else
        FFull = true;
}

// Writes structural HTML such as spaces and tabs only in visible text, after TextPrelude so it
// lands inside the current cell, list item and format tags.
void TConverter::Content(const QString &html)
{
    if (G().Dest != TDest::Text || G().Format.Hidden)
        return;
    TextPrelude();
    Out(html);
}

void TConverter::Out(const QString &html)
{
    // Pending text is written first to keep the order; HTML that does not fit is dropped whole.
    FlushRun();
    if (FHtml.size() + html.size() > MaxRtfHtmlChars) {
        FFull = true;
        return;
    }
    FHtml += html;
}

void TConverter::FlushRun()
{
    if (FRun.isEmpty())
        return;
    const QString run = std::exchange(FRun, QString());
    auto escaped = [](QStringView text) {
        QString out;
        out.reserve(text.size());
        for (const QChar c : text) {
            switch (c.unicode()) {
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '&':
                out += QLatin1String("&amp;");
                break;
            case 0xC4:
                out += QLatin1String("&Auml;");
                break;
            case 0xD6:
                out += QLatin1String("&Ouml;");
                break;
            case 0xDC:
                out += QLatin1String("&Uuml;");
                break;
            case 0xE4:
                out += QLatin1String("&auml;");
                break;
            case 0xF6:
                out += QLatin1String("&ouml;");
                break;
            case 0xFC:
                out += QLatin1String("&uuml;");
                break;
            case 0xDF:
                out += QLatin1String("&szlig;");
                break;
            case 0xB7:
                out += QLatin1String("&middot;");
                break;
            default:
                out += c;
            }
        }
        return out;
    };
    QString html;
    qsizetype pos = 0;
    const QLatin1String scheme("http://");
    for (;;) {
        const qsizetype at = run.indexOf(scheme, pos);
        if (at < 0)
            break;
        qsizetype stop = at + scheme.size();
        while (stop < run.size() && run[stop] != QLatin1Char(' ') && run[stop] != QLatin1Char(',') &&
               run[stop] != QLatin1Char('<'))
            ++stop;
        const QString url = run.mid(at, stop - at);
        html += escaped(QStringView(run).mid(pos, at - pos));
        html += QStringLiteral("<A HREF=\"") + AttributeText(url) + QStringLiteral("\">") + escaped(url) +
                QStringLiteral("</A>");
        pos = stop;
    }
    html += escaped(QStringView(run).mid(pos));
    if (FHtml.size() + html.size() > MaxRtfHtmlChars) {
        // Keep what fits, without a tag or an entity cut in two.
        FFull = true;
        // Cut to the space left, then back to before a '<' or '&' that has no closing '>' or ';'
        // after it: "x&am" becomes "x".
        html.truncate(MaxRtfHtmlChars - FHtml.size());
        if (html.lastIndexOf(QLatin1Char('<')) > html.lastIndexOf(QLatin1Char('>')))
            html.truncate(html.lastIndexOf(QLatin1Char('<')));
        if (html.lastIndexOf(QLatin1Char('&')) > html.lastIndexOf(QLatin1Char(';')))
            html.truncate(html.lastIndexOf(QLatin1Char('&')));
    }
    FHtml += html;
}

// Order matters: a finished table closes before new text, then cell, list item and alignment open
// outside the format tags, which are reopened last as the innermost tags.
void TConverter::TextPrelude()
{
    if (FRowEnded)
        CloseTable();
    if (FInRow && FCellPending) {
        Out(QStringLiteral("<TD>"));
        FCellPending = false;
    }
    if (FBulletPara && !FItemOpen) {
        CloseTags();
        if (!FInBulletList) {
            Out(QStringLiteral("<UL><LI type=disc>"));
            FInBulletList = true;
            ++FListLevels;
        } else {
            Out(QStringLiteral("<LI type=disc>"));
        }
        FItemOpen = true;
    }
    if (FAlign != TAlign::None && FAlignOpen == TAlign::None) {
        CloseTags();
        Out(FAlign == TAlign::Center ? QStringLiteral("<CENTER>") : QStringLiteral("<DIV ALIGN=right>"));
        FAlignOpen = FAlign;
    }
    const TCharFormat &f = G().Format;
    // After "\b x\b0 y", y's format differs from FOpen, so "</B>" is written and an empty tag set
    // is opened.
    if (!FTagsOpen || !(f == FOpen)) {
        CloseTags();
        FOpen = f;
        OpenTags();
    }
}

void TConverter::OpenTags()
{
    const TCharFormat &f = FOpen;
    QString tags;
    QString ends;
    auto tag = [&](const QString &open, QLatin1String close) {
        tags += open;
        // Prepending nests the end tags in reverse: bold and italic give "<B><I>" and "</I></B>".
        ends.prepend(close);
    };
    if (f.Bold)
        tag(QStringLiteral("<B>"), QLatin1String("</B>"));
    if (f.Italic)
        tag(QStringLiteral("<I>"), QLatin1String("</I>"));
    if (f.Underline)
        tag(QStringLiteral("<U>"), QLatin1String("</U>"));
    if (f.Sub)
        tag(QStringLiteral("<SUB>"), QLatin1String("</SUB>"));
    if (f.Super)
        tag(QStringLiteral("<SUP>"), QLatin1String("</SUP>"));
    if (f.Strike)
        tag(QStringLiteral("<S>"), QLatin1String("</S>"));
    if (f.Color >= 0)
        tag(QStringLiteral("<FONT COLOR=\"") + ColorText(f.Color) + QStringLiteral("\">"), QLatin1String("</FONT>"));
    if (f.Font >= 0) {
        const auto it = FFonts.find(f.Font);
        if (it != FFonts.end() && !it->second.isEmpty())
            tag(QStringLiteral("<FONT FACE=\"") + AttributeText(it->second) + QStringLiteral("\">"),
                QLatin1String("</FONT>"));
    }
    if (f.Size > 0)
        tag(FontSizeTag(f.Size), QLatin1String("</FONT>"));
    Out(tags);
    FCloseTags = ends;
    FTagsOpen = true;
}

void TConverter::CloseTags()
{
    if (!FTagsOpen)
        return;
    FTagsOpen = false;
    // Clearing FOpen makes the next text reopen its tags.
    FOpen = TCharFormat();
    Out(std::exchange(FCloseTags, QString()));
}

QString TConverter::FontSizeTag(int halfPoints) const
{
    // Sizes are in half points: \fs20 gives "-1" and \fs32 gives "+2".
    if (halfPoints == 24)
        return QStringLiteral("<FONT SIZE=+0>");
    const char *size = halfPoints <= 16   ? "-2"
                       : halfPoints <= 22 ? "-1"
                       : halfPoints <= 30 ? "+1"
                       : halfPoints <= 40 ? "+2"
                       : halfPoints <= 56 ? "+3"
                                          : "+4";
    return QStringLiteral("<FONT SIZE=") + QLatin1String(size) + QLatin1Char('>');
}

QString TConverter::ColorText(int index) const
{
    // Index 0 and indices outside the table give black.
    if (index <= 0 || size_t(index) >= FColors.size())
        return QStringLiteral("#000000");
    return FColors[size_t(index)];
}

void TConverter::ParagraphEnd()
{
    if (FRowEnded)
        CloseTable();
    if (FInRow && FCellPending) {
        Out(QStringLiteral("<TD>"));
        FCellPending = false;
    }
    CloseTags();
    if (FAlignOpen == TAlign::Center)
        Out(QStringLiteral("</CENTER>"));
    else if (FAlignOpen == TAlign::Right)
        Out(QStringLiteral("</DIV>"));
    FAlignOpen = TAlign::None;
    // Inside a bullet list a paragraph ends its LI with no BR; the list stays open for the next
    // item until \pard.
    if (FItemOpen) {
        Out(QStringLiteral("</LI>"));
        FItemOpen = false;
    } else if (!FInBulletList) {
        Out(QStringLiteral("<BR>"));
    }
}

// \pard and \sectd reset paragraph properties: alignment, the open item and every open UL close,
// and bullets and indentation are cleared.
void TConverter::ResetParagraph()
{
    CloseTags();
    if (FAlignOpen == TAlign::Center)
        Out(QStringLiteral("</CENTER>"));
    else if (FAlignOpen == TAlign::Right)
        Out(QStringLiteral("</DIV>"));
    FAlign = FAlignOpen = TAlign::None;
    if (FItemOpen) {
        Out(QStringLiteral("</LI>"));
        FItemOpen = false;
    }
    for (; FListLevels > 0; --FListLevels)
        Out(QStringLiteral("</UL>"));
    FInBulletList = false;
    FBulletPara = false;
    FIndentLevels = 0;
}

void TConverter::SetIndent(int twips)
{
    if (FBulletPara)
        return;
    // \li720 gives 720 / 285 = 2 levels, written as two nested ULs; a later \li0 closes them.
    const int levels = std::clamp(twips / TwipsPerLevel, 0, MaxListLevels);
    if (levels == FIndentLevels)
        return;
    CloseTags();
    for (; FIndentLevels < levels; ++FIndentLevels, ++FListLevels)
        Out(QStringLiteral("<UL>"));
    for (; FIndentLevels > levels && FListLevels > 0; --FIndentLevels, --FListLevels)
        Out(QStringLiteral("</UL>"));
    FIndentLevels = levels;
}

// Called when text or a paragraph end follows \row without a new \trowd, and at the end of the
// text.
void TConverter::CloseTable()
{
    if (!FInTable)
        return;
    CloseTags();
    if (FInRow)
        Out(QStringLiteral("</TR>"));
    Out(QStringLiteral("</TABLE><BR>"));
    FInTable = FInRow = FRowEnded = FCellPending = false;
}

} // namespace

QString RtfToHtml(QByteArrayView rtf)
{
    // Each call uses a fresh converter, because its tables, stacks and flags build up while it
    // parses.
    TConverter converter;
    return converter.Convert(rtf);
}
