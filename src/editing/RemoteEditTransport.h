#pragma once
// Moves one remote text file between a server and the editor through scp:
// read() copies it into a private temporary folder and decodes it, upload()
// writes the text into such a folder and copies it over the remote file.
//
// - One copy at a time per transport (busy); a second call fails with
//   "另一个编辑传输正在进行。" and the running copy goes on.
// - Every copy runs on a fresh FileTransferTask under a watchdog that polls
//   every 250 ms: a local file past 2 MB or a copy older than 60 s (suspended
//   time counts) is stopped, and the call fails with the reason, not with
//   scp's exit status.
// - The folder "Quellmark-Edit-<UUID>" in the system's temporary folder is
//   made by one mkdir with mode 0700 that fails if it exists, its one file is
//   created exclusively, and the folder is gone after every end.
// - Cancelling the token terminates scp; the call then fails with the
//   cancellation, which nobody shows.
// - The result always arrives later from the event loop, never inside the
//   call; busy is already false by then. Deleting the transport kills the
//   copy, removes its folder and drops the result.

#include "CancellationToken.h"
#include "RemoteEditError.h"
#include "ServerProfile.h"
#include "TransferRequest.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FileTransferTask;

class RemoteEditTransport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    using ReadCompletion = std::function<void(const RemoteEditResult<QString> &)>;
    using UploadCompletion = std::function<void(const RemoteEditResult<void> &)>;

    static constexpr std::chrono::milliseconds pollInterval{250};
    static constexpr std::chrono::milliseconds defaultTimeLimit{60'000};

    explicit RemoteEditTransport(QObject *parent = nullptr);
    ~RemoteEditTransport() override;

    // path: the absolute remote path as listed. The password is answered
    // only for a profile that logs in without a key file.
    void read(const ServerProfile &server, const std::optional<QString> &password, const QString &path,
              const CancellationToken &token, ReadCompletion completion);
    // Replaces the remote file at path with the text's UTF-8 bytes exactly.
    void upload(const QString &text, const ServerProfile &server, const std::optional<QString> &password,
                const QString &path, const CancellationToken &token, UploadCompletion completion);

    bool busy() const { return m_busy; }
    // Terminates the running copy, which then fails with "编辑传输已取消。"
    // (or the cancellation, when its token was cancelled too). A copy whose
    // scp had already ended keeps its own result: success, or its failure.
    void cancel();

    // Absolute, not ending in "/", no control or format character, no "."
    // or ".." piece.
    static bool validPath(const QString &path);
    // Where the temporary folders go: QDir::tempPath() + "/Quellmark-Edit-".
    static QString temporaryFolderPrefix();

    // The program always uses 60 s; tests shorten it.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

Q_SIGNALS:
    void busyChanged();

private:
    struct Copy;
    using CopyCompletion = std::function<void(const RemoteEditResult<void> &)>;

    void transfer(const ServerProfile &server, const std::optional<QString> &password, TransferDirection direction,
                  const QString &remotePath, const QString &localFile, const QString &folder,
                  const CancellationToken &token, CopyCompletion completion);
    void poll();
    void copyEnded(bool success, const std::optional<QString> &message);
    void setBusy(bool busy);

    std::unique_ptr<Copy> m_active;
    bool m_busy = false;
    std::chrono::milliseconds m_timeLimit = defaultTimeLimit;
};
