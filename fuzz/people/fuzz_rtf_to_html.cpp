// Arbitrary RTF through the chat's RTF to HTML conversion: it must end, stay within its bounds and
// never leave a tag it opened unclosed in a way that breaks the chat view.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "client/RtfToHtml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString html;
    try {
        html = RtfToHtml(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const ERtfToHtml &) {
        return 0;
    }
    if (html.size() > MaxRtfHtmlChars || html.endsWith(QLatin1String("<BR>")))
        __builtin_trap();
    // Every tag written is one of the converter's own: the text's "<" is always escaped.
    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0; i = html.indexOf(QLatin1Char('<'), i + 1)) {
        const QStringView rest = QStringView(html).mid(i + 1);
        static const char *const tags[] = {"B>",       "/B>",
                                           "I>",       "/I>",
                                           "U>",       "/U>",
                                           "SUB>",     "/SUB>",
                                           "SUP>",     "/SUP>",
                                           "S>",       "/S>",
                                           "FONT ",    "/FONT>",
                                           "BR>",      "HR>",
                                           "P>",       "CENTER>",
                                           "/CENTER>", "DIV ALIGN=right>",
                                           "/DIV>",    "UL>",
                                           "/UL>",     "LI type=disc>",
                                           "/LI>",     "TABLE BORDER=2>",
                                           "/TABLE>",  "TR>",
                                           "/TR>",     "TD>",
                                           "/TD>",     "A ",
                                           "/A>"};
        bool known = false;
        for (const char *t : tags)
            known = known || rest.startsWith(QLatin1String(t));
        if (!known)
            __builtin_trap();
    }
    return 0;
}
