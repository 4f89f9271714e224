#pragma once
// "导入 SSH Config": reads an OpenSSH client configuration file as UTF-8,
// adds the hosts that no saved server has to the store under the
// "SSH Config" group, and answers the sentence for the window's message.
// A file that cannot be read or is not UTF-8 adds nothing and gets a
// "读取 SSH Config 失败：" sentence.

#include <QString>

class ServerStore;

namespace SSHConfigImport {

QString importFile(ServerStore &store, const QString &path);

} // namespace SSHConfigImport
