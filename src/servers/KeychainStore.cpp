#include "KeychainStore.h"

#include "KeyringWait.h"

#include <memory>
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

// QtKeychain jobs are asynchronous; the store's operations are not. Each
// job runs to its end through KeyringWait, which says so when the keyring
// keeps it waiting. A job the user stopped waiting for deletes itself
// when it ends.
bool runToEnd(std::unique_ptr<QKeychain::Job> &job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QKeychain::Job *raw = job.get();
    const bool ended = KeyringWait::run([raw](std::function<void()> done) {
        QObject::connect(raw, &QKeychain::Job::finished, raw, [done] { done(); });
        raw->start();
    });
    if (!ended) {
        job.release()->setAutoDelete(true);
        return false;
    }
    return true;
}

class QtKeychainBackend final : public KeychainBackend {
public:
    std::optional<QByteArray> read(const QString &service, const QString &account) override
    {
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
        job->setKey(account);
        auto *reading = job.get();
        std::unique_ptr<QKeychain::Job> owner(job.release());
        if (!runToEnd(owner) || reading->error() != QKeychain::NoError)
            return std::nullopt;
        return reading->binaryData();
    }

    int write(const QString &service, const QString &account, const QString &password) override
    {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
        job->setKey(account);
        job->setTextData(password);
        auto *writing = job.get();
        std::unique_ptr<QKeychain::Job> owner(job.release());
        if (!runToEnd(owner))
            return KeychainError::stoppedWaiting;
        return int(writing->error());
    }

    void remove(const QString &service, const QString &account) override
    {
        std::unique_ptr<QKeychain::Job> job(new QKeychain::DeletePasswordJob(service));
        static_cast<QKeychain::DeletePasswordJob *>(job.get())->setKey(account);
        runToEnd(job);
    }
};

QString account(const ServerProfile &profile) { return uuidText(profile.id); }

} // namespace

namespace KeychainStore {

KeychainBackend &systemBackend()
{
    static QtKeychainBackend backend;
    return backend;
}

std::optional<QString> readPassword(KeychainBackend &backend, const ServerProfile &profile, const QString &service)
{
    const auto bytes = backend.read(service, account(profile));
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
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

void deletePassword(KeychainBackend &backend, const ServerProfile &profile)
{
    backend.remove(QString::fromLatin1(service), account(profile));
    backend.remove(QString::fromLatin1(legacyService), account(profile));
}

} // namespace KeychainStore
