#pragma once
// Staging folders that an interrupted upload could not remove from its
// server ("transfer-leftovers.json" in the data folder), so that the next
// transfer to that server removes them. Only paths whose last
// component is a staging folder's name are kept or handed out: the list is
// never a way to have some other path removed.
//
//     TransferLeftovers leftovers;
//     leftovers.add(server.id, u"/srv/.quellmark-….part"_s);
//     const QStringList paths = leftovers.of(server.id); // remove these, then
//     leftovers.drop(server.id, paths);

#include "JsonStoreFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class TransferLeftovers
{
public:
    static QString fileName() { return QStringLiteral("transfer-leftovers.json"); }
    // This machine's own staging folders (a download's), one small file
    // each in "local-stagings" of the data folder while the download runs.
    // The process that uses a folder holds a lock on its file (flock): the
    // kernel lets it go when the process ends however it ends, so another
    // instance on the same data folder never takes a running download's
    // folder for a leftover. Written without waiting for the disk: a kill
    // loses nothing the system has.
    static void rememberLocal(const QString &path);
    // Drops the record and this process's hold on it.
    static void forgetLocal(const QString &path);
    // Lets go of a record this process holds and keeps the file: the folder
    // is left for another time (or another instance).
    static void releaseLocal(const QString &path);
    // The folders of records whose owner is gone. Each is held by this
    // process from here on, as if remembered: the caller removes it and
    // forgets it, or releases it.
    static QStringList claimLocalOnes();

    explicit TransferLeftovers(QString path = JsonStoreFile::inDataFolder(fileName()));

    QStringList of(const QUuid &server) const;
    // The sentence when the list could not be written.
    std::optional<QString> add(const QUuid &server, const QString &path);
    std::optional<QString> drop(const QUuid &server, const QStringList &paths);

private:
    struct Entry {
        QUuid server;
        QString path;
        bool operator==(const Entry &) const = default;
    };
    std::optional<QString> replace(QList<Entry> entries);

    JsonStoreFile m_file;
    QList<Entry> m_entries;
};
