/*
 * Turns asynchronous keyring jobs into calls that return a result, and builds the password
 * operations on top of them. The functions in KeychainStore reach the keyring through a
 * KeychainBackend reference; the backend here makes one job per call and hands it to runToEnd(),
 * which waits for it or lets it go. Jobs let go are counted in m_heldUp, and deleteItems() asks
 * isHeldUp() before each removal so that it does not queue behind them.
 */
#include "KeychainStore.h"

#include "KeyringWait.h"
#include "SecretWipe.h"

#include <memory>
#include <utility>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

QString KeychainError::description() const
{
    if (status == stoppedWaiting)
        return u"已停止等待系统密钥环"_s;
    return u"钥匙串操作失败（"_s + QString::number(status) + u"）"_s;
}

namespace {

// A missing item counts as an answer: the keyring had to be working to say so.
bool isAnswer(QKeychain::Error error) { return error == QKeychain::NoError || error == QKeychain::EntryNotFound; }

// QtKeychain jobs are asynchronous; the store's operations are not. Each
// job runs to its end through KeyringWait, which says so when the keyring
// keeps it waiting. A job the user stopped waiting for goes on: it holds
// the keyring up until it ends, then deletes itself.
class QtKeychainBackend final : public KeychainBackend {
public:
    std::expected<std::optional<QByteArray>, KeychainError> read(const QString &service,
                                                                  const QString &account) override
    {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        // After runToEnd() returns true, owner still holds the job and the raw pointer may be
        // read. After false, owner is empty and the job must not be touched again.
        std::unique_ptr<QKeychain::Job> owner(job);
        if (!runToEnd(owner))
            return std::unexpected(KeychainError{KeychainError::stoppedWaiting});
        // Tested before the general error, so that a missing item comes back as an empty success
        // and not as a failure.
        if (job->error() == QKeychain::EntryNotFound)
            return std::nullopt;
        if (job->error() != QKeychain::NoError)
            return std::unexpected(KeychainError{int(job->error())});
        return job->binaryData();
    }

    int write(const QString &service, const QString &account, const QString &password) override
    {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setTextData(password);
        std::unique_ptr<QKeychain::Job> owner(job);
        if (!runToEnd(owner))
            return KeychainError::stoppedWaiting;
        // QKeychain::NoError is 0, so the code serves directly as the status.
        return int(job->error());
    }

    int remove(const QString &service, const QString &account) override
    {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        std::unique_ptr<QKeychain::Job> owner(job);
        if (!runToEnd(owner))
            return KeychainError::stoppedWaiting;
        return isAnswer(job->error()) ? 0 : int(job->error());
    }

    bool isHeldUp() const override { return m_heldUp > 0; }

private:
    // True means the job ended and the caller still owns it; false means it is still running and
    // now owns itself.
    bool runToEnd(std::unique_ptr<QKeychain::Job> &job)
    {
        // Jobs delete themselves after finishing by default, which would free this one before its
        // result is read and again through the unique_ptr.
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QKeychain::Job *raw = job.get();
        const bool ended = KeyringWait::run([raw](std::function<void()> done) {
            // Connected before start(), so the end of the job cannot be missed.
            QObject::connect(raw, &QKeychain::Job::finished, raw, [done] { done(); });
            raw->start();
        });
        if (ended)
            return true;
        ++m_heldUp;
        QObject::connect(raw, &QKeychain::Job::finished, this, [this](QKeychain::Job *late) {
            // With two stopped calls m_heldUp is 2. If the first ends with an answer, it drops to
            // 1 and only the flag is set; if the second then fails, it drops to 0, and the
            // exchange clears the flag and sends one signal.
            --m_heldUp;
            m_answeredLate = m_answeredLate || isAnswer(late->error());
            // Told once the last stopped call is over, if any of them got an answer.
            if (m_heldUp == 0 && std::exchange(m_answeredLate, false))
                Q_EMIT answeredAfterStop();
        });
        // Released so that the caller's unique_ptr does not delete a running job.
        job.release()->setAutoDelete(true);
        return false;
    }

    int m_heldUp = 0;
    bool m_answeredLate = false;
};

// Keyed by id alone, so changing a profile's other fields does not lose its password.
QString account(const ServerProfile &profile) { return uuidText(profile.id); }

} // namespace

namespace KeychainStore {

KeychainBackend &systemBackend()
{
    // One shared instance, so a call stopped by one user of the backend holds up all the others as
    // well.
    static QtKeychainBackend backend;
    return backend;
}

std::expected<std::optional<QString>, KeychainError> readPassword(KeychainBackend &backend, const ServerProfile &profile,
                                                                  const QString &service)
{
    auto bytes = backend.read(service, account(profile));
    if (!bytes)
        return std::unexpected(bytes.error());
    if (!*bytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(**bytes);
    // Comes before the error test, so the raw bytes are wiped on both paths.
    SecretWipe::wipe(**bytes);
    if (decoder.hasError()) {
        SecretWipe::wipe(text);
        return std::nullopt;
    }
    return text;
}

std::expected<void, KeychainError> setPassword(KeychainBackend &backend, const QString &password,
                                               const ServerProfile &profile)
{
    const int status = backend.write(QString::fromLatin1(service), account(profile), password);
    if (status != 0)
        return std::unexpected(KeychainError{status});
    return {};
}

QList<KeychainItem> itemsOf(const ServerProfile &profile)
{
    return {{QString::fromLatin1(service), account(profile)}, {QString::fromLatin1(legacyService), account(profile)}};
}

// An ordinary failure does not end the loop. For items A, B and C, if A is removed and the wait
// for B is stopped, B is left; isHeldUp() is then true, so C is left without a call, and the
// answer is B, C.
QList<KeychainItem> deleteItems(KeychainBackend &backend, const QList<KeychainItem> &items)
{
    QList<KeychainItem> left;
    for (const KeychainItem &item : items) {
        if (backend.isHeldUp() || backend.remove(item.service, item.account) != 0)
            left << item;
    }
    return left;
}

QList<KeychainItem> deletePassword(KeychainBackend &backend, const ServerProfile &profile)
{
    return deleteItems(backend, itemsOf(profile));
}

} // namespace KeychainStore
