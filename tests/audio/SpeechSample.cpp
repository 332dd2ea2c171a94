/*
 * Produces speech test material and a reference codec. espeak-ng writes a wave file into a
 * temporary directory, and sox converts it to the requested format. MakeSpeechPcm reads back raw
 * 8000 Hz mono 16-bit samples, and MakeSpeechBlocks trims them to whole 3200-byte blocks.
 * TSpeexReference drives libspeex narrowband directly: each 320-byte frame is encoded into a
 * freshly reset bit buffer, so every coded frame is byte-aligned.
 */
#include "tests/audio/SpeechSample.h"

#include <cstring>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <speex/speex.h>

namespace {

bool Run(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    p.start(program, args);
    // Up to a minute per tool; on failure, error gets the program name, Qt's error string and the
    // tool's standard error.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(" failed: ") + p.errorString() + QLatin1Char(' ') +
                     QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

bool MakeSpeechWav(const QString &text, const QString &wavFile, QString *error, const QStringList &soxFormat)
{
    // The directory and its intermediate file are removed when dir goes out of scope, after sox
    // has written wavFile.
    QTemporaryDir dir;
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    return Run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, text}, error) &&
           Run(QStringLiteral("sox"), QStringList{spoken} + soxFormat + QStringList{wavFile}, error);
}

QByteArray MakeSpeechPcm(const QString &text, QString *error)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    if (!MakeSpeechWav(text, raw, error, {"-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw"}))
        return {};
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray MakeSpeechBlocks(const QString &text, QString *error)
{
    QByteArray pcm = MakeSpeechPcm(text, error);
    // Integer division drops the partial tail: 10000 bytes become 9600, three blocks.
    pcm.truncate(pcm.size() / 3200 * 3200);
    return pcm;
}

TSpeexReference::TSpeexReference(int quality, int complexity)
    : FEncoder(speex_encoder_init(&speex_nb_mode)), FDecoder(speex_decoder_init(&speex_nb_mode)),
      FEncBits(new SpeexBits), FDecBits(new SpeexBits)
{
    speex_bits_init(static_cast<SpeexBits *>(FEncBits));
    speex_bits_init(static_cast<SpeexBits *>(FDecBits));
    spx_int32_t v = 8000;
    speex_encoder_ctl(FEncoder, SPEEX_SET_SAMPLING_RATE, &v);
    v = quality;
    speex_encoder_ctl(FEncoder, SPEEX_SET_QUALITY, &v);
    v = complexity;
    speex_encoder_ctl(FEncoder, SPEEX_SET_COMPLEXITY, &v);
    v = 8000;
    speex_decoder_ctl(FDecoder, SPEEX_SET_SAMPLING_RATE, &v);
    const std::vector<char> silence(320, 0);
    // Coding one silent frame measures the coded frame size at this quality and complexity, and
    // leaves that frame in the encoder's history.
    FEncodedFrameSize = int(Encode(silence.data(), 320).size());
}

TSpeexReference::~TSpeexReference()
{
    speex_bits_destroy(static_cast<SpeexBits *>(FEncBits));
    speex_bits_destroy(static_cast<SpeexBits *>(FDecBits));
    delete static_cast<SpeexBits *>(FEncBits);
    delete static_cast<SpeexBits *>(FDecBits);
    speex_encoder_destroy(FEncoder);
    speex_decoder_destroy(FDecoder);
}

int TSpeexReference::EncodeInto(const void *pcm, int bytes, uint8_t *out)
{
    auto *bits = static_cast<SpeexBits *>(FEncBits);
    int written = 0;
    spx_int16_t frame[160];
    for (int offset = 0; offset + 320 <= bytes; offset += 320) {
        std::memcpy(frame, static_cast<const char *>(pcm) + offset, 320);
        speex_bits_reset(bits);
        speex_encode_int(FEncoder, frame, bits);
        // Each frame may write at most 256 bytes, which is why Encode sizes its buffer in 256-byte
        // slots.
        written += speex_bits_write(bits, reinterpret_cast<char *>(out) + written, 256);
    }
    return written;
}

QByteArray TSpeexReference::Encode(const void *pcm, int bytes)
{
    QByteArray out((bytes / 320 + 1) * 256, Qt::Uninitialized);
    out.resize(EncodeInto(pcm, bytes, reinterpret_cast<uint8_t *>(out.data())));
    return out;
}

int TSpeexReference::DecodeInto(const void *coded, int bytes, int frameBytes, int16_t *out)
{
    auto *bits = static_cast<SpeexBits *>(FDecBits);
    int produced = 0;
    for (int offset = 0; offset + frameBytes <= bytes; offset += frameBytes) {
        speex_bits_read_from(bits, static_cast<const char *>(coded) + offset, frameBytes);
        // produced counts bytes, so produced / 2 is the sample offset in out; each frame yields
        // 160 samples.
        speex_decode_int(FDecoder, bits, out + produced / 2);
        produced += 320;
    }
    return produced;
}

QByteArray TSpeexReference::Decode(const void *coded, int bytes, int frameBytes)
{
    // A trailing partial frame is ignored: 100 coded bytes with frameBytes 38 give two frames, 640
    // PCM bytes.
    QByteArray out(bytes / frameBytes * 320, Qt::Uninitialized);
    DecodeInto(coded, bytes, frameBytes, reinterpret_cast<int16_t *>(out.data()));
    return out;
}
