/*
 * Test main that creates a widgets QApplication, so tests can open windows.
 */
#include <QApplication>

#include "tests/support/TestMain.h"

int main(int argc, char **argv)
{
    return RunTestProgram(argc, argv, [](int &c, char **v) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<QApplication>(c, v);
    });
}
