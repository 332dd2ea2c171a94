/*
 * Keeps a tile's last pixels as rows packed back to back, 4 bytes per pixel, so an unchanged
 * capture can be recognized.
 */
#include "panoview/BmpMemoryStream.h"

#include <cstring>

bool TBmpMemoryStream::SamePixels(const TTilePixels &tile) const
{
    // A size change always counts as different; rows are then compared one by one.
    if (tile.Width != BitmapWidth || tile.Height != BitmapHeight)
        return false;
    for (int y = 0; y < tile.Height; ++y)
        if (std::memcmp(tile.Line(y), Bitmap.data() + size_t(y) * size_t(tile.Width), size_t(tile.Width) * 4) != 0)
            return false;
    return true;
}

void TBmpMemoryStream::StorePixels(const TTilePixels &tile)
{
    BitmapWidth = tile.Width;
    BitmapHeight = tile.Height;
    Bitmap.resize(size_t(tile.Width) * size_t(tile.Height));
    for (int y = 0; y < tile.Height; ++y)
        std::memcpy(Bitmap.data() + size_t(y) * size_t(tile.Width), tile.Line(y), size_t(tile.Width) * 4);
}
