#include "ReplacedFiles.h"

#include <fcntl.h>
#include <unistd.h>

ReplacedFiles::~ReplacedFiles() { release(); }

int ReplacedFiles::openIfLarge(const QByteArray &path, qint64 size) const
{
    if (size < heldFromBytes || m_descriptors.size() >= heldLimit)
        return -1;
    // Opened, never read: its access time stays as it was.
    return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

void ReplacedFiles::keep(int descriptor)
{
    if (descriptor >= 0)
        m_descriptors << descriptor;
}

void ReplacedFiles::release()
{
    for (const int descriptor : std::as_const(m_descriptors))
        ::close(descriptor);
    m_descriptors.clear();
}
