#pragma once

#include "panoview/TileEncoder.h"

// A Windows bitmap file: 32 bits per pixel, bottom-up rows, no compression.
class TBmpTileEncoder final : public ITileEncoder {
public:
    // Size in bytes of a width x height tile saved by this encoder.
    static uint32_t FileSize(int width, int height);
    void Encode(const TTilePixels &tile, std::vector<uint8_t> &out) override;
};
