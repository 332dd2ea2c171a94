#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "base/VeltariError.h"
#include "platform/audio/AudioDevice.h"

VELTARI_DECLARE_ERROR(EWaveFile);

// PCM sound read from a WAV file: the file's own format and its sound bytes (whole frames only).
struct TWaveSound {
    TWaveFormat Format;
    QByteArray Data;
};

// Larger WAV files are refused rather than read into memory.
inline constexpr qint64 MaxWaveFileBytes = 256 * 1024 * 1024;

// Parses a RIFF/WAVE image: PCM (also in the extensible form), 8 or 16 bits, 1..8 channels,
// 1000..192000 Hz. A data chunk longer than the image is cut to what is there. Throws EWaveFile.
TWaveSound ParseWave(const uint8_t *data, size_t size);
// Reads and parses a file of at most MaxWaveFileBytes. Throws EWaveFile.
TWaveSound ReadWaveFile(const QString &fileName);

// Writes a PCM WAV file whose RIFF and data sizes are brought up to date after every write, so
// the file is valid whenever it is looked at or the program stops.
class TWaveFileWriter {
public:
    static constexpr int HeaderBytes = 44;

    ~TWaveFileWriter() { Close(); }
    // Creates (or empties) the file and writes the header.
    bool Open(const QString &fileName, const TWaveFormat &format, QString &error);
    // Appends sound; whole writes that would take the file past 4 GiB are dropped.
    bool Write(const uint8_t *data, size_t bytes);
    void Close();
    bool IsOpen() const { return FFile.isOpen(); }
    const TWaveFormat &Format() const { return FFormat; }
    uint32_t DataBytes() const { return FDataBytes; }

private:
    QFile FFile;
    TWaveFormat FFormat;
    uint32_t FDataBytes = 0;
};

// Converts PCM between formats (8/16 bits, channels, rate) in a stream of calls. Channels are
// averaged down to mono or the first two are kept; mono is copied to both sides. Rates are
// converted by linear interpolation between neighbouring frames, which is good enough for speech
// and test signals but not a band-limited resampler. Allocates nothing.
class TPcmConverter {
public:
    void Setup(const TWaveFormat &from, const TWaveFormat &to);
    bool IsIdentity() const { return FIdentity; }
    // Room Convert plus Flush need at most for srcBytes of input.
    size_t MaxOutputBytes(size_t srcBytes) const;
    // Converts the whole frames of src into dst; returns the bytes written.
    size_t Convert(const uint8_t *src, size_t srcBytes, uint8_t *dst);
    // Writes what the last frame still owes at the end of the stream and starts afresh.
    size_t Flush(uint8_t *dst);

private:
    struct TFrame {
        int32_t S[2] = {0, 0};
    };
    TFrame ReadFrame(const uint8_t *p) const;
    uint8_t *WriteFrame(uint8_t *p, const TFrame &f) const;

    TWaveFormat FFrom;
    TWaveFormat FTo;
    bool FIdentity = true;
    bool FHavePrev = false;
    TFrame FPrev;
    uint64_t FPhase = 0; // position of the next output frame after FPrev, in 1/(target rate) of a source frame
};
