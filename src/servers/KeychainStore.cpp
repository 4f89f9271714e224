#include "KeychainStore.h"

#include <QEventLoop>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

QString KeychainError::description() const
{
    return u"钥匙串操作失败（"_s + QString::number(status) + u"）"_s;
}

namespace {

// QtKeychain jobs are asynchronous; the store's operations are not. Each
// job runs to its end in a local loop that lets no user input through.
void runToEnd(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

class QtKeychainBackend final : public KeychainBackend {
public:
    std::optional<QByteArray> read(const QString &service, const QString &account) override
    {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(account);
        runToEnd(job);
        if (job.error() != QKeychain::NoError)
            return std::nullopt;
        return job.binaryData();
    }

    int write(const QString &service, const QString &account, const QString &password) override
    {
        QKeychain::WritePasswordJob job(service);
        job.setKey(account);
        job.setTextData(password);
        runToEnd(job);
        return int(job.error());
    }

    void remove(const QString &service, const QString &account) override
    {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(account);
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
