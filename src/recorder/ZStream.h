#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <QtGlobal>

#include "base/VeltariError.h"

class QIODevice;
struct z_stream_s;

VELTARI_DECLARE_ERROR(EZStream);

// Deflates a series of independent zlib streams (RFC 1950) straight into a device. The state and the
// output buffer are allocated once and reused by every stream, so writing records allocates nothing.
class TZCompressor {
public:
    explicit TZCompressor(int level = -1); // -1: zlib's default level
    ~TZCompressor();
    TZCompressor(const TZCompressor &) = delete;
    TZCompressor &operator=(const TZCompressor &) = delete;

    // Starts a new stream at the device's current position.
    void Begin(QIODevice *out);
    // Throws EZStream when the device refuses the bytes.
    void Write(const void *data, size_t length);
    // Writes the rest of the stream and its trailer; the stream is then complete on the device.
    void Finish();
    bool Active() const { return FActive; }
    // Uncompressed bytes given to the current (or last finished) stream.
    quint64 TotalIn() const { return FTotalIn; }

private:
    void Deflate(int flush);

    std::unique_ptr<z_stream_s> FZ;
    std::unique_ptr<uint8_t[]> FOut;
    QIODevice *FDevice = nullptr;
    bool FActive = false;
    quint64 FTotalIn = 0;
};

// Inflates one zlib stream that begins at a device offset, reading no input at or past a limit.
// The device may be shared: every refill seeks to where this stream left off. Damaged or cut data
// simply ends the stream; Read then returns fewer bytes than asked.
class TZDecompressor {
public:
    TZDecompressor();
    ~TZDecompressor();
    TZDecompressor(const TZDecompressor &) = delete;
    TZDecompressor &operator=(const TZDecompressor &) = delete;

    void Begin(QIODevice *in, qint64 offset, qint64 limit);
    void End();
    bool Active() const { return FDevice != nullptr; }
    size_t Read(void *data, size_t length);
    bool ReadFully(void *data, size_t length) { return Read(data, length) == length; }
    // Uncompressed bytes delivered since Begin.
    quint64 TotalOut() const { return FTotalOut; }

private:
    std::unique_ptr<z_stream_s> FZ;
    std::unique_ptr<uint8_t[]> FIn;
    QIODevice *FDevice = nullptr;
    qint64 FInPos = 0;
    qint64 FLimit = 0;
    bool FEnded = false;
    quint64 FTotalOut = 0;
};
