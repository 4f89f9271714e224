#pragma once
// Chinese sentences for the system errors of local file work (listing,
// creating, renaming, removing), in place of the C library's English text.

#include <QString>

namespace LocalFileError {

// "无法<action>“<path>”：<reason>"
QString sentence(const QString &action, const QString &path, int error);

// The reason alone, for errno values.
QString reason(int error);

} // namespace LocalFileError
