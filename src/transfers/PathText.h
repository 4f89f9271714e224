#pragma once
// Paths as text, on either side of a transfer: nothing here asks the file
// system. Trailing slashes are ignored wherever a path is taken apart, so
// "/srv/site/" and "/srv/site" name the same folder; "/" stays "/".
//
//     PathText::joined(u"/"_s, u"etc"_s)          // "/etc"
//     PathText::parent(u"/var/log/"_s)            // "/var"
//     PathText::lastComponent(u"/var/log/"_s)     // "log"

#include <QString>

namespace PathText {

// The path without slashes at its end; "/" and "" are left as they are.
QString withoutTrailingSlashes(QString path);

// The last component; "/" is its own.
QString lastComponent(const QString &path);

// The folder that holds the path: "/" for a component under the root and
// for the root itself, none for a bare name or an empty path.
QString parent(const QString &path);

// The folder and a name as path components: "/" gives "/name", an empty
// folder the name alone.
QString joined(const QString &folder, const QString &name);

} // namespace PathText
