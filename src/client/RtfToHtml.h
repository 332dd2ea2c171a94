#pragma once

#include <QByteArrayView>
#include <QString>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(ERtfToHtml);

// Limits for RTF text, which arrives from pasted content: larger texts are refused, deeper groups
// are skipped, and the HTML ends where it would grow past its limit.
inline constexpr qsizetype MaxRtfBytes = 4 * 1024 * 1024;
inline constexpr int MaxRtfGroupDepth = 200;
inline constexpr qsizetype MaxRtfHtmlChars = 4 * 1024 * 1024;

// The HTML fragment of a chat message written as RTF: character formats as B, I, U, SUB, SUP, S
// and FONT tags, paragraphs as BR, alignment, indented and bulleted lists, tables, bookmarks,
// special characters and links; pictures become a placeholder and hidden text is left out.
// Trailing line ends and a final "<BR>" are stripped. Raises ERtfToHtml "RTF text too large".
QString RtfToHtml(QByteArrayView rtf);
