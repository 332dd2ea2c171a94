/*
 * Maps encoding numbers and stored settings to tile encoders: bitmap, JPEG or GIF, and null
 * otherwise.
 */
#include "panoview/TileEncoder.h"

#include "panoview/BmpTileEncoder.h"
#include "panoview/GifTileEncoder.h"
#include "panoview/JpegTileEncoder.h"

std::unique_ptr<ITileEncoder> MakeTileEncoder(int encoding, TGifMode gifMode)
{
    switch (encoding) {
    case pveBitmap:
        return std::make_unique<TBmpTileEncoder>();
    case pveJpeg:
        return std::make_unique<TJpegTileEncoder>();
    case pveGif:
        return std::make_unique<TGifTileEncoder>(gifMode);
    default:
        return nullptr;
    }
}

// For example, 1 gives 1 (JPEG), while 0, 5 or -1 give 2 (GIF).
int PanoviewEncodingFromSetting(int compressionType) { return 2 - (compressionType == 1 ? 1 : 0); }

TGifMode GifModeFromSetting(int gifMode) { return gifMode == 1 ? TGifMode::RunLength : TGifMode::Lzw; }
