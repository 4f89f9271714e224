#pragma once
// A keyring in memory for the tests of the store and of what uses it:
// counts every call per service and fails writes with a given status on
// demand.

#include "KeychainStore.h"

#include <QHash>
#include <QPair>

class FakeKeychain final : public KeychainBackend {
public:
    using Key = QPair<QString, QString>; // service, account

    std::optional<QByteArray> read(const QString &service, const QString &account) override
    {
        ++reads[service];
        const auto it = items.constFind({service, account});
        if (it == items.cend())
            return std::nullopt;
        return *it;
    }

    int write(const QString &service, const QString &account, const QString &password) override
    {
        ++writes[service];
        if (failWritesWith != 0)
            return failWritesWith;
        items.insert({service, account}, password.toUtf8());
        return 0;
    }

    void remove(const QString &service, const QString &account) override
    {
        ++removes[service];
        items.remove({service, account});
    }

    static QString current() { return QString::fromLatin1(KeychainStore::service); }
    static QString legacy() { return QString::fromLatin1(KeychainStore::legacyService); }

    int totalReads() const
    {
        int n = 0;
        for (int v : reads)
            n += v;
        return n;
    }

    QHash<Key, QByteArray> items;
    QHash<QString, int> reads, writes, removes;
    int failWritesWith = 0;
};
