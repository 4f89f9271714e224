#pragma once
// A keyring in memory for the tests of the store and of what uses it:
// counts every call per service, fails calls with a given status on demand,
// and can stand for a keyring held up by a call the user stopped waiting
// for (heldUp, then answerAfterStop()).

#include "KeychainStore.h"

#include <QHash>
#include <QPair>

class FakeKeychain final : public KeychainBackend {
public:
    using Key = QPair<QString, QString>; // service, account

    std::expected<std::optional<QByteArray>, KeychainError> read(const QString &service,
                                                                  const QString &account) override
    {
        ++reads[service];
        if (const int status = failReadsWith.value(service, failAllWith); status != 0) {
            stopped(status);
            return std::unexpected(KeychainError{status});
        }
        const auto it = items.constFind({service, account});
        if (it == items.cend())
            return std::nullopt;
        return *it;
    }

    int write(const QString &service, const QString &account, const QString &password) override
    {
        ++writes[service];
        if (const int status = failWritesWith != 0 ? failWritesWith : failAllWith; status != 0) {
            stopped(status);
            return status;
        }
        items.insert({service, account}, password.toUtf8());
        return 0;
    }

    int remove(const QString &service, const QString &account) override
    {
        ++removes[service];
        if (failAllWith != 0) {
            stopped(failAllWith);
            return failAllWith;
        }
        items.remove({service, account});
        return 0;
    }

    bool isHeldUp() const override { return heldUp; }

    // The stopped call ends with an answer: the keyring answers again.
    void answerAfterStop()
    {
        heldUp = false;
        failAllWith = 0;
        failReadsWith.clear();
        Q_EMIT answeredAfterStop();
    }

    void reset()
    {
        items.clear();
        reads.clear();
        writes.clear();
        removes.clear();
        failWritesWith = failAllWith = 0;
        failReadsWith.clear();
        heldUp = false;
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
    int totalRemoves() const
    {
        int n = 0;
        for (int v : removes)
            n += v;
        return n;
    }

    QHash<Key, QByteArray> items;
    QHash<QString, int> reads, writes, removes;
    int failWritesWith = 0;
    int failAllWith = 0;                 // every call fails with it (7: no keyring at all)
    QHash<QString, int> failReadsWith;   // per service
    bool heldUp = false;

private:
    // A call the user stopped waiting for holds the real keyring up.
    void stopped(int status)
    {
        if (status == KeychainError::stoppedWaiting)
            heldUp = true;
    }
};
