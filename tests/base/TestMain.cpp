/*
 * Lets one test program also serve as helper processes. Roles registered during static
 * initialisation are looked up when argument 1 is "--child"; otherwise Google Test runs.
 */
#include "tests/base/TestMain.h"

#include <map>
#include <string>

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

std::map<std::string, TChildRole> &Roles()
{
    // A function-local static exists before any other file's static initialiser registers into it.
    static std::map<std::string, TChildRole> roles;
    return roles;
}

} // namespace

bool RegisterChildRole(const char *name, TChildRole role)
{
    Roles()[name] = role;
    return true;
}

QStringList ChildArguments(const char *role, const QStringList &args)
{
    return QStringList{QStringLiteral("--child"), QString::fromUtf8(role)} + args;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--child")) {
        const auto role = Roles().find(arguments.at(2).toStdString());
        // An unknown role exits with 2; a role gets the arguments after its name.
        return role == Roles().end() ? 2 : role->second(arguments.mid(3));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
