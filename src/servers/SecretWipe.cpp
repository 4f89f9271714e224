#include "SecretWipe.h"

#include <cstring>

namespace SecretWipe {

bool zeroIfSoleHolder(QString &text)
{
    // data() would detach a shared buffer: ask first.
    if (!text.isDetached() || text.capacity() == 0)
        return false;
    ::explicit_bzero(text.data(), size_t(text.capacity()) * sizeof(QChar));
    return true;
}

bool zeroIfSoleHolder(QByteArray &bytes)
{
    if (!bytes.isDetached() || bytes.capacity() == 0)
        return false;
    ::explicit_bzero(bytes.data(), size_t(bytes.capacity()));
    return true;
}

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
