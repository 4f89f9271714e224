#pragma once
// The check of a profile's private-key path before it is saved or used.

#include <QString>
#include <optional>

namespace SSHPrivateKeyFile {

// Nothing when the path (trimmed, a leading "~" or "~user" expanded) names
// a readable regular file that is not a ".pub" file; else the sentence.
// Looks at the file only; never opens or changes it.
std::optional<QString> validationError(const QString &path);

// "~" and "~/..." become the home folder, "~user/..." that user's home;
// anything else, and an unknown user, stays as it is.
QString expandTilde(const QString &path);

} // namespace SSHPrivateKeyFile
