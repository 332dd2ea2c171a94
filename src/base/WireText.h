#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// How texts travel in packets. Older servers and clients read the Windows ANSI code page only;
// UTF-8 is for deployments whose peers all read it.
enum class TWireEncoding { Windows1252, Utf8 };

// The setting's spelling: "Windows-1252" or "UTF-8" (case and a missing dash do not matter).
std::optional<TWireEncoding> ParseWireEncoding(QStringView name);
QString WireEncodingName(TWireEncoding encoding);

QString DecodeWireText(QByteArrayView bytes, TWireEncoding encoding);
// A character the code page lacks becomes "?": for names, passwords and addresses check
// FitsWireEncoding first.
QByteArray EncodeWireText(QStringView text, TWireEncoding encoding);
// A character the code page lacks becomes a numeric character reference ("&#8364;"), which the
// receiving chat view shows as the character itself.
QByteArray EncodeWireHtml(QStringView html, TWireEncoding encoding);
bool FitsWireEncoding(QStringView text, TWireEncoding encoding);

// The client's choice, made once at start from its settings (Windows-1252 until then).
TWireEncoding WireEncoding();
void SetWireEncoding(TWireEncoding encoding);

// Received wire text, decoded by the client's choice.
QString WireText(QByteArrayView bytes);
QByteArray ToWireText(QStringView text);
QByteArray ToWireHtml(QStringView html);

// Texts in recording files and web tokens written by any program version: UTF-8 when the bytes
// are valid UTF-8, else the single-byte code page the older programs wrote.
QString Utf8OrCodePageText(QByteArrayView bytes);

// The bytes without the zero bytes that end them (a C string's terminator and any padding).
QByteArrayView WithoutTrailingZeros(QByteArrayView bytes);
