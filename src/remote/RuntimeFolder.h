#pragma once
// The runtime folder where the program keeps its sockets (the askpass
// socket, shared logins' control sockets): only when it is a folder of our
// own that nobody else may enter, as it is checked right now. Else what is
// wrong with it, as a clause for a sentence ("运行时目录 /run/user/0 属于另一个用户").

#include <QString>
#include <expected>

namespace RuntimeFolder {

std::expected<QString, QString> privatePath();

} // namespace RuntimeFolder
