// The client's own application object: exceptions that reach the event loop are logged and shown
// as in the program; web views need shared OpenGL contexts.
#include "tests/support/TestMain.h"
#include "ui/Application.h"

int main(int argc, char **argv)
{
    return RunTestProgram(argc, argv, [](int &c, char **v) -> std::unique_ptr<QCoreApplication> {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return std::make_unique<TVeltariApplication>(c, v);
    });
}
