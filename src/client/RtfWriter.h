#pragma once

#include <QByteArray>

class QTextDocument;

// The chat input's content as RTF, the form in which a message goes through the RTF to HTML
// conversion: fonts, sizes, bold, italic, underline, strike-out, colours, super- and subscript,
// alignment, tabs, line breaks and paragraphs. Characters beyond ASCII are written as \'hh in the
// Windows code page where they fit, else as \uN.
QByteArray DocumentToRtf(const QTextDocument &document);
