#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>

// Independent readers of what the tile encoders write, for the tests: the decoders of the kept
// libraries (giflib, libjpeg-turbo) and the bitmap layout.
struct TDecodedTile {
    bool Ok = false;
    int Width = 0, Height = 0;
    std::vector<uint32_t> Rgb;     // 0x00RRGGBB
    std::vector<uint8_t> Indexes;  // GIF: palette index per pixel
    std::vector<uint32_t> Palette; // GIF: the colour map
    uint32_t At(int x, int y) const { return Rgb[size_t(y) * size_t(Width) + size_t(x)]; }
};
TDecodedTile DecodeGif(const QByteArray &bytes);
TDecodedTile DecodeJpeg(const QByteArray &bytes);
TDecodedTile DecodeBmp(const QByteArray &bytes);
