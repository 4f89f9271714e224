#include "RDPCertificatePins.h"

#include <QSettings>
#include <QVariant>

namespace RDPCertificatePins {

// Base64 may hold "/", which QSettings reads as a group separator. That
// still round-trips: Base64 of UTF-8 never holds "//", and the text ends in
// digits or "=" padding, so no "/" is ever collapsed or trimmed away.
QString key(const QString &host, std::int64_t port)
{
    const QByteArray name = (host.toLower() + u':' + QString::number(port)).toUtf8();
    return QString::fromUtf16(keyPrefix) + QString::fromLatin1(name.toBase64());
}

std::optional<QString> read(QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void write(QSettings &settings, const QString &key, const QString &fingerprint)
{
    settings.setValue(key, fingerprint);
    settings.sync();
}

} // namespace RDPCertificatePins
