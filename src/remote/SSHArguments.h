#pragma once
// The one builder of OpenSSH client options in the program. Terminal tabs
// use the interactive form; every unattended run (transfers, listings, the
// monitor, the editor) uses the background form, and scp takes the pieces it
// shares with ssh from here too: identityArguments(), hostKeyOptions(),
// jumpArguments() and bracketedHost().
//
// Nothing here is quoted for a local shell: the clients are started by
// absolute path with an argument list. A profile whose host or user names
// the catalogue's validator refuses gives the validator's sentence and no
// arguments at all.
//
// Interactive form, in order:
//   -p PORT -o ServerAliveInterval=N -o ServerAliveCountMax=3
//   [-o UserKnownHostsFile=OURS -o HostKeyAlias=NAME
//    -o StrictHostKeyChecking=yes]                              (key trusted)
//   [-i KEY -o IdentitiesOnly=yes -o PreferredAuthentications=publickey]
//   [-J USER@JUMP:PORT] [-L|-R LPORT:DEST:DPORT | -D LPORT]
//   -- USER@HOST
// (no ConnectTimeout: the tab bounds its connection itself, and holds the
// bound while the user answers a question). The background form bounds the
// connection (ConnectTimeout=12) and differs otherwise only in the
// host-key options and the key (scp takes the keep-alive pair too, so a
// copy on a link gone silent ends):
//   [-o UserKnownHostsFile=OURS] -o StrictHostKeyChecking=yes
//   -o NumberOfPasswordPrompts=1 -o ControlPath=none
//   [... the key options ... -o BatchMode=yes]
//   [-o ProxyCommand=...]                   (the jump host, in batch mode)
// so an unattended run never answers ssh's yes/no question, never talks to
// a host whose key nobody verified, gives up after one wrong password, and
// leaves no connection master of the user's configuration (ControlMaster,
// ControlPersist) behind: only the transfer queue's own shared login, whose
// ControlPath comes first, outlives a run.

#include "ServerProfile.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace SSHArguments {

inline constexpr int connectTimeoutSeconds = 12;

// Where ssh checks the server's key: our own known_hosts when it holds a
// trusted key for the profile's host and port, else nothing (ssh's own
// files decide); and the name it is listed under there, which ssh is told
// to look up (HostKeyAlias), so that a HostKeyAlias or HostName of the
// user's configuration cannot make it look up another.
struct HostTrust {
    std::optional<QString> knownHostsPath;
    QString hostKeyAlias;
    bool operator==(const HostTrust &) const = default;
};

// What HostKeyStore says about the profile's host and port right now.
HostTrust hostTrust(const ServerProfile &profile);

// "-o ServerAliveInterval=N -o ServerAliveCountMax=3", the profile's
// keep-alive (scp uses it too).
QStringList keepAliveOptions(const ServerProfile &profile);

// The key-file options alone (scp uses them too). Empty for profiles that
// are not SSH or have a blank key path; a leading "~" is expanded.
QStringList identityArguments(const ServerProfile &profile, bool background);

// The whole ssh argument list, ending with "--" and USER@HOST; callers
// append a remote command after it. background is false only for the
// terminal tab's own ssh.
std::expected<QStringList, QString> make(const ServerProfile &profile, bool background);
std::expected<QStringList, QString> make(const ServerProfile &profile, bool background, const HostTrust &trust);

// "-o UserKnownHostsFile=... [-o HostKeyAlias=NAME] -o
// StrictHostKeyChecking=yes" when trusted;
// the background form always adds "StrictHostKeyChecking=yes",
// "NumberOfPasswordPrompts=1" and "ControlPath=none". scp passes the same
// options.
QStringList hostKeyOptions(bool background, const HostTrust &trust);

// Empty when the jump host is off. The jump user is jumpUsername when not
// empty, else the profile's user name. The terminal gets "-J"
// USER@[HOST]:PORT, so the user answers the jump host's own questions.
// A background run gets "-o" "ProxyCommand=/usr/bin/ssh -o BatchMode=yes
// ... -W '[%h]:%p' -- 'HOST'" instead: ProxyJump's inner ssh takes none of
// the outer -o options, and a jump host that asked for a password could
// print the very prompt of the target (same user, same address, another
// port). Each word is quoted for the shell ssh runs it with, % doubled.
// The jump host's key is checked against our known_hosts when HostKeyStore
// trusts it (jumpTrust), else against ssh's own files.
QStringList jumpArguments(const ServerProfile &profile, bool background);
QStringList jumpArguments(const ServerProfile &profile, bool background, const HostTrust &jumpTrust);

// The jump host as a profile of its own (host, port, user), for its trust.
ServerProfile jumpHostProfile(const ServerProfile &profile);

// A host holding ":" (IPv6) in brackets, as "-J", "-L"/"-R" and scp's
// USER@[HOST]:PATH need it; any other host unchanged. ssh's own destination
// takes the bare address.
QString bracketedHost(const QString &host);

// A shared login's options (SharedLogin), which come first in a run's
// argument list: ssh keeps the first value of an option, so the background
// form's ControlPath=none after them changes nothing. "-o
// ControlPath=PATH" (% doubled) and, for the run that may become the
// master, "-o ControlMaster=auto -o ControlPersist=N" (a master ends by
// itself N seconds after its last run), else "-o ControlMaster=no". An
// empty path gives none.
enum class SharedLoginRole { masterOrClient, client };
inline constexpr int sharedLoginSeconds = 10;
QStringList sharedLoginOptions(const QString &controlPath, SharedLoginRole role);

// The path written after "UserKnownHostsFile=": "\" doubled, then " " as
// "\ ", then "%" as "%%" (ssh splits the value at blanks and expands %
// tokens in it).
QString escapedKnownHostsPath(const QString &path);

} // namespace SSHArguments
