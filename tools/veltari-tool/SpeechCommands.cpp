// Speech recording commands: spx-info, spx2wav, wav2spx.

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "audio/SpxEncoder.h"
#include "audio/uRecordSpx.h"
#include "base/LittleEndian.h"
#include "protocol/Package.h"
#include "tools/veltari-tool/ToolCommand.h"

namespace {

constexpr int WaveRate = 8000;
constexpr int WaveFormatPcm = 1;
// A tag whose real format sits in the first two bytes of the sub-format field, which OpenWave
// reads instead.
constexpr int WaveFormatExtensible = 0xFFFE;
// RIFF, "WAVE", "fmt " with 18 bytes, "fact" with 4, "data" header.
constexpr int WaveHeaderSize = 12 + 8 + 18 + 8 + 4 + 8;

// Result of ParseArgs: positional arguments in order, plus the options that were given.
struct TArgs {
    QStringList Files;
    QMap<QString, QString> Options; // "--name" -> value ("" for switches)
};

// Positional arguments and options; valueOptions take the next argument, switches none.
TArgs ParseArgs(const QStringList &args, const QStringList &valueOptions, const QStringList &switches)
{
    // Value options are checked before switches, so a value option consumes the next argument even
    // if it begins with "--"; a repeated option keeps its last value. Example: ["a", "--quality",
    // "5", "b"] gives Files [a, b] and Options {--quality: "5"}.
    TArgs out;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (valueOptions.contains(a)) {
            // A value option given as the last argument has nothing to take.
            if (i + 1 >= args.size())
                throw TToolError{QStringLiteral("%1 needs a value").arg(a)};
            out.Options[a] = args[++i];
        } else if (switches.contains(a)) {
            out.Options[a] = QString();
        } else if (a.startsWith(QLatin1String("--"))) {
            throw TToolError{QStringLiteral("unknown option %1").arg(a)};
        } else {
            out.Files << a;
        }
    }
    return out;
}

// An absent option yields fallback without any range check; a present one must parse as an int
// within low..high inclusive. A switch's empty value fails toInt and so is refused.
int OptionInt(const TArgs &args, const QString &name, int fallback, int low, int high)
{
    if (!args.Options.contains(name))
        return fallback;
    bool ok = false;
    const int v = args.Options[name].toInt(&ok);
    if (!ok || v < low || v > high)
        throw TToolError{QStringLiteral("%1 must be a number from %2 to %3").arg(name).arg(low).arg(high)};
    return v;
}

// A PCM wave file with an 18-byte "fmt " chunk and a "fact" chunk holding the data byte count.
QByteArray WaveHeader(uint32_t dataBytes)
{
    QByteArray h;
    h.reserve(WaveHeaderSize);
    h.append("RIFF");
    // The RIFF size counts everything after its own 8 bytes: 58 - 8 + dataBytes, so 16000 data
    // bytes give 16050. SpxToWav keeps dataBytes at most UINT32_MAX - 58 so the sum fits.
    AppendLE32(h, uint32_t(WaveHeaderSize - 8) + dataBytes);
    h.append("WAVE");
    h.append("fmt ");
    AppendLE32(h, 18);
    // PCM, 1 channel, 8000 samples per second, byte rate 8000 × 2 = 16000, block align 2, 16 bits
    // per sample, then a zero extension size that fills out the 18-byte chunk.
    AppendLE16(h, WaveFormatPcm);
    AppendLE16(h, 1);
    AppendLE32(h, WaveRate);
    AppendLE32(h, WaveRate * 2);
    AppendLE16(h, 2);
    AppendLE16(h, 16);
    AppendLE16(h, 0);
    h.append("fact");
    AppendLE32(h, 4);
    AppendLE32(h, dataBytes);
    h.append("data");
    AppendLE32(h, dataBytes);
    return h;
}

// Declared ahead because the command objects below name them and they name the command objects for
// usage.
int SpxInfo(const QStringList &argv);
int SpxToWav(const QStringList &argv);
int WavToSpx(const QStringList &argv);

// These globals are defined before the registrations at the end of this file, so in-file
// initialization order has them built before they are registered.
const TToolCommand SpxInfoCommand{QStringLiteral("spx-info"), QStringLiteral("spx-info FILE"),
                                  QStringLiteral("Show a speech recording's settings, silences and length as JSON"),
                                  SpxInfo};
const TToolCommand SpxToWavCommand{
    QStringLiteral("spx2wav"), QStringLiteral("spx2wav IN.spx OUT.wav [--no-silence]"),
    QStringLiteral("Decode a speech recording to an 8000 Hz mono 16-bit wave file (silences filled in unless "
                   "--no-silence)"),
    SpxToWav};
const TToolCommand WavToSpxCommand{
    QStringLiteral("wav2spx"), QStringLiteral("wav2spx IN.wav OUT.spx [--quality Q] [--complexity C]"),
    QStringLiteral("Code an 8000 Hz mono 16-bit wave file into a speech recording (quality 1-10, default 2; "
                   "complexity 1-10, default 10)"),
    WavToSpx};

int SpxInfo(const QStringList &argv)
{
    // No options are accepted here; any "--" argument throws through ParseArgs.
    const TArgs args = ParseArgs(argv, {}, {});
    if (args.Files.size() != 1)
        return ToolUsage(SpxInfoCommand);
    // Opened with the same flag spx2wav passes when silences are filled in, so pcmSize and
    // duration describe spx2wav's default output.
    const TSpxStream s(args.Files[0], true);
    // Silences become "[start, length]" pairs joined by ", ", e.g. "[0, 800], [4000, 160]"; none
    // gives an empty array.
    QByteArray silences;
    for (int i = 0; i < s.Silences().Count(); ++i) {
        if (i)
            silences += ", ";
        silences += QByteArray("[") + QByteArray::number(s.Silences()[i].Start) + ", " +
                    QByteArray::number(s.Silences()[i].Length) + "]";
    }
    // The JSON is built by hand, so keys come out in exactly the order written.
    QByteArray json = "{\n";
    json += "  \"channels\": " + QByteArray::number(s.Channels()) + ",\n";
    json += "  \"rate\": " + QByteArray::number(s.Rate()) + ",\n";
    json += "  \"quality\": " + QByteArray::number(s.Quality()) + ",\n";
    json += "  \"complexity\": " + QByteArray::number(s.Complexity()) + ",\n";
    json += "  \"dataBegin\": " + QByteArray::number(s.DataBegin()) + ",\n";
    json += "  \"dataEnd\": " + QByteArray::number(s.DataEnd()) + ",\n";
    json += "  \"silences\": [" + silences + "],\n";
    json += "  \"pcmSize\": " + QByteArray::number(s.PcmSize()) + ",\n";
    json += "  \"duration\": " + QByteArray::number(s.Duration()) + "\n}\n";
    ToolPrint(json);
    return 0;
}

int SpxToWav(const QStringList &argv)
{
    const TArgs args = ParseArgs(argv, {}, {QStringLiteral("--no-silence")});
    if (args.Files.size() != 2)
        return ToolUsage(SpxToWavCommand);
    TSpxStream in(args.Files[0], !args.Options.contains(QStringLiteral("--no-silence")));
    // The data plus the 58-byte header must fit the 32-bit sizes in WaveHeader, hence the limit of
    // UINT32_MAX - WaveHeaderSize.
    if (in.PcmSize() > int64_t(UINT32_MAX) - WaveHeaderSize)
        throw TToolError{QStringLiteral("%1 decodes to %2 bytes, more than a wave file can hold")
                             .arg(args.Files[0])
                             .arg(in.PcmSize())};
    // QSaveFile writes to a temporary file and only commit() puts it in place, so any throw below
    // leaves the target as it was.
    QSaveFile out(args.Files[1]);
    if (!out.open(QIODevice::WriteOnly))
        throw TToolError{QStringLiteral("cannot create %1: %2").arg(args.Files[1], out.errorString())};
    const QByteArray header = WaveHeader(uint32_t(in.PcmSize()));
    bool ok = out.write(header) == header.size();
    char block[TSpxDecoder::BlockBytes];
    int64_t total = 0;
    // Copies decoder blocks until Read returns zero or less, or until a write fails.
    while (ok) {
        const int64_t n = in.Read(block, sizeof block);
        if (n <= 0)
            break;
        ok = out.write(block, n) == n;
        total += n;
    }
    // total must equal PcmSize, or the header written earlier would announce more data than the
    // file holds; commit runs only when both checks pass.
    if (!ok || total != in.PcmSize() || !out.commit())
        throw TToolError{QStringLiteral("cannot write %1: %2").arg(args.Files[1], out.errorString())};
    return 0;
}

// Byte offset of the "data" chunk's body in the file, and its usable length in bytes.
struct TWaveData {
    int64_t Offset = 0;
    int64_t Size = 0;
};

// Finds the "data" chunk of an 8000 Hz mono 16-bit PCM wave file; anything else is refused.
TWaveData OpenWave(QFile &f)
{
    // Walks chunks from offset 12: each has an 8-byte header of ID and little-endian length, and
    // bodies are padded to an even size. The walk stops once both "fmt " and "data" are found or
    // no full header remains.
    const QString name = f.fileName();
    const int64_t size = f.size();
    char riff[12];
    if (f.read(riff, 12) != 12 || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0)
        throw TToolError{QStringLiteral("%1 is not a wave file").arg(name)};
    bool haveFormat = false;
    int tag = 0, channels = 0, rate = 0, bits = 0;
    TWaveData data;
    bool haveData = false;
    int64_t pos = 12;
    while (pos + 8 <= size && !(haveFormat && haveData)) {
        uint8_t chunk[8];
        if (!f.seek(pos) || f.read(reinterpret_cast<char *>(chunk), 8) != 8)
            break;
        const int64_t length = ReadLE32(chunk + 4);
        const int64_t body = pos + 8;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            // At most 40 bytes are read into a zeroed buffer; fewer than 16 are refused because
            // the bits-per-sample field ends at byte 16.
            uint8_t fmt[40] = {};
            const int want = int(std::min<int64_t>(length, sizeof fmt));
            if (length < 16 || f.read(reinterpret_cast<char *>(fmt), want) != want)
                throw TToolError{QStringLiteral("%1 has a damaged \"fmt \" chunk").arg(name)};
            // Little-endian fields at their standard offsets: format tag at 0, channels at 2,
            // sample rate at 4, bits per sample at 14.
            tag = fmt[0] | (fmt[1] << 8);
            channels = fmt[2] | (fmt[3] << 8);
            rate = int(ReadLE32(fmt + 4));
            bits = fmt[14] | (fmt[15] << 8);
            if (tag == WaveFormatExtensible && want >= 26)
                tag = fmt[24] | (fmt[25] << 8); // the sub-format's tag
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            data.Offset = body;
            // Clamped to the bytes left in the file, e.g. a declared 50000 with 30000 remaining
            // gives 30000.
            data.Size = std::min(length, size - body); // a cut-off file keeps what it has
            haveData = true;
        }
        // Odd lengths skip a pad byte: a chunk at 100 with length 7 puts the next header at 100 +
        // 8 + 7 + 1 = 116.
        pos = body + length + (length & 1);
    }
    // The message names whichever chunk is missing, checking "fmt " first.
    if (!haveFormat || !haveData)
        throw TToolError{QStringLiteral("%1 has no %2 chunk").arg(name, haveFormat ? "\"data\"" : "\"fmt \"")};
    if (tag != WaveFormatPcm || channels != 1 || rate != WaveRate || bits != 16)
        throw TToolError{QStringLiteral("%1 is %2 Hz, %3 channel(s), %4-bit (format %5); wav2spx takes 8000 Hz mono "
                                        "16-bit PCM (convert with: sox IN -r 8000 -c 1 -b 16 OUT.wav)")
                             .arg(name)
                             .arg(rate)
                             .arg(channels)
                             .arg(bits)
                             .arg(tag)};
    // Rounds down to an even count so the encoder gets whole 16-bit samples, e.g. 16001 bytes
    // become 16000.
    data.Size &= ~int64_t(1);
    return data;
}

int WavToSpx(const QStringList &argv)
{
    // Both options take a value; there are no switches.
    const TArgs args = ParseArgs(argv, {QStringLiteral("--quality"), QStringLiteral("--complexity")}, {});
    if (args.Files.size() != 2)
        return ToolUsage(WavToSpxCommand);
    // Defaults of quality 2 and complexity 10 skip the range check; given values must be 1 to 10.
    const int quality = OptionInt(args, QStringLiteral("--quality"), 2, 1, 10);
    const int complexity = OptionInt(args, QStringLiteral("--complexity"), 10, 1, 10);
    const QString inName = args.Files[0], outName = args.Files[1];
    // Comparing canonical paths catches one file reached through different names before the output
    // is created over the input.
    if (QFileInfo(inName).canonicalFilePath() == QFileInfo(outName).canonicalFilePath())
        throw TToolError{QStringLiteral("input and output are the same file")};
    QFile in(inName);
    if (!in.open(QIODevice::ReadOnly))
        throw TToolError{QStringLiteral("cannot open %1: %2").arg(inName, in.errorString())};
    // OpenWave leaves the read position after the last chunk header it read, so the data start
    // must be sought again.
    const TWaveData data = OpenWave(in);
    if (!in.seek(data.Offset))
        throw TToolError{QStringLiteral("cannot read %1").arg(inName)};

    // Encoder and file writer get the same channel count, rate, quality and complexity.
    TBufSpxEncoder encoder(1, WaveRate, quality, complexity);
    auto out = std::make_unique<TSpxFileWriter>(outName, 1, WaveRate, quality, complexity);
    try {
        QByteArray block(encoder.BlockBytes, Qt::Uninitialized);
        // Reads whole encoder blocks, with only the last one possibly shorter; Encode returns how
        // many bytes of OutBuffer to write.
        for (int64_t left = data.Size; left > 0;) {
            const int64_t want = std::min<int64_t>(left, encoder.BlockBytes);
            if (in.read(block.data(), want) != want)
                throw TToolError{QStringLiteral("cannot read %1").arg(inName)};
            out->Write(encoder.OutBuffer.get(), size_t(encoder.Encode(block.constData(), int(want))));
            left -= want;
        }
        // An empty list is passed because no silences are recorded here.
        out->Finish(TRecordSilenceList());
    } catch (...) {
        // The writer is destroyed before its file is removed, then the original error is rethrown.
        out.reset();
        QFile::remove(outName); // a half-written recording is worth nothing
        throw;
    }
    return 0;
}

// Registered after the command objects above, from which they take their copies.
const TToolRegistration RegisterSpxInfo(SpxInfoCommand);
const TToolRegistration RegisterSpxToWav(SpxToWavCommand);
const TToolRegistration RegisterWavToSpx(WavToSpxCommand);

} // namespace
