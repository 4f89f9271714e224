#pragma once
// The one check of the profile fields that end up as arguments of ssh,
// ssh-keyscan and nc (and, for the jump host, inside the command ssh builds
// for -J). Every place that saves, imports, checks, scans or builds a
// command line from an SSH or Telnet profile goes through it, so a hostile
// value is refused with a sentence and never reaches a program.
//
// Each function gives no value when the text is acceptable, else the
// Chinese sentence to show.

#include "ServerProfile.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace ProfileValidator {

// Letters, digits, ".", "-", "_", ":" (IPv6) and "%" for an IPv6 zone (so
// only after a ":"); not empty, not beginning with "-".
std::optional<QString> host(const QString &value);

// SSH login name: not empty, not beginning with "-", no white space, control
// character, quote, backtick or any of $ ; & | < > ( ) { } * ? ! # % : ,
// ("@" and "\" stay allowed for e-mail and domain names).
std::optional<QString> sshUsername(const QString &value);

// The host rule without "%": ssh expands % tokens in the command it builds for -J.
std::optional<QString> jumpHost(const QString &value);

// May be empty; else only letters, digits, ".", "-", "_", not beginning with "-".
std::optional<QString> jumpUsername(const QString &value);

// Everything of the profile that a command line would carry: for SSH the
// host, the user name and, when the jump host is on, the jump fields; for
// Telnet the host; RDP profiles carry nothing that is checked here.
std::optional<QString> commandLineProblem(const ServerProfile &profile);

// The field of the server form where a problem is fixed.
enum class ProfileField { name, host, username, privateKey };

struct ProfileProblem {
    QString message;
    std::optional<ProfileField> field; // nothing: no field takes the focus
    bool operator==(const ProfileProblem &) const = default;
};

// The checks of one field of the server form alone, as formProblem() runs
// them; nothing for the private key, which is the form's own check.
std::optional<QString> fieldProblem(const ServerProfile &profile, ProfileField field);

// The server form's check before it saves, first problem first: a name,
// host and user name that are not only spaces and tabs, the ports within
// 1-65535, for SSH the jump host and tunnel fields that are switched on,
// then commandLineProblem(). The private-key file is the form's own check.
std::optional<ProfileProblem> formProblem(const ServerProfile &profile);

} // namespace ProfileValidator
