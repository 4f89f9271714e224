#pragma once
// Bookmarks of remote directories, one list per server profile, kept in the
// application's settings under "remoteDirectoryBookmarks.v1" as the UTF-8
// JSON object {profile id: [{"id", "name", "path"}, ...]} and written whole
// after every change. One store serves the whole application (shared()).
//
// A stored value that cannot be decoded is copied aside under
// "remoteDirectoryBookmarks.v1.unreadable" (or a numbered key beside it)
// before anything is written, and takeLoadNotice() tells the user once.

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>
#include <QHash>

class QSettings;

struct RemoteDirectoryBookmark {
    QUuid id = QUuid::createUuid();
    QString name;
    QString path;
    bool operator==(const RemoteDirectoryBookmark &) const = default;
};

class RemoteDirectoryBookmarkStore : public QObject
{
    Q_OBJECT
public:
    static constexpr char key[] = "remoteDirectoryBookmarks.v1";
    static constexpr char asideKey[] = "remoteDirectoryBookmarks.v1.unreadable";

    explicit RemoteDirectoryBookmarkStore(QSettings *settings, QObject *parent = nullptr);

    static RemoteDirectoryBookmarkStore &shared();

    QList<RemoteDirectoryBookmark> bookmarks(const QUuid &profile) const { return m_byProfile.value(profile); }
    // False, with nothing changed, for a name that is empty after trimming
    // or holds control characters, or a path that is not a usable remote
    // directory. The same path again renames its bookmark in place.
    bool save(const QString &name, const QString &path, const QUuid &profile);
    void remove(const RemoteDirectoryBookmark &bookmark, const QUuid &profile);

    // The first bookmark of the profile with exactly this path.
    std::optional<RemoteDirectoryBookmark> bookmark(const QString &path, const QUuid &profile) const;

    // Once: the sentence about a stored value that could not be read.
    std::optional<QString> takeLoadNotice() { return std::exchange(m_loadNotice, std::nullopt); }

Q_SIGNALS:
    void changed();

private:
    void load();
    void persist();

    QSettings *m_settings;
    QHash<QUuid, QList<RemoteDirectoryBookmark>> m_byProfile;
    QList<QUuid> m_profileOrder; // keeps the stored order of profiles
    std::optional<QString> m_loadNotice;
};
