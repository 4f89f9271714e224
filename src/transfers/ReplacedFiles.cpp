#include "ReplacedFiles.h"

#include <QList>
#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Held {
    const ReplacedFiles *owner = nullptr;
    int descriptor = -1;
    dev_t device = 0;
};

// Every held file of the process. A descriptor taken out of `held` is
// closed by whoever took it, and its device stays in `closing` until the
// close (which frees the blocks) returned.
struct Registry {
    std::mutex mutex;
    std::condition_variable closed;
    QList<Held> held;
    QList<dev_t> closing;
};

// Never destroyed: a placing's aftermath may let its files go while the
// program's statics are torn down.
Registry &registry()
{
    static auto *registry = new Registry;
    return *registry;
}

// Takes the entries that `taken` chooses out of the registry (its lock
// held by the caller) and marks their devices as closing.
template <typename Choice>
QList<Held> takeOut(Registry &r, Choice taken)
{
    QList<Held> out;
    for (const Held &entry : std::as_const(r.held)) {
        if (taken(entry)) {
            out << entry;
            r.closing << entry.device;
        }
    }
    r.held.removeIf(taken);
    return out;
}

void closeTaken(Registry &r, const QList<Held> &taken)
{
    if (taken.isEmpty())
        return;
    for (const Held &entry : taken)
        ::close(entry.descriptor);
    const std::lock_guard lock(r.mutex);
    for (const Held &entry : taken)
        r.closing.removeOne(entry.device);
    r.closed.notify_all();
}

std::optional<dev_t> deviceOf(const QByteArray &path)
{
    struct stat info{};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

} // namespace

ReplacedFiles::~ReplacedFiles() { release(); }

int ReplacedFiles::openIfLarge(const QByteArray &path, qint64 size) const
{
    if (size < heldFromBytes || count() >= heldLimit)
        return -1;
    // Opened, never read: its access time stays as it was.
    return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

void ReplacedFiles::keep(int descriptor)
{
    if (descriptor < 0)
        return;
    struct stat info{};
    if (::fstat(descriptor, &info) != 0) {
        ::close(descriptor);
        return;
    }
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    r.held << Held{this, descriptor, info.st_dev};
}

void ReplacedFiles::release()
{
    Registry &r = registry();
    QList<Held> taken;
    {
        const std::lock_guard lock(r.mutex);
        taken = takeOut(r, [this](const Held &entry) { return entry.owner == this; });
    }
    closeTaken(r, taken);
}

qsizetype ReplacedFiles::count() const
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    return std::ranges::count_if(r.held, [this](const Held &entry) { return entry.owner == this; });
}

bool ReplacedFiles::letGoAllOn(const QByteArray &path)
{
    const auto device = deviceOf(path);
    if (!device)
        return false;
    Registry &r = registry();
    QList<Held> taken;
    bool any = false;
    {
        const std::lock_guard lock(r.mutex);
        any = r.closing.contains(*device);
        taken = takeOut(r, [&](const Held &entry) { return entry.device == *device; });
    }
    any = any || !taken.isEmpty();
    closeTaken(r, taken);
    std::unique_lock lock(r.mutex);
    r.closed.wait(lock, [&] { return !r.closing.contains(*device); });
    return any;
}

bool ReplacedFiles::anyHeldOn(const QByteArray &path)
{
    const auto device = deviceOf(path);
    if (!device)
        return false;
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    return r.closing.contains(*device)
           || std::ranges::any_of(r.held, [&](const Held &entry) { return entry.device == *device; });
}
