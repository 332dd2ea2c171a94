#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// Real speech for tests and benchmarks: espeak-ng speaks the text, sox makes it 8000 Hz mono
// 16-bit. On failure the result is empty and error says why.
QByteArray MakeSpeechPcm(const QString &text, QString *error = nullptr);
// The same cut to whole 200-ms blocks of 3200 bytes.
QByteArray MakeSpeechBlocks(const QString &text, QString *error = nullptr);
bool MakeSpeechWav(const QString &text, const QString &wavFile, QString *error = nullptr,
                   const QStringList &soxFormat = {"-r", "8000", "-c", "1", "-b", "16"});

// The same coding done with libspeex directly, frame by frame, each frame byte-aligned; the
// encoder first codes one frame of silence, as the measuring of the frame size does.
class TSpeexReference {
public:
    TSpeexReference(int quality, int complexity);
    ~TSpeexReference();
    TSpeexReference(const TSpeexReference &) = delete;
    TSpeexReference &operator=(const TSpeexReference &) = delete;

    // Codes whole frames of PCM; returns the coded bytes.
    QByteArray Encode(const void *pcm, int bytes);
    // Decodes frames of frameBytes coded bytes each into 320 bytes of PCM each.
    QByteArray Decode(const void *coded, int bytes, int frameBytes);
    // The same, into out (no allocation): returns the PCM bytes written.
    int DecodeInto(const void *coded, int bytes, int frameBytes, int16_t *out);
    int EncodeInto(const void *pcm, int bytes, uint8_t *out);
    int EncodedFrameSize() const { return FEncodedFrameSize; }

private:
    void *FEncoder;
    void *FDecoder;
    void *FEncBits;
    void *FDecBits;
    int FEncodedFrameSize = 0;
};
