#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(EFormEscape);

// Binary data inside the plain name=value bodies posted to the web scripts: every byte stays as it
// is except ten, each written as "#" and one digit (0x00 #0, '"' #1, '&' #2, '#' #3, '%' #4, '+' #5,
// '\'' #6, 0x1B #7, 0xE7 #8, '\\' #9).
QByteArray FormEscape(QByteArrayView data);
// Appends the escaped data to out (its storage is reused across chunks).
void FormEscapeAppend(QByteArrayView data, QByteArray &out);
// What the inverse does with a "#" that is not followed by a digit.
enum class TUnescape {
    Strict,  // throws EFormEscape (the client's downloads)
    Lenient, // keeps the "#" and reports it through ok (the reference web site, which answers an error)
};
// The inverse of FormEscape. ok, when given, tells whether every "#" was followed by a digit.
QByteArray FormUnescape(QByteArrayView text, TUnescape mode = TUnescape::Strict, bool *ok = nullptr);
