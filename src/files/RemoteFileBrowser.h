#pragma once
// The model of the remote pane: lists one directory of an SSH server by
// running one remote command through the background runner, and fills
// entries while the records arrive on the client's standard output.
//
// Every load cancels the run before it, so nothing of an earlier run reaches
// the state of a later one. A cancelled run keeps what it had listed. A
// failure of ssh itself (status 255) is said as the connection's failure
// and brings back the last listing that succeeded.
// Entries are published in the default entry order, at once for the first
// records of a run and then at most every publishIntervalMs while the
// listing goes on, at most portionSize records at a time, the rest
// portionPauseMs apart (a pane lays out and paints between two portions,
// so the window keeps answering); each record is parsed once. A run's end
// is taken once its records are all published.
// The entries are put in their order only when asked for (entries()): a
// pane that is given each portion sorts it itself.

#include "FileEntry.h"
#include "FileEntryBlocks.h"
#include "RemoteEntryParser.h"
#include "ServerProfile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

class BackgroundClient;

class RemoteFileBrowser : public QObject
{
    Q_OBJECT
public:
    static constexpr int publishIntervalMs = 120;
    static constexpr qsizetype portionSize = 500;
    static constexpr int portionPauseMs = 10;

    explicit RemoteFileBrowser(QObject *parent = nullptr);
    ~RemoteFileBrowser() override;

    // The remote command that lists path ("~", "~/…", absolute; empty means
    // the home directory).
    static QString listingCommand(const QString &path);

    const QString &currentPath() const { return m_currentPath; }
    const QList<FileEntry> &entries() const;
    qsizetype entryCount() const { return m_arrived.size(); }
    // When the last entriesChanged only added entries to those before, the
    // added ones.
    const std::optional<QList<FileEntry>> &lastAdded() const { return m_lastAdded; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // Beside a listing that succeeded: the entries it could not look at
    // (UnreadableEntries). Cleared by a load, replaced when a listing ends.
    const std::optional<QString> &notice() const { return m_notice; }
    const QString &requestedPath() const { return m_requestedPath; }
    // After a run that ssh itself ended (status 255, the connection lost),
    // the last successful listing's path and rows are back, beside the
    // error, until the next listing starts.
    bool showsEarlierListing() const { return m_showsEarlierListing; }

    void load(const ServerProfile &server, const std::optional<QString> &password, const QString &path);
    // Lists the current directory again and keeps the entries on show until
    // the new listing is complete, then replaces them in one change (so a
    // pane keeps its rows and selection meanwhile). A failed refresh keeps
    // them and sets the error. Without a current directory, a load.
    void refresh(const ServerProfile &server, const std::optional<QString> &password);
    void cancel();
    // See BackgroundClient::setPasswordFieldOffered.
    void setPasswordFieldOffered(bool offered) { m_passwordFieldOffered = offered; }

Q_SIGNALS:
    void currentPathChanged();
    void entriesChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void noticeChanged();

private:
    void start(const ServerProfile &server, const std::optional<QString> &password, const QString &path);
    void receive(const QByteArray &bytes);
    // Publishes at most `most` of the records read; with more left, the
    // rest on the next turns, and then the run's end if it came.
    // replacing: entries were cleared before, with no change said.
    void publish(qsizetype most = portionSize, bool replacing = false);
    void finish(int exitStatus);
    void end(int exitStatus, const std::optional<QString> &prompt);
    void changeEntries(); // by more than additions
    void setCurrentPath(const QString &path);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void setNotice(const std::optional<QString> &notice);

    QString m_currentPath;
    FileEntryBlocks m_arrived; // the entries, in the order they came
    mutable QList<FileEntry> m_entries; // in order, when m_inOrder
    mutable bool m_inOrder = true;
    bool m_passwordFieldOffered = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_notice;
    QString m_requestedPath = QStringLiteral("~/");

    QPointer<BackgroundClient> m_client;
    ServerProfile m_server;
    RemoteRecordStream m_stream;
    QTimer m_publishTimer;
    bool m_publishedOnce = false;
    QList<FileEntry> m_unpublished; // read, in the order read
    std::optional<QList<FileEntry>> m_lastAdded;
    struct RunEnd {
        int exitStatus;
        std::optional<QString> prompt;
    };
    std::optional<RunEnd> m_end; // of a run whose records are still being published
    QString m_sshOutput; // the end of what ssh printed on the terminal

    struct Listing {
        QString path;
        FileEntryBlocks entries; // in the order they came
    };
    std::optional<Listing> m_lastListing; // of the last run that succeeded
    bool m_showsEarlierListing = false;
    bool m_refreshing = false; // entries are replaced only when the run ends
};
