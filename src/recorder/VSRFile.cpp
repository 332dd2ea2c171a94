/*
 * Writes and reads screen recordings. The writer reserves room for the header and sends image
 * records into segments, each beginning at a key frame. On Close it appends a key-frame table and
 * a cursor table, each a segment of its own, and then writes the header at offset 0.
 * AppendRecordingParts later adds speech, and an overlay with a trailer at the very end. The
 * playback class checks the header, loads both tables, then walks the segments record by record
 * through FSegment, using each key frame's stored length to find where its segment ends. Seeking
 * and skipping move the key-frame index and drop the open segment.
 */
#include "recorder/VSRFile.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <QBuffer>
#include <QtEndian>

#include "base/LogFile.h"
#include "base/Messages.h"
#include "recorder/RecordBitmap.h"

namespace {

constexpr int MagicSize = 6;
constexpr int TrailerMagicSize = 9;
constexpr size_t ScratchSize = 64 * 1024;
// Bits of a record grow in steps of at least this much as they arrive, so that a lying length
// cannot make the reader allocate more than the data really holds.
constexpr qsizetype BitsGrowth = 1024 * 1024;

// A double is stored as its 64-bit pattern in little-endian order, so the layout does not depend
// on the host's byte order.
void PutDouble(uint8_t *p, double v) { qToLittleEndian<quint64>(std::bit_cast<quint64>(v), p); }
double GetDouble(const uint8_t *p) { return std::bit_cast<double>(qFromLittleEndian<quint64>(p)); }

void WriteAll(QFile &file, const void *data, qint64 length)
{
    if (file.write(static_cast<const char *>(data), length) != length)
        throw EScreenRecorderFile(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
}

// Copies the bytes from begin up to end of from into to. A read that returns nothing before the
// range is done throws, so a range beyond the end of from is reported instead of copied short.
void CopyBytes(QIODevice &from, qint64 begin, qint64 end, QIODevice &to)
{
    char buffer[16 * 1024];
    if (!from.seek(begin))
        throw EScreenRecorderFile(QStringLiteral("Cannot read: %1").arg(from.errorString()));
    for (qint64 left = end - begin; left > 0;) {
        const qint64 got = from.read(buffer, std::min<qint64>(left, sizeof buffer));
        if (got <= 0)
            throw EScreenRecorderFile(QStringLiteral("Cannot read: %1").arg(from.errorString()));
        if (to.write(buffer, got) != got)
            throw EScreenRecorderFile(QStringLiteral("Cannot write: %1").arg(to.errorString()));
        left -= got;
    }
}

} // namespace

// ---- header ----

void TScreenRecorderHeader::WriteTo(uint8_t *p) const
{
    // Zeroing fills the gap after the 6-byte magic and any bytes after the last field.
    std::memset(p, 0, VSRHeaderSize);
    std::memcpy(p, VSRMagic, MagicSize);
    PutDouble(p + 8, StartTime);
    PutDouble(p + 16, EndTime);
    qToLittleEndian<quint32>(StartTick, p + 24);
    qToLittleEndian<quint32>(StopTickLessPauses, p + 28);
    qToLittleEndian<qint64>(EndOfRecordingData, p + 32);
    qToLittleEndian<qint32>(KeyFrameLeft, p + 40);
    qToLittleEndian<qint32>(KeyFrameTop, p + 44);
    qToLittleEndian<qint32>(Width, p + 48);
    qToLittleEndian<qint32>(Height, p + 52);
    qToLittleEndian<qint64>(KeyFrameTableOffset, p + 56);
    qToLittleEndian<qint64>(CursorTableOffset, p + 64);
}

TScreenRecorderHeader TScreenRecorderHeader::ReadFrom(const uint8_t *p)
{
    // Only the magic is checked here; Validate checks offsets and sizes once the file size is
    // known.
    if (std::memcmp(p, VSRMagic, MagicSize) != 0)
        throw EScreenRecorderFile(Msg(TMsg::sInvalidSRFile));
    TScreenRecorderHeader h;
    h.StartTime = GetDouble(p + 8);
    h.EndTime = GetDouble(p + 16);
    h.StartTick = qFromLittleEndian<quint32>(p + 24);
    h.StopTickLessPauses = qFromLittleEndian<quint32>(p + 28);
    h.EndOfRecordingData = qFromLittleEndian<qint64>(p + 32);
    h.KeyFrameLeft = qFromLittleEndian<qint32>(p + 40);
    h.KeyFrameTop = qFromLittleEndian<qint32>(p + 44);
    h.Width = qFromLittleEndian<qint32>(p + 48);
    h.Height = qFromLittleEndian<qint32>(p + 52);
    h.KeyFrameTableOffset = qFromLittleEndian<qint64>(p + 56);
    h.CursorTableOffset = qFromLittleEndian<qint64>(p + 64);
    return h;
}

void TScreenRecorderHeader::Validate(qint64 fileSize) const
{
    // Segments, key-frame table, cursor table and speech follow one another in this order.
    const bool ordered = VSRHeaderSize <= KeyFrameTableOffset && KeyFrameTableOffset <= CursorTableOffset &&
                         CursorTableOffset <= EndOfRecordingData && EndOfRecordingData <= fileSize;
    // Sizes of 0 pass, and the upper bound is the largest side DecodeRecordBitmap accepts.
    const bool sized = Width >= 0 && Height >= 0 && Width <= MaxRecordBitmapSide && Height <= MaxRecordBitmapSide;
    if (!ordered || !sized)
        throw EScreenRecorderFile(Msg(TMsg::sInvalidSRFile));
}

// ---- writer ----

TScreenRecorderFile::TScreenRecorderFile(const QString &fileName, const TRecordingClock &clock)
    : FFileName(fileName), FClock(clock), FFile(fileName)
{
    // Truncate discards any old file, because the whole layout is written from the start.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EScreenRecorderFile(QStringLiteral("Cannot create %1: %2").arg(fileName, FFile.errorString()));
    FHeader.StartTime = FClock.Now();
    FHeader.StartTick = FClock.Tick();
    // The header is written at close; until then the file has none.
    const uint8_t reserved[VSRHeaderSize] = {};
    // Records begin right after this reserved space, and the reader requires every key frame's
    // offset to be at least VSRHeaderSize.
    WriteAll(FFile, reserved, VSRHeaderSize);
    FKeyFrames.reserve(1024);
    FCursors.reserve(4096);
    // Opens the first segment with no record (length 0), so FKeyFrames is never empty and
    // EndSegment always has an entry to update.
    StartKeyFrame(0, nullptr, 0);
}

TScreenRecorderFile::~TScreenRecorderFile()
{
    if (FClosed)
        return;
    // Errors are logged rather than thrown, because an exception leaving a destructor would
    // terminate the program.
    try {
        Close();
    } catch (const std::exception &e) {
        if (Tracer())
            LogFmt(QStringLiteral("Closing %s failed: %s"), FFileName, QString::fromUtf8(e.what()));
    }
}

void TScreenRecorderFile::SetScreenSize(int32_t width, int32_t height)
{
    FHeader.Width = width;
    FHeader.Height = height;
}

void TScreenRecorderFile::WriteRecord(uint32_t time, int32_t x, int32_t y, const void *bytes, uint32_t length)
{
    // Each record is a fixed head of time, x, y and length, followed by length bytes, all in the
    // current segment.
    uint8_t head[ImageRecordHeaderSize];
    qToLittleEndian<quint32>(time, head);
    qToLittleEndian<qint32>(x, head + 4);
    qToLittleEndian<qint32>(y, head + 8);
    qToLittleEndian<quint32>(length, head + 12);
    FSegment.Write(head, ImageRecordHeaderSize);
    FSegment.Write(bytes, length);
}

void TScreenRecorderFile::CheckOpen() const
{
    if (FClosed)
        throw EScreenRecorderFile(QStringLiteral("%1 is already closed").arg(FFileName));
}

void TScreenRecorderFile::AddImage(uint32_t time, int32_t x, int32_t y, const void *bytes, uint32_t length)
{
    CheckOpen();
    WriteRecord(time, x, y, bytes, length);
    ++FImages;
}

void TScreenRecorderFile::EndSegment()
{
    // Returns when no segment is open, so a second call does not finish the same segment twice.
    if (!FSegment.Active())
        return;
    FSegment.Finish();
    // The segment's TotalIn becomes the key frame's stored length, which the reader compares with
    // its own TotalOut to tell where the records end.
    FKeyFrames.back().UncompressedLength = FSegment.TotalIn();
}

void TScreenRecorderFile::StartKeyFrame(uint32_t time, const void *bytes, uint32_t length)
{
    CheckOpen();
    EndSegment();
    TKeyFrameEntry entry;
    // The offset is taken after the previous segment is finished, so it points to where the new
    // segment's bytes begin.
    entry.Offset = FFile.pos();
    entry.StartTime = FClock.Now();
    entry.Time = time;
    FKeyFrames.push_back(entry);
    FSegment.Begin(&FFile);
    if (length >= 1)
        WriteRecord(time, FHeader.KeyFrameLeft, FHeader.KeyFrameTop, bytes, length);
}

void TScreenRecorderFile::AddCursor(uint32_t time, QPoint point)
{
    // Samples store positions as int16, so values are clamped: x = 40000 becomes 32767, and -50000
    // becomes -32768.
    auto clamp16 = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    FCursors.push_back({time, clamp16(point.x()), clamp16(point.y())});
}

template <class TEntry, class TPut>
void TScreenRecorderFile::WriteTable(const std::vector<TEntry> &table, int entrySize, TPut put)
{
    // Table layout is a 32-bit entry count followed by count entries of entrySize bytes, built in
    // memory and written as a single segment.
    QByteArray content(4 + qsizetype(table.size()) * entrySize, '\0');
    uint8_t *p = reinterpret_cast<uint8_t *>(content.data());
    qToLittleEndian<quint32>(quint32(table.size()), p);
    p += 4;
    for (const TEntry &e : table) {
        put(e, p);
        p += entrySize;
    }
    FSegment.Begin(&FFile);
    FSegment.Write(content.constData(), size_t(content.size()));
    FSegment.Finish();
}

void TScreenRecorderFile::Close()
{
    if (FClosed)
        return;
    // Set before any step that can throw, so neither a second call nor the destructor repeats a
    // close that failed partway.
    FClosed = true;
    EndSegment();
    FHeader.EndTime = FClock.Now();
    // The subtraction is done modulo 2^32, like the tick counter itself.
    FHeader.StopTickLessPauses = FClock.Tick() - FPausedTotal;

    // The tables follow the last segment directly, in the order Validate demands: key-frame table,
    // cursor table, then EndOfRecordingData at the end of the written data.
    FHeader.KeyFrameTableOffset = FFile.pos();
    WriteTable(FKeyFrames, KeyFrameEntrySize, [](const TKeyFrameEntry &e, uint8_t *p) {
        qToLittleEndian<qint64>(e.Offset, p);
        qToLittleEndian<quint64>(e.UncompressedLength, p + 8);
        PutDouble(p + 16, e.StartTime);
        qToLittleEndian<quint32>(e.Time, p + 24);
    });
    FHeader.CursorTableOffset = FFile.pos();
    WriteTable(FCursors, CursorSampleSize, [](const TCursorSample &c, uint8_t *p) {
        qToLittleEndian<quint32>(c.Time, p);
        qToLittleEndian<qint16>(c.X, p + 4);
        qToLittleEndian<qint16>(c.Y, p + 6);
    });
    FHeader.EndOfRecordingData = FFile.pos();

    uint8_t header[VSRHeaderSize];
    FHeader.WriteTo(header);
    // The header goes in last because its offsets are known only now.
    if (!FFile.seek(0))
        throw EScreenRecorderFile(QStringLiteral("Cannot write %1: %2").arg(FFileName, FFile.errorString()));
    WriteAll(FFile, header, VSRHeaderSize);
    if (!FFile.flush())
        throw EScreenRecorderFile(QStringLiteral("Cannot write %1: %2").arg(FFileName, FFile.errorString()));
    FFile.close();
    LogFmt(QStringLiteral("Total images written: %d"), FImages);
}

// ---- readers ----

TCustomScreenRecorderPlaybackFile::TCustomScreenRecorderPlaybackFile() : FScratch(new uint8_t[ScratchSize]) {}

TCustomScreenRecorderPlaybackFile::~TCustomScreenRecorderPlaybackFile() = default;

void TCustomScreenRecorderPlaybackFile::Invalid() { throw EScreenRecorderFile(Msg(TMsg::sInvalidSRFile)); }

void TCustomScreenRecorderPlaybackFile::SetStream(QIODevice *stream)
{
    // The open segment belongs to the old stream, so it is ended before the stream changes.
    DropSegment();
    FStream = stream;
}

void TCustomScreenRecorderPlaybackFile::DropSegment() { FSegment.End(); }

void TCustomScreenRecorderPlaybackFile::ReadHeader()
{
    uint8_t bytes[VSRHeaderSize];
    const qint64 size = FStream->size();
    // The stream must hold a whole header. ReadFrom then checks the magic, and Validate checks the
    // offsets against the real size.
    if (size < VSRHeaderSize || !FStream->seek(0) ||
        FStream->read(reinterpret_cast<char *>(bytes), VSRHeaderSize) != VSRHeaderSize)
        Invalid();
    FHeader = TScreenRecorderHeader::ReadFrom(bytes);
    FHeader.Validate(size);
}

template <class TEntry, class TParse>
void TCustomScreenRecorderPlaybackFile::ReadTable(qint64 begin, qint64 end, int entrySize, std::vector<TEntry> &table,
                                                  TParse parse)
{
    // Entries are appended as they arrive, so a lying count costs nothing.
    uint8_t entry[KeyFrameEntrySize];
    table.clear();
    FSegment.Begin(FStream, begin, end);
    if (!FSegment.ReadFully(entry, 4))
        Invalid();
    const quint32 count = qFromLittleEndian<quint32>(entry);
    // The reservation is capped at 4096, so a count of four billion with no data behind it fails
    // at the first missing entry instead of allocating.
    table.reserve(std::min<quint32>(count, 4096));
    for (quint32 i = 0; i < count; ++i) {
        if (!FSegment.ReadFully(entry, size_t(entrySize)))
            Invalid();
        table.push_back(parse(entry));
    }
    DropSegment();
}

void TCustomScreenRecorderPlaybackFile::ReadTables()
{
    DropSegment();
    // -1 means no segment has been read yet, so the first ReadNextImage opens segment 0.
    FKeyFrameIndex = -1;
    ReadTable(FHeader.KeyFrameTableOffset, FHeader.CursorTableOffset, KeyFrameEntrySize, FKeyFrames,
              [this](const uint8_t *entry) {
                  TKeyFrameEntry e;
                  e.Offset = qFromLittleEndian<qint64>(entry);
                  e.UncompressedLength = qFromLittleEndian<quint64>(entry + 8);
                  e.StartTime = GetDouble(entry + 16);
                  e.Time = qFromLittleEndian<quint32>(entry + 24);
                  // Segments lie between the header and the key-frame table.
                  if (e.Offset < VSRHeaderSize || e.Offset > FHeader.KeyFrameTableOffset)
                      Invalid();
                  return e;
              });
    ReadTable(FHeader.CursorTableOffset, FHeader.EndOfRecordingData, CursorSampleSize, FCursors,
              [](const uint8_t *entry) {
                  return TCursorSample{qFromLittleEndian<quint32>(entry), qFromLittleEndian<qint16>(entry + 4),
                                       qFromLittleEndian<qint16>(entry + 6)};
              });
}

void TCustomScreenRecorderPlaybackFile::NextSegment()
{
    const int next = FKeyFrameIndex + 1;
    LogFmt(QStringLiteral("Next KeyFrame: %d -> %d"), FKeyFrameIndex, next);
    DropSegment();
    FKeyFrameIndex = next;
    // Past the last key frame no segment is opened, which ReadNextImage reports as the end.
    if (FKeyFrameIndex < int(FKeyFrames.size()))
        FSegment.Begin(FStream, FKeyFrames[size_t(FKeyFrameIndex)].Offset, FHeader.KeyFrameTableOffset);
}

bool TCustomScreenRecorderPlaybackFile::ReadBits(uint32_t length, QByteArray &bitmap)
{
    // left is how many record bytes the segment still holds by its stored length; it is 0 once
    // TotalOut reaches that length.
    const quint64 declared = FKeyFrames[size_t(FKeyFrameIndex)].UncompressedLength;
    const quint64 left = declared > FSegment.TotalOut() ? declared - FSegment.TotalOut() : 0;
    // Example: a stored length of 10000 with TotalOut at 9000 leaves 1000. A record claiming 5000
    // bytes skips those 1000, so the next call moves on to the next segment.
    if (length > MaxImageRecordLength || length > left) {
        // Cannot be a whole record: pass over what the segment still holds.
        for (quint64 skip = std::min<quint64>(length, left); skip > 0;) {
            const size_t want = size_t(std::min<quint64>(skip, ScratchSize));
            const size_t got = FSegment.Read(FScratch.get(), want);
            skip -= got;
            if (got < want)
                break;
        }
        return false;
    }
    qsizetype got = 0;
    while (got < qsizetype(length)) {
        // Chunks are max(got, BitsGrowth), so the buffer at most doubles per step. A 5 MiB record
        // is read as 1, 1, 2 and 1 MiB, and memory grows only as bytes actually arrive.
        const qsizetype want = std::min<qsizetype>(qsizetype(length) - got, std::max(got, BitsGrowth));
        bitmap.resize(got + want);
        const qsizetype n = qsizetype(FSegment.Read(bitmap.data() + got, size_t(want)));
        got += n;
        // A short read leaves a partial bitmap, which the caller then empties.
        if (n < want)
            return false;
    }
    bitmap.resize(got);
    return true;
}

bool TCustomScreenRecorderPlaybackFile::ReadNextImage(TImageRecord &record, QByteArray &bitmap)
{
    // Cleared first, so every false return and every unreadable record leaves an empty bitmap.
    bitmap.resize(0);
    if (!FStream)
        return false;
    const int count = int(FKeyFrames.size());
    if (FKeyFrameIndex >= count)
        return false;
    // Moves to the next segment on the first read, after a seek or skip has dropped the segment,
    // and when the current segment's stored length is used up.
    if (FKeyFrameIndex < 0 || !FSegment.Active() ||
        FSegment.TotalOut() >= FKeyFrames[size_t(FKeyFrameIndex)].UncompressedLength)
        NextSegment();
    // No active segment at this point means every key frame has been read.
    if (!FSegment.Active())
        return false;
    uint8_t head[ImageRecordHeaderSize];
    if (!FSegment.ReadFully(head, ImageRecordHeaderSize))
        return false;
    record.Time = qFromLittleEndian<quint32>(head);
    record.X = qFromLittleEndian<qint32>(head + 4);
    record.Y = qFromLittleEndian<qint32>(head + 8);
    record.Length = qFromLittleEndian<quint32>(head + 12);
    // A record whose bits cannot be read still returns true, with its head filled in and an empty
    // bitmap, so the caller can move on to the next record.
    if (!ReadBits(record.Length, bitmap))
        bitmap.resize(0);
    return true;
}

bool TCustomScreenRecorderPlaybackFile::ReadNextImage(TImageRecord &record, QBuffer &stream)
{
    // The buffer's bytes are replaced while the QBuffer is closed, then it is reopened at position
    // 0 so the caller reads the new bitmap from its first byte.
    if (stream.isOpen())
        stream.close();
    const bool ok = ReadNextImage(record, stream.buffer());
    stream.open(QIODevice::ReadWrite);
    stream.seek(0);
    return ok;
}

uint32_t TCustomScreenRecorderPlaybackFile::SeekToTime(uint32_t time)
{
    // Takes the first key frame at or after time, scanning in table order. Key frames at 0, 5000
    // and 9000 with a time of 6000 pick the one at 9000.
    const auto it =
        std::find_if(FKeyFrames.begin(), FKeyFrames.end(), [time](const TKeyFrameEntry &e) { return e.Time >= time; });
    // Past the last key frame the position stays unchanged and the recording's end tick is
    // returned.
    if (it == FKeyFrames.end())
        return FHeader.StopTickLessPauses;
    // The index is set one before that key frame and the segment is dropped, so the next
    // ReadNextImage opens it. The returned time is where playback resumes.
    FKeyFrameIndex = int(it - FKeyFrames.begin()) - 1;
    DropSegment();
    return it->Time;
}

int TCustomScreenRecorderPlaybackFile::SkipStep(int keyFrames)
{
    // keyFrames / 20 with halves to the even neighbour, in integers.
    int step = keyFrames / 20;
    const int rest = keyFrames % 20;
    // 15 key frames give 0 rest 15, so 1. 30 give 1 rest 10 with 1 odd, so 2. 50 give 2 rest 10
    // with 2 even, so 2. Anything below 11 ends at the minimum of 1.
    if (rest > 10 || (rest == 10 && step % 2 == 1))
        ++step;
    return std::max(step, 1);
}

uint32_t TCustomScreenRecorderPlaybackFile::SkipKeyFrames(bool forward)
{
    const int count = int(FKeyFrames.size());
    const int step = SkipStep(count);
    if (forward)
        FKeyFrameIndex = std::min(FKeyFrameIndex + step - 1, count - 1);
    else
        FKeyFrameIndex = std::max(FKeyFrameIndex - step - 1, -1);
    DropSegment();
    const int next = FKeyFrameIndex + 1;
    return next < count ? FKeyFrames[size_t(next)].Time : FHeader.StopTickLessPauses;
}

const TCursorSample *TCustomScreenRecorderPlaybackFile::CursorAfter(uint32_t time) const
{
    // upper_bound assumes the samples are in time order and finds the first one strictly after
    // time. The pointer stays valid until the cursor table is reloaded.
    const auto it = std::upper_bound(FCursors.begin(), FCursors.end(), time,
                                     [](uint32_t t, const TCursorSample &c) { return t < c.Time; });
    return it == FCursors.end() ? nullptr : &*it;
}

TRecordingParts TCustomScreenRecorderPlaybackFile::LocateParts() const
{
    TRecordingParts parts;
    const qint64 size = FStream->size();
    // Without an overlay trailer, speech runs from the end of the recording data to the end of the
    // file, and may be empty.
    parts.SpeechBegin = FHeader.EndOfRecordingData;
    parts.SpeechEnd = size;
    uint8_t trailer[VSRTrailerSize];
    // The trailer is the last VSRTrailerSize bytes: the magic first, then the overlay's begin at
    // offset 16 and its end at offset 24.
    if (size > VSRTrailerSize && FStream->seek(size - VSRTrailerSize) &&
        FStream->read(reinterpret_cast<char *>(trailer), VSRTrailerSize) == VSRTrailerSize &&
        std::memcmp(trailer, VSROverlayTrailerMagic, TrailerMagicSize) == 0) {
        parts.HasOverlay = true;
        parts.OverlayBegin = qFromLittleEndian<qint64>(trailer + 16);
        parts.OverlayEnd = qFromLittleEndian<qint64>(trailer + 24);
        // The overlay must lie after the recording data and before the trailer.
        if (parts.OverlayBegin < FHeader.EndOfRecordingData || parts.OverlayEnd < parts.OverlayBegin ||
            parts.OverlayEnd > size - VSRTrailerSize)
            Invalid();
        parts.SpeechEnd = parts.OverlayBegin;
    }
    return parts;
}

std::unique_ptr<TScreenRecorderOverlayFile> TCustomScreenRecorderPlaybackFile::LoadOverlay() const
{
    const TRecordingParts parts = LocateParts();
    if (!parts.HasOverlay)
        return nullptr;
    if (!FStream->seek(parts.OverlayBegin))
        Invalid();
    auto overlay = std::make_unique<TScreenRecorderOverlayFile>();
    // OverlayEnd is the limit, so the overlay's ranges cannot reach into the trailer.
    overlay->LoadOverlay(*FStream, parts.OverlayEnd);
    return overlay;
}

void TCustomScreenRecorderPlaybackFile::CopySpeech(QIODevice &out) const
{
    const TRecordingParts parts = LocateParts();
    CopyBytes(*FStream, parts.SpeechBegin, parts.SpeechEnd, out);
}

TScreenRecorderPlaybackFile::TScreenRecorderPlaybackFile(const QString &fileName) : FFileName(fileName), FFile(fileName)
{
    if (!FFile.open(QIODevice::ReadOnly))
        throw EScreenRecorderFile(QStringLiteral("Cannot open %1: %2").arg(fileName, FFile.errorString()));
    // The stream is set before the header is read, and the header before the tables, because
    // ReadTables relies on the header's offsets.
    SetStream(&FFile);
    ReadHeader();
    ReadTables();
}

// ---- completing a recording ----

void AppendRecordingParts(const QString &recordingFile, const QString &speechFile, const QString &overlayFile)
{
    QFile out(recordingFile);
    // exists is checked first because opening for writing would otherwise create an empty file.
    // Append mode puts every write at the end.
    if (!out.exists() || !out.open(QIODevice::ReadWrite | QIODevice::Append))
        throw EScreenRecorderFile(QStringLiteral("Cannot open %1: %2").arg(recordingFile, out.errorString()));
    auto append = [&out](const QString &name) {
        QFile in(name);
        if (!in.open(QIODevice::ReadOnly))
            throw EScreenRecorderFile(QStringLiteral("Cannot open %1: %2").arg(name, in.errorString()));
        CopyBytes(in, 0, in.size(), out);
    };
    // Speech goes directly behind the recording data, where LocateParts expects it. A speech or
    // overlay file that does not exist is skipped.
    if (QFile::exists(speechFile))
        append(speechFile);
    if (QFile::exists(overlayFile)) {
        // The size before appending is the overlay's first byte.
        const qint64 overlayBegin = out.size();
        append(overlayFile);
        // Flushed before the size is taken again as the overlay's end.
        if (!out.flush())
            throw EScreenRecorderFile(QStringLiteral("Cannot write %1: %2").arg(recordingFile, out.errorString()));
        // Zero fills the trailer between the magic and offset 16. The trailer is written only with
        // an overlay, and LocateParts finds the overlay through it.
        uint8_t trailer[VSRTrailerSize] = {};
        std::memcpy(trailer, VSROverlayTrailerMagic, TrailerMagicSize);
        qToLittleEndian<qint64>(overlayBegin, trailer + 16);
        qToLittleEndian<qint64>(out.size(), trailer + 24);
        if (out.write(reinterpret_cast<const char *>(trailer), VSRTrailerSize) != VSRTrailerSize)
            throw EScreenRecorderFile(QStringLiteral("Cannot write %1: %2").arg(recordingFile, out.errorString()));
    }
    if (!out.flush())
        throw EScreenRecorderFile(QStringLiteral("Cannot write %1: %2").arg(recordingFile, out.errorString()));
}
