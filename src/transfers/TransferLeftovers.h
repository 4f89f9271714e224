#pragma once
// Staging folders that an interrupted upload could not remove from its
// server ("transfer-leftovers.json" in the data folder), so that the next
// transfer to that server removes them; and this machine's own, while a
// download uses them. Only paths whose last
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
    // The key of this machine's own staging folders (a download's), kept
    // while they exist: one that a killed program left goes with the next
    // batch.
    static QUuid thisMachine() { return QUuid(0x5c3f0d1eu, 0x7a41, 0x4b0e, 0x9d, 0x6a, 0x1f, 0x28, 0x73, 0x0b, 0x5e, 0x91); }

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
