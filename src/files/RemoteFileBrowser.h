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
// records of a run and then at most every publishIntervalMs (longer as the
// list grows, since every publish re-sorts the pane) while the listing goes
// on; each record is parsed once.

#include "FileEntry.h"
#include "FileNameOrder.h"
#include "RemoteEntryParser.h"
#include "ServerProfile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

class BackgroundClient;

class RemoteFileBrowser : public QObject
{
    Q_OBJECT
public:
    static constexpr int publishIntervalMs = 120;

    explicit RemoteFileBrowser(QObject *parent = nullptr);
    ~RemoteFileBrowser() override;

    // The remote command that lists path ("~", "~/…", absolute; empty means
    // the home directory).
    static QString listingCommand(const QString &path);

    const QString &currentPath() const { return m_currentPath; }
    const QList<FileEntry> &entries() const { return m_entries; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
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

private:
    void start(const ServerProfile &server, const std::optional<QString> &password, const QString &path);
    void receive(const QByteArray &bytes);
    void publish();
    void finish(int exitStatus);
    void setCurrentPath(const QString &path);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);

    QString m_currentPath;
    QList<FileEntry> m_entries;
    std::vector<FileNameOrder::Key> m_keys; // of m_entries, by m_collator
    bool m_passwordFieldOffered = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    QString m_requestedPath = QStringLiteral("~/");

    QPointer<BackgroundClient> m_client;
    ServerProfile m_server;
    RemoteRecordStream m_stream;
    QCollator m_collator; // of the current run: its keys compare with each other only
    QTimer m_publishTimer;
    bool m_publishedOnce = false;
    QString m_sshOutput; // the end of what ssh printed on the terminal

    struct Listing {
        QString path;
        QList<FileEntry> entries;
        std::vector<FileNameOrder::Key> keys;
    };
    std::optional<Listing> m_lastListing; // of the last run that succeeded
    bool m_showsEarlierListing = false;
    bool m_refreshing = false; // entries are replaced only when the run ends
};
