#pragma once
// Turns an OpenSSH client configuration text into profiles: Host blocks
// with HostName, Port, User, IdentityFile and ProxyJump; everything else is
// ignored. Pure: reads no file and touches no state.

#include "ServerProfile.h"

#include <QList>
#include <QString>

namespace SSHConfigParser {

// A Host block that gave no profile, with the sentence that says why.
struct SkippedHost {
    QString name;
    QString reason;
    bool operator==(const SkippedHost &) const = default;
};

struct Result {
    QList<ServerProfile> profiles; // in the order of their Host lines
    QList<SkippedHost> skipped;    // likewise
    QStringList includes;          // each Include line as written; never followed
};

// A keyword and its value are separated as OpenSSH does it: white space,
// or one "=" with optional white space around it ("Port=22", "Port = 22").
// A Match line ends the Host block above it; nothing under it is read.
// A ProxyJump naming a Host of the same text takes that block's HostName,
// Port and User for the jump host, where the value names no user or port
// itself. Wildcard blocks ("*", "?"), blocks whose ProxyJump names no host
// or a jump host that needs a jump host of its own, and blocks whose host,
// user or jump fields the profile validator refuses give no profile; each
// is listed in `skipped`. Include lines are not followed but listed.
Result read(const QString &text, const QString &group);
QList<ServerProfile> parse(const QString &text, const QString &group);

// The import's outcome for the window's message: the count or the "nothing
// new" sentence, then each skipped host and why, then each Include line
// not followed (at most a screenful of each).
QString importSummary(int added, const QList<SkippedHost> &skipped, const QStringList &includes);

// The reason given for a host that a saved server already has.
QString alreadySavedReason();

} // namespace SSHConfigParser
