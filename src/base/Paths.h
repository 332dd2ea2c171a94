#pragma once

#include <QString>

// Where the program keeps its files. Normally the per-user folders (XDG config, state and cache
// under "veltari"); when the program's folder is writable and holds a file named "portable",
// everything stays beside the program.
bool IsPortable();
QString ProgramFolder();
QString ConfigFolder();
QString StateFolder();
QString CacheFolder();
