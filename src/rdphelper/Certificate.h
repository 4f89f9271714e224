#pragma once
// The fingerprint the application pins: SHA-256 of the certificate's DER
// form as 64 upper-case hexadecimal digits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qmrdp {

inline constexpr std::size_t kMaxCertificateData = 1048576;

// Reads the data as one PEM certificate; nothing when it is no certificate
// or the digest fails.
std::optional<std::string> pem_fingerprint(const std::uint8_t *data, std::size_t length);

} // namespace qmrdp
