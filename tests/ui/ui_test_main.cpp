// Test entry for the windows: a real QApplication on the offscreen platform, a private per-user
// folder and no keyring service.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ui/Application.h"
#include "base/LogFile.h"

int main(int argc, char **argv)
{
    QTemporaryDir home;
    const QByteArray base = home.path().toLocal8Bit();
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_STATE_HOME", base + "/state");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    qputenv("XDG_RUNTIME_DIR", base);
    // Nothing answers on this bus: every keyring job fails as it does without a keyring service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + base + "/no-bus");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TVeltariApplication app(argc, argv);
    CreateLogFile();
    CreateTracer(TTracerClass::VS);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    FreeTracer();
    FreeLogFile();
    return result;
}
