#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "panoview/TileEncoder.h"

// One screen tile: its newest encoded picture, the pixels it was encoded from, and the state flags
// under the tile's own lock. Clearing keeps the room, so a tile that is encoded again and again
// allocates only while it grows.
class TBmpMemoryStream {
public:
    std::vector<uint8_t> Data; // the encoded picture; empty until the first capture
    // The tile's pixels at its last capture.
    std::vector<uint32_t> Bitmap;
    int BitmapWidth = 0;
    int BitmapHeight = 0;

    // Guard the three flags below.
    std::mutex Lock;
    bool Clean = false;     // the stored picture matches the screen as far as known
    bool Capturing = false; // a capture is under way and no change has been reported since it began
    bool Sent = false;      // the current picture has been handed to the sender

    size_t Size() const { return Data.size(); }
    void Clear() { Data.clear(); }
    bool SameBytes(const TBmpMemoryStream &other) const { return Data == other.Data; }
    // Whether tile holds the same pixels as the stored bitmap.
    bool SamePixels(const TTilePixels &tile) const;
    void StorePixels(const TTilePixels &tile);
};
