#pragma once

#include <array>

#include "panoview/TileEncoder.h"

// GIF with the 20 fixed Windows system colours: every pixel takes the nearest of them, without
// dithering, through a table indexed by its 15-bit colour. The image data is LZW or, in run-length
// mode, LZW restricted to runs of one colour. Written here rather than through giflib, whose
// encoder allocates its file state and hash table for every image and has no run-length mode;
// giflib reads what this writes.
class TGifTileEncoder final : public ITileEncoder {
public:
    static constexpr int SystemColourCount = 20;
    // The 20 system colours as 0xRRGGBB, in palette order.
    static const std::array<uint32_t, SystemColourCount> SystemColours;
    // The palette index for a colour (0x00RRGGBB), as the encoder maps it.
    static uint8_t NearestIndex(uint32_t rgb);

    explicit TGifTileEncoder(TGifMode mode);
    void Encode(const TTilePixels &tile, std::vector<uint8_t> &out) override;

private:
    static constexpr int MinCodeSize = 5; // the palette has 32 entries, 20 used
    static constexpr int ClearCode = 1 << MinCodeSize;
    static constexpr int EndCode = ClearCode + 1;
    static constexpr int MaxCode = 4095;
    static constexpr int HashSize = 5003;
    static constexpr int MaxPixels = MaxTileWidth * MaxTileHeight;

    void Reset();
    bool Find(int code, uint8_t pixel, int &found);
    void Insert(int code, uint8_t pixel);
    void PutCode(int code);
    void FlushBits();
    void PutByte(uint8_t byte);
    void EndBlock();

    TGifMode FMode;
    std::vector<uint8_t> *FOut = nullptr;

    // LZW dictionary: open hashing of (prefix code, pixel); a slot counts only when its
    // generation is current, so clearing the table is one increment.
    std::array<uint32_t, HashSize> FKeys{};
    std::array<uint16_t, HashSize> FCodes{};
    std::array<uint32_t, HashSize> FGeneration{};
    uint32_t FCurrentGeneration = 1;

    // Run-length dictionary: the codes of runs of one colour, lengths 1..FRunMax[colour].
    std::array<std::array<uint16_t, MaxCode + 2>, 32> FRunCodes{};
    std::array<int, 32> FRunMax{};
    int FCurrentColour = 0;
    int FCurrentLength = 0;

    int FNextCode = 0;
    int FCodeBits = 0;
    uint32_t FBitBuffer = 0;
    int FBitCount = 0;
    std::array<uint8_t, 256> FBlock{};
    int FBlockLength = 0;
};
