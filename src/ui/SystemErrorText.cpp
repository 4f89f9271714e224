#include "SystemErrorText.h"

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Empty for a code without a sentence of its own.
QString commonReason(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return u"没有访问权限"_s;
    case ELOOP:
        return u"路径中有符号链接，出于安全考虑不予使用"_s;
    case ENOTDIR:
        return u"路径中有一项不是文件夹"_s;
    case ENOENT:
        return u"文件或文件夹不存在"_s;
    case ENOEXEC:
        return u"文件不是可执行的程序"_s;
    case ENOSPC:
    case EDQUOT:
        return u"磁盘空间不足"_s;
    case EROFS:
        return u"文件系统为只读"_s;
    case EMFILE:
    case ENFILE:
        return u"打开的文件过多"_s;
    case ENOMEM:
    case EAGAIN:
        return u"系统资源不足"_s;
    default:
        return {};
    }
}

QString systemWording(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

} // namespace

QString systemErrorText(int code)
{
    const QString reason = commonReason(code);
    if (reason.isEmpty())
        return u"系统错误 %1（%2）。"_s.arg(code).arg(systemWording(code));
    return reason + u'。';
}

QString systemErrorReason(int code)
{
    const QString reason = commonReason(code);
    if (reason.isEmpty())
        return u"系统错误 %1：%2"_s.arg(code).arg(systemWording(code));
    return reason;
}
