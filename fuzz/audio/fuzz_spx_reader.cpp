// The speech recording reader on arbitrary files: the first byte chooses ApplySilence and where to
// seek, the rest is the file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "audio/uRecordSpx.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Reads up to a budget, checking that the position moves exactly with what is served.
void ReadSome(TSpxStream &s, int64_t budget)
{
    static char buffer[5000];
    while (budget > 0) {
        const int64_t before = s.Position();
        const int64_t n = s.Read(buffer, int64_t(sizeof buffer));
        Check(n >= 0 && n <= int64_t(sizeof buffer) && s.Position() == before + n && s.Position() <= s.PcmSize());
        if (n == 0) {
            Check(s.Position() == s.PcmSize());
            return;
        }
        budget -= n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int fd = memfd_create("spx", MFD_CLOEXEC);
    static const QString name = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (size < 1 || fd < 0)
        return 0;
    const uint8_t flags = data[0];
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 1, size - 1, 0) != ssize_t(size - 1))
        return 0;
    try {
        TSpxStream s(name, flags & 1);
        Check(s.PcmSize() >= 0 && s.Position() == 0 && s.DataBegin() <= s.DataEnd());
        ReadSome(s, 20000);
        const int64_t targets[] = {s.PcmSize() / 127 * (flags >> 1), s.PcmSize() - 1, -1, s.PcmSize() + 5};
        for (int64_t t : targets) {
            s.SetPosition(t);
            Check(s.Position() == s.PcmSize() || s.Position() % s.PcmBlock() == 0);
            Check(s.Position() >= 0 && s.Position() <= s.PcmSize());
            ReadSome(s, 8000);
        }
        s.Seek(-6400, TSeekOrigin::End);
        ReadSome(s, 10000);
    } catch (const ESpxStream &) {
    }
    return 0;
}
