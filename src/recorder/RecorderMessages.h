#pragma once

#include <QString>

// Message keys of this subsystem with their English default texts, used until the message table
// of the interface language provides them.
struct TDefaultMessage {
    const char *Key;
    const char *Text;
    QString ToString() const { return QString::fromUtf8(Text); }
};

inline constexpr TDefaultMessage sInvalidSRFile{"sInvalidSRFile", "Invalid Screen Recorder File"};
