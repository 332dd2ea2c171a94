// Feeds arbitrary bytes to the packet framing in pieces whose sizes come from the input itself,
// either as the server does (Feed) or as the client's communication thread does (header and
// payload steps written straight into the reader's buffers).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/Package.h"

namespace {

void Check(const TPackage &pkg)
{
    if (pkg.Size() != pkg.PayloadSize() + PackageHeaderSize)
        __builtin_trap();
}

// The server's way: whatever arrived goes to Feed.
void FeedPiece(TPackageReader &reader, const uint8_t *p, size_t len)
{
    while (len) {
        const size_t n = reader.Feed(p, len);
        p += n;
        len -= n;
        if (reader.HasPackage())
            Check(reader.TakePackage());
    }
}

// The client thread's way: a receive never reaches past the header, then the payload follows.
void StepPiece(TPackageReader &reader, const uint8_t *p, size_t len)
{
    while (len) {
        std::span<uint8_t> space = reader.HeaderSpace();
        if (!space.empty()) {
            const size_t n = std::min(space.size(), len);
            std::memcpy(space.data(), p, n);
            p += n;
            len -= n;
            if (const std::optional<TPackageHeader> header = reader.HeaderReceived(n))
                reader.StartPayload(*header);
        } else {
            space = reader.PayloadSpace();
            const size_t n = std::min(space.size(), len);
            std::memcpy(space.data(), p, n);
            p += n;
            len -= n;
            reader.PayloadReceived(n);
        }
        if (reader.HasPackage())
            Check(reader.TakePackage());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 31;
    const bool steps = data[0] & 0x80;
    data++;
    size--;
    TPackageReader reader;
    try {
        while (size) {
            const size_t len = piece < size ? piece : size;
            if (steps)
                StepPiece(reader, data, len);
            else
                FeedPiece(reader, data, len);
            data += len;
            size -= len;
        }
    } catch (const EVeskProtocol &) {
    }
    return 0;
}
