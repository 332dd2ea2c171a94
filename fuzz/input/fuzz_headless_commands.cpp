// The headless client's command lines: every line gives either a command or a reason, and a
// command's fields stay within their bounds.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QList>
#include <QString>

#include "headless/HeadlessCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (IsBlankCommandLine(line))
            continue;
        QString error;
        const auto command = ParseHeadlessCommand(line, error);
        if (!command) {
            if (error.isEmpty())
                __builtin_trap();
            continue;
        }
        if (command->WaitMs < 0 || command->WaitMs > MaxWaitSeconds * 1000)
            __builtin_trap();
        if (command->Text.size() > line.size())
            __builtin_trap();
    }
    return 0;
}
