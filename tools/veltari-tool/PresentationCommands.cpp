// Presentation package commands of veltari-tool.
#include "presentations/PptPackage.h"
#include "tools/veltari-tool/ToolCommand.h"

namespace {

// Declared ahead so that Pack and Unpack can print their own usage, while the command objects
// below take these functions as their Run.
const TToolCommand &PackCommand();
const TToolCommand &UnpackCommand();

int Pack(const QStringList &args)
{
    if (args.size() != 2)
        return ToolUsage(PackCommand());
    PackPresentation(args[0], args[1]);
    return 0;
}

int Unpack(const QStringList &args)
{
    if (args.size() != 2)
        return ToolUsage(UnpackCommand());
    // Each path that UnpackPackage reports is printed on its own line of standard output.
    const QStringList written = UnpackPackage(args[0], args[1]);
    for (const QString &path : written)
        ToolPrint(path.toUtf8() + '\n');
    return 0;
}

const TToolCommand &PackCommand()
{
    // A function-local static is built on first call, so the namespace-scope registration below
    // always gets a fully constructed command.
    static const TToolCommand command{
        QStringLiteral("pptc-pack"), QStringLiteral("pptc-pack DIR OUT.pptc"),
        QStringLiteral("pack DIR/Presentation.htm and the files of DIR/Presentation_files into a package"), Pack};
    return command;
}

const TToolCommand &UnpackCommand()
{
    static const TToolCommand command{
        QStringLiteral("pptc-unpack"), QStringLiteral("pptc-unpack IN.pptc DIR"),
        QStringLiteral("unpack a presentation package into DIR (names leaving DIR are refused)"), Unpack};
    return command;
}

const TToolRegistration pack(PackCommand());
const TToolRegistration unpack(UnpackCommand());

} // namespace
