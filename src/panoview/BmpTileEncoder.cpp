/*
 * Writes a tile as an uncompressed 32-bit BMP file in memory: a 14-byte file header, a 40-byte
 * info header, then the pixels, every field little-endian.
 */
#include "panoview/BmpTileEncoder.h"

#include <cstring>

#include "base/LittleEndian.h"

namespace {
constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t InfoHeaderSize = 40;
} // namespace

uint32_t TBmpTileEncoder::FileSize(int width, int height)
{
    // Example: a 64 by 64 tile gives 54 + 16384 = 16438 bytes.
    return FileHeaderSize + InfoHeaderSize + uint32_t(width) * uint32_t(height) * 4;
}

void TBmpTileEncoder::Encode(const TTilePixels &tile, std::vector<uint8_t> &out)
{
    const uint32_t size = FileSize(tile.Width, tile.Height);
    out.resize(size);
    uint8_t *p = out.data();
    auto put16 = [&p](uint16_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p += 2;
    };
    auto put32 = [&p](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
        p += 4;
    };
    put16(0x4D42); // "BM"
    put32(size);
    put32(0);
    put32(FileHeaderSize + InfoHeaderSize);
    put32(InfoHeaderSize);
    put32(uint32_t(tile.Width));
    put32(uint32_t(tile.Height));
    put16(1);
    put16(32);
    put32(0); // BI_RGB
    put32(uint32_t(tile.Width) * uint32_t(tile.Height) * 4);
    // Resolutions and palette counts are left at 0.
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    // A positive height in the header means rows are stored bottom first, hence the reversed loop;
    // the top byte of each pixel is written as 0.
    for (int y = tile.Height - 1; y >= 0; --y) {
        const uint32_t *line = tile.Line(y);
        for (int x = 0; x < tile.Width; ++x)
            put32(line[x] & 0x00FFFFFFu);
    }
}
