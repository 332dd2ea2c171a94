// Linked into a program by veltari_gtest's LOG: the main then creates the log file.
#include "tests/support/TestMain.h"

namespace {
[[maybe_unused]] const bool LogWanted = WantTestLog();
}
