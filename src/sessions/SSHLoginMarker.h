#pragma once
// The login marker of one SSH start: a private folder that ssh's
// LocalCommand touches a file "ready" in once the login has succeeded, which
// is how a terminal tab learns that it is logged in.
//
// The folder is "/tmp/quellmark-login-" followed by a new upper-case UUID,
// made with mode 0700 and refused when something of that name already
// exists. Its path goes unquoted into a command that ssh runs through the
// local shell, so it holds only ASCII letters, digits, "/", "-" and ".".

#include <QString>
#include <expected>

struct SSHLoginMarker {
    QString directory;

    // Makes a new folder; the error is the system's description.
    static std::expected<SSHLoginMarker, QString> create();

    QString readyFilePath() const { return directory + QStringLiteral("/ready"); }
    bool isReady() const;
    // Removes the folder and what is in it; errors are ignored.
    void clean() const;

    // Whether a path may go unquoted into the LocalCommand.
    static bool isShellSafePath(const QString &path);

    bool operator==(const SSHLoginMarker &) const = default;

    static constexpr char16_t prefix[] = u"/tmp/quellmark-login-";
};
