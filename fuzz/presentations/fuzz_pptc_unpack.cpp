// Unpacks arbitrary bytes as a presentation package into a scratch folder and checks that nothing
// lands beside it. Also feeds the bytes to the form unescaping and checks the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "base/FormEscape.h"
#include "presentations/PptPackage.h"

namespace {

QTemporaryDir &Scratch()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The package and the target folder live in a box; the box must hold nothing else afterwards.
    const QString box = Scratch().path() + QStringLiteral("/box");
    const QString package = box + QStringLiteral("/in/p.pptc");
    const QString target = box + QStringLiteral("/out");
    if (QFileInfo::exists(target))
        QDir(target).removeRecursively();
    QDir().mkpath(box + QStringLiteral("/in"));
    {
        QFile f(package);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::abort();
    }
    // A package whose directory is refused must leave no trace; one that passes may still fail
    // while writing (a name too long for the file system), but never outside the target.
    bool valid = true;
    {
        QFile f(package);
        f.open(QIODevice::ReadOnly);
        try {
            ReadPackageDirectory(f);
        } catch (const EPptPackage &) {
            valid = false;
        }
    }
    try {
        UnpackPackage(package, target);
    } catch (const EPptPackage &) {
    }
    QDirIterator it(box, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool inside = path == box + QStringLiteral("/in") || path == package || path == target ||
                            path.startsWith(target + QLatin1Char('/'));
        if (!inside)
            __builtin_trap();
        if (!valid && path.startsWith(target))
            __builtin_trap();
    }
    if (QDir(Scratch().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() != 1)
        __builtin_trap();

    if (FormUnescape(FormEscape(bytes)) != bytes)
        __builtin_trap();
    try {
        const QByteArray plain = FormUnescape(bytes);
        if (FormEscape(plain).size() < plain.size())
            __builtin_trap();
    } catch (const EFormEscape &) {
    }
    return 0;
}
