#pragma once
// The length-prefixed string of ssh's own formats (a key file's body, an
// agent's answer): four bytes of length, big-endian, then the bytes.

#include <QByteArray>
#include <QtEndian>
#include <optional>

namespace SSHWireString {

// The string at at, which moves past it; nothing when bytes end first.
inline std::optional<QByteArray> take(const QByteArray &bytes, qsizetype &at)
{
    if (at < 0 || bytes.size() - at < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
    if (quint64(bytes.size() - at - 4) < length)
        return std::nullopt;
    at += 4;
    QByteArray value = bytes.mid(at, qsizetype(length));
    at += qsizetype(length);
    return value;
}

} // namespace SSHWireString
