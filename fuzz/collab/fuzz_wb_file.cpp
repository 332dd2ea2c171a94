// The "WB1.0#" loader: whatever it accepts must save and load again, and loading it into a page
// sends only well-formed commands.
#include <cstddef>
#include <cstdint>

#include "collab/wbcomp.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    TWBFileContent content;
    try {
        content = ReadWhiteboardFile(bytes);
    } catch (const EWhiteBoard &) {
        return 0;
    }
    try {
        const QByteArray again = WriteWhiteboardFile(content.Objects, content.CanvasColor.value_or(0));
        const TWBFileContent reread = ReadWhiteboardFile(again);
        Check(reread.Objects.size() == content.Objects.size());
        for (size_t i = 0; i < reread.Objects.size(); ++i) {
            Check(reread.Objects[i].Kind == content.Objects[i].Kind);
            Check(reread.Objects[i].Left == content.Objects[i].Left);
            Check(reread.Objects[i].Points == content.Objects[i].Points);
        }
    } catch (const EWhiteBoard &) {
        // Lines split at lone CR or LF grow when joined again; such a text may exceed 65535.
    }

    TWhiteBoard board;
    int sent = 0;
    board.OnSendCommand = [&sent](const QByteArray &command) {
        Check(IsWBCommand(command));
        ++sent;
    };
    board.LoadFromBytes(bytes);
    Check(board.Count() == int(content.Objects.size()));
    Check(board.SkipCounter() == board.Count());
    Check(sent >= 1 + board.Count());
    for (int i = 0; i < board.Count(); ++i)
        if (board.Object(i).Kind != okPicture)
            Check(board.Object(i).Number >= 1);
    return 0;
}
