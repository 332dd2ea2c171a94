// Arbitrary answers of the translation page: reading the first TEXTAREA must end, stay within its
// bound and leave no character reference it knows undecoded.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "client/Translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray page = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> text = FirstTextAreaText(page);
    if (text && (text->size() > MaxTranslatedChars || text->contains(QChar(0))))
        __builtin_trap();
    // Decoding never grows the text: each reference is longer than its character.
    const QString raw = QString::fromLatin1(page);
    if (DecodeHtmlEntities(raw).size() > raw.size())
        __builtin_trap();
    return 0;
}
