/*
 * Packs a presentation export folder into one file and unpacks such a file into a folder. The
 * package holds the file bodies back to back, then a directory, and last the 32-bit offset of that
 * directory. Each directory entry is a little-endian 16-bit name length, the name in UTF-8 with
 * backslashes between folders, and a 32-bit body size; an entry's body offset is the sum of the
 * sizes before it. UnpackPackage has ReadPackageDirectory check the layout and the names before it
 * writes anything, and every failure throws EPptPackage.
 */
#include "presentations/PptPackage.h"

#include "base/LittleEndian.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

namespace {

constexpr qint64 MaxFileSize = 0x7FFFFFFF; // sizes and the directory offset are 32-bit signed
constexpr qsizetype MaxNameLength = 0xFFFF;

[[noreturn]] void Damaged(const QString &packageName)
{
    throw EPptPackage(QStringLiteral("Invalid presentation package: %1").arg(packageName));
}

// Copies exactly length bytes through a 16 KiB buffer. A source that ends early or fails, or a
// short write, throws with what as the name, so a file that shrinks while being packed fails
// instead of leaving a short body.
void CopyRange(QIODevice &from, qint64 length, QIODevice &to, const QString &what)
{
    char buffer[16 * 1024];
    for (qint64 left = length; left > 0;) {
        const qint64 got = from.read(buffer, std::min<qint64>(left, sizeof buffer));
        if (got <= 0)
            throw EPptPackage(QStringLiteral("Cannot read %1: %2").arg(what, from.errorString()));
        if (to.write(buffer, got) != got)
            throw EPptPackage(QStringLiteral("Cannot write %1: %2").arg(what, to.errorString()));
        left -= got;
    }
}

// A stored name as a relative path with '/' between folders, or an empty string when the name is
// absolute or leaves the folder it is unpacked into.
QString ConfinedName(const QString &stored)
{
    // Backslashes become slashes first, so stored names are checked alike whichever separator they
    // use. For example, "files\a.png" gives "files/a.png", "./a//b" gives "a/b", and "a/../b" is
    // refused.
    QString name = stored;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return QString();
    // A drive ("C:") makes a name absolute on the platform that wrote it.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return QString();
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QString();
        if (!part.isEmpty() && part != QLatin1String("."))
            parts.append(part);
    }
    // A name made only of "." parts and slashes joins to an empty string, which callers treat as
    // refused.
    return parts.join(QLatin1Char('/'));
}

} // namespace

QStringList PresentationFiles(const QString &exportFolder)
{
    // The page comes first, then the plain files directly inside the files folder, sorted by name.
    // Subfolders and symbolic links are left out.
    QStringList names{QString::fromLatin1(PresentationPage)};
    const QString folder = QString::fromLatin1(PresentationFilesFolder);
    const QDir files(exportFolder + QLatin1Char('/') + folder);
    const QFileInfoList infos = files.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : infos)
        names.append(folder + QLatin1Char('/') + info.fileName());
    return names;
}

void PackFiles(const QString &baseFolder, const QStringList &names, const QString &packageFile)
{
    QFile out(packageFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EPptPackage(QStringLiteral("Cannot create %1: %2").arg(packageFile, out.errorString()));
    QByteArray directory;
    for (const QString &name : names) {
        QFile in(baseFolder + QLatin1Char('/') + name);
        if (!in.open(QIODevice::ReadOnly))
            throw EPptPackage(QStringLiteral("Cannot open %1: %2").arg(in.fileName(), in.errorString()));
        const qint64 size = in.size();
        // Stored names use backslashes between folders, and ConfinedName turns them back when the
        // package is read.
        QByteArray stored = name.toUtf8();
        stored.replace('/', '\\');
        // out.pos() + size is where this body ends, so every body offset and the directory offset
        // written below fit in a signed 32-bit number. The name must fit the 16-bit length field.
        if (size > MaxFileSize || out.pos() + size > MaxFileSize || stored.size() > MaxNameLength)
            throw EPptPackage(QStringLiteral("%1 is too large for a presentation package").arg(in.fileName()));
        CopyRange(in, size, out, in.fileName());
        AppendLE16(directory, uint16_t(stored.size()));
        directory.append(stored);
        AppendLE32(directory, uint32_t(size));
    }
    // The directory starts where the last body ended. For example, bodies of 100 and 50 bytes put
    // it at 150, and these closing four bytes hold 150.
    AppendLE32(directory, uint32_t(out.pos()));
    if (out.write(directory) != directory.size() || !out.flush())
        throw EPptPackage(QStringLiteral("Cannot write %1: %2").arg(packageFile, out.errorString()));
}

void PackPresentation(const QString &exportFolder, const QString &packageFile)
{
    // A folder without the page is refused before any package file is created.
    if (!QFileInfo(exportFolder + QLatin1Char('/') + QLatin1String(PresentationPage)).isFile())
        throw EPptPackage(QStringLiteral("%1 holds no %2").arg(exportFolder, QLatin1String(PresentationPage)));
    PackFiles(exportFolder, PresentationFiles(exportFolder), packageFile);
}

std::vector<TPackageEntry> ReadPackageDirectory(QIODevice &package)
{
    const QFile *file = qobject_cast<const QFile *>(&package);
    const QString what = file ? file->fileName() : QStringLiteral("(stream)");
    const qint64 size = package.size();
    uint8_t number[4];
    // The last four bytes give the directory offset, so a file shorter than 4 bytes is damaged.
    if (size < 4 || !package.seek(size - 4) || package.read(reinterpret_cast<char *>(number), 4) != 4)
        Damaged(what);
    const qint64 directoryOffset = qFromLittleEndian<quint32>(number);
    const qint64 directoryEnd = size - 4;
    // The directory must lie between its offset and those last four bytes.
    if (directoryOffset > directoryEnd || !package.seek(directoryOffset))
        Damaged(what);
    const QByteArray directory = package.read(directoryEnd - directoryOffset);
    if (directory.size() != directoryEnd - directoryOffset)
        Damaged(what);

    std::vector<TPackageEntry> entries;
    QSet<QString> files;
    QSet<QString> folders;
    qint64 offset = 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(directory.constData());
    qsizetype at = 0;
    // Each entry needs 2 bytes of length, the name and 4 bytes of size. Bytes left over that
    // cannot form a whole entry mark the package as damaged.
    while (at < directory.size()) {
        if (directory.size() - at < 2)
            Damaged(what);
        const qsizetype nameLength = qFromLittleEndian<quint16>(p + at);
        at += 2;
        if (directory.size() - at < nameLength + 4)
            Damaged(what);
        const QString stored = QString::fromUtf8(directory.constData() + at, nameLength);
        at += nameLength;
        TPackageEntry entry;
        entry.Size = qFromLittleEndian<quint32>(p + at);
        at += 4;
        entry.Name = ConfinedName(stored);
        if (entry.Name.isEmpty())
            throw EPptPackage(
                QStringLiteral("Package entry \"%1\" would be written outside the target folder").arg(stored));
        entry.Offset = offset;
        // Offsets come from the running sum of sizes, so the bodies must exactly fill the space
        // before the directory. With the directory at 150, sizes 100 and 50 pass, 100 and 60 fail
        // here, and 100 and 40 fail after the loop.
        offset += entry.Size;
        if (offset > directoryOffset)
            Damaged(what);
        // A name cannot be a file and a folder at once.
        const QStringList parts = entry.Name.split(QLatin1Char('/'));
        QString folder;
        // Every proper prefix of a name becomes a folder: "a/b/c" adds "a" and "a/b". The check
        // after the loop then refuses a package that also has a file named "a/b".
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            folder += (i ? QStringLiteral("/") : QString()) + parts[i];
            folders.insert(folder);
        }
        files.insert(entry.Name);
        entries.push_back(entry);
    }
    if (offset != directoryOffset)
        Damaged(what);
    for (const QString &file : std::as_const(files))
        if (folders.contains(file))
            throw EPptPackage(QStringLiteral("Package entry \"%1\" is both a file and a folder").arg(file));
    return entries;
}

QStringList UnpackPackage(const QString &packageFile, const QString &targetFolder)
{
    QFile in(packageFile);
    if (!in.open(QIODevice::ReadOnly))
        throw EPptPackage(QStringLiteral("Cannot open %1: %2").arg(packageFile, in.errorString()));
    const std::vector<TPackageEntry> entries = ReadPackageDirectory(in);

    // The target must exist before canonicalFilePath is called, because that gives an empty string
    // for a missing path.
    if (!QDir().mkpath(targetFolder))
        throw EPptPackage(QStringLiteral("Cannot create folder %1").arg(targetFolder));
    const QString root = QFileInfo(targetFolder).canonicalFilePath();
    QStringList written;
    for (const TPackageEntry &entry : entries) {
        const QString path = root + QLatin1Char('/') + entry.Name;
        const QString parent = QFileInfo(path).path();
        // Each entry's folder is created first, since an entry may name folders not yet present.
        if (!QDir().mkpath(parent))
            throw EPptPackage(QStringLiteral("Cannot create folder %1").arg(parent));
        // Links already lying in the target folder must not lead the files elsewhere.
        const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
        // The canonical parent resolves links in existing folders, so a folder inside the target
        // that links elsewhere fails the prefix test. A link at the file's own place is refused
        // too, because opening it would write through it.
        if ((canonicalParent != root && !canonicalParent.startsWith(root + QLatin1Char('/'))) ||
            QFileInfo(path).isSymLink())
            throw EPptPackage(
                QStringLiteral("Package entry \"%1\" would be written outside the target folder").arg(entry.Name));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EPptPackage(QStringLiteral("Cannot create %1: %2").arg(path, out.errorString()));
        // Each body is read by seeking to its entry's offset, since reading the directory moved
        // the file position.
        if (!in.seek(entry.Offset))
            Damaged(packageFile);
        CopyRange(in, entry.Size, out, path);
        if (!out.flush())
            throw EPptPackage(QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
        // Returns the full paths written, in directory order.
        written.append(path);
    }
    return written;
}
