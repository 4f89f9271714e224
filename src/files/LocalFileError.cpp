#include "LocalFileError.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace LocalFileError {

QString reason(int error)
{
    switch (error) {
    case ENOENT: return u"文件或文件夹不存在。"_s;
    case EACCES:
    case EPERM: return u"没有访问权限。"_s;
    case ENOTDIR: return u"路径中有一项不是文件夹。"_s;
    case EISDIR: return u"这是一个文件夹。"_s;
    case EEXIST: return u"同名的项目已经存在。"_s;
    case ENOTEMPTY: return u"文件夹不是空的。"_s;
    case ENOSPC: return u"磁盘空间不足。"_s;
    case EROFS: return u"文件系统是只读的。"_s;
    case EXDEV: return u"不能跨文件系统移动。"_s;
    case ENAMETOOLONG: return u"名称太长。"_s;
    case EBUSY: return u"该项目正在使用中。"_s;
    case ELOOP: return u"符号链接层级过多。"_s;
    case ENOTCONN: return u"挂载已断开。"_s;
    case EINVAL: return u"不能移动到它自己里面。"_s;
    default: return u"系统错误 "_s + QString::number(error) + u"。"_s;
    }
}

QString sentence(const QString &action, const QString &path, int error)
{
    return u"无法"_s + action + u"“"_s + path + u"”："_s + reason(error);
}

} // namespace LocalFileError
