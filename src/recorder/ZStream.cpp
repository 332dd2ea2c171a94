/*
 * Wraps zlib around a QIODevice in both directions. TZCompressor keeps one deflate state and one
 * 64 KiB output buffer: Begin resets the state for a new stream, Write feeds input in pieces and
 * drains every filled buffer to the device, and Finish flushes the rest and the trailer.
 * TZDecompressor works the other way: Begin fixes a byte range [offset, limit), and each Read
 * refills its 64 KiB input buffer from that range, seeking first, then inflates until the caller's
 * buffer is full or the stream ends.
 */
#include "recorder/ZStream.h"

#include <algorithm>

#include <zlib.h>

#include <QIODevice>

namespace {
// Size of both the compressor's output buffer and the decompressor's input buffer.
constexpr size_t ChunkSize = 64 * 1024;
}

TZCompressor::TZCompressor(int level) : FZ(std::make_unique<z_stream_s>()), FOut(new uint8_t[ChunkSize])
{
    *FZ = {};
    if (deflateInit(FZ.get(), level) != Z_OK)
        throw EZStream("zlib: cannot initialise compression");
}

TZCompressor::~TZCompressor() { deflateEnd(FZ.get()); }

void TZCompressor::Begin(QIODevice *out)
{
    // Reset keeps the state allocated once in the constructor, so a new stream costs no
    // allocation; the byte count restarts at 0.
    deflateReset(FZ.get());
    FDevice = out;
    FActive = true;
    FTotalIn = 0;
}

void TZCompressor::Deflate(int flush)
{
    for (;;) {
        FZ->next_out = FOut.get();
        FZ->avail_out = ChunkSize;
        const int rc = deflate(FZ.get(), flush);
        if (rc == Z_STREAM_ERROR)
            throw EZStream("zlib: compression failed");
        const qint64 produced = qint64(ChunkSize - FZ->avail_out);
        if (produced > 0 && FDevice->write(reinterpret_cast<const char *>(FOut.get()), produced) != produced)
            throw EZStream(QStringLiteral("Cannot write: %1").arg(FDevice->errorString()));
        // With Z_NO_FLUSH, a buffer deflate did not fill means it has taken all the input; with
        // Z_FINISH, the loop runs until Z_STREAM_END. For example, 150 KiB of pending output is
        // written as 64, 64 and 22 KiB.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : FZ->avail_out != 0)
            return;
    }
}

void TZCompressor::Write(const void *data, size_t length)
{
    Q_ASSERT(FActive);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (length) {
        // avail_in is 32-bit.
        const uInt piece = uInt(std::min<size_t>(length, 1u << 30));
        FZ->next_in = const_cast<Bytef *>(p);
        FZ->avail_in = piece;
        Deflate(Z_NO_FLUSH);
        p += piece;
        length -= piece;
        FTotalIn += piece;
    }
}

void TZCompressor::Finish()
{
    if (!FActive)
        return;
    FZ->next_in = nullptr;
    FZ->avail_in = 0;
    // Cleared before the flush, so if Deflate throws, a second Finish returns at once.
    FActive = false;
    Deflate(Z_FINISH);
}

TZDecompressor::TZDecompressor() : FZ(std::make_unique<z_stream_s>()), FIn(new uint8_t[ChunkSize])
{
    *FZ = {};
    if (inflateInit(FZ.get()) != Z_OK)
        throw EZStream("zlib: cannot initialise decompression");
}

TZDecompressor::~TZDecompressor() { inflateEnd(FZ.get()); }

void TZDecompressor::Begin(QIODevice *in, qint64 offset, qint64 limit)
{
    inflateReset(FZ.get());
    FZ->next_in = FIn.get();
    FZ->avail_in = 0;
    FDevice = in;
    FInPos = offset;
    FLimit = limit;
    // An empty or negative range ends the stream from the start, so Read returns 0.
    FEnded = offset < 0 || offset >= limit;
    FTotalOut = 0;
}

void TZDecompressor::End()
{
    FDevice = nullptr;
    FEnded = true;
}

size_t TZDecompressor::Read(void *data, size_t length)
{
    if (!FDevice)
        return 0;
    uint8_t *out = static_cast<uint8_t *>(data);
    size_t done = 0;
    while (done < length && !FEnded) {
        if (FZ->avail_in == 0) {
            // Never asks for bytes at or past the limit, and seeks each time because other readers
            // may have moved the device.
            const qint64 want = std::min<qint64>(ChunkSize, FLimit - FInPos);
            if (want <= 0 || !FDevice->seek(FInPos)) {
                FEnded = true;
                break;
            }
            const qint64 got = FDevice->read(reinterpret_cast<char *>(FIn.get()), want);
            if (got <= 0) {
                FEnded = true;
                break;
            }
            FInPos += got;
            FZ->next_in = FIn.get();
            FZ->avail_in = uInt(got);
        }
        const size_t piece = std::min<size_t>(length - done, 1u << 30);
        FZ->next_out = out + done;
        FZ->avail_out = uInt(piece);
        const int rc = inflate(FZ.get(), Z_NO_FLUSH);
        // The bytes produced are the piece size less the room inflate left.
        done += piece - FZ->avail_out;
        // Z_BUF_ERROR only means no progress in this call, and the loop then refills. Z_DATA_ERROR
        // and other codes end the stream quietly, so the caller sees a short count.
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            FEnded = true;
    }
    FTotalOut += done;
    return done;
}
