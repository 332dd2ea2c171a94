// Test programs of this folder: an event loop, the log in a file of its own and a private cache.
#include <gtest/gtest.h>

#include <QGuiApplication>
#ifdef PEOPLE_WIDGETS
#include <QApplication>
#endif
#include <QTemporaryDir>

#include "base/LogFile.h"

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef PEOPLE_WIDGETS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    CreateLogFile(home.path() + QStringLiteral("/test.log"));
    CreateTracer(TTracerClass::VS);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    FreeTracer();
    FreeLogFile();
    return result;
}
