#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "base/LittleEndian.h"
#include "protocol/Package.h"

namespace server {

// Small payload pieces the handlers build.
inline QByteArray Latin1(const QString &s) { return s.toLatin1(); }

} // namespace server
