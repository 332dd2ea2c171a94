/*
 * Reads and writes PCM WAV files and converts PCM between formats. ParseWave walks the RIFF
 * chunks, checks the format chunk, and returns the format with whole frames of the first data
 * chunk; ReadWaveFile adds opening the file, a size cap, and the file name in messages.
 * TWaveFileWriter writes a fixed header and, after each write, rewrites its two size fields, so
 * the file is a complete WAV after every block. TPcmConverter changes channels, 8 or 16 bits, and
 * rate by linear interpolation. It keeps the last frame and the phase between Convert calls, so
 * blocks join seamlessly, and Flush emits the tail.
 */
#include "platform/audio/WaveFile.h"

#include <algorithm>
#include <cstring>

#include <QtEndian>

namespace {

constexpr uint16_t FormatExtensible = 0xFFFE;
constexpr uint32_t MinRate = 1000;
constexpr uint32_t MaxRate = 192000;
constexpr uint16_t MaxChannels = 8;

uint16_t Le16(const uint8_t *p) { return qFromLittleEndian<uint16_t>(p); }
uint32_t Le32(const uint8_t *p) { return qFromLittleEndian<uint32_t>(p); }

bool IsId(const uint8_t *p, const char *id) { return std::memcmp(p, id, 4) == 0; }

// Reads the plain layout: tag at 0, channels at 2, rate at 4, block align at 12, bits at 14. The
// byte rate at offset 8 is not read.
TWaveFormat ParseFormatChunk(const uint8_t *p, uint32_t size)
{
    if (size < 16)
        throw EWaveFile("WAV format chunk is too short");
    uint16_t tag = Le16(p);
    TWaveFormat format;
    format.Channels = Le16(p + 2);
    format.SamplesPerSec = Le32(p + 4);
    format.BlockAlign = Le16(p + 12);
    format.BitsPerSample = Le16(p + 14);
    if (tag == FormatExtensible) {
        // The sub-format GUID begins with the plain format tag.
        if (size < 40)
            throw EWaveFile("WAV format chunk is too short");
        // In an extensible chunk the sub-format GUID starts at offset 24.
        tag = Le16(p + 24);
    }
    if (tag != TWaveFormat::FormatPCM)
        throw EWaveFile(QStringLiteral("WAV format %1 is not PCM").arg(tag));
    if (format.BitsPerSample != 8 && format.BitsPerSample != 16)
        throw EWaveFile(QStringLiteral("WAV files of %1 bits per sample are not supported").arg(format.BitsPerSample));
    if (format.Channels < 1 || format.Channels > MaxChannels)
        throw EWaveFile(QStringLiteral("WAV files of %1 channels are not supported").arg(format.Channels));
    if (format.SamplesPerSec < MinRate || format.SamplesPerSec > MaxRate)
        throw EWaveFile(QStringLiteral("WAV sample rate %1 Hz is not supported").arg(format.SamplesPerSec));
    // The file's block align must equal the one Recompute derives from channels and bits.
    uint16_t align = format.BlockAlign;
    format.Recompute();
    if (align != format.BlockAlign)
        throw EWaveFile("WAV block align does not match the format");
    return format;
}

} // namespace

TWaveSound ParseWave(const uint8_t *data, size_t size)
{
    // The RIFF size field is not checked; chunks are walked against the real buffer size.
    if (size < 12 || !IsId(data, "RIFF") || !IsId(data + 8, "WAVE"))
        throw EWaveFile("not a WAV file");
    TWaveSound sound;
    bool haveFormat = false;
    size_t pos = 12;
    // pos stays at most size (see below), so the subtraction cannot wrap.
    while (size - pos >= 8) {
        const uint8_t *chunk = data + pos;
        uint32_t chunkSize = Le32(chunk + 4);
        size_t bodyAt = pos + 8;
        size_t available = size - bodyAt;
        if (IsId(chunk, "fmt ")) {
            // The format chunk must fit whole, since all of it is parsed.
            if (chunkSize > available)
                throw EWaveFile("WAV format chunk is cut off");
            sound.Format = ParseFormatChunk(data + bodyAt, chunkSize);
            haveFormat = true;
        } else if (IsId(chunk, "data")) {
            // Without a format, the block align needed to trim the data is unknown.
            if (!haveFormat)
                throw EWaveFile("WAV data chunk comes before the format chunk");
            // A cut-off data chunk is accepted as far as it goes and trimmed to whole frames: 1003
            // bytes with align 4 give 1000.
            size_t bytes = std::min<size_t>(chunkSize, available);
            bytes -= bytes % sound.Format.BlockAlign;
            sound.Data = QByteArray(reinterpret_cast<const char *>(data + bodyAt), qsizetype(bytes));
            // Stops at the first data chunk; chunks after it are not read.
            return sound;
        }
        if (chunkSize > available)
            break;
        // Chunk bodies are padded to even length: a 7-byte chunk is followed by the next header 8
        // bytes after its body starts.
        pos = bodyAt + chunkSize + (chunkSize & 1);
        if (pos > size)
            break;
    }
    throw EWaveFile(haveFormat ? "WAV file has no data chunk" : "WAV file has no format chunk");
}

TWaveSound ReadWaveFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EWaveFile(QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString()));
    // Checked before reading, so an oversized file is never loaded.
    if (file.size() > MaxWaveFileBytes)
        throw EWaveFile(QStringLiteral("%1 is larger than %2 bytes").arg(fileName).arg(MaxWaveFileBytes));
    QByteArray bytes = file.read(MaxWaveFileBytes);
    try {
        return ParseWave(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    } catch (const EWaveFile &e) {
        // Adds the file name to parser messages.
        throw EWaveFile(QStringLiteral("%1: %2").arg(fileName, e.Message()));
    }
}

// --- writer ---

bool TWaveFileWriter::Open(const QString &fileName, const TWaveFormat &format, QString &error)
{
    // Closing first lets a writer be reopened on another file.
    Close();
    FFile.setFileName(fileName);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("Cannot create %1: %2").arg(fileName, FFile.errorString());
        return false;
    }
    FFormat = format;
    FDataBytes = 0;
    uint8_t header[HeaderBytes];
    std::memcpy(header, "RIFF", 4);
    // The header describes an empty file: the RIFF size covers only the header after its first 8
    // bytes, and the data size is 0.
    qToLittleEndian<uint32_t>(HeaderBytes - 8, header + 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    qToLittleEndian<uint32_t>(16, header + 16);
    qToLittleEndian<uint16_t>(format.FormatTag, header + 20);
    qToLittleEndian<uint16_t>(format.Channels, header + 22);
    qToLittleEndian<uint32_t>(format.SamplesPerSec, header + 24);
    qToLittleEndian<uint32_t>(format.AvgBytesPerSec, header + 28);
    qToLittleEndian<uint16_t>(format.BlockAlign, header + 32);
    qToLittleEndian<uint16_t>(format.BitsPerSample, header + 34);
    std::memcpy(header + 36, "data", 4);
    qToLittleEndian<uint32_t>(0, header + 40);
    // Flushed so that a valid empty WAV exists on disk as soon as Open succeeds.
    if (FFile.write(reinterpret_cast<const char *>(header), HeaderBytes) != HeaderBytes || !FFile.flush()) {
        error = QStringLiteral("Cannot write %1: %2").arg(fileName, FFile.errorString());
        FFile.close();
        return false;
    }
    return true;
}

bool TWaveFileWriter::Write(const uint8_t *data, size_t bytes)
{
    if (!FFile.isOpen())
        return false;
    if (bytes == 0)
        return true;
    // Written as a subtraction so the check itself cannot wrap: the RIFF size must still fit in 32
    // bits after this write.
    if (bytes > 0xFFFFFFFFu - HeaderBytes - FDataBytes)
        return false;
    if (FFile.write(reinterpret_cast<const char *>(data), qint64(bytes)) != qint64(bytes))
        return false;
    FDataBytes += uint32_t(bytes);
    uint8_t size[4];
    qToLittleEndian<uint32_t>(HeaderBytes - 8 + FDataBytes, size);
    // The RIFF size at offset 4 and the data size at offset 40 are rewritten, then the position
    // returns to the end for the next append.
    bool ok = FFile.seek(4) && FFile.write(reinterpret_cast<const char *>(size), 4) == 4;
    qToLittleEndian<uint32_t>(FDataBytes, size);
    ok = ok && FFile.seek(40) && FFile.write(reinterpret_cast<const char *>(size), 4) == 4;
    ok = ok && FFile.seek(HeaderBytes + qint64(FDataBytes)) && FFile.flush();
    return ok;
}

void TWaveFileWriter::Close()
{
    if (FFile.isOpen())
        FFile.close();
}

// --- converter ---

void TPcmConverter::Setup(const TWaveFormat &from, const TWaveFormat &to)
{
    FFrom = from;
    FTo = to;
    // An identity conversion is a plain copy. Setup also drops any held frame, so a new conversion
    // never interpolates from an old one.
    FIdentity = from.Channels == to.Channels && from.BitsPerSample == to.BitsPerSample &&
                from.SamplesPerSec == to.SamplesPerSec;
    FHavePrev = false;
    FPhase = 0;
}

// An upper bound: at most ceil(to/from) output frames per source frame, plus one source frame for
// the held frame and one spare output frame. 250 frames of 44100 Hz stereo 16-bit sent to 48000 Hz
// mono 16-bit give perFrame 2 and ((251 * 2) + 1) * 2 = 1006 bytes.
size_t TPcmConverter::MaxOutputBytes(size_t srcBytes) const
{
    if (FIdentity)
        return srcBytes;
    size_t frames = srcBytes / FFrom.BlockAlign;
    size_t perFrame = (FTo.SamplesPerSec + FFrom.SamplesPerSec - 1) / FFrom.SamplesPerSec;
    return ((frames + 1) * perFrame + 1) * FTo.BlockAlign;
}

TPcmConverter::TFrame TPcmConverter::ReadFrame(const uint8_t *p) const
{
    int32_t s[MaxChannels] = {};
    int channels = FFrom.Channels;
    for (int c = 0; c < channels; ++c)
        s[c] = FFrom.BitsPerSample == 8 ? (int32_t(p[c]) - 128) * 256 : int16_t(Le16(p + 2 * c));
    TFrame f;
    if (FTo.Channels == 1) {
        int32_t sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += s[c];
        // Mono output is the average of all channels, truncated toward zero; otherwise the first
        // two channels are kept, and a mono source feeds both.
        f.S[0] = sum / channels;
    } else {
        f.S[0] = s[0];
        f.S[1] = channels > 1 ? s[1] : s[0];
    }
    return f;
}

uint8_t *TPcmConverter::WriteFrame(uint8_t *p, const TFrame &f) const
{
    for (int c = 0; c < FTo.Channels; ++c) {
        int32_t v = std::clamp(f.S[c], -32768, 32767);
        if (FTo.BitsPerSample == 8) {
            *p++ = uint8_t((v >> 8) + 128);
        } else {
            qToLittleEndian<int16_t>(int16_t(v), p);
            p += 2;
        }
    }
    return p;
}

size_t TPcmConverter::Convert(const uint8_t *src, size_t srcBytes, uint8_t *dst)
{
    if (FIdentity) {
        std::memcpy(dst, src, srcBytes);
        return srcBytes;
    }
    // FPhase is the position between FPrev and cur, where span (the target rate) is one source
    // frame; each output frame advances it by step (the source rate). For 22050 to 44100 Hz,
    // phases 0 and 22050 yield FPrev and the midpoint, and FPhase returns to 0.
    const uint64_t step = FFrom.SamplesPerSec;
    const int64_t span = FTo.SamplesPerSec;
    uint8_t *out = dst;
    size_t frames = srcBytes / FFrom.BlockAlign;
    for (size_t i = 0; i < frames; ++i) {
        TFrame cur = ReadFrame(src + i * FFrom.BlockAlign);
        // The first frame only primes FPrev; its output comes from the next frame or from Flush.
        if (!FHavePrev) {
            FPrev = cur;
            FHavePrev = true;
            FPhase = 0;
            continue;
        }
        while (FPhase < uint64_t(span)) {
            TFrame f;
            for (int c = 0; c < 2; ++c) {
                int64_t num = int64_t(cur.S[c] - FPrev.S[c]) * int64_t(FPhase);
                // Adds half a step before dividing, so the result rounds to nearest with halves
                // away from zero.
                num += num >= 0 ? span / 2 : -span / 2;
                f.S[c] = FPrev.S[c] + int32_t(num / span);
            }
            out = WriteFrame(out, f);
            FPhase += step;
        }
        // Carries the leftover phase into the next source interval, across Convert calls.
        FPhase -= uint64_t(span);
        FPrev = cur;
    }
    return size_t(out - dst);
}

size_t TPcmConverter::Flush(uint8_t *dst)
{
    if (FIdentity || !FHavePrev)
        return 0;
    uint8_t *out = dst;
    // Repeats the last frame until its interval is used up: after 22050 to 44100 Hz input at phase
    // 0, two copies.
    while (FPhase < FTo.SamplesPerSec) {
        out = WriteFrame(out, FPrev);
        FPhase += FFrom.SamplesPerSec;
    }
    // The next Convert starts afresh from its own first frame.
    FHavePrev = false;
    FPhase = 0;
    return size_t(out - dst);
}
