#pragma once
// Each RDP profile's private transfer folder, which the helper offers to
// Windows as a redirected drive while sharing is on:
//   <base>/TovikSSH/RDPSharedFolders/<PROFILE-ID>
// Made, or checked when it exists, without following any symbolic link and
// accepting no level that another user owns or may write. The two lower
// levels end with mode 0700, as the helper requires; the top level is the
// folder the other stores share, so its mode is kept. Nothing is repaired
// and nothing is ever deleted.

#include <QString>
#include <QUuid>
#include <expected>

struct RDPSharedFolderError {
    int code = 0; // a POSIX error number (EACCES for a failed check)
    QString description() const; // one Chinese sentence
    bool operator==(const RDPSharedFolderError &) const = default;
};

namespace RDPSharedFolder {

// Under the user's data folder (the stores' "TovikSSH" lives there).
std::expected<QString, RDPSharedFolderError> prepare(const QUuid &profileID);
// The worker: base is resolved first, so the path given back holds no link.
std::expected<QString, RDPSharedFolderError> prepare(const QUuid &profileID, const QString &base);

} // namespace RDPSharedFolder
