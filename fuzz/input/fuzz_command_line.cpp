// Program arguments split at NUL bytes, and the same bytes as a "/login:" token: parsing never
// fails hard, and a decoded login names a user.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "client/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList arguments;
    for (const QByteArray &part : bytes.split('\0'))
        arguments << QString::fromUtf8(part);
    const TCommandLine line = ParseCommandLine(arguments);
    (void)line.Mode();
    (void)line.NetworkProxy();
    if (const auto login = line.Login(); login && login->UserName.isEmpty() && !line.LoginToken)
        __builtin_trap();

    const QString token = QString::fromLatin1(bytes);
    if (const auto login = DecodeLoginToken(token); login && token.size() > MaxLoginTokenLength)
        __builtin_trap();
    return 0;
}
