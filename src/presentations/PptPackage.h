#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "base/VeltariError.h"

class QIODevice;

VELTARI_DECLARE_ERROR(EPptPackage);

// The presentation package "Presentation.pptc": the files' contents one after another, then a
// directory (per file: name as a 2-byte length and its bytes, size as 4 bytes), then the 4-byte
// offset of the directory. Integers are little-endian.
inline constexpr char PresentationPage[] = "Presentation.htm";
inline constexpr char PresentationFilesFolder[] = "Presentation_files";
inline constexpr char PresentationPackage[] = "Presentation.pptc";

struct TPackageEntry {
    QString Name;      // relative, with '/' between folders
    qint64 Offset = 0; // of the file's contents in the package
    quint32 Size = 0;
};

// "Presentation.htm" first, then the plain files directly inside "Presentation_files" (no folders,
// hidden files or links), as names relative to exportFolder.
QStringList PresentationFiles(const QString &exportFolder);
// Packs the given files, named relative to baseFolder. Names are stored with '\' between folders,
// as viewers on every platform read them.
void PackFiles(const QString &baseFolder, const QStringList &names, const QString &packageFile);
void PackPresentation(const QString &exportFolder, const QString &packageFile);

// Reads and checks the whole directory. Throws EPptPackage for a damaged package or for a name that
// is absolute or climbs out of the folder it is unpacked into.
std::vector<TPackageEntry> ReadPackageDirectory(QIODevice &package);
// Unpacks into targetFolder (created when missing), creating the files' folders; returns the paths
// written. Nothing is written when the directory does not pass ReadPackageDirectory.
QStringList UnpackPackage(const QString &packageFile, const QString &targetFolder);
