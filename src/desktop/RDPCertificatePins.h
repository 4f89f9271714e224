#pragma once
// The certificates the user accepted, one settings entry per host and port:
// "rdp.tls.sha256.v1." followed by the Base64 of the lower-cased host, ":"
// and the port; the value is the fingerprint in its shown form. Pins are
// written only when the user accepts a certificate and never removed.

#include <QString>
#include <cstdint>
#include <optional>

class QSettings;

namespace RDPCertificatePins {

inline constexpr char16_t keyPrefix[] = u"rdp.tls.sha256.v1.";

QString key(const QString &host, std::int64_t port);

// The stored fingerprint; a missing key or a value that is no text is no pin.
std::optional<QString> read(QSettings &settings, const QString &key);
void write(QSettings &settings, const QString &key, const QString &fingerprint);

} // namespace RDPCertificatePins
