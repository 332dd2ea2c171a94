#pragma once

#include <turbojpeg.h>

#include "panoview/TileEncoder.h"

// JPEG through libjpeg-turbo: 24-bit colour, every tile a complete JPEG with its own tables.
class TJpegTileEncoder final : public ITileEncoder {
public:
    static constexpr int Quality = 21;

    TJpegTileEncoder();
    ~TJpegTileEncoder() override;
    TJpegTileEncoder(const TJpegTileEncoder &) = delete;
    TJpegTileEncoder &operator=(const TJpegTileEncoder &) = delete;

    void Encode(const TTilePixels &tile, std::vector<uint8_t> &out) override;

private:
    tjhandle FHandle = nullptr;
    std::vector<unsigned char> FBuffer; // room for the largest tile's JPEG, compressed into in place
};
