#include "SecretWipe.h"

#include <cstring>

namespace SecretWipe {

namespace {

// The whole allocation: capacity() counts from its start, which lies before
// data() once characters were removed from the front (they are still there).
template <typename Text>
bool zeroAllocation(Text &text)
{
    // data() would detach a shared buffer: ask first.
    if (!text.isDetached() || text.capacity() == 0)
        return false;
    auto *start = text.data() - text.data_ptr().freeSpaceAtBegin();
    ::explicit_bzero(start, size_t(text.capacity()) * sizeof(*start));
    return true;
}

} // namespace

bool zeroIfSoleHolder(QString &text) { return zeroAllocation(text); }
bool zeroIfSoleHolder(QByteArray &bytes) { return zeroAllocation(bytes); }

void wipe(QString &text)
{
    zeroIfSoleHolder(text);
    text = QString();
}

void wipe(QByteArray &bytes)
{
    zeroIfSoleHolder(bytes);
    bytes = QByteArray();
}

void wipe(std::optional<QString> &text)
{
    if (text)
        wipe(*text);
    text.reset();
}

} // namespace SecretWipe
