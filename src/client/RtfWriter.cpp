/*
 * Turns a QTextDocument into an RTF byte string. DocumentToRtf walks the blocks and their
 * fragments and writes paragraph and character control words into a body. While it does so it
 * collects each distinct first font family and each foreground colour, numbering them in order of
 * first use. Only after the walk does it write the header with the font and colour tables, so
 * every index used in the body already has its entry. EscapedText makes all text RTF-safe, font
 * names included.
 */
#include "client/RtfWriter.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

QByteArray EscapedText(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == QChar::LineSeparator || u == '\n') {
            out += "\\line ";
        } else if (u == QChar::ObjectReplacementCharacter) {
            out += "{\\pict}";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0xA0 && u <= 0xFF) {
            out += "\\'" + QByteArray::number(u, 16).rightJustified(2, '0');
        } else if (u >= 0xA0) {
            out += "\\u" + QByteArray::number(int16_t(u)) + '?';
        }
    }
    return out;
}

} // namespace

QByteArray DocumentToRtf(const QTextDocument &document)
{
    QStringList fonts;
    QList<QColor> colors;
    QByteArray body;
    bool firstBlock = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Blocks are separated by \par, and the closing \par is added after the body, so N blocks
        // give N paragraph ends.
        if (!firstBlock)
            body += "\\par\n";
        firstBlock = false;
        // \pard resets paragraph properties, so an alignment set in one block does not carry into
        // the next.
        body += "\\pard";
        const Qt::Alignment align = block.blockFormat().alignment();
        // Centre is tested first. Left alignment, and any alignment not tested here, writes no
        // control word.
        if (align & Qt::AlignHCenter)
            body += "\\qc";
        else if (align & Qt::AlignRight)
            body += "\\qr";
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat f = fragment.charFormat();
            // \plain resets character properties before each fragment, so a bold run is not
            // followed by bold text in the next fragment.
            body += "\\plain";
            const QStringList families = f.fontFamilies().toStringList();
            if (!families.isEmpty() && !families.first().isEmpty()) {
                // Only the first family is used. A repeated family reuses its index, so two
                // fragments in the same font both get \f0.
                qsizetype index = fonts.indexOf(families.first());
                if (index < 0) {
                    fonts << families.first();
                    index = fonts.size() - 1;
                }
                body += "\\f" + QByteArray::number(index);
            }
            // \fs counts half-points: 10.5 pt gives \fs21. A size of 0 or less writes nothing.
            if (f.fontPointSize() > 0)
                body += "\\fs" + QByteArray::number(qRound(f.fontPointSize() * 2));
            if (f.fontWeight() >= QFont::Bold)
                body += "\\b";
            if (f.fontItalic())
                body += "\\i";
            if (f.fontUnderline())
                body += "\\ul";
            if (f.fontStrikeOut())
                body += "\\strike";
            if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
                body += "\\super";
            else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
                body += "\\sub";
            if (f.foreground().style() != Qt::NoBrush) {
                const QColor color = f.foreground().color();
                qsizetype index = colors.indexOf(color);
                if (index < 0) {
                    colors << color;
                    index = colors.size() - 1;
                }
                body += "\\cf" + QByteArray::number(index + 1); // entry 0 is the automatic colour
            }
            // The space ends the last control word; an RTF reader consumes it and does not show
            // it.
            body += ' ' + EscapedText(fragment.text());
        }
    }

    // The header is built after the body because the tables are filled during the walk. Semicolons
    // are removed from font names because ';' ends a font table entry.
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (qsizetype i = 0; i < fonts.size(); ++i)
        rtf +=
            "{\\f" + QByteArray::number(i) + "\\fnil " + EscapedText(QString(fonts[i]).remove(QLatin1Char(';'))) + ";}";
    rtf += "}\n{\\colortbl ;";
    for (const QColor &c : colors)
        rtf += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
               QByteArray::number(c.blue()) + ';';
    rtf += "}\n\\uc1" + body + "\\par\n}";
    return rtf;
}
