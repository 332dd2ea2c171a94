// Reads arbitrary bytes as a screen recording and as an overlay: header, tables, every image record,
// seeking and skipping driven by the input, the parts behind the recording.
#include <cstddef>
#include <cstdint>

#include <QBuffer>

#include "base/LogFile.h"
#include "recorder/RecordBitmap.h"
#include "recorder/VSRFile.h"

namespace {

class TFuzzReader : public TCustomScreenRecorderPlaybackFile {
public:
    explicit TFuzzReader(QIODevice *device)
    {
        SetStream(device);
        ReadHeader();
        ReadTables();
    }
};

void ReadRecording(QBuffer &device, const uint8_t *data, size_t size)
{
    TFuzzReader reader(&device);
    TImageRecord record;
    QByteArray bits;
    QImage image;
    size_t step = 0;
    while (reader.ReadNextImage(record, bits)) {
        if (!bits.isEmpty() && bits.size() != qsizetype(record.Length))
            __builtin_trap();
        if (bits.size() > device.size() * 1100)
            __builtin_trap(); // more than zlib can expand the file's bytes
        DecodeRecordBitmap(reinterpret_cast<const uint8_t *>(bits.constData()), size_t(bits.size()), image);
        // Now and then seek or skip, steered by the input.
        const uint8_t steer = data[step++ % size];
        if (steer == 0xF0)
            reader.SeekToTime(record.Time + steer);
        else if (steer == 0xF1 || steer == 0xF2)
            reader.SkipKeyFrames(steer == 0xF1);
        if (step > 100000)
            break;
        if (reader.KeyFrameIndex() < -1 || reader.KeyFrameIndex() > int(reader.KeyFrames().size()))
            __builtin_trap();
    }
    reader.CursorAfter(record.Time);
    const TRecordingParts parts = reader.LocateParts();
    if (parts.SpeechBegin > parts.SpeechEnd || parts.SpeechEnd > device.size())
        __builtin_trap();
    QBuffer speech;
    speech.open(QIODevice::WriteOnly);
    reader.CopySpeech(speech);
    reader.LoadOverlay();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!Tracer())
        CreateTracer(TTracerClass::Debug);
    if (size == 0)
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    try {
        ReadRecording(device, data, size);
    } catch (const EScreenRecorderFile &) {
    } catch (const EScreenRecorderOverlayFile &) {
    }
    device.seek(0);
    try {
        TScreenRecorderOverlayFile overlay;
        overlay.LoadOverlay(device);
    } catch (const EScreenRecorderOverlayFile &) {
    }
    return 0;
}
