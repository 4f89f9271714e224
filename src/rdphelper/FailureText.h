#pragma once
// The sentence of the E record that ends a failed connection: one per cause
// the user can act on, FreeRDP's error name kept in the parenthesis as the
// detail. At most kMaxFailureText bytes, never cut inside a UTF-8 sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace qmrdp {

inline constexpr std::size_t kMaxFailureText = 511;

enum class FailureCause {
    Credentials, // the server refused the user name or the password
    Unreachable, // no connection to host and port
    Certificate, // the certificate was refused (by the application or the helper's own checks)
    SharedDrive, // the shared folder could not be set up safely
    Other,
};

// code: FreeRDP's name of its last error; empty gives "RDP".
std::string failure_text(FailureCause cause, std::string_view code, std::string_view host, unsigned port);

} // namespace qmrdp
