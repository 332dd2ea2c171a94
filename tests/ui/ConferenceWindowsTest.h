#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include "client/CommandLine.h"
#include "client/Conference.h"
#include "tests/server/ServerPeer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/FMain.h"

// Main windows of several participants logged in to one veltari-server, with their settings files
// in a folder of the test's own; each window logs out when the test ends.
class TConferenceWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Server.Start()); }
    void TearDown() override
    {
        for (auto &w : Windows)
            if (w->Conference().IsLoggedIn)
                w->Conference().Logout();
        Windows.clear();
    }

    // A shown main window that logs in as name (password name + "-pw"), without the tips at login.
    TfmMain &Open(const QString &name, bool asOperator)
    {
        const QString file = Dir.filePath(name + QStringLiteral(".ini"));
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("TfmMain/ShowTips"), 0);
        }
        const QStringList arguments{(asOperator ? QStringLiteral("/o:") : QStringLiteral("/u:")) + name,
                                    QStringLiteral("/p:") + name + QStringLiteral("-pw"),
                                    QStringLiteral("/server:127.0.0.1:%1").arg(Server.Port),
                                    QStringLiteral("/web:http://127.0.0.1:%1").arg(Server.WebPort)};
        Windows.push_back(std::make_unique<TfmMain>(ParseCommandLine(arguments), file));
        return *Windows.back();
    }

    TServerProcess Server;
    QTemporaryDir Dir;
    TModalResponder Modal;
    std::vector<std::unique_ptr<TfmMain>> Windows;
};
