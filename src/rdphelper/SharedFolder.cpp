#include "SharedFolder.h"

#include "FileDescriptor.h"

#include <openssl/crypto.h>
#include <uuid/uuid.h>

#include <linux/landlock.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// Debian 12's kernel headers stop at ABI 2; the running kernel may know more.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

namespace qmrdp {

namespace {

constexpr std::string_view kFolderSuffix = "/TovikSSH/RDPSharedFolders/";
constexpr std::size_t kUuidLength = 36;
constexpr std::size_t kMinPath = 64;
constexpr std::size_t kMaxPath = 1023;

// What connecting may still read once confined. Missing folders are skipped
// (not every system has /lib64); /etc/localtime leads into zoneinfo.
constexpr const char *kSystemFolders[] = {"/usr/lib", "/lib", "/lib64", "/usr/lib64", "/etc",
                                          "/usr/share/zoneinfo"};
constexpr const char *kSystemFiles[] = {"/dev/urandom"};

constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE
    | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE | LANDLOCK_ACCESS_FS_IOCTL_DEV;

std::uint64_t handled_rights(int abi)
{
    if (abi < 1)
        return 0;
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // ABI 1: execute to make-symlink
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5)
        rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return rights;
}

int thread_count()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

bool add_rule(int ruleset, int parent, std::uint64_t rights)
{
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = parent;
    return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

// A read-only rule for a system path; true when added or when the path does
// not exist on this system.
bool add_system_rule(int ruleset, const char *path, std::uint64_t rights)
{
    FileDescriptor fd(::open(path, O_PATH | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT;
    struct stat info;
    if (fstat(fd.get(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        rights &= kFileRights;
    return add_rule(ruleset, fd.get(), rights);
}

} // namespace

bool share_path_valid(const char *path)
{
    if (!path || path[0] != '/')
        return false;
    const std::string_view text(path);
    if (text.size() < kMinPath || text.size() > kMaxPath)
        return false;
    const std::size_t tail = kFolderSuffix.size() + kUuidLength;
    if (text.substr(text.size() - tail, kFolderSuffix.size()) != kFolderSuffix)
        return false;
    const std::string uuid(text.substr(text.size() - kUuidLength));
    uuid_t parsed;
    if (uuid.find('/') != std::string::npos || uuid_parse(uuid.c_str(), parsed) != 0)
        return false;
    char resolved[PATH_MAX];
    if (!realpath(path, resolved) || text != resolved)
        return false;
    struct stat info;
    if (lstat(path, &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == geteuid() && (info.st_mode & 0777) == 0700;
}

bool share_path_printable(const char *path)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F)
            return false;
    }
    return true;
}

bool confine_to_folder(const char *path)
{
    if (!share_path_valid(path) || !share_path_printable(path))
        return false;
    // Landlock binds only this thread and those it starts from now on.
    if (thread_count() != 1)
        return false;
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    const std::uint64_t handled = handled_rights(abi < 0 ? 0 : static_cast<int>(abi));
    if (handled == 0)
        return false;

    FileDescriptor folder(::open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = handled;
    FileDescriptor ruleset(
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
    if (ruleset.get() < 0)
        return false;

    const std::uint64_t read_only = handled & (LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR);
    for (const char *system : kSystemFolders) {
        if (!add_system_rule(ruleset.get(), system, read_only))
            return false;
    }
    for (const char *system : kSystemFiles) {
        if (!add_system_rule(ruleset.get(), system, read_only))
            return false;
    }
    if (const char *modules = OPENSSL_info(OPENSSL_INFO_MODULES_DIR);
        modules && !add_system_rule(ruleset.get(), modules, read_only))
        return false;
    if (!add_rule(ruleset.get(), folder.get(), handled))
        return false;

    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return syscall(SYS_landlock_restrict_self, ruleset.get(), 0) == 0;
}

} // namespace qmrdp
