#pragma once
// The check of a profile's private-key path before it is saved or used.

#include <QByteArray>
#include <QString>
#include <optional>

namespace SSHPrivateKeyFile {

// Nothing when the path (trimmed, a leading "~" or "~user" expanded) names
// a readable regular file that is not a ".pub" file; else the sentence.
// Looks at the file only; never opens or changes it.
std::optional<QString> validationError(const QString &path);

// What a key file tells without its passphrase: whether it is encrypted
// (an OpenSSH key with a cipher, a PEM key with "Proc-Type: 4,ENCRYPTED",
// an encrypted PKCS#8 key), and its public key as an agent lists it, taken
// where ssh takes it: from "PATH.pub", else from an OpenSSH key itself
// (empty when neither has it). Nothing when the file cannot be read or is
// no private key of those kinds. path is trimmed and expanded as above.
struct Protection {
    bool encrypted = false;
    QByteArray publicKey;
};
std::optional<Protection> protection(const QString &path);

// "~" and "~/..." become the home folder, "~user/..." that user's home;
// anything else, and an unknown user, stays as it is.
QString expandTilde(const QString &path);

} // namespace SSHPrivateKeyFile
