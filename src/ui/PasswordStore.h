#pragma once

#include <QString>

// The stored login password in the system keyring (service "veltari", one entry per user name).
// Each call waits for its keyring job. Without a keyring service every call fails: the caller then
// keeps no password at all, never one in the settings file.
namespace PasswordStore {

inline constexpr char Service[] = "veltari";

enum class TResult { Ok, NotFound, Failed };

TResult Read(const QString &userName, QString &password, QString *error = nullptr);
TResult Write(const QString &userName, const QString &password, QString *error = nullptr);
TResult Remove(const QString &userName, QString *error = nullptr);

} // namespace PasswordStore
