#pragma once

#include <cstdint>

#include <QtGlobal>

namespace server {

// Milliseconds on a monotonic clock since the server started.
qint64 MonotonicMs();

// The conference clock: 200-ms ticks since the server started, from 1, so that a tick never
// equals the 0 that a client's re-synchronisation request carries.
constexpr qint64 TickMs = 200;
inline int32_t ConferenceTick() { return int32_t(1 + MonotonicMs() / TickMs); }

} // namespace server
