/*
 * Compresses a tile to JPEG through one TurboJPEG handle and one output buffer, both made in the
 * constructor and reused by every Encode. Tile rows are read in place as BGRX, and the result is
 * copied into out.
 */
#include "panoview/JpegTileEncoder.h"

namespace {
// libjpeg's default subsampling, as JPEG savers of the old platform used.
constexpr int Subsampling = TJSAMP_420;
} // namespace

TJpegTileEncoder::TJpegTileEncoder()
    : FHandle(tjInitCompress()), FBuffer(tjBufSize(MaxTileWidth, MaxTileHeight, Subsampling))
{
    if (!FHandle)
        throw ETileEncoder(tjGetErrorStr2(nullptr));
}

TJpegTileEncoder::~TJpegTileEncoder() { tjDestroy(FHandle); }

void TJpegTileEncoder::Encode(const TTilePixels &tile, std::vector<uint8_t> &out)
{
    if (tile.Width > MaxTileWidth || tile.Height > MaxTileHeight)
        throw ETileEncoder("tile larger than the JPEG encoder's buffer");
    unsigned char *jpeg = FBuffer.data();
    unsigned long size = 0;
    // TJFLAG_NOREALLOC keeps the output in FBuffer, sized for the largest tile, hence the size
    // check above. The pitch is the stride in pixels × 4 bytes.
    if (tjCompress2(FHandle, reinterpret_cast<const unsigned char *>(tile.Pixels), tile.Width, tile.Stride * 4,
                    tile.Height, TJPF_BGRX, &jpeg, &size, Subsampling, Quality, TJFLAG_NOREALLOC) != 0)
        throw ETileEncoder(tjGetErrorStr2(FHandle));
    out.assign(jpeg, jpeg + size);
}
