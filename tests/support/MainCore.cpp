/*
 * Test main for programs that need only a core Qt application.
 */
#include <QCoreApplication>

#include "tests/support/TestMain.h"

int main(int argc, char **argv)
{
    return RunTestProgram(argc, argv, [](int &c, char **v) { return std::make_unique<QCoreApplication>(c, v); });
}
