/*
 * Command-line dispatcher: commands register themselves into a static list through
 * TToolRegistration objects, and main picks one by its first argument and runs it with the
 * remaining arguments. Help flags print per-command or general usage. Errors thrown by a command
 * are reported on stderr and give exit status 1, while a missing or unknown command gives 2.
 */
#include <cstdio>

#include <QGuiApplication>

#include "base/VeltariError.h"
#include "tools/veltari-tool/ToolCommand.h"

static QList<TToolCommand> &Registry()
{
    // A function-local static is built on first use, so registrations made from static objects in
    // other translation units never reach an unconstructed list.
    static QList<TToolCommand> commands;
    return commands;
}

TToolRegistration::TToolRegistration(TToolCommand command) { Registry().append(std::move(command)); }

const QList<TToolCommand> &ToolCommands() { return Registry(); }

void ToolPrint(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void ToolError(const QString &text) { std::fprintf(stderr, "veltari-tool: %s\n", qPrintable(text)); }

bool ToolWantsHelp(const QStringList &args)
{
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

int ToolUsage(const TToolCommand &command, int status)
{
    // Usage goes to stdout when asked for (status 0) and to stderr on misuse.
    std::FILE *out = status == 0 ? stdout : stderr;
    std::fprintf(out, "usage: veltari-tool %s\n  %s\n", qPrintable(command.Usage), qPrintable(command.Summary));
    return status;
}

static int GeneralUsage(int status)
{
    std::FILE *out = status == 0 ? stdout : stderr;
    std::fprintf(out, "usage: veltari-tool COMMAND [ARGS...]   (veltari-tool COMMAND --help for details)\n\n");
    QList<TToolCommand> sorted = ToolCommands();
    // Sorting a copy by Name keeps the listing independent of registration order.
    std::sort(sorted.begin(), sorted.end(), [](auto &a, auto &b) { return a.Name < b.Name; });
    for (const TToolCommand &c : sorted)
        std::fprintf(out, "  %-40s %s\n", qPrintable(c.Usage), qPrintable(c.Summary));
    return status;
}

int main(int argc, char **argv)
{
    // A GUI application for the font database that measures whiteboard text; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // mid(1) drops the program name, leaving the command name first.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return GeneralUsage(2);
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help"))
        return GeneralUsage(0);
    for (const TToolCommand &c : ToolCommands()) {
        if (c.Name != name)
            continue;
        // A help flag anywhere in the remaining arguments shows usage instead of running the
        // command.
        if (ToolWantsHelp(args))
            return ToolUsage(c, 0);
        try {
            return c.Run(args);
        } catch (const TToolError &e) {
            ToolError(e.Text);
        } catch (const EVeltari &e) {
            ToolError(e.Message());
        } catch (const std::exception &e) {
            ToolError(QString::fromUtf8(e.what()));
        }
        // Reached only after one of the caught exceptions; any other exception type propagates out
        // of main.
        return 1;
    }
    ToolError(QStringLiteral("unknown command \"%1\"").arg(name));
    return GeneralUsage(2);
}
