#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/VeltariError.h"

VELTARI_DECLARE_ERROR(ETileEncoder);

// Pixels of one tile: 32-bit 0x00RRGGBB values (the top byte is ignored), stride in pixels.
struct TTilePixels {
    const uint32_t *Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    const uint32_t *Line(int y) const { return Pixels + size_t(y) * size_t(Stride); }
};

// Encodes tiles into a picture format. out is replaced by the encoded bytes and keeps its room, so
// once it has grown to a tile's size encoding allocates nothing. The same pixels always give the
// same bytes.
class ITileEncoder {
public:
    virtual ~ITileEncoder() = default;
    virtual void Encode(const TTilePixels &tile, std::vector<uint8_t> &out) = 0;
};

// The encodings of the capture side: 0 Windows bitmap, 1 JPEG, 2 GIF.
enum TPanoviewEncoding : int { pveBitmap = 0, pveJpeg = 1, pveGif = 2 };
// The GIF encoder's compression ("PV_GIF_Mode").
enum class TGifMode { Lzw = 0, RunLength = 1 };

// The largest tile an encoder is made for (its buffers are sized once for it).
inline constexpr int MaxTileWidth = 256;
inline constexpr int MaxTileHeight = 32;

// The encoder for an encoding; null for an encoding without one.
std::unique_ptr<ITileEncoder> MakeTileEncoder(int encoding, TGifMode gifMode);

// "PVCompressionType": 0 GIF, 1 JPEG, anything else reads as 0; the encoding is 2 minus it.
int PanoviewEncodingFromSetting(int compressionType);
// "PV_GIF_Mode": 1 run-length, anything else LZW.
TGifMode GifModeFromSetting(int gifMode);
