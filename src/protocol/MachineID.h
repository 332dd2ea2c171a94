#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

// The "#"-separated description of this computer that the machine identifier hashes: the root of
// the program's file system, its id, flags, type and size, the kernel release, the program's folder.
QByteArray MachineDescription(const QString &programFolder);

// CRC-32 (zlib's reflected form) of the description, as a signed number.
int32_t ComputeMachineID(const QByteArray &description);

// Computed on the first call (start-up) and kept for the process.
int32_t MachineID();
