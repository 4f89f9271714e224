#pragma once
// The runtime folder where the program keeps its sockets (the askpass
// socket, shared logins' control sockets): only when it is a folder of our
// own that nobody else may enter, as it is checked right now.

#include <QString>
#include <optional>

namespace RuntimeFolder {

std::optional<QString> privatePath();

} // namespace RuntimeFolder
