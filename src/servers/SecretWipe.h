#pragma once
// Wiping a password that is no longer needed. Qt's strings share their
// buffer between copies, and writing through one copy (fill(), data())
// first gives it a buffer of its own: the shared buffer, the one that held
// the secret, stays as it was. So a copy is zeroed only while it is the
// buffer's sole holder, and otherwise just lets go; the holder that lets go
// last finds itself sole and zeroes the buffer. Every place that drops a
// password drops it through wipe().
//
//     std::optional<QString> m_password = request.password; // shares the buffer
//     ...
//     SecretWipe::wipe(m_password); // zeroes it if no one else holds it, then resets

#include <QByteArray>
#include <QString>
#include <optional>

namespace SecretWipe {

// Zeroes the whole buffer (its spare room on both sides too) where it lies, when this
// string is its sole holder; answers whether it did. A shared or static
// buffer is left alone.
bool zeroIfSoleHolder(QString &text);
bool zeroIfSoleHolder(QByteArray &bytes);

// zeroIfSoleHolder(), then empties the string (or resets the optional).
void wipe(QString &text);
void wipe(QByteArray &bytes);
void wipe(std::optional<QString> &text);

} // namespace SecretWipe
