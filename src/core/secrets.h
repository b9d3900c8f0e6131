#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Per-user protection of secret settings: AES-256-GCM under a key kept in the
// data folder (readable by the user only). The stored form carries a marker
// so a value written in the clear by hand is still recognised as such.
namespace sorvane::core {

inline constexpr const char* kProtectedPrefix = "sv2enc:v1:";

bool is_protected_form(const QString& stored);

// Encrypts a non-empty value; the empty value stays empty. Throws
// sorvane::Error when the key cannot be made or read.
QString protect_secret(const QString& clear);

// The clear value of a stored secret: a value without the marker is returned
// unchanged; a protected value that cannot be decrypted gives nullopt.
std::optional<QString> unprotect_secret(const QString& stored);

// Removes the temporaries a key creation killed before its link leaves in
// the data folder. For start-up, before any secret is protected.
void remove_leftover_key_temporaries();

// Bytes from the operating system's cryptographically strong source.
QByteArray secure_random_bytes(int count);

}  // namespace sorvane::core
