// Feeds received whiteboard commands to a page, then drives the sending side and the file writer
// with whatever the commands built. Input: records of a 16-bit little-endian length and the
// command's bytes after "WB".
#include <cstddef>
#include <cstdint>

#include "collab/wbcomp.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckPage(const TWhiteBoard &board)
{
    for (int index : board.Selection())
        Check(index >= 0 && index < board.Count());
    for (const WhiteboardObject &o : board.Objects()) {
        Check(IsObjectKind(o.Kind));
        Check(o.PictureData.size() <= qsizetype(o.PictureSize));
        Check(o.PictureSize <= WBMaxPictureBytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TWhiteBoard board;
    board.OnSendCommand = [](const QByteArray &command) { Check(IsWBCommand(command)); };
    size_t pos = 0;
    while (pos + 2 <= size) {
        size_t length = size_t(data[pos]) | (size_t(data[pos + 1]) << 8);
        pos += 2;
        length = std::min(length, size - pos);
        QByteArray command("WB");
        command.append(reinterpret_cast<const char *>(data + pos), qsizetype(length));
        pos += length;
        board.Receive(command);
        if (board.Count() > 1)
            board.SetSelection({board.Count() - 1, 0});
        CheckPage(board);
    }

    // Images of the objects, and the page, while they are small enough to draw quickly.
    qint64 area = 0;
    for (int i = 0; i < board.Count(); ++i) {
        const WhiteboardObject &o = board.Object(i);
        area += (qint64(o.Right) - o.Left) * (qint64(o.Bottom) - o.Top);
    }
    if (area <= 1 << 18)
        board.ComposePage(QSize(64, 64));

    // What the file writer makes of the page must load again (pictures announced large are
    // written out whole; they would only slow the run down).
    qint64 pictureBytes = 0;
    for (const WhiteboardObject &o : board.Objects())
        pictureBytes += o.PictureSize;
    if (pictureBytes <= 1 << 20)
        try {
            const QByteArray file = board.SaveToBytes();
            const TWBFileContent content = ReadWhiteboardFile(file);
            Check(content.Objects.size() == board.Objects().size());
        } catch (const EWhiteBoard &) {
            // A text of more than 65535 bytes cannot be saved.
        }

    // The sending side on the same objects.
    QList<int> all;
    for (int i = 0; i < board.Count(); ++i)
        all.append(i);
    board.SetSelection(all);
    board.SetPenWidth(7);
    board.SetTextLines({"a", "b"});
    board.SendToBack();
    board.BringToFront();
    CheckPage(board);
    board.DeleteSelection();
    Check(board.Count() == 0);
    return 0;
}
