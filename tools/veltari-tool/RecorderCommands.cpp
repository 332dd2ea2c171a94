// Screen recording commands of veltari-tool.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/LogFile.h"
#include "recorder/RecordingClock.h"
#include "recorder/VSRFile.h"
#include "tools/veltari-tool/ToolCommand.h"

namespace {

// Declared ahead so that VsrInfo can print its usage before the command object is defined.
const TToolCommand &VsrInfoCommand();

// Converts a stored date-time value with FromDateTimeValue; an invalid result becomes JSON null,
// and the raw number is printed beside it anyway.
QJsonValue DateTimeJson(double value)
{
    const QDateTime t = FromDateTimeValue(value);
    return t.isValid() ? QJsonValue(t.toString(Qt::ISODateWithMs)) : QJsonValue();
}

QJsonObject PictureJson(const TOverlayPicture &picture)
{
    // A picture is summed up by its kind name and its data size in bytes; the bytes themselves are
    // not printed.
    return {{"kind", QLatin1String(PictureKindName(picture.Kind()))}, {"bytes", picture.Data().size()}};
}

int VsrInfo(const QStringList &args)
{
    if (args.size() != 1)
        return ToolUsage(VsrInfoCommand());
    // Installs a debug tracer only when none exists yet, leaving an existing one in place.
    if (!Tracer())
        CreateTracer(TTracerClass::Debug);
    TScreenRecorderPlaybackFile reader(args[0]);
    const TScreenRecorderHeader &h = reader.Header();

    // Each header field is printed as stored, with the two times also as ISO text; the qint64
    // casts give QJsonValue a constructor it accepts for these fields.
    QJsonObject header{
        {"magic", QLatin1String(VSRMagic)},
        {"startTime", h.StartTime},
        {"startTimeText", DateTimeJson(h.StartTime)},
        {"endTime", h.EndTime},
        {"endTimeText", DateTimeJson(h.EndTime)},
        {"startTick", qint64(h.StartTick)},
        {"stopTickLessPauses", qint64(h.StopTickLessPauses)},
        {"lengthMs", qint64(h.LengthMs())},
        {"endOfRecordingData", h.EndOfRecordingData},
        {"keyFrameLeft", h.KeyFrameLeft},
        {"keyFrameTop", h.KeyFrameTop},
        {"width", h.Width},
        {"height", h.Height},
        {"keyFrameTableOffset", h.KeyFrameTableOffset},
        {"cursorTableOffset", h.CursorTableOffset},
    };
    QJsonArray keyFrames;
    for (const TKeyFrameEntry &e : reader.KeyFrames())
        keyFrames.append(QJsonObject{{"offset", e.Offset},
                                     {"uncompressedLength", qint64(e.UncompressedLength)},
                                     {"startTime", e.StartTime},
                                     {"time", qint64(e.Time)}});

    // Walks every image record to the end of the file. A record counts as cut short when it claims
    // a nonzero Length but its bitmap came back empty.
    qint64 images = 0, cutShort = 0;
    TImageRecord record;
    QByteArray bitmap;
    while (reader.ReadNextImage(record, bitmap)) {
        ++images;
        if (bitmap.isEmpty() && record.Length)
            ++cutShort;
    }

    // LocateParts gives byte ranges in the file; the speech length is end minus begin, e.g. 4096
    // to 10240 gives 6144.
    const TRecordingParts parts = reader.LocateParts();
    QJsonObject out{
        {"file", args[0]},
        {"header", header},
        {"keyFrames", keyFrames},
        {"cursorSamples", qint64(reader.Cursors().size())},
        {"imageRecords", images},
        {"imageRecordsCutShort", cutShort},
        {"speech", QJsonObject{{"begin", parts.SpeechBegin},
                               {"end", parts.SpeechEnd},
                               {"length", parts.SpeechEnd - parts.SpeechBegin}}},
    };
    // Stays a null QJsonValue when LoadOverlay yields nothing, so the "overlay" key is always
    // present, either as null or as an object.
    QJsonValue overlayJson;
    if (const auto overlay = reader.LoadOverlay()) {
        overlayJson = QJsonObject{
            {"begin", parts.OverlayBegin},
            {"end", parts.OverlayEnd},
            {"startPicture", PictureJson(overlay->StartPicture)},
            {"endPicture", PictureJson(overlay->EndPicture)},
            {"samePicture", overlay->SamePicture},
            {"pictureTime", overlay->PictureTime},
            {"urlDelay", overlay->URLDelay},
            {"url", overlay->URL},
        };
    }
    out.insert(QStringLiteral("overlay"), overlayJson);
    ToolPrint(QJsonDocument(out).toJson(QJsonDocument::Indented));
    return 0;
}

const TToolCommand &VsrInfoCommand()
{
    static const TToolCommand command{
        QStringLiteral("vsr-info"), QStringLiteral("vsr-info FILE.vsr"),
        QStringLiteral("print a screen recording's header, tables, speech range and overlay as JSON"), VsrInfo};
    return command;
}

const TToolRegistration vsrInfo(VsrInfoCommand());

} // namespace
