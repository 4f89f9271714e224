#pragma once
// A TCP relay on 127.0.0.1 in front of a loopback server: it passes bytes
// both ways at a limited rate, so a copy lasts long enough to cancel, and
// cut() drops every connection at once, as a server that goes away (the
// relay still accepts new ones afterwards); silence() keeps them open but
// passes nothing more, as a link that died without a word. Runs on the
// test's event loop.
//
//     LoopbackRelay relay(sshd.port, 512 * 1024);   // bytes per second
//     profile.port = relay.port();

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class LoopbackRelay : public QTcpServer {
public:
    LoopbackRelay(quint16 targetPort, qint64 bytesPerSecond)
        : m_targetPort(targetPort), m_bytesPerTick(std::max<qint64>(1, bytesPerSecond / ticksPerSecond))
    {
        listen(QHostAddress::LocalHost, 0);
        m_timer.setInterval(1000 / ticksPerSecond);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { pump(); });
        m_timer.start();
    }
    ~LoopbackRelay() override { cut(); }

    quint16 port() const { return serverPort(); }
    qint64 connectionCount() const { return m_pairs.size(); }
    qint64 bytesRelayed() const { return m_relayed; }

    void silence() { m_silent = true; }

    void cut()
    {
        for (const Pair &pair : std::as_const(m_pairs)) {
            for (QTcpSocket *socket : {pair.client.data(), pair.server.data()}) {
                if (socket) {
                    socket->abort();
                    socket->deleteLater();
                }
            }
        }
        m_pairs.clear();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *client = new QTcpSocket(this);
        client->setSocketDescriptor(descriptor);
        auto *server = new QTcpSocket(this);
        // A small read buffer makes TCP itself hold the sender back.
        client->setReadBufferSize(bufferLimit);
        server->setReadBufferSize(bufferLimit);
        server->connectToHost(QHostAddress::LocalHost, m_targetPort);
        m_pairs.push_back({client, server});
        for (QTcpSocket *socket : {client, server})
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] { closePairOf(socket); });
    }

private:
    static constexpr int ticksPerSecond = 50;
    static constexpr qint64 bufferLimit = 64 * 1024;

    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
    };

    void pump()
    {
        if (m_silent)
            return;
        for (const Pair &pair : std::as_const(m_pairs)) {
            if (!pair.client || !pair.server || pair.server->state() != QAbstractSocket::ConnectedState)
                continue;
            move(pair.client, pair.server);
            move(pair.server, pair.client);
        }
    }

    void move(QTcpSocket *from, QTcpSocket *to)
    {
        if (to->bytesToWrite() > bufferLimit)
            return;
        const QByteArray bytes = from->read(m_bytesPerTick);
        if (!bytes.isEmpty()) {
            to->write(bytes);
            m_relayed += bytes.size();
        }
    }

    void closePairOf(QTcpSocket *socket)
    {
        for (qsizetype i = 0; i < m_pairs.size(); ++i) {
            const Pair pair = m_pairs[i];
            if (pair.client != socket && pair.server != socket)
                continue;
            m_pairs.removeAt(i);
            for (QTcpSocket *end : {pair.client.data(), pair.server.data()}) {
                QTcpSocket *other = end == pair.client ? pair.server.data() : pair.client.data();
                if (end && end != socket) {
                    // What is still buffered goes first, then the close.
                    if (other)
                        end->write(other->readAll());
                    end->disconnectFromHost();
                }
                if (end)
                    end->deleteLater();
            }
            return;
        }
    }

    quint16 m_targetPort;
    qint64 m_bytesPerTick;
    QList<Pair> m_pairs;
    QTimer m_timer;
    qint64 m_relayed = 0;
    bool m_silent = false;
};
