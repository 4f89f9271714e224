#include "SSHPortProbe.h"

#include "ProfileValidator.h"

#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace SSHPortProbe {

namespace {

// One probe in flight. The socket's signals and the time limit all reach
// finish() on the GUI thread; the first one decides, the rest find the
// attempt finished. The attempt deletes itself (and its socket) then.
class Attempt : public QObject {
public:
    Attempt(QObject *context, std::function<void(const std::optional<QString> &)> done)
        : QObject(context), m_done(std::move(done)), m_socket(new QTcpSocket(this))
    {
    }

    void start(const QString &host, std::int64_t port, const QString &service)
    {
        const QString where = hostAndPort(host, port);
        connect(m_socket, &QTcpSocket::connected, this, [this] { finish(std::nullopt); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this, where, service] {
            finish(u"无法连接 "_s + where + u"（"_s + m_socket->errorString() + u"）。请检查地址、网络及 "_s + service
                   + u" 服务端口。"_s);
        });
        QTimer::singleShot(timeLimitMilliseconds, this,
                           [this, where] { finish(u"连接 "_s + where + u" 超时，请检查网络或防火墙。"_s); });
        m_socket->connectToHost(host, quint16(port));
    }

    void finish(const std::optional<QString> &message)
    {
        if (!m_done)
            return;
        auto done = std::move(m_done);
        m_done = nullptr;
        m_socket->disconnect(this);
        m_socket->abort();
        deleteLater();
        done(message);
    }

private:
    std::function<void(const std::optional<QString> &)> m_done;
    QTcpSocket *m_socket;
};

} // namespace

void problem(const QString &host, std::int64_t port, QObject *context,
             std::function<void(const std::optional<QString> &)> done, const QString &service)
{
    Q_ASSERT(context);
    std::optional<QString> refusal;
    if (port < 1 || port > 65535)
        refusal = u"端口无效，请填写 1～65535。"_s;
    else
        refusal = ProfileValidator::host(host);
    if (refusal) {
        QTimer::singleShot(0, context, [done, message = *refusal] { done(message); });
        return;
    }
    auto *attempt = new Attempt(context, std::move(done));
    attempt->start(host, port, service);
}

} // namespace SSHPortProbe
