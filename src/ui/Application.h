#pragma once

#include <exception>

#include <QApplication>

// The program's name for an exception's class, as the log shows it ("EVeskProtocol").
QString ExceptionClassName(const std::exception &e);

// Exceptions that reach the event loop are logged as "Exception %s: %s" and shown in an error box;
// the program goes on.
class TVeltariApplication : public QApplication {
    Q_OBJECT
public:
    TVeltariApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    static void ReportException(const std::exception &e);
};
