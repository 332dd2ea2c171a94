/*
 * Small helpers for wave-device tests: short device blocks, pumping the Qt event loop, building a
 * 44-byte-header WAV image, converting between sample vectors and little-endian bytes, and
 * whole-file I/O.
 */
#include "tests/audio/WaveTestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtEndian>

void UseShortBlocks(TAudioIO &c)
{
    // A high frame rate with a small buffer makes each block short, so device callbacks come
    // often.
    c.SetFrameRate(48000);
    c.SetBufferSize(512);
}

void Pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // Events run in slices of at most 5 ms with a 1 ms sleep between them, so the loop ends
        // within a few milliseconds after ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

QByteArray WaveImage(const TWaveFormat &format, const QByteArray &data)
{
    QByteArray out(44, '\0');
    auto *p = reinterpret_cast<uint8_t *>(out.data());
    memcpy(p, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes, which is 36 header bytes plus the
    // data; 1000 data bytes give 1036.
    qToLittleEndian<uint32_t>(uint32_t(36 + data.size()), p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    // 16 is the length of the PCM fmt chunk's body.
    qToLittleEndian<uint32_t>(16, p + 16);
    qToLittleEndian<uint16_t>(format.FormatTag, p + 20);
    qToLittleEndian<uint16_t>(format.Channels, p + 22);
    qToLittleEndian<uint32_t>(format.SamplesPerSec, p + 24);
    qToLittleEndian<uint32_t>(format.AvgBytesPerSec, p + 28);
    qToLittleEndian<uint16_t>(format.BlockAlign, p + 32);
    qToLittleEndian<uint16_t>(format.BitsPerSample, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<uint32_t>(uint32_t(data.size()), p + 40);
    return out + data;
}

QByteArray Samples16(const std::vector<int16_t> &samples)
{
    QByteArray out(qsizetype(samples.size() * 2), '\0');
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<int16_t>(samples[i], out.data() + 2 * i);
    return out;
}

std::vector<int16_t> ToSamples16(const QByteArray &bytes)
{
    std::vector<int16_t> out(size_t(bytes.size()) / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<int16_t>(bytes.constData() + 2 * i);
    return out;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

uint32_t Le32At(const QByteArray &bytes, int at) { return qFromLittleEndian<uint32_t>(bytes.constData() + at); }
