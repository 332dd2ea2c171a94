/*
 * Decodes GIF, JPEG and uncompressed bitmap tiles into one TDecodedTile whose pixels are
 * 0x00RRGGBB, so tests can compare what tile encoders wrote by colour. GIF goes through giflib
 * with an in-memory read callback, JPEG through libjpeg-turbo, and the bitmap through its fixed
 * 54-byte header. Each decoder leaves Ok false for input it does not accept.
 */
#include "tests/panoview/TileDecode.h"

#include <cstring>

#include <gif_lib.h>
#include <turbojpeg.h>

namespace {
// Cursor over the input for giflib's read callback; Bytes must outlive the open GIF handle.
struct TReader {
    const QByteArray *Bytes;
    qsizetype At = 0;
};
// Copies up to count bytes from the cursor and advances it; near the end it returns fewer, and 0
// once the input is used up.
int ReadGif(GifFileType *gif, GifByteType *to, int count)
{
    auto *r = static_cast<TReader *>(gif->UserData);
    const int n = int(std::min<qsizetype>(count, r->Bytes->size() - r->At));
    std::memcpy(to, r->Bytes->constData() + r->At, size_t(n));
    r->At += n;
    return n;
}
} // namespace

TDecodedTile DecodeGif(const QByteArray &bytes)
{
    TDecodedTile t;
    TReader reader{&bytes};
    int error = 0;
    GifFileType *gif = DGifOpen(&reader, ReadGif, &error);
    if (!gif)
        return t;
    // Only a single image with a global colour map is accepted; any local colour map is not
    // consulted.
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1 && gif->SColorMap) {
        const SavedImage &image = gif->SavedImages[0];
        t.Width = image.ImageDesc.Width;
        t.Height = image.ImageDesc.Height;
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType &c = gif->SColorMap->Colors[i];
            t.Palette.push_back(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
        }
        // RasterBits holds one palette index per pixel, Width times Height of them.
        t.Indexes.assign(image.RasterBits, image.RasterBits + size_t(t.Width) * size_t(t.Height));
        for (uint8_t index : t.Indexes)
            t.Rgb.push_back(index < t.Palette.size() ? t.Palette[index] : 0xFFFFFFFFu);
        t.Ok = true;
    }
    DGifCloseFile(gif, &error);
    return t;
}

TDecodedTile DecodeJpeg(const QByteArray &bytes)
{
    TDecodedTile t;
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colours = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    if (tjDecompressHeader3(handle, data, (unsigned long)bytes.size(), &width, &height, &subsampling, &colours) == 0) {
        t.Width = width;
        t.Height = height;
        t.Rgb.resize(size_t(width) * size_t(height));
        // BGRX written as four bytes per pixel reads, as a little-endian uint32, as the X byte
        // followed by RGB; the loop below clears the X byte.
        t.Ok = tjDecompress2(handle, data, (unsigned long)bytes.size(), reinterpret_cast<unsigned char *>(t.Rgb.data()),
                             width, width * 4, height, TJPF_BGRX, 0) == 0;
        for (uint32_t &p : t.Rgb)
            p &= 0x00FFFFFFu;
    }
    tjDestroy(handle);
    return t;
}

TDecodedTile DecodeBmp(const QByteArray &bytes)
{
    TDecodedTile t;
    // 54 bytes are the 14-byte file header and the 40-byte info header that precede the pixels.
    if (bytes.size() < 54 || bytes.left(2) != "BM")
        return t;
    auto u32 = [&bytes](int at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.constData() + at, 4);
        return v;
    };
    t.Width = int(u32(18));
    t.Height = int(u32(22));
    // Only 32-bit pixels with no palette or padding pass: the size must be exactly header plus
    // four bytes per pixel, e.g. 256 x 32 gives 54 + 32768 = 32822.
    if (bytes.size() != 54 + qsizetype(t.Width) * t.Height * 4)
        return t;
    t.Rgb.resize(size_t(t.Width) * size_t(t.Height));
    for (int y = 0; y < t.Height; ++y)
        for (int x = 0; x < t.Width; ++x)
            t.Rgb[size_t(y) * size_t(t.Width) + size_t(x)] = u32(54 + ((t.Height - 1 - y) * t.Width + x) * 4);
    t.Ok = true;
    return t;
}
