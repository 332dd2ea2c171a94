// The tile encoders: deterministic bytes, complete pictures that the kept decoders read, GIF tiles
// in the 20 system colours each the nearest, and the settings that choose them.
#include <algorithm>
#include <random>

#include <QSize>

#include <gtest/gtest.h>

#include "panoview/BmpTileEncoder.h"
#include "panoview/GifTileEncoder.h"
#include "panoview/JpegTileEncoder.h"
#include "tests/panoview/TileDecode.h"

namespace {

// A tile with flat areas, gradients and noise, in a buffer wider than the tile (stride).
struct TSample {
    // Stride is Width + 7, so each row carries seven extra pixels that are in the buffer but not
    // in the tile, and an encoder has to step over them.
    int Width, Height, Stride;
    std::vector<uint32_t> Pixels;
    // The left third is the flat 0xC0C0C0, the middle third a gradient, and the right third plus
    // the stride padding noise from a generator seeded with seed, so equal seeds give equal
    // pixels; noiseOnly makes every pixel noise.
    TSample(int width, int height, uint32_t seed, bool noiseOnly = false)
        : Width(width), Height(height), Stride(width + 7)
    {
        std::mt19937 random(seed);
        Pixels.resize(size_t(Stride) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < Stride; ++x) {
                uint32_t p;
                if (noiseOnly)
                    p = random() & 0xFFFFFF;
                else if (x < width / 3)
                    p = 0xC0C0C0;
                else if (x < 2 * width / 3)
                    p = uint32_t(x * 3) << 16 | uint32_t(y * 8) << 8 | uint32_t(255 - x);
                else
                    p = random() & 0xFFFFFF;
                // Every pixel gets alpha 0xFF, which also overwrites the carry when x * 3 in the
                // gradient passes 255, so red wraps: x = 100 gives 300 = 0x12C and red 0x2C.
                Pixels[size_t(y) * size_t(Stride) + size_t(x)] = 0xFF000000u | p;
            }
    }
    // Hands the encoder a pointer into Pixels with the padded stride, so the sample has to outlive
    // the Encode call.
    TTilePixels Tile() const { return {Pixels.data(), Width, Height, Stride}; }
    // Drops the alpha byte so values compare with decoded 24-bit colours.
    uint32_t At(int x, int y) const { return Pixels[size_t(y) * size_t(Stride) + size_t(x)] & 0xFFFFFF; }
};

QByteArray Bytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

// The nearest system colour of a pixel's 15-bit colour, found the slow way.
int Nearest(uint32_t rgb)
{
    // Cuts an 8-bit channel to 5 bits and widens it again by repeating its top bits: 0xC0 gives
    // 24, then 192 | 6 = 198.
    auto widen = [](uint32_t v8) {
        const uint32_t v5 = v8 >> 3;
        return int((v5 << 3) | (v5 >> 2));
    };
    const int r = widen(rgb >> 16 & 0xFF), g = widen(rgb >> 8 & 0xFF), b = widen(rgb & 0xFF);
    int best = 0, bestDistance = INT32_MAX;
    for (int i = 0; i < TGifTileEncoder::SystemColourCount; ++i) {
        const uint32_t c = TGifTileEncoder::SystemColours[size_t(i)];
        const int dr = r - int(c >> 16), dg = g - int(c >> 8 & 0xFF), db = b - int(c & 0xFF);
        const int d = dr * dr + dg * dg + db * db;
        // The strict < keeps the lower index when two system colours are equally near.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

enum class TKind { Bitmap, Jpeg, GifLzw, GifRunLength };
std::unique_ptr<ITileEncoder> Make(TKind kind)
{
    switch (kind) {
    case TKind::Bitmap:
        return std::make_unique<TBmpTileEncoder>();
    case TKind::Jpeg:
        return std::make_unique<TJpegTileEncoder>();
    case TKind::GifLzw:
        return std::make_unique<TGifTileEncoder>(TGifMode::Lzw);
    case TKind::GifRunLength:
        return std::make_unique<TGifTileEncoder>(TGifMode::RunLength);
    }
    // Reached only for a kind the switch does not list.
    return nullptr;
}

} // namespace

TEST(TileEncoders, SamePixelsGiveSameBytesThatDecodeToTheTile)
{
    const TKind kinds[] = {TKind::Bitmap, TKind::Jpeg, TKind::GifLzw, TKind::GifRunLength};
    // One pixel, and sizes that are not multiples of 16 on one or both sides.
    const QSize sizes[] = {{256, 32}, {32, 28}, {1, 1}, {255, 31}};
    for (const TKind kind : kinds)
        for (const QSize size : sizes) {
            SCOPED_TRACE(testing::Message() << "encoder " << int(kind) << ", " << size.width() << "x" << size.height());
            const TSample sample(size.width(), size.height(), 7);
            // Two separate encoders: a and b must agree, so the output depends only on the pixels.
            auto first = Make(kind), second = Make(kind);
            std::vector<uint8_t> a, b, c;
            first->Encode(sample.Tile(), a);
            // The encoder's state from a different tile must not leak into the next one.
            first->Encode(TSample(256, 32, 99).Tile(), c);
            // c already holds the other tile's bytes, so a == c also requires Encode to replace
            // the contents of out rather than append to it.
            first->Encode(sample.Tile(), c);
            second->Encode(sample.Tile(), b);
            EXPECT_EQ(a, b);
            EXPECT_EQ(a, c);

            const QByteArray bytes = Bytes(a);
            TDecodedTile decoded = kind == TKind::Bitmap ? DecodeBmp(bytes)
                                   : kind == TKind::Jpeg ? DecodeJpeg(bytes)
                                                         : DecodeGif(bytes);
            ASSERT_TRUE(decoded.Ok);
            EXPECT_EQ(decoded.Width, size.width());
            EXPECT_EQ(decoded.Height, size.height());
            // Only the bitmap is compared pixel by pixel, since JPEG is lossy and GIF keeps only
            // system colours, which the next test checks.
            if (kind == TKind::Bitmap) {
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        ASSERT_EQ(decoded.At(x, y), sample.At(x, y)) << x << "," << y;
            }
            if (kind == TKind::Jpeg) {
                // A complete picture with its own tables.
                EXPECT_TRUE(bytes.startsWith("\xFF\xD8"));
                EXPECT_TRUE(bytes.endsWith("\xFF\xD9"));
                EXPECT_TRUE(bytes.contains("\xFF\xDB"));
                EXPECT_TRUE(bytes.contains("\xFF\xC4"));
            }
        }
}

TEST(GifTileEncoder, HoldsOnlyTheSystemColoursEachTheNearest)
{
    for (const TGifMode mode : {TGifMode::Lzw, TGifMode::RunLength}) {
        SCOPED_TRACE(int(mode));
        TGifTileEncoder encoder(mode);
        // Enough noise to fill the LZW table, so that it is cleared in the middle of the tile.
        for (const uint32_t seed : {1u, 2u, 3u}) {
            // Seeds 1 and 2 give the mixed sample, seed 3 pure noise; one encoder serves all
            // three.
            const TSample sample(256, 32, seed, seed == 3);
            std::vector<uint8_t> out;
            encoder.Encode(sample.Tile(), out);
            const TDecodedTile decoded = DecodeGif(Bytes(out));
            ASSERT_TRUE(decoded.Ok);
            // The palette may hold more entries than the system colours; only the first
            // SystemColourCount are checked, and every index has to fall among them.
            ASSERT_GE(decoded.Palette.size(), size_t(TGifTileEncoder::SystemColourCount));
            for (int i = 0; i < TGifTileEncoder::SystemColourCount; ++i)
                EXPECT_EQ(decoded.Palette[size_t(i)], TGifTileEncoder::SystemColours[size_t(i)]);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 256; ++x) {
                    const uint8_t index = decoded.Indexes[size_t(y) * 256 + size_t(x)];
                    ASSERT_LT(index, TGifTileEncoder::SystemColourCount);
                    // Each index must match the slow search on the pixel's 15-bit colour, so the
                    // encoder's own lookup is checked against it for every pixel.
                    ASSERT_EQ(index, Nearest(sample.At(x, y))) << x << "," << y << " " << std::hex << sample.At(x, y);
                }
        }
    }
}

TEST(GifTileEncoder, RunLengthModeCodesRunsOfOneColour)
{
    // The pixels have no alpha byte and the stride equals the width; the check below passes only
    // if 0xFFFF00 is itself one of the system colours.
    std::vector<uint32_t> flat(256 * 32, 0xFFFF00);
    const TTilePixels tile{flat.data(), 256, 32, 256};
    std::vector<uint8_t> lzw, runs;
    TGifTileEncoder(TGifMode::Lzw).Encode(tile, lzw);
    TGifTileEncoder(TGifMode::RunLength).Encode(tile, runs);
    for (const auto *bytes : {&lzw, &runs}) {
        const TDecodedTile decoded = DecodeGif(Bytes(*bytes));
        ASSERT_TRUE(decoded.Ok);
        EXPECT_TRUE(std::all_of(decoded.Rgb.begin(), decoded.Rgb.end(), [](uint32_t p) { return p == 0xFFFF00; }));
    }
    // 8192 pixels in runs growing by one: about 128 codes, not one per pixel.
    EXPECT_LT(runs.size(), 400u);
}

TEST(PanoviewSettings, CompressionTypeAndGifMode)
{
    const struct {
        int Setting, Encoding;
    } types[] = {{0, pveGif}, {1, pveJpeg}, {2, pveGif}, {-1, pveGif}, {99, pveGif}};
    for (const auto &t : types)
        EXPECT_EQ(PanoviewEncodingFromSetting(t.Setting), t.Encoding) << t.Setting;
    EXPECT_EQ(GifModeFromSetting(0), TGifMode::Lzw);
    EXPECT_EQ(GifModeFromSetting(1), TGifMode::RunLength);
    // Only 1 selects run-length coding; any other value, such as 7, gives LZW.
    EXPECT_EQ(GifModeFromSetting(7), TGifMode::Lzw);
    // An encoding value of 3 has no encoder, and MakeTileEncoder returns nullptr for it rather
    // than throwing.
    EXPECT_EQ(MakeTileEncoder(3, TGifMode::Lzw), nullptr);
}
