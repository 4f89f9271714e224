#pragma once
// The first line the application writes: "C", host, port, user, password and,
// with drive sharing, the shared folder; text fields are "-" or Base64.

#include "SecretText.h"

#include <expected>
#include <string_view>

namespace qmrdp {

inline constexpr std::size_t kMaxTextField = 4096;

struct ConnectLine {
    SecretText host;
    long port = 0;
    SecretText user;
    SecretText password;
    SecretText share_path; // absent without sharing
};

enum class ConnectLineError {
    Unusable,     // ends the helper without a record
    SharedFolder, // ends the helper after the shared-folder E record
};

// One text field to its bytes: "-" gives the empty text; a field that is not
// 1 to 4096 characters of padded standard Base64 decoding to at least one
// byte and no NUL gives an absent text.
SecretText decode(std::string_view field);

// Checks a whole line (its line feed included) as the helper accepts it.
std::expected<ConnectLine, ConnectLineError> parse_connect_line(std::string_view line);

// "DOMAIN\name": the part before the first backslash is the domain, the rest
// the name; without a backslash the domain stays absent.
struct UserName {
    SecretText domain;
    SecretText name;
};
UserName split_user(std::string_view user);

} // namespace qmrdp
