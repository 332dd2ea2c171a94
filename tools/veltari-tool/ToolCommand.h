#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// One sub-command of veltari-tool. Each file registers its commands with a static
// TToolRegistration; main() dispatches on the first argument.
struct TToolCommand {
    QString Name;
    QString Usage;   // shown by --help: "spx-info FILE"
    QString Summary; // one line
    // Gets the arguments after the command name; returns the exit status. Errors go to standard
    // error; a TToolError thrown here is printed and gives status 1.
    std::function<int(const QStringList &args)> Run;
};

struct TToolError {
    QString Text;
};

struct TToolRegistration {
    explicit TToolRegistration(TToolCommand command);
};

const QList<TToolCommand> &ToolCommands();

// Helpers shared by the commands.
void ToolPrint(const QByteArray &text);      // standard output
void ToolError(const QString &text);         // "veltari-tool: text" on standard error
bool ToolWantsHelp(const QStringList &args); // --help or -h among the arguments
int ToolUsage(const TToolCommand &command, int status = 2);
