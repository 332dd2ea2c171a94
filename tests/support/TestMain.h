#pragma once

// The one main of the test programs (see tests/README.md). veltari_gtest's APP picks the
// application object; every program gets private per-user folders and no session bus, and with
// LOG the log in a file of its own.

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

class QCoreApplication;

using TMakeTestApp = std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)>;
// Prepares the environment, creates the application object and runs the tests (or a child role).
int RunTestProgram(int &argc, char **argv, const TMakeTestApp &makeApp);

// Asks the main for the log file and the time-stamping tracer; veltari_gtest's LOG calls it.
bool WantTestLog();
// The program's log file as written so far (empty without LOG).
QString TestLogText();

// A test program can be started again as a helper process of its own tests:
// "<program> --child <role> args..." runs the registered role instead of the tests, in the same
// private folders as the program that started it.
using TChildRole = int (*)(const QStringList &args);
bool RegisterChildRole(const char *name, TChildRole role);
// The arguments that start this program as the given role.
QStringList ChildArguments(const char *role, const QStringList &args);
