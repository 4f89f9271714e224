// Starts the stand-in client's long run, lets it go unwatched and quits the
// application; prints the stand-in's process id for the test to look for.

#include "BackgroundClient.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    auto *client = new BackgroundClient;
    QString output;
    QObject::connect(client, &BackgroundClient::textReceived, &app, [&](const QString &text) {
        output += text;
        if (!output.contains(u'\n'))
            return;
        std::printf("%s\n", qPrintable(output.section(u' ', 1, 1).trimmed()));
        std::fflush(stdout);
        client->detach();
        client->deleteLater();
        QTimer::singleShot(100, &app, &QCoreApplication::quit);
    });
    if (!client->start(QString::fromLocal8Bit(argv[1]), {u"sleep"_s}))
        return 3;
    QTimer::singleShot(15000, &app, [] { QCoreApplication::exit(4); });
    return app.exec();
}
