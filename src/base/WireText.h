#pragma once

#include <QByteArrayView>
#include <QString>

// Texts on the wire and in the recording files: UTF-8 when the bytes are valid UTF-8, else the
// single-byte code page the older programs wrote.
QString WireText(QByteArrayView bytes);

// The bytes without the zero bytes that end them (a C string's terminator and any padding).
QByteArrayView WithoutTrailingZeros(QByteArrayView bytes);
