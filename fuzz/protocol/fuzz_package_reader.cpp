// Feeds arbitrary bytes to the packet framing in pieces whose sizes come from the input itself.
#include <cstddef>
#include <cstdint>

#include "protocol/Package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 31;
    data++;
    size--;
    TPackageReader reader;
    try {
        while (size) {
            size_t len = piece < size ? piece : size;
            const uint8_t *p = data;
            data += len;
            size -= len;
            while (len) {
                const size_t n = reader.Feed(p, len);
                p += n;
                len -= n;
                if (reader.HasPackage()) {
                    const TPackage pkg = reader.TakePackage();
                    if (pkg.Size() != pkg.PayloadSize() + PackageHeaderSize)
                        __builtin_trap();
                }
            }
        }
    } catch (const EVeskProtocol &) {
    }
    return 0;
}
