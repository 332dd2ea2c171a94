#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "base/LittleEndian.h"
#include "protocol/Package.h"

namespace server {

} // namespace server
