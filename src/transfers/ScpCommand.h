#pragma once
// The scp command line of one batch and the reading of scp's progress
// meter. OpenSSH 9's scp speaks SFTP, so remote paths reach no remote
// shell; the legacy protocol ("-O") is never asked for. Download sources
// are still matched as patterns on the server, hence escapedRemoteSource().

#include "SSHArguments.h"
#include "ServerProfile.h"
#include "TransferRequest.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace ScpCommand {

inline constexpr int connectTimeoutSeconds = SSHArguments::connectTimeoutSeconds;

struct Batch {
    TransferDirection direction = TransferDirection::upload;
    QStringList localPaths;    // upload sources
    QStringList remotePaths;   // download sources, written unchanged
    QString localDestination;  // download target
    QString remoteDestination; // upload target, written unchanged
    bool recursive = false;
};

// Everything after "/usr/bin/scp": -P, ConnectTimeout, the profile's
// keep-alive (ServerAliveInterval, ServerAliveCountMax), -r, then the same
// key, jump and host-key options as ssh's background form (strict host-key
// checking, one password prompt), "--", and the file operands. A profile
// whose host or user the catalogue's validator refuses gives its sentence
// and no arguments.
std::expected<QStringList, QString> arguments(const ServerProfile &profile, const Batch &batch);
std::expected<QStringList, QString> arguments(const ServerProfile &profile, const Batch &batch,
                                              const SSHArguments::HostTrust &trust);

// USER@HOST:PATH, the host in brackets when it holds ":" (IPv6).
QString remoteOperand(const ServerProfile &profile, const QString &path);

// A backslash before each of \ * ? [ ] { }, so scp copies exactly the
// named file.
QString escapedRemoteSource(const QString &path);

// The last "NN%" of a chunk as 0 to 1 (capped at 1); none without one.
std::optional<double> progressIn(const QString &chunk);

} // namespace ScpCommand
