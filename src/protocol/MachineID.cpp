/*
 * Builds a "#"-separated text about the program's file system, the kernel release and the
 * program's folder, then hashes it with zlib's CRC-32 into a signed 32-bit identifier. MachineID
 * computes that identifier once per process and returns it on every later call.
 */
#include "protocol/MachineID.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <QCoreApplication>
#include <QFile>
#include <QStorageInfo>

#include <zlib.h>

static QByteArray Hex(unsigned long long v) { return QByteArray::number(v, 16).toUpper(); }

QByteArray MachineDescription(const QString &programFolder)
{
    const QStorageInfo volume(programFolder);
    // Stands for the drive letter: the mount point of the program's file system.
    QByteArray d = volume.isValid() ? volume.rootPath().toUtf8().toUpper() : QByteArray("/");

    struct statvfs vfs {};
    const QByteArray root = volume.isValid() ? volume.rootPath().toUtf8() : QByteArray("/");
    // When statvfs fails, the id, flags, type and size fields are left out entirely rather than
    // written empty, so the description and its hash change.
    if (statvfs(root.constData(), &vfs) == 0) {
        d += '#' + Hex(vfs.f_fsid) + '#' + Hex(vfs.f_flag) + '#' + volume.fileSystemType();
        d += '#' + QByteArray::number(qulonglong(vfs.f_blocks) * vfs.f_frsize);
    }

    struct utsname uts {};
    int major = 0, minor = 0;
    QByteArray sysname = "Linux";
    if (uname(&uts) == 0) {
        sysname = uts.sysname;
        // A release such as "5.15.0-generic" gives major 5 and minor 15; a part that does not
        // parse stays 0.
        std::sscanf(uts.release, "%d.%d", &major, &minor);
    }
    d += '#' + sysname + '#' + QByteArray::number(major) + '#' + QByteArray::number(minor) + '#';
    d += '#' + programFolder.toUtf8().toUpper();
    return d;
}

int32_t ComputeMachineID(const QByteArray &description)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(description.constData()), uInt(description.size()));
    return int32_t(uint32_t(crc));
}

int32_t MachineID()
{
    // The lambda runs once, on the first call, and its result is kept in a function-local static.
    static const int32_t id = [] {
        QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        // Without an application object, the folder is the target of /proc/self/exe with its last
        // path element cut off.
        if (folder.isEmpty())
            folder = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).section('/', 0, -2);
        return ComputeMachineID(MachineDescription(folder));
    }();
    return id;
}
