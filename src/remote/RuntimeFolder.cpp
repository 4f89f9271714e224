/*
 * Finds the user's runtime folder and checks its type, owner and permissions with stat. Nothing is
 * remembered between calls, so a folder that has changed since is noticed the next time it is
 * asked for.
 */
#include "RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RuntimeFolder {

namespace {

std::optional<QString> problem(const QString &folder)
{
    struct stat info{};
    // stat follows symbolic links, so the folder a link leads to is what gets judged.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return u"运行时目录 "_s + folder + u" 不存在或不是文件夹"_s;
    if (info.st_uid != ::geteuid())
        return u"运行时目录 "_s + folder + u" 属于另一个用户"_s;
    // 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and is refused,
    // shown as "0750".
    if ((info.st_mode & 077) != 0)
        return u"运行时目录 "_s + folder + u" 其他用户也能进入（权限 "_s
               + QString::number(info.st_mode & 07777, 8).rightJustified(4, u'0') + u"）"_s;
    return std::nullopt;
}

} // namespace

std::expected<QString, QString> privatePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty()) {
        if (auto wrong = problem(folder))
            return std::unexpected(*wrong);
        return folder;
    }
    // Qt found neither $XDG_RUNTIME_DIR nor its own fallback in the temporary
    // folder fit; the fallback is what it tried last.
    const passwd *account = ::getpwuid(::geteuid());
    // This branch only finds a more exact reason: even a fallback that passes the check is not
    // returned, and the general sentence below is given.
    if (account && account->pw_name) {
        const QString fallback = QDir::tempPath() + u"/runtime-"_s + QString::fromLocal8Bit(account->pw_name);
        if (auto wrong = problem(fallback))
            return std::unexpected(*wrong);
    }
    return std::unexpected(u"没有可用的运行时目录（XDG_RUNTIME_DIR）"_s);
}

} // namespace RuntimeFolder
