#pragma once
// Accepts connections on 127.0.0.1 and never answers: scp waits for the
// server's greeting until its connect timeout, so a batch stays running for
// as long as a test needs to cancel it or queue behind it. A test that acts
// once the client is in that wait waits for connections() first; one that
// checks what follows the client's end waits for openConnections() to drop.

#include <QTcpServer>
#include <QTcpSocket>

class SilentServer : public QTcpServer {
public:
    SilentServer() { listen(QHostAddress::LocalHost, 0); }

    int connections() const { return m_connections; }
    int openConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        ++m_connections;
        ++m_open;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --m_open;
            socket->deleteLater();
        });
    }

private:
    int m_connections = 0;
    int m_open = 0;
};
