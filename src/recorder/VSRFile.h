#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QPoint>
#include <QString>

#include "base/VeltariError.h"
#include "recorder/RecordingClock.h"
#include "recorder/ScreenRecorderOverlayFile.h"
#include "recorder/ZStream.h"

class QBuffer;

VELTARI_DECLARE_ERROR(EScreenRecorderFile);

// A screen recording: header, image segments (independent zlib streams of image records), the
// key-frame table, the cursor table, the speech recording, and optionally an overlay with its
// trailer. Integers are little-endian; times called recording time are milliseconds of the speech
// recording's position.
constexpr char VSRMagic[] = "VSR2.1";
constexpr char VSROverlayTrailerMagic[] = "VSROVL1.0";
constexpr int VSRHeaderSize = 72;
constexpr int VSRTrailerSize = 32;
constexpr int KeyFrameEntrySize = 32;
constexpr int CursorSampleSize = 8;
constexpr int ImageRecordHeaderSize = 16;
// No real image record comes near this (a 16-bit bitmap of 16384 x 8192 pixels); the reader skips
// bigger ones instead of holding them.
constexpr uint32_t MaxImageRecordLength = 256u * 1024 * 1024;

struct TScreenRecorderHeader {
    double StartTime = 0; // local date-time value when the file was created
    double EndTime = 0;   // ... and when it was closed
    uint32_t StartTick = 0;
    uint32_t StopTickLessPauses = 0; // tick at close minus the total paused time
    qint64 EndOfRecordingData = 0;   // just behind the cursor table: where the speech recording begins
    int32_t KeyFrameLeft = 0;
    int32_t KeyFrameTop = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    qint64 KeyFrameTableOffset = 0;
    qint64 CursorTableOffset = 0;

    // The recording's length in ms.
    uint32_t LengthMs() const { return StopTickLessPauses - StartTick; }

    void WriteTo(uint8_t *bytes) const; // VSRHeaderSize bytes
    // Throws EScreenRecorderFile with sInvalidSRFile for another magic.
    static TScreenRecorderHeader ReadFrom(const uint8_t *bytes);
    // Throws EScreenRecorderFile with sInvalidSRFile when an offset or size does not fit a file of
    // fileSize bytes.
    void Validate(qint64 fileSize) const;
};

struct TKeyFrameEntry {
    qint64 Offset = 0; // where the segment's zlib stream begins
    quint64 UncompressedLength = 0;
    double StartTime = 0; // local date-time value when the segment was started
    uint32_t Time = 0;    // recording time at the segment's start
};
using TKFList = std::vector<TKeyFrameEntry>;

struct TCursorSample {
    uint32_t Time = 0;
    int16_t X = 0;
    int16_t Y = 0;
};
using TCursorList = std::vector<TCursorSample>;

struct TImageRecord {
    uint32_t Time = 0;
    int32_t X = 0;
    int32_t Y = 0;
    uint32_t Length = 0; // as stored; the bitmap read may be empty when it was cut short
};

// Where the speech recording and the overlay lie in a complete recording.
struct TRecordingParts {
    qint64 SpeechBegin = 0;
    qint64 SpeechEnd = 0;
    bool HasOverlay = false;
    qint64 OverlayBegin = 0;
    qint64 OverlayEnd = 0;
};

// Writes a recording. Synchronous: the recorder calls it from its capture thread, never from a
// thread that feeds sound.
class TScreenRecorderFile {
public:
    // Creates or overwrites the file and opens the first segment.
    explicit TScreenRecorderFile(const QString &fileName, const TRecordingClock &clock = TRecordingClock::System());
    // Closes the file when Close was not called; errors are then only logged.
    ~TScreenRecorderFile();
    TScreenRecorderFile(const TScreenRecorderFile &) = delete;
    TScreenRecorderFile &operator=(const TScreenRecorderFile &) = delete;

    void AddImage(uint32_t time, int32_t x, int32_t y, const void *bytes, uint32_t length);
    // Ends the running segment and starts a new one, with the full-screen image as its first record
    // when length >= 1.
    void StartKeyFrame(uint32_t time, const void *bytes, uint32_t length);
    void AddCursor(uint32_t time, QPoint point);

    void SetScreenSize(int32_t width, int32_t height);
    void SetPausedTotal(uint32_t ms) { FPausedTotal = ms; }
    void AddPausedTime(uint32_t ms) { FPausedTotal += ms; }
    uint32_t PausedTotal() const { return FPausedTotal; }

    // Ends the last segment, writes both tables and the header, closes the file. Throws
    // EScreenRecorderFile or EZStream on write errors.
    void Close();
    bool IsClosed() const { return FClosed; }

    const QString &FileName() const { return FFileName; }
    int ImagesWritten() const { return FImages; }
    const TKFList &KeyFrames() const { return FKeyFrames; }
    const TScreenRecorderHeader &Header() const { return FHeader; }

private:
    void CheckOpen() const;
    void WriteRecord(uint32_t time, int32_t x, int32_t y, const void *bytes, uint32_t length);
    void EndSegment();
    template <class TEntry, class TPut> void WriteTable(const std::vector<TEntry> &table, int entrySize, TPut put);

    QString FFileName;
    const TRecordingClock &FClock;
    QFile FFile;
    TZCompressor FSegment;
    TScreenRecorderHeader FHeader;
    TKFList FKeyFrames;
    TCursorList FCursors;
    uint32_t FPausedTotal = 0;
    int FImages = 0;
    bool FClosed = false;
};

// Reads a recording from a device: the header, the tables, the image records in order, seeking by
// key frame. Every offset and length from the device is checked against its size before use.
class TCustomScreenRecorderPlaybackFile {
public:
    virtual ~TCustomScreenRecorderPlaybackFile();

    QIODevice *Stream() const { return FStream; }
    // The device is not owned. Replacing it drops the current segment.
    void SetStream(QIODevice *stream);

    const TScreenRecorderHeader &Header() const { return FHeader; }
    const TKFList &KeyFrames() const { return FKeyFrames; }
    const TCursorList &Cursors() const { return FCursors; }
    int KeyFrameIndex() const { return FKeyFrameIndex; }

    // The next image record into the caller's buffer, whose storage is reused. False when no image
    // is left; true with an empty bitmap when the record's bits were cut short.
    bool ReadNextImage(TImageRecord &record, QByteArray &bitmap);
    // The same into a memory stream, positioned at 0.
    bool ReadNextImage(TImageRecord &record, QBuffer &stream);
    // Makes the next read start with the first segment at or after time; returns its time, or the
    // header's stop tick less pauses (the end of the recording) when none.
    virtual uint32_t SeekToTime(uint32_t time);
    // Moves a twentieth of the segments forward or backward; returns the time reached as SeekToTime.
    virtual uint32_t SkipKeyFrames(bool forward);
    // Segments moved by SkipKeyFrames: keyFrames / 20 rounded half to even, at least 1.
    static int SkipStep(int keyFrames);
    // The first cursor sample later than time, or none.
    const TCursorSample *CursorAfter(uint32_t time) const;

    // Finds the speech recording and the overlay; throws EScreenRecorderFile with sInvalidSRFile
    // when the trailer points outside the file.
    TRecordingParts LocateParts() const;
    // The overlay, or none when the recording has no trailer.
    std::unique_ptr<TScreenRecorderOverlayFile> LoadOverlay() const;
    // Copies the speech recording, byte for byte, to out.
    void CopySpeech(QIODevice &out) const;

protected:
    TCustomScreenRecorderPlaybackFile();
    void ReadHeader();
    void ReadTables();
    void DropSegment();
    [[noreturn]] static void Invalid();

    QIODevice *FStream = nullptr;
    TScreenRecorderHeader FHeader;
    TKFList FKeyFrames;
    TCursorList FCursors;
    int FKeyFrameIndex = -1;
    TZDecompressor FSegment;

private:
    template <class TEntry, class TParse>
    void ReadTable(qint64 begin, qint64 end, int entrySize, std::vector<TEntry> &table, TParse parse);
    void NextSegment();
    bool ReadBits(uint32_t length, QByteArray &bitmap);

    std::unique_ptr<uint8_t[]> FScratch;
};

// Reads a recording file.
class TScreenRecorderPlaybackFile : public TCustomScreenRecorderPlaybackFile {
public:
    // Throws EScreenRecorderFile: sInvalidSRFile for a damaged file, or why it cannot be opened.
    explicit TScreenRecorderPlaybackFile(const QString &fileName);

    const QString &FileName() const { return FFileName; }

private:
    QString FFileName;
    QFile FFile;
};

// Appends the speech recording and the overlay with its trailer to a closed recording; a part whose
// file does not exist is left out.
void AppendRecordingParts(const QString &recordingFile, const QString &speechFile, const QString &overlayFile);
