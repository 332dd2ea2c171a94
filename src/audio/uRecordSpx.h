#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QFile>
#include <QString>

#include "audio/SpxEncoder.h"
#include "base/Messages.h"
#include "base/VeltariError.h"

// Errors of speech recording files; Key names the message-table entry when there is one.
class ESpxStream : public EVeltari {
public:
    using EVeltari::EVeltari;
    // The message table's text of the key in the interface language.
    explicit ESpxStream(TMsg key) : EVeltari(Msg(key)), Key(QString::fromLatin1(MsgName(key))) {}
    QString Key;
};

// File layout: "SPX1.1", Channels, Rate, Quality, Complexity (32-bit each), the coded blocks,
// the silence list (count, then Start and Length per entry) and the list's offset (64-bit).
namespace SpxFile {
inline constexpr char Signature[] = "SPX1.1";
inline constexpr int SignatureSize = 6;
inline constexpr int HeaderSize = 22;
inline constexpr int BareHeaderSize = 16; // the header-less variant's four values
inline constexpr int TrailerSize = 8;
inline constexpr int MinListSize = 4 + TrailerSize;
} // namespace SpxFile

// One silence: Start is an offset into the coded data, Length a duration in coded bytes. The Pcm
// fields are filled in by a reader.
struct TRecordSilence {
    int32_t Start = 0;
    int32_t Length = 0;
    int64_t PcmStart = 0; // in the decoded stream with every earlier silence inserted
    int64_t PcmLength = 0;
    int64_t PcmBefore = 0; // PCM of the silences in front of this one
};

class TSpxFileWriter;

class TRecordSilenceList {
public:
    void Add(int32_t start, int32_t length) { FItems.push_back({start, length}); }
    int Count() const { return int(FItems.size()); }
    const TRecordSilence &operator[](int i) const { return FItems[size_t(i)]; }
    void Clear() { FItems.clear(); }
    // Sum of the lengths, in coded bytes.
    int64_t Total() const;
    // Writes the count and the entries, and logs them.
    void WriteTo(TSpxFileWriter &file) const;
    // Places each silence in the decoded stream: Length coded bytes stand for
    // Length × pcmBlock / codedBlock bytes of silence (whole samples).
    // Returns false when they add up to more than any stream could hold.
    bool MapToPcm(int pcmBlock, int codedBlock, int frameBytes, int encodedFrameSize);
    // The first silence that ends after pcmPosition (Count() when none).
    int Locate(int64_t pcmPosition) const;
    // PCM of all silences.
    int64_t PcmTotal() const { return FItems.empty() ? 0 : FItems.back().PcmBefore + FItems.back().PcmLength; }

private:
    std::vector<TRecordSilence> FItems;
};

// Writes a speech recording file: the header at creation, coded data, then the silence list and
// the trailer. Writes are buffered, so the sound path never waits for the disk.
class TSpxFileWriter {
public:
    // Creates the file anew and writes the header. Throws ESpxStream.
    TSpxFileWriter(const QString &fileName, int channels, int rate, int quality, int complexity);
    // A file never finished lacks its trailer, so no reader takes it for complete.
    ~TSpxFileWriter();
    TSpxFileWriter(const TSpxFileWriter &) = delete;
    TSpxFileWriter &operator=(const TSpxFileWriter &) = delete;

    void Write(const void *data, size_t bytes);
    void WriteLE32(int32_t value);
    // The file position: header and everything written since.
    int64_t Position() const { return FPosition; }
    // Writes the silence list at the current position, then that position; closes the file.
    void Finish(const TRecordSilenceList &silences);
    bool IsOpen() const { return FFile != nullptr; }
    const QString &FileName() const { return FFileName; }

private:
    QString FFileName;
    std::FILE *FFile = nullptr;
    int64_t FPosition = 0;
};

// The user's own captured voice, waiting to be mixed into the recording. The capture path appends,
// the playout takes; it keeps at most its capacity (the oldest bytes go first).
class TOwnVoiceStream {
public:
    explicit TOwnVoiceStream(int capacity = 1024000);
    void Append(const void *data, int bytes);
    // Moves up to maxBytes from the front into dest; returns how many.
    int Take(void *dest, int maxBytes);
    int Size() const;
    void Clear();

private:
    mutable std::mutex FLock;
    std::unique_ptr<uint8_t[]> FData;
    int FCapacity;
    int FHead = 0;
    int FSize = 0;
};

// Milliseconds since 1970; the recorder asks it for "now".
using TRecordClock = std::function<int64_t()>;

// Records the played conference voice mixed with the user's own voice into a speech recording file.
// Gaps in the playout become entries of the silence list; pauses do not.
class TRecordSpx {
public:
    // Creates the file and writes its header. Throws ESpxStream, ESpxEncoder or EDllError.
    TRecordSpx(const QString &fileName, int channels, int rate, int quality, int complexity, TRecordClock clock = {});
    // Stops when Stop() was not called; errors are logged.
    ~TRecordSpx();
    TRecordSpx(const TRecordSpx &) = delete;
    TRecordSpx &operator=(const TRecordSpx &) = delete;

    // played: the block the playout played, or null when it played nothing; size: its bytes (or
    // the requested size). Throws ESpxStream when the file cannot be written.
    void Record(const void *played, int size, TOwnVoiceStream &ownVoice);
    void Pause();
    void Resume();
    bool Paused() const { return FPaused; }
    // Milliseconds recorded so far, silences included.
    int RecordedTime() const;
    // Adds the final silence, writes the silence list and the trailer, closes the file.
    void Stop();

    const QString &FileName() const { return FWriter.FileName(); }
    int CodedBlock() const { return FCodedBlock; }
    int64_t SilenceTotal() const { return FSilenceTotal; }
    const TRecordSilenceList &Silences() const { return FSilences; }

private:
    int64_t Now() const;
    int64_t GapMs(int64_t now) const;
    void AddSilence(int32_t length, int codedBytes, int64_t now);

    TBufSpxEncoder FEncoder;
    TSpxFileWriter FWriter;
    TRecordClock FClock;
    const int FCodedBlock;
    const int64_t FDataBegin;
    std::vector<int16_t> FMixBuffer;
    std::vector<uint8_t> FCoded;
    bool FPaused = false;
    bool FStopped = false;
    int64_t FStartTime = 0;
    int64_t FLastBlockTime = 0;
    int64_t FPauseStart = 0;
    int64_t FPausedTotal = 0;
    int64_t FSilenceTotal = 0;
    TRecordSilenceList FSilences;
};

enum class TSeekOrigin { Beginning, Current, End };

// Reads a speech recording back as 8000 Hz 16-bit PCM with the silences filled in. Survives any
// file: what does not fit the layout raises ESpxStream (sInvalidSpxFile).
class TSpxStream {
public:
    TSpxStream(const QString &fileName, bool applySilence);
    ~TSpxStream();
    TSpxStream(const TSpxStream &) = delete;
    TSpxStream &operator=(const TSpxStream &) = delete;

    // Up to count bytes from Position(); returns how many (0 at the end).
    int64_t Read(void *buffer, int64_t count);
    [[noreturn]] int64_t Write(const void *buffer, int64_t count);
    // The target is rounded down to a whole PcmBlock and kept within 0..PcmSize.
    int64_t Seek(int64_t offset, TSeekOrigin origin);
    void SetPosition(int64_t position);
    int64_t Position() const { return FPosition; }

    const QString &FileName() const { return FFileName; }
    bool HasSignature() const { return FHasSignature; }
    bool ApplySilence() const { return FApplySilence; }
    int Channels() const { return FChannels; }
    int Rate() const { return FRate; }
    int Quality() const { return FQuality; }
    int Complexity() const { return FComplexity; }
    int64_t DataBegin() const { return FDataBegin; }
    int64_t DataEnd() const { return FDataEnd; }
    int CodedBlock() const { return FCodedBlock; }
    int PcmBlock() const { return FPcmBlock; }
    int64_t PcmSize() const { return FPcmSize; }
    int64_t Duration() const { return FPcmSize / 16000; }
    // The silence list as read (empty without ApplySilence).
    const TRecordSilenceList &Silences() const { return FSilences; }

private:
    [[noreturn]] static void Invalid();
    void ReadExactly(void *data, int64_t bytes);
    void Reposition(int64_t position);
    void DecodeNext();

    QString FFileName;
    QFile FFile;
    bool FHasSignature = false;
    bool FApplySilence = false;
    int FChannels = 0, FRate = 0, FQuality = 0, FComplexity = 0;
    int64_t FDataBegin = 0, FDataEnd = 0;
    int FFrameBytes = 0, FEncodedFrameSize = 0;
    int FCodedBlock = 0, FPcmBlock = 0;
    int64_t FPcmSize = 0;
    int64_t FPosition = 0;
    TRecordSilenceList FSilences;
    std::unique_ptr<TSpxDecoder> FDecoder;
    std::unique_ptr<uint8_t[]> FCoded;
    const uint8_t *FPcm = nullptr;
    int FPcmCount = 0;     // decoded bytes in FPcm
    int FPcmServed = 0;    // of which already read
    int64_t FCodedPos = 0; // next coded byte to decode, from DataBegin
    int FSkip = 0;         // decoded bytes before the position after a seek
    int FNextSilence = 0;
};
