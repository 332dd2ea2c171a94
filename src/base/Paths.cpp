/*
 * Finds the program's folder and the per-user config, state and cache folders. Each user folder is
 * created under "veltari" on demand; in portable mode all three are the program folder itself.
 */
#include "base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, the path comes from the Linux /proc/self/exe link.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

bool IsPortable()
{
    const QString folder = ProgramFolder();
    return QFileInfo::exists(folder + QStringLiteral("/portable")) && QFileInfo(folder).isWritable();
}

static QString UserFolder(const char *variable, const char *fallback)
{
    if (IsPortable())
        return ProgramFolder();
    QString base = qEnvironmentVariable(variable);
    // A relative or unset variable falls back below the home folder, for example
    // "~/.config/veltari".
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
    const QString dir = base + QStringLiteral("/veltari");
    QDir().mkpath(dir);
    return dir;
}

QString ConfigFolder() { return UserFolder("XDG_CONFIG_HOME", ".config"); }
QString StateFolder() { return UserFolder("XDG_STATE_HOME", ".local/state"); }
QString CacheFolder() { return UserFolder("XDG_CACHE_HOME", ".cache"); }
