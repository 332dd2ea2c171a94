/*
 * Converts 16- and 32-bit values to and from little-endian byte order with shifts, so the results
 * match on any host. The Append and Bytes helpers build on WriteLE16 and WriteLE32.
 */
#pragma once

#include <cstdint>

#include <QByteArray>

// Little-endian numbers as the file formats and the wire carry them, whatever the host's order.

inline uint16_t ReadLE16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

// Each byte is widened before shifting, so p[3] << 24 stays unsigned. For example, bytes 78 56 34
// 12 read as 0x12345678.
inline uint32_t ReadLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void WriteLE16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void WriteLE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void AppendLE16(QByteArray &out, uint16_t v)
{
    uint8_t b[2];
    WriteLE16(b, v);
    out.append(reinterpret_cast<const char *>(b), 2);
}

inline void AppendLE32(QByteArray &out, uint32_t v)
{
    uint8_t b[4];
    WriteLE32(b, v);
    out.append(reinterpret_cast<const char *>(b), 4);
}

inline QByteArray LE16Bytes(uint16_t v)
{
    QByteArray out;
    AppendLE16(out, v);
    return out;
}

inline QByteArray LE32Bytes(uint32_t v)
{
    QByteArray out;
    AppendLE32(out, v);
    return out;
}
