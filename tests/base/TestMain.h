#pragma once

#include <QStringList>

// A test program can be started again as a helper process of its own tests:
// "<program> --child <role> args..." runs the registered role instead of the tests.
using TChildRole = int (*)(const QStringList &args);
bool RegisterChildRole(const char *name, TChildRole role);
// The arguments that start this program as the given role.
QStringList ChildArguments(const char *role, const QStringList &args);
