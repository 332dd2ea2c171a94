#pragma once

#include <stdexcept>
#include <string>

#include <QString>

// Base of every unit's exception class; carries the English message text.
class EVeltari : public std::runtime_error {
public:
    explicit EVeltari(const QString &message) : std::runtime_error(message.toStdString()), FMessage(message) {}
    explicit EVeltari(const char *message) : EVeltari(QString::fromUtf8(message)) {}

    const QString &Message() const noexcept { return FMessage; }

private:
    QString FMessage;
};

// Declares a unit's exception class: class NAME : public EVeltari.
#define VELTARI_DECLARE_ERROR(NAME)                                                                                    \
    class NAME : public EVeltari {                                                                                     \
    public:                                                                                                            \
        using EVeltari::EVeltari;                                                                                      \
    }
