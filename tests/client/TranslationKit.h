#pragma once

// What the translation tests share: the reference server's translation page and an address on
// which nothing listens.

#include <memory>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include "tests/server/ServerPeer.h"

// One server for a whole test program: its translation page never changes state.
inline TServerProcess &TranslationServer()
{
    static std::unique_ptr<TServerProcess> server = [] {
        auto s = std::make_unique<TServerProcess>();
        if (!s->Start())
            ADD_FAILURE() << "veltari-server did not start";
        return s;
    }();
    return *server;
}

inline QString TranslationPage(const QString &path = QStringLiteral("/translate"))
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(TranslationServer().WebPort).arg(path);
}

// A loopback port that was free a moment ago and is closed again.
inline QString ClosedPortPage()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/translate").arg(port);
}
