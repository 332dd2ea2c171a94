// Reads arbitrary bytes as the viewer's command 19 payloads: up to the first newline a setup
// (subcode 8), the rest a tile (subcode 4) of both announced encodings and as the first picture.
#include <cstddef>
#include <cstdint>

#include "panoview/PanoviewViewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = all.indexOf('\n');
    const QByteArray setup = split < 0 ? QByteArray() : all.left(split);
    const QByteArray tile = split < 0 ? all : all.mid(split + 1);
    for (const char *fallback : {"1\xFF"
                                 "300\xFF"
                                 "70",
                                 "2\xFF"
                                 "300\xFF"
                                 "70"}) {
        TPanoviewViewer viewer;
        if (!viewer.Setup(setup))
            viewer.Setup(QByteArray(fallback));
        viewer.ExpectFirstPicture();
        viewer.ApplyTile(tile);
        viewer.ApplyTile(tile);
    }
    return 0;
}
