#pragma once
// Interface icons by the system-symbol names the views use ("server.rack",
// "exclamationmark.triangle.fill", ...). The desktop theme's icon is taken
// where a freedesktop name fits; otherwise the bundled SVG from the
// resource ":/quellmark/icons/<name>.svg".
//
// To add a symbol: put <name>.svg into src/ui/icons/, list it in
// src/ui/CMakeLists.txt and add a row to the table in Icons.cpp.

#include <QIcon>
#include <QString>
#include <QStringList>

namespace Icons {

// A null icon for a name that is not in the table.
QIcon symbol(const QString &systemName);

// Every name symbol() knows, for tests and previews.
QStringList knownSymbols();

} // namespace Icons
