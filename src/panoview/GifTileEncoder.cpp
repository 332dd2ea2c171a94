/*
 * Writes one tile as a single-image GIF89a with a 32-entry palette, 20 entries used. Each pixel's
 * 15-bit colour indexes a nearest-colour table built once per process, and the resulting palette
 * indices are LZW-compressed. Encode writes the headers and walks the pixels. Find and Insert look
 * up and extend the dictionary: a generation-stamped hash, or per-colour run codes in run-length
 * mode. PutCode packs codes, and PutByte and EndBlock cut the bytes into length-prefixed
 * sub-blocks. Reset must run before the first code and after every clear code, because the decoder
 * resets its table there.
 */
#include "panoview/GifTileEncoder.h"

namespace {

// Squared RGB distance; the largest is 3 × 255², which is 195075, so the int arithmetic stays in
// range.
uint32_t Distance(uint32_t a, uint32_t b)
{
    const int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
    const int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
    const int db = int(a & 0xFF) - int(b & 0xFF);
    return uint32_t(dr * dr + dg * dg + db * db);
}

// Keeps the top five bits of each channel as bits 14..10, 9..5 and 4..0; 0xFF8040 gives (31 << 10)
// | (16 << 5) | 8 = 32264.
uint32_t Rgb15Index(uint32_t rgb) { return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F); }

// A 5-bit channel widened back to 8 bits, the centre of what it stands for.
uint32_t Widen(uint32_t v5) { return (v5 << 3) | (v5 >> 2); }

// For each 15-bit colour, the palette index at the smallest distance; only a strictly smaller
// distance replaces the best, so ties go to the lower index.
struct TNearestTable {
    std::array<uint8_t, 32768> Index{};
    TNearestTable()
    {
        for (uint32_t i = 0; i < Index.size(); ++i) {
            const uint32_t rgb = (Widen(i >> 10) << 16) | (Widen((i >> 5) & 0x1F) << 8) | Widen(i & 0x1F);
            uint32_t best = ~0u;
            for (int c = 0; c < TGifTileEncoder::SystemColourCount; ++c) {
                const uint32_t d = Distance(rgb, TGifTileEncoder::SystemColours[size_t(c)]);
                if (d < best) {
                    best = d;
                    Index[i] = uint8_t(c);
                }
            }
        }
    }
};

const TNearestTable &NearestTable()
{
    static const TNearestTable table;
    return table;
}

} // namespace

const std::array<uint32_t, TGifTileEncoder::SystemColourCount> TGifTileEncoder::SystemColours = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
    0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

uint8_t TGifTileEncoder::NearestIndex(uint32_t rgb) { return NearestTable().Index[Rgb15Index(rgb)]; }

// Builds the table here so that the first Encode does not pay for 32768 × 20 distance searches.
TGifTileEncoder::TGifTileEncoder(TGifMode mode) : FMode(mode) { NearestTable(); }

// New codes start after the end code (34), at 6 bits. Bumping the generation drops every hash slot
// at once; on wrap-around the stamps are zeroed so that no old slot matches generation 1. Each
// colour's run of length 1 is its literal code.
void TGifTileEncoder::Reset()
{
    FNextCode = EndCode + 1;
    FCodeBits = MinCodeSize + 1;
    if (++FCurrentGeneration == 0) {
        FGeneration.fill(0);
        FCurrentGeneration = 1;
    }
    for (int c = 0; c < 32; ++c) {
        FRunMax[size_t(c)] = 1;
        FRunCodes[size_t(c)][1] = uint16_t(c);
    }
}

bool TGifTileEncoder::Find(int code, uint8_t pixel, int &found)
{
    // In run-length mode code is unused: the string is the current run, held in FCurrentColour and
    // FCurrentLength. It extends only when the pixel repeats that colour and a code exists for the
    // longer run.
    if (FMode == TGifMode::RunLength) {
        if (pixel != FCurrentColour || FCurrentLength + 1 > FRunMax[pixel])
            return false;
        ++FCurrentLength;
        found = FRunCodes[pixel][size_t(FCurrentLength)];
        return true;
    }
    // code is below 4096, so the key is unique per pair; code 40 with pixel 3 gives key 10243 and
    // first slot 237. Linear probing ends at the first slot of an older generation.
    const uint32_t key = (uint32_t(code) << 8) | pixel;
    uint32_t slot = key % HashSize;
    while (FGeneration[slot] == FCurrentGeneration) {
        if (FKeys[slot] == key) {
            found = FCodes[slot];
            return true;
        }
        slot = slot + 1 == HashSize ? 0 : slot + 1;
    }
    return false;
}

void TGifTileEncoder::Insert(int code, uint8_t pixel)
{
    if (FMode == TGifMode::RunLength) {
        // Only the entry that lengthens a run by one is kept; other entries just take a number,
        // as they do in the decoder's table.
        if (pixel == FCurrentColour && FCurrentLength == FRunMax[pixel]) {
            FRunMax[pixel] = FCurrentLength + 1;
            FRunCodes[pixel][size_t(FCurrentLength + 1)] = uint16_t(FNextCode);
        }
        ++FNextCode;
        return;
    }
    const uint32_t key = (uint32_t(code) << 8) | pixel;
    uint32_t slot = key % HashSize;
    // The table cannot fill: Encode clears once FNextCode reaches MaxCode, so at most 4061 of the
    // 5003 slots are current.
    while (FGeneration[slot] == FCurrentGeneration)
        slot = slot + 1 == HashSize ? 0 : slot + 1;
    FGeneration[slot] = FCurrentGeneration;
    FKeys[slot] = key;
    FCodes[slot] = uint16_t(FNextCode++);
}

void TGifTileEncoder::PutByte(uint8_t byte)
{
    // Byte 0 is kept for the length, so data fills bytes 1..255 and a full block goes out at once.
    FBlock[size_t(++FBlockLength)] = byte;
    if (FBlockLength == 255)
        EndBlock();
}

void TGifTileEncoder::EndBlock()
{
    if (FBlockLength == 0)
        return;
    FBlock[0] = uint8_t(FBlockLength);
    FOut->insert(FOut->end(), FBlock.begin(), FBlock.begin() + FBlockLength + 1);
    FBlockLength = 0;
}

void TGifTileEncoder::PutCode(int code)
{
    // Codes enter least significant bit first, above the bits still pending; whole bytes leave
    // from the bottom.
    FBitBuffer |= uint32_t(code) << FBitCount;
    FBitCount += FCodeBits;
    while (FBitCount >= 8) {
        PutByte(uint8_t(FBitBuffer));
        FBitBuffer >>= 8;
        FBitCount -= 8;
    }
    // The decoder widens its codes once the next free code no longer fits.
    if (FNextCode >= (1 << FCodeBits) && FCodeBits < 12)
        ++FCodeBits;
}

void TGifTileEncoder::FlushBits()
{
    if (FBitCount > 0)
        PutByte(uint8_t(FBitBuffer));
    FBitBuffer = 0;
    FBitCount = 0;
    EndBlock();
}

void TGifTileEncoder::Encode(const TTilePixels &tile, std::vector<uint8_t> &out)
{
    if (tile.Width < 1 || tile.Height < 1 || tile.Width * tile.Height > MaxPixels)
        throw ETileEncoder("tile size out of the GIF encoder's range");
    out.clear();
    FOut = &out;
    for (const char c : {'G', 'I', 'F', '8', '9', 'a'})
        out.push_back(uint8_t(c));
    auto put16 = [&out](int v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    put16(tile.Width);
    put16(tile.Height);
    out.push_back(0xF0 | (MinCodeSize - 1)); // global colour table of 32 entries, 8-bit channels
    out.push_back(0);
    out.push_back(0);
    for (int c = 0; c < 32; ++c) {
        const uint32_t rgb = c < SystemColourCount ? SystemColours[size_t(c)] : 0;
        out.push_back(uint8_t(rgb >> 16));
        out.push_back(uint8_t(rgb >> 8));
        out.push_back(uint8_t(rgb));
    }
    out.push_back(0x2C);
    put16(0);
    put16(0);
    put16(tile.Width);
    put16(tile.Height);
    out.push_back(0);
    // With MinCodeSize 5 the literals are codes 0..31, so a palette index is its own code.
    out.push_back(MinCodeSize);

    const auto &nearest = NearestTable().Index;
    FBitBuffer = 0;
    FBitCount = 0;
    FBlockLength = 0;
    Reset();
    PutCode(ClearCode);
    int current = -1;
    for (int y = 0; y < tile.Height; ++y) {
        const uint32_t *line = tile.Line(y);
        for (int x = 0; x < tile.Width; ++x) {
            const uint8_t pixel = nearest[Rgb15Index(line[x])];
            if (current < 0) {
                current = pixel;
                FCurrentColour = pixel;
                FCurrentLength = 1;
                continue;
            }
            int found = 0;
            if (Find(current, pixel, found)) {
                current = found;
                continue;
            }
            // The string's code is written, then either the string plus pixel is added or, once
            // 4095 codes are taken, a clear code restarts both tables. This pixel then starts the
            // next string.
            PutCode(current);
            if (FNextCode >= MaxCode) {
                PutCode(ClearCode);
                Reset();
            } else {
                Insert(current, pixel);
            }
            current = pixel;
            FCurrentColour = pixel;
            FCurrentLength = 1;
        }
    }
    PutCode(current);
    PutCode(EndCode);
    FlushBits();
    out.push_back(0); // end of the image data
    out.push_back(0x3B);
    FOut = nullptr;
}
