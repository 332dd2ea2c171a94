/*
 * Turns exceptions that escape Qt event handling into a log line and an error box, so the event
 * loop keeps running. notify wraps event delivery in a try block and passes any caught
 * std::exception to ReportException. ReportException takes the text from the program's own
 * EVeltari type when the exception is one, else from what(). It logs that text with the class name
 * from ExceptionClassName and shows it over the active window.
 */
#include "ui/Application.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/LogFile.h"
#include "base/VeltariError.h"
#include "ui/MessageBoxes.h"

QString ExceptionClassName(const std::exception &e)
{
    const char *mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, or null on failure, so free releases it; with a
    // nonzero status the raw mangled name is used instead.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    const QString full = QString::fromLatin1(status == 0 && name ? name.get() : mangled);
    // The class's own name, as the log has always shown it: no namespaces.
    return full.mid(full.lastIndexOf(QLatin1String("::")) + (full.contains(QLatin1String("::")) ? 2 : 0));
}

TVeltariApplication::TVeltariApplication(int &argc, char **argv) : QApplication(argc, argv) {}

void TVeltariApplication::ReportException(const std::exception &e)
{
    // A pointer dynamic_cast yields null rather than throwing, so foreign exceptions fall back to
    // what().
    const auto *own = dynamic_cast<const EVeltari *>(&e);
    const QString message = own ? own->Message() : QString::fromUtf8(e.what());
    LogFmt(QStringLiteral("Exception %s: %s"), ExceptionClassName(e), message);
    ShowErrorDlg(activeWindow(), message);
}

bool TVeltariApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportException(e);
    }
    // Reached only after a caught exception: the event counts as not handled and the loop goes on.
    return false;
}
