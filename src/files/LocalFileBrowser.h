#pragma once
// The model of the local pane: one folder of this machine, one level deep,
// hidden items (names beginning with ".") left out, in the default entry
// order. The listing runs to its end before reload() returns. The view may
// put entries or a message of its own in; the next reload replaces both.

#include "FileEntry.h"

#include <QObject>
#include <QString>
#include <expected>
#include <optional>

class LocalFileBrowser : public QObject
{
    Q_OBJECT
public:
    explicit LocalFileBrowser(const QString &path, QObject *parent = nullptr);

    const QString &currentPath() const { return m_currentPath; }
    void setCurrentPath(const QString &path);
    const QList<FileEntry> &entries() const { return m_entries; }
    void setEntries(const QList<FileEntry> &entries);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);
    // Beside a listing: the entries it could not look at (UnreadableEntries).
    const std::optional<QString> &notice() const { return m_notice; }

    void reload();
    // Goes to a path the user chose: a folder is opened; a file's folder is
    // opened with the file listed, a hidden one in a row of its own until
    // the next reload. The path to select (empty for a folder), or the
    // sentence why nothing could be shown; the listing is then unchanged.
    std::expected<QString, QString> locate(const QString &path);

    // "yyyy-MM-dd HH:mm:ss" in local time, whatever the user's language.
    static QString dateText(qint64 secondsSinceEpoch);

Q_SIGNALS:
    void currentPathChanged();
    void entriesChanged();
    void errorMessageChanged();
    void noticeChanged();

private:
    void setNotice(const std::optional<QString> &notice);

    QString m_currentPath;
    QList<FileEntry> m_entries;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_notice;
};
