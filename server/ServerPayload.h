#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "protocol/Package.h"

namespace server {

// Small payload pieces the handlers build.
inline QByteArray LE32(uint32_t v)
{
    QByteArray b(4, '\0');
    WriteLE32(reinterpret_cast<uint8_t *>(b.data()), v);
    return b;
}

inline QByteArray Latin1(const QString &s) { return s.toLatin1(); }

} // namespace server
