#include "SSHPrivateKeyFile.h"

#include <QDir>
#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SSHPrivateKeyFile {

QString expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray name = user.toLocal8Bit();
        if (const passwd *entry = getpwnam(name.constData()))
            home = QString::fromLocal8Bit(entry->pw_dir);
        else
            return path;
    }
    if (home.endsWith(u'/') && rest.startsWith(u'/'))
        home.chop(1);
    return home + rest;
}

std::optional<QString> validationError(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return u"请选择本机上的 SSH 私钥文件。"_s;
    const QString expanded = expandTilde(trimmed);
    if (!expanded.startsWith(u'/'))
        return u"请输入绝对路径、以 ~/ 开头的路径，或点「选择文件…」。"_s;
    if (QFileInfo(expanded).suffix().toLower() == u"pub")
        return u"选中的是公钥（.pub）。请选择与它配对的私钥文件。"_s;
    const QString resolved = QFileInfo(expanded).canonicalFilePath(); // empty when nothing is there
    const QFileInfo target(resolved);
    if (resolved.isEmpty() || !target.isFile()
        || ::access(QFile::encodeName(resolved).constData(), R_OK) != 0)
        return u"找不到可读取的私钥文件。请检查路径和权限，或重新选择文件。"_s;
    return std::nullopt;
}

} // namespace SSHPrivateKeyFile
