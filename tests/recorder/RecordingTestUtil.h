/*
 * Helpers for recorder tests: a clock set by hand, whole-file reads and writes, zlib compression,
 * and TRawRecording, which builds a recording file byte by byte so that any field can disagree
 * with the real content. Build reserves header space, appends the compressed segments, then the
 * compressed key-frame table and cursor table, and writes the header last with the offsets it
 * collected.
 */
#pragma once

#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <zlib.h>

#include "base/LogFile.h"
#include "recorder/RecordingClock.h"
#include "recorder/VSRFile.h"

// A clock the tests set by hand.
class TFixedClock : public TRecordingClock {
public:
    // Return the values the test assigned, so that recorded times are predictable.
    uint32_t Tick() const override { return TickValue; }
    double Now() const override { return NowValue; }
    uint32_t TickValue = 5000;
    double NowValue = 46000.25;
};

// Creates a debug tracer only when none exists yet, so it can be called from each test.
inline void EnsureTracer()
{
    if (!Tracer())
        CreateTracer(TTracerClass::Debug);
}

inline QByteArray ReadAll(const QString &fileName)
{
    QFile f(fileName);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline void WriteFile(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline QByteArray Deflate(const QByteArray &content)
{
    // compressBound sizes the buffer for the worst case; the buffer is then trimmed to the length
    // compress2 reports.
    uLongf length = compressBound(uLong(content.size()));
    QByteArray out(qsizetype(length), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(content.constData()),
              uLong(content.size()), Z_DEFAULT_COMPRESSION);
    out.resize(qsizetype(length));
    return out;
}

// One image record as it lies inside a segment; length is what the record claims.
inline QByteArray RecordBytes(uint32_t time, int32_t x, int32_t y, const QByteArray &bits, int64_t length = -1)
{
    // The header holds time, x, y and length as little-endian fields at offsets 0, 4, 8 and 12,
    // and the bits follow it. A negative length writes the real size of the bits.
    QByteArray out(ImageRecordHeaderSize, '\0');
    uint8_t *p = reinterpret_cast<uint8_t *>(out.data());
    qToLittleEndian<quint32>(time, p);
    qToLittleEndian<qint32>(x, p + 4);
    qToLittleEndian<qint32>(y, p + 8);
    qToLittleEndian<quint32>(quint32(length < 0 ? bits.size() : length), p + 12);
    return out + bits;
}

// Assembles a recording from parts the test controls, so that any field can lie.
struct TRawRecording {
    struct TSegment {
        QByteArray Content; // uncompressed image records
        uint32_t Time = 0;
        int64_t DeclaredLength = -1; // -1: the content's real length
    };
    std::vector<TSegment> Segments;
    std::vector<TCursorSample> Cursors;
    QByteArray KeyFrameTableOverride; // uncompressed table content, used when not empty
    TScreenRecorderHeader Header;

    // Each key-frame entry stores the file offset where its compressed segment begins, its
    // declared uncompressed length at 8 and its time at 24. The table starts with a 4-byte entry
    // count.
    QByteArray Build()
    {
        QByteArray file(VSRHeaderSize, '\0');
        QByteArray table(4, '\0');
        qToLittleEndian<quint32>(quint32(Segments.size()), table.data());
        for (const TSegment &s : Segments) {
            QByteArray entry(KeyFrameEntrySize, '\0');
            uint8_t *p = reinterpret_cast<uint8_t *>(entry.data());
            // Taken before the segment is appended, so the first segment starts right after the
            // header space.
            qToLittleEndian<qint64>(file.size(), p);
            qToLittleEndian<quint64>(quint64(s.DeclaredLength < 0 ? s.Content.size() : s.DeclaredLength), p + 8);
            qToLittleEndian<quint32>(s.Time, p + 24);
            table += entry;
            file += Deflate(s.Content);
        }
        // Offsets are collected as each part is appended, and the header is written into the
        // reserved space only at the end, when all of them are known.
        Header.KeyFrameTableOffset = file.size();
        file += Deflate(KeyFrameTableOverride.isEmpty() ? table : KeyFrameTableOverride);
        QByteArray cursors(4, '\0');
        qToLittleEndian<quint32>(quint32(Cursors.size()), cursors.data());
        for (const TCursorSample &c : Cursors) {
            QByteArray sample(CursorSampleSize, '\0');
            qToLittleEndian<quint32>(c.Time, sample.data());
            qToLittleEndian<qint16>(c.X, sample.data() + 4);
            qToLittleEndian<qint16>(c.Y, sample.data() + 6);
            cursors += sample;
        }
        Header.CursorTableOffset = file.size();
        file += Deflate(cursors);
        Header.EndOfRecordingData = file.size();
        Header.WriteTo(reinterpret_cast<uint8_t *>(file.data()));
        return file;
    }
};
