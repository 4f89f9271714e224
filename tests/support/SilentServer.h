#pragma once
// Accepts connections on 127.0.0.1 and never answers: scp waits for the
// server's greeting until its connect timeout, so a batch stays running for
// as long as a test needs to cancel it or queue behind it.

#include <QTcpServer>
#include <QTcpSocket>

class SilentServer : public QTcpServer {
public:
    SilentServer() { listen(QHostAddress::LocalHost, 0); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
};
