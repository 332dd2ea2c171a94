#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include <QByteArray>
#include <QString>

// One JSON object, written with its keys in the order they are added ("event" first).
class TJsonLine {
public:
    explicit TJsonLine(const char *event) { Add("event", QString::fromLatin1(event)); }

    TJsonLine &Add(const char *key, const QString &value);
    TJsonLine &Add(const char *key, int64_t value);
    TJsonLine &Add(const char *key, int32_t value) { return Add(key, int64_t(value)); }
    TJsonLine &Add(const char *key, bool value);
    // A value that is already JSON text (an array or object built by the caller).
    TJsonLine &AddRaw(const char *key, const QByteArray &json);

    // The object without a line end.
    QByteArray Text() const { return FText + '}'; }

private:
    void Key(const char *key);

    QByteArray FText = "{";
    bool FFirst = true;
};

// A JSON string literal: quotes, backslashes and control characters escaped, UTF-8.
QByteArray JsonString(const QString &text);

// Where the events go: standard output or a file, one object per line, flushed per line.
class TEventStream {
public:
    TEventStream() = default;
    ~TEventStream();
    TEventStream(const TEventStream &) = delete;
    TEventStream &operator=(const TEventStream &) = delete;

    // Empty: standard output.
    bool Open(const QString &fileName, QString &error);
    void Write(const TJsonLine &line);
    void Close();

private:
    FILE *FFile = nullptr;
    bool FOwned = false;
};
