/*
 * Builds JSON event objects by appending keys and values to one byte buffer, then writes each
 * finished object as one line to standard output or a file. TJsonLine keeps its text open: Key
 * puts in the comma between members, and Text adds the closing brace to a copy, so a line can
 * still take more Add calls after Text. TEventStream closes the FILE only when Open created it,
 * and flushes after every line so a reader sees each event as soon as it is written.
 */
#include "headless/EventStream.h"

#include <cerrno>
#include <cstring>

#include <QFile>

QByteArray JsonString(const QString &text)
{
    // Escaping works on the UTF-8 bytes, and bytes of multibyte sequences are all at or above
    // 0x80, so they reach the default branch and are copied unchanged.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char ch : utf8) {
        const auto c = uint8_t(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

void TJsonLine::Key(const char *key)
{
    // std::exchange returns the old FFirst and clears it, so only the first key, "event", goes
    // without a leading comma.
    if (!std::exchange(FFirst, false))
        FText += ',';
    FText += '"';
    FText += key;
    FText += "\":";
}

TJsonLine &TJsonLine::Add(const char *key, const QString &value)
{
    Key(key);
    FText += JsonString(value);
    return *this;
}

TJsonLine &TJsonLine::Add(const char *key, int64_t value)
{
    Key(key);
    FText += QByteArray::number(value);
    return *this;
}

TJsonLine &TJsonLine::Add(const char *key, bool value)
{
    Key(key);
    FText += value ? "true" : "false";
    return *this;
}

TJsonLine &TJsonLine::AddRaw(const char *key, const QByteArray &json)
{
    Key(key);
    FText += json;
    return *this;
}

TEventStream::~TEventStream() { Close(); }

bool TEventStream::Open(const QString &fileName, QString &error)
{
    // Closing first means a second Open never leaves an earlier file open.
    Close();
    if (fileName.isEmpty()) {
        FFile = stdout;
        FOwned = false;
        return true;
    }
    FFile = std::fopen(QFile::encodeName(fileName).constData(), "w");
    if (!FFile) {
        error = QStringLiteral("Cannot create %1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    FOwned = true;
    return true;
}

void TEventStream::Write(const TJsonLine &line)
{
    if (!FFile)
        return;
    const QByteArray text = line.Text() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), FFile);
    std::fflush(FFile);
}

void TEventStream::Close()
{
    // Standard output is not owned, so it is only flushed and never closed.
    if (FFile && FOwned)
        std::fclose(FFile);
    else if (FFile)
        std::fflush(FFile);
    FFile = nullptr;
    FOwned = false;
}
