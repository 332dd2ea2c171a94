/*
 * Records the played conference voice mixed with the user's own voice into a speech recording
 * file, and reads such files back as PCM. TRecordSpx takes each played block and mixes in bytes
 * taken from TOwnVoiceStream. It encodes the result and hands the coded bytes to TSpxFileWriter;
 * wall-clock gaps between blocks become silence entries kept as coded-byte offsets and lengths.
 * Stop writes the closing silence, the list and a trailer holding the list's offset. TSpxStream
 * checks header, trailer and list and places each silence in decoded bytes through
 * TRecordSilenceList; Read then interleaves decoded frames with zero-filled silences, while Seek
 * restarts the decoder at the frame holding the target.
 */
#include "audio/uRecordSpx.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <QDateTime>
#include <QElapsedTimer>

#include "base/LogFile.h"
#include "protocol/Package.h"

// Failed checks throw ESpxStream instead of aborting, naming this file and the line of the check.
#define SPX_ASSERT(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            throw ESpxStream(FormatText(QStringLiteral("Assertion failed (%s, line %d)"),                              \
                                        {QStringLiteral("uRecordSpx.cpp"), __LINE__}));                                \
    } while (false)

namespace {

// The block gaps are measured in: 200 ms, five coded blocks a second.
constexpr int64_t BlockMs = 200;
// A gap counts as silence only past one and a half blocks, so ordinary jitter around the 200 ms
// cadence adds nothing.
constexpr int64_t GapThresholdMs = 300;
// No stream of a real file comes near this; it keeps every sum of PCM sizes far from overflow.
constexpr int64_t MaxPcmSize = int64_t(1) << 60;

// Nearest integer of num / den, halves to the even neighbour (num >= 0, den > 0).
int64_t RoundDiv(int64_t num, int64_t den)
{
    int64_t q = num / den;
    const int64_t r = num % den;
    // For example 700/200 gives q 3, r 100: a tie with odd q, so 4; 500/200 ties with even q 2 and
    // stays 2.
    if (2 * r > den || (2 * r == den && (q & 1)))
        ++q;
    return q;
}

QString TimeText(int64_t ms)
{
    // Formats in local time, then appends the milliseconds, which the pattern leaves out.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + FormatText(QStringLiteral(" %dms"), {t.time().msec()});
}

// Wall-clock time that never jumps: the start time plus a monotonic clock.
int64_t SteadyNow()
{
    // Both statics are set on the first call, so times count from then and later changes of the
    // system clock do not move them.
    static const int64_t base = QDateTime::currentMSecsSinceEpoch();
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return base + timer.elapsed();
}

// A recording the reader would reject is lost: the header only ever holds values it accepts.
int Clamp(int value, int low, int high) { return std::clamp(value, low, high); }

} // namespace

// ---- TRecordSilenceList ----

int64_t TRecordSilenceList::Total() const
{
    // Summed in 64 bits, so many 32-bit lengths cannot overflow.
    int64_t total = 0;
    for (const TRecordSilence &s : FItems)
        total += s.Length;
    return total;
}

void TRecordSilenceList::WriteTo(TSpxFileWriter &file) const
{
    LogMsg(QStringLiteral("Silence List:"));
    // The count, then Start and Length of each entry, all as little-endian 32-bit values through
    // the writer, which advances its Position.
    file.WriteLE32(Count());
    for (const TRecordSilence &s : FItems) {
        file.WriteLE32(s.Start);
        file.WriteLE32(s.Length);
        LogFmt(QStringLiteral("  Start: %d, Len: %d"), s.Start, s.Length);
    }
    LogFmt(QStringLiteral("Silence List End. Count: %d, Total Silence: %d"), Count(), Total());
}

bool TRecordSilenceList::MapToPcm(int pcmBlock, int codedBlock, int frameBytes, int encodedFrameSize)
{
    int64_t before = 0;
    for (TRecordSilence &s : FItems) {
        s.PcmBefore = before;
        // Whole coded frames before the silence become decoded bytes, shifted by the PCM of
        // earlier silences; e.g. Start 60 with 20-byte frames decoding to 320 bytes gives 960 plus
        // before.
        s.PcmStart = int64_t(s.Start) / encodedFrameSize * frameBytes + before;
        // Scaled by the block ratio and cleared of its low bit to keep whole 16-bit samples:
        // Length 250 with blocks of 100 coded and 1600 PCM bytes gives 4000.
        s.PcmLength = (int64_t(s.Length) * pcmBlock / codedBlock) & ~int64_t(1);
        before += s.PcmLength;
        // Stops at the first entry that pushes the running total past the cap; later entries keep
        // their old Pcm fields.
        if (before > MaxPcmSize)
            return false;
    }
    return true;
}

int TRecordSilenceList::Locate(int64_t pcmPosition) const
{
    // partition_point needs entries ordered by end; with starts nondecreasing, as the reader
    // checks, each silence ends no later than the next one begins.
    const auto it = std::partition_point(FItems.begin(), FItems.end(), [pcmPosition](const TRecordSilence &s) {
        return s.PcmStart + s.PcmLength <= pcmPosition;
    });
    return int(it - FItems.begin());
}

// ---- TSpxFileWriter ----

TSpxFileWriter::TSpxFileWriter(const QString &fileName, int channels, int rate, int quality, int complexity)
    : FFileName(fileName)
{
    FFile = std::fopen(QFile::encodeName(fileName).constData(), "wbe");
    if (!FFile)
        throw ESpxStream(FormatText(QStringLiteral("Cannot create file \"%s\". %s"),
                                    {fileName, QString::fromLocal8Bit(std::strerror(errno))}));
    // Full buffering of 64 KiB; setvbuf must come before the first write, so it follows fopen
    // directly.
    std::setvbuf(FFile, nullptr, _IOFBF, 64 * 1024);
    // Signature plus four 32-bit values make the 22 header bytes, after which Position marks where
    // coded data starts.
    Write(SpxFile::Signature, SpxFile::SignatureSize);
    WriteLE32(channels);
    WriteLE32(rate);
    WriteLE32(quality);
    WriteLE32(complexity);
}

TSpxFileWriter::~TSpxFileWriter()
{
    // Without Finish the file is closed as it is, with no list or trailer.
    if (FFile)
        std::fclose(FFile);
}

void TSpxFileWriter::Write(const void *data, size_t bytes)
{
    // Any write after Finish lands here.
    if (!FFile)
        throw ESpxStream(FormatText(QStringLiteral("The file \"%s\" is closed"), {FFileName}));
    // Zero bytes skip fwrite; Position counts bytes handed to the stdio buffer, not bytes already
    // on disk.
    if (bytes && std::fwrite(data, 1, bytes, FFile) != bytes)
        throw ESpxStream(FormatText(QStringLiteral("Cannot write to \"%s\". %s"),
                                    {FFileName, QString::fromLocal8Bit(std::strerror(errno))}));
    FPosition += int64_t(bytes);
}

void TSpxFileWriter::WriteLE32(int32_t value)
{
    uint8_t b[4];
    ::WriteLE32(b, uint32_t(value));
    Write(b, sizeof b);
}

void TSpxFileWriter::Finish(const TRecordSilenceList &silences)
{
    // The trailer points back at the list, so its offset is taken before the list is written.
    const int64_t listOffset = FPosition;
    silences.WriteTo(*this);
    uint8_t b[SpxFile::TrailerSize];
    ::WriteLE32(b, uint32_t(uint64_t(listOffset)));
    ::WriteLE32(b + 4, uint32_t(uint64_t(listOffset) >> 32));
    Write(b, sizeof b);
    // FFile is cleared before fclose so the destructor never closes it twice, even when fclose
    // fails; buffered write errors can first show up here.
    std::FILE *f = std::exchange(FFile, nullptr);
    if (std::fclose(f) != 0)
        throw ESpxStream(FormatText(QStringLiteral("Cannot write to \"%s\". %s"),
                                    {FFileName, QString::fromLocal8Bit(std::strerror(errno))}));
}

// ---- TOwnVoiceStream ----

TOwnVoiceStream::TOwnVoiceStream(int capacity)
    : FData(std::make_unique<uint8_t[]>(size_t(std::max(capacity, 2)))), FCapacity(std::max(capacity, 2))
{
}

void TOwnVoiceStream::Append(const void *data, int bytes)
{
    if (!data || bytes <= 0)
        return;
    const auto *src = static_cast<const uint8_t *>(data);
    std::lock_guard<std::mutex> lock(FLock);
    // A chunk at least as large as the buffer replaces everything: only its last FCapacity bytes
    // are kept.
    if (bytes >= FCapacity) {
        src += bytes - FCapacity;
        bytes = FCapacity;
        FHead = FSize = 0;
    }
    // Drops the oldest bytes to make room; e.g. capacity 10, head 0, size 7 and 5 new bytes drop
    // 2, giving head 2, size 5.
    const int excess = FSize + bytes - FCapacity;
    if (excess > 0) {
        FHead = (FHead + excess) % FCapacity;
        FSize -= excess;
    }
    // Continuing that example: the tail is 7, three bytes go to 7..9 and the other two wrap to
    // 0..1.
    const int tail = (FHead + FSize) % FCapacity;
    const int first = std::min(bytes, FCapacity - tail);
    std::memcpy(FData.get() + tail, src, size_t(first));
    std::memcpy(FData.get(), src + first, size_t(bytes - first));
    FSize += bytes;
}

int TOwnVoiceStream::Take(void *dest, int maxBytes)
{
    std::lock_guard<std::mutex> lock(FLock);
    // dest must hold maxBytes; a negative request takes nothing.
    const int n = std::clamp(maxBytes, 0, FSize);
    auto *out = static_cast<uint8_t *>(dest);
    // Copies across the wrap in at most two parts, then advances the head past the bytes taken.
    const int first = std::min(n, FCapacity - FHead);
    std::memcpy(out, FData.get() + FHead, size_t(first));
    std::memcpy(out + first, FData.get(), size_t(n - first));
    FHead = (FHead + n) % FCapacity;
    FSize -= n;
    return n;
}

int TOwnVoiceStream::Size() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FSize;
}

void TOwnVoiceStream::Clear()
{
    std::lock_guard<std::mutex> lock(FLock);
    FHead = FSize = 0;
}

// ---- TRecordSpx ----

TRecordSpx::TRecordSpx(const QString &fileName, int channels, int rate, int quality, int complexity, TRecordClock clock)
    : FEncoder(Clamp(channels, 1, 2), rate, Clamp(quality, 1, 10), Clamp(complexity, 1, 10)),
      FWriter(fileName, FEncoder.Channels, rate, FEncoder.Quality, FEncoder.Complexity), FClock(std::move(clock)),
      FCodedBlock(FEncoder.OutSize), FDataBegin(FWriter.Position())
{
    // Members are initialized in declaration order, so the writer gets the encoder's clamped
    // values and FDataBegin is the header size just written. This buffer holds one encoder block
    // in 16-bit samples; Record grows it for larger inputs.
    FMixBuffer.resize(size_t(FEncoder.BlockBytes / 2));
    // Room for two coded blocks; Record grows it when one call encodes more.
    FCoded.resize(size_t(FCodedBlock) * 2);
    // Gaps are measured from the start time until the first block arrives.
    FStartTime = FLastBlockTime = Now();
    LogFmt(QStringLiteral("Start record audio: %s"), TimeText(FStartTime));
}

TRecordSpx::~TRecordSpx()
{
    // Errors from Stop, and from logging them, are swallowed so the destructor never throws.
    try {
        Stop();
    } catch (const std::exception &e) {
        try {
            LogFmt(QStringLiteral("Cannot complete the SPX file %s: %s"), FileName(), QString::fromUtf8(e.what()));
        } catch (...) {
        }
    }
}

// A supplied clock replaces the steady one, so times can be driven from outside.
int64_t TRecordSpx::Now() const { return FClock ? FClock() : SteadyNow(); }

// Time since the last block that nothing accounts for: pauses, finished or running, are taken off.
int64_t TRecordSpx::GapMs(int64_t now) const
{
    // Example: last block at 1000 ms, a 150 ms pause since ended, now 1600 ms: the gap is 450 ms.
    // While still paused, the running pause is taken off too.
    int64_t g = now - (FLastBlockTime + FPausedTotal);
    if (FPaused)
        g -= now - FPauseStart;
    return g;
}

void TRecordSpx::AddSilence(int32_t length, int codedBytes, int64_t now)
{
    // Start is where the next coded bytes will land, relative to the data start, so the silence
    // sits before the block that ends the gap.
    const int32_t start = int32_t(FWriter.Position() - FDataBegin);
    FSilences.Add(start, length);
    FSilenceTotal += length;
    LogFmt(QStringLiteral("Adding silence: %d - %d. LastBlockTime: %s, Now: %s, BlockSize: %d"), start, length,
           TimeText(FLastBlockTime), TimeText(now), codedBytes);
}

void TRecordSpx::Record(const void *played, int size, TOwnVoiceStream &ownVoice)
{
    if (FStopped)
        return;
    size = std::max(size, 0);
    // Odd sizes round up to a whole sample so up to size bytes of own voice fit.
    const size_t samples = (size_t(size) + 1) / 2;
    if (FMixBuffer.size() < samples)
        FMixBuffer.resize(samples);
    auto *mix = reinterpret_cast<uint8_t *>(FMixBuffer.data());
    // Own voice is taken before the pause check, so voice captured during a pause is dropped.
    const int own = ownVoice.Take(mix, size);

    int blockSize = size;
    // With nothing played, only the own voice is recorded, and only as many bytes as were taken.
    if (!played) {
        blockSize = own;
    } else if (!FPaused) {
        if (own < size) {
            LogMsg(QStringLiteral("Not enough data in host audio stream"));
            // Missing own voice counts as silence in the mix.
            std::memset(mix + own, 0, size_t(size - own));
        }
        const auto *p = static_cast<const uint8_t *>(played);
        // Averages each 16-bit sample with the played one; memcpy reads samples that may be
        // unaligned, and an odd final byte stays unmixed.
        for (size_t i = 0; i < size_t(size) / 2; ++i) {
            int16_t other;
            std::memcpy(&other, p + 2 * i, 2);
            FMixBuffer[i] = int16_t((int(FMixBuffer[i]) + int(other)) / 2);
        }
    }
    if (blockSize == 0 || FPaused)
        return;

    int coded = 0;
    // Encodes in encoder blocks, the last one possibly short, appending each result to FCoded.
    for (int offset = 0; offset < blockSize; offset += FEncoder.BlockBytes) {
        const int c = FEncoder.Encode(mix + offset, std::min(FEncoder.BlockBytes, blockSize - offset));
        if (FCoded.size() < size_t(coded + c))
            FCoded.resize(size_t(coded + c));
        std::memcpy(FCoded.data() + coded, FEncoder.OutBuffer.get(), size_t(c));
        coded += c;
    }

    const int64_t now = Now();
    const int64_t g = GapMs(now);
    // With 100-byte coded blocks, a 1000 ms gap rounds to 5 blocks, 500 bytes, less 100 just
    // coded, leaving 400 of silence; a 400 or 500 ms gap rounds to 2 blocks and leaves 100, not
    // above one block, so nothing is added.
    if (g > GapThresholdMs) {
        // The blocks the gap stands for, less the block that ends it.
        const int64_t f = RoundDiv(g, BlockMs) * FCodedBlock - coded;
        if (f > FCodedBlock)
            AddSilence(int32_t(std::min<int64_t>(f, std::numeric_limits<int32_t>::max())), coded, now);
    }
    // The pause total is reset because gaps are measured from this block on.
    FLastBlockTime = now;
    FPausedTotal = 0;
    // Written after the silence entry, so the entry's Start precedes these bytes.
    FWriter.Write(FCoded.data(), size_t(coded));
}

void TRecordSpx::Pause()
{
    // A second Pause does not restart the pause time.
    if (FPaused)
        return;
    FPaused = true;
    FPauseStart = Now();
}

void TRecordSpx::Resume()
{
    if (!FPaused)
        return;
    // Adds the finished pause so GapMs leaves it out until the next block.
    FPausedTotal += Now() - FPauseStart;
    FPaused = false;
}

int TRecordSpx::RecordedTime() const
{
    const int64_t g = GapMs(Now());
    // A running gap counts in full, without taking off a block as Record does.
    const int64_t pending = g > GapThresholdMs ? RoundDiv(g, BlockMs) * FCodedBlock : 0;
    const int64_t coded = pending + FWriter.Position() - FDataBegin + FSilenceTotal;
    // Coded bytes to milliseconds at 200 ms per coded block: 1000 bytes with 100-byte blocks give
    // 2000 ms.
    return int(RoundDiv(coded * BlockMs, FCodedBlock));
}

void TRecordSpx::Stop()
{
    if (FStopped)
        return;
    // Set first, so a throw from Finish does not lead the destructor to try again.
    FStopped = true;
    const int64_t now = Now();
    LogFmt(QStringLiteral("Closing SPX stream. DataBegin: %d Pos: %d"), FDataBegin, FWriter.Position());
    const int64_t g = GapMs(now);
    if (g > GapThresholdMs) {
        // The last block written already covers 200 ms of the gap.
        const int64_t f = RoundDiv(g - BlockMs, BlockMs) * FCodedBlock;
        // E.g. a 1000 ms gap: the 800 ms left round to 4 blocks of silence.
        LogFmt(QStringLiteral("Silence to add: %d, %d"), f, f % FCodedBlock);
        if (f > 0)
            AddSilence(int32_t(std::min<int64_t>(f, std::numeric_limits<int32_t>::max())), 0, now);
    }
    // Taken before Finish, which moves Position past the list and trailer.
    const int64_t p = FWriter.Position();
    LogFmt(QStringLiteral("Audio Length: %d"), p - FDataBegin);
    FWriter.Finish(FSilences);
    // Coded bytes with silences included; five coded blocks make a second.
    const int64_t total = p - FDataBegin + FSilenceTotal;
    LogFmt(QStringLiteral("Audio + Silence: %d (%ds), Start: %s, Stop: %s, Len: %d"), total,
           total / (int64_t(5) * FCodedBlock), TimeText(FStartTime), TimeText(now), now - FStartTime);
}

// ---- TSpxStream ----

void TSpxStream::Invalid() { throw ESpxStream(TMsg::sInvalidSpxFile); }

void TSpxStream::ReadExactly(void *data, int64_t bytes)
{
    // A short read means the file does not fit the layout.
    if (FFile.read(static_cast<char *>(data), bytes) != bytes)
        Invalid();
}

TSpxStream::TSpxStream(const QString &fileName, bool applySilence) : FFileName(fileName), FFile(fileName)
{
    if (!FFile.open(QIODevice::ReadOnly))
        throw ESpxStream(FormatText(QStringLiteral("Cannot open file \"%s\". %s"), {fileName, FFile.errorString()}));
    const int64_t fileSize = FFile.size();

    char signature[SpxFile::SignatureSize];
    // A file without the signature is read as the bare variant: the four values from offset 0,
    // data to the end of the file, no list.
    FHasSignature = FFile.read(signature, SpxFile::SignatureSize) == SpxFile::SignatureSize &&
                    std::memcmp(signature, SpxFile::Signature, SpxFile::SignatureSize) == 0;
    // Silences are applied only when the file has a list to read.
    FApplySilence = FHasSignature && applySilence;
    if (!FHasSignature && !FFile.seek(0))
        Invalid();
    uint8_t header[SpxFile::BareHeaderSize];
    ReadExactly(header, sizeof header);
    FChannels = int32_t(ReadLE32(header));
    FRate = int32_t(ReadLE32(header + 4));
    FQuality = int32_t(ReadLE32(header + 8));
    FComplexity = int32_t(ReadLE32(header + 12));
    // The same ranges the recorder clamps to; the rate is not checked here.
    if (FChannels < 1 || FChannels > 2 || FQuality < 1 || FQuality > 10 || FComplexity < 1 || FComplexity > 10)
        Invalid();
    FDataBegin = FFile.pos();

    std::vector<uint8_t> entries;
    if (FHasSignature) {
        // The count and the trailer must fit after the header.
        if (fileSize < FDataBegin + SpxFile::MinListSize)
            Invalid();
        uint8_t trailer[SpxFile::TrailerSize];
        if (!FFile.seek(fileSize - SpxFile::TrailerSize))
            Invalid();
        ReadExactly(trailer, sizeof trailer);
        const uint64_t listOffset = uint64_t(ReadLE32(trailer)) | (uint64_t(ReadLE32(trailer + 4)) << 32);
        // The offset may not point into the header and must leave room for the count and the
        // trailer.
        if (listOffset < uint64_t(FDataBegin) || listOffset > uint64_t(fileSize - SpxFile::MinListSize))
            Invalid();
        FDataEnd = int64_t(listOffset);
        // Without ApplySilence the list is skipped and entries stays empty.
        if (FApplySilence) {
            uint8_t b[4];
            if (!FFile.seek(FDataEnd))
                Invalid();
            ReadExactly(b, sizeof b);
            const int32_t count = int32_t(ReadLE32(b));
            // The entries must lie between the count and the trailer.
            if (count < 0 || int64_t(count) * 8 > fileSize - FDataEnd - SpxFile::MinListSize)
                Invalid();
            // Each entry is eight bytes: Start, then Length.
            entries.resize(size_t(count) * 8);
            ReadExactly(entries.data(), int64_t(entries.size()));
        }
    } else {
        FDataEnd = fileSize;
    }

    {
        // A temporary encoder with the file's settings supplies the frame sizes.
        const TSpxEncoder probe(FChannels, FRate, FQuality, FComplexity);
        FFrameBytes = probe.FrameBytes;
        FEncodedFrameSize = probe.EncodedFrameSize;
    }
    FCodedBlock = TSpxEncoder::FramesPerBlock * FEncodedFrameSize;
    FPcmBlock = TSpxEncoder::FramesPerBlock * FFrameBytes;
    FDecoder = std::make_unique<TSpxDecoder>(FChannels, FRate, FQuality, FComplexity);
    FCoded = std::make_unique<uint8_t[]>(size_t(FCodedBlock));

    const int64_t dataSize = FDataEnd - FDataBegin;
    // Data must be whole coded frames, which keeps every decode on a frame boundary.
    if (dataSize % FEncodedFrameSize != 0)
        Invalid();
    // Silences lie in order on frame boundaries inside the coded data, as the recorder writes them.
    int32_t previous = 0;
    for (size_t i = 0; i < entries.size(); i += 8) {
        const int32_t start = int32_t(ReadLE32(&entries[i]));
        const int32_t length = int32_t(ReadLE32(&entries[i + 4]));
        if (start < previous || start > dataSize || start % FEncodedFrameSize != 0 || length < 0)
            Invalid();
        FSilences.Add(start, length);
        previous = start;
    }
    if (!FSilences.MapToPcm(FPcmBlock, FCodedBlock, FFrameBytes, FEncodedFrameSize))
        Invalid();
    // Decoded length of the data plus all silences; e.g. 200 coded bytes in 20-byte frames of 320
    // PCM bytes give 3200, plus the silence PCM.
    FPcmSize = dataSize / FEncodedFrameSize * FFrameBytes + FSilences.PcmTotal();
}

TSpxStream::~TSpxStream() = default;

int64_t TSpxStream::Write(const void *, int64_t) { throw ESpxStream("Cannot write to a SPX file opened readonly"); }

int64_t TSpxStream::Read(void *buffer, int64_t count)
{
    auto *out = static_cast<uint8_t *>(buffer);
    int64_t done = 0;
    // Each pass serves buffered PCM, zeros of a silence, or decodes the next piece, until count is
    // met or the stream ends.
    while (done < count && FPosition < FPcmSize) {
        const int64_t want = std::min(count - done, FPcmSize - FPosition);
        if (FPcmServed < FPcmCount) {
            const int64_t n = std::min<int64_t>(want, FPcmCount - FPcmServed);
            SPX_ASSERT(n > 0 && FPcmServed + n <= FPcmCount && done + n <= count);
            std::memcpy(out + done, FPcm + FPcmServed, size_t(n));
            FPcmServed += int(n);
            FPosition += n;
            done += n;
            continue;
        }
        // A silence takes over once the position reaches its PcmStart; one already passed is
        // stepped over.
        if (FApplySilence && FNextSilence < FSilences.Count()) {
            const TRecordSilence &s = FSilences[FNextSilence];
            if (FPosition >= s.PcmStart) {
                const int64_t end = s.PcmStart + s.PcmLength;
                if (FPosition >= end) {
                    ++FNextSilence;
                    continue;
                }
                const int64_t n = std::min(want, end - FPosition);
                std::memset(out + done, 0, size_t(n));
                FPosition += n;
                done += n;
                continue;
            }
        }
        DecodeNext();
    }
    return done;
}

void TSpxStream::DecodeNext()
{
    // Decodes at most one block, never past the data end, and stops at the next silence's Start so
    // PCM positions match MapToPcm.
    int64_t limit = std::min<int64_t>(FCodedBlock, FDataEnd - FDataBegin - FCodedPos);
    if (FApplySilence && FNextSilence < FSilences.Count())
        limit = std::min<int64_t>(limit, FSilences[FNextSilence].Start - FCodedPos);
    SPX_ASSERT(limit > 0);
    const int64_t at = FDataBegin + FCodedPos;
    // Seeks only after Reposition moved the coded position; sequential reads continue in place.
    if (FFile.pos() != at && !FFile.seek(at))
        Invalid();
    ReadExactly(FCoded.get(), limit);
    // Every limit is whole frames, so this is the exact decoded size.
    const int expected = int(limit / FEncodedFrameSize * FFrameBytes);
    FPcm = FDecoder->DecodeBlock(FCoded.get(), int(limit), expected);
    FPcmCount = expected;
    // After a seek the first FSkip decoded bytes are dropped, landing inside the frame.
    FPcmServed = FSkip;
    FSkip = 0;
    FCodedPos += limit;
    SPX_ASSERT(FPcmServed <= FPcmCount);
}

void TSpxStream::Reposition(int64_t position)
{
    // Drops buffered PCM and restarts the decoder, since decoding resumes at another frame.
    FPcm = nullptr;
    FPcmCount = FPcmServed = 0;
    FDecoder->Restart();
    int64_t before = 0;
    FNextSilence = 0;
    if (FApplySilence) {
        // The first silence ending after the target; its PcmBefore is the silence PCM in front of
        // it.
        FNextSilence = FSilences.Locate(position);
        if (FNextSilence < FSilences.Count()) {
            const TRecordSilence &s = FSilences[FNextSilence];
            before = s.PcmBefore;
            // Inside a silence: decoding resumes at its Start and Read emits the remaining zeros
            // first.
            if (position >= s.PcmStart) {
                FCodedPos = s.Start;
                FSkip = 0;
                FPosition = position;
                return;
            }
        } else {
            // Past every silence, all silence PCM lies before the target.
            before = FSilences.PcmTotal();
        }
    }
    const int64_t dataPcm = position - before;
    // With 320-byte PCM frames and 20-byte coded frames, data position 1000 is frame 3, coded
    // offset 60, skipping 40 decoded bytes.
    const int64_t frame = dataPcm / FFrameBytes;
    FCodedPos = frame * FEncodedFrameSize;
    FSkip = int(dataPcm - frame * FFrameBytes);
    FPosition = position;
}

void TSpxStream::SetPosition(int64_t position)
{
    position = std::max<int64_t>(position, 0);
    // Rounds down to a whole PcmBlock before capping at PcmSize, which need not be a block
    // multiple.
    position -= position % FPcmBlock;
    Reposition(std::min(position, FPcmSize));
}

int64_t TSpxStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? FPosition : FPcmSize;
    int64_t target;
    // An overflowing sum saturates to the nearer end instead of wrapping.
    if (__builtin_add_overflow(base, offset, &target))
        target = offset < 0 ? 0 : FPcmSize;
    SetPosition(target);
    return FPosition;
}
