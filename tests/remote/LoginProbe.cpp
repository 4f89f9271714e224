// Logs in as a background run does (the runner, the background options,
// the password through the askpass), prints "ready" once the remote command
// runs and waits to be killed: how a test sees what of a run outlives the
// application.
//   remote-login-probe PORT USER    (the password is the first line of stdin)

#include "BackgroundClient.h"
#include "SSHArguments.h"

#include <QCoreApplication>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    char line[256] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    QString password = QString::fromLocal8Bit(line).chopped(1);
    ServerProfile profile;
    profile.host = u"127.0.0.1"_s;
    profile.port = QString::fromLocal8Bit(argv[1]).toLongLong();
    profile.username = QString::fromLocal8Bit(argv[2]);
    const auto options = SSHArguments::make(profile, true);
    if (!options)
        return 3;
    BackgroundClient client;
    client.setPasswordAnswer(profile, password);
    client.setSeparateStandardOutput(true);
    QObject::connect(&client, &BackgroundClient::standardOutputReceived, &app, [](const QByteArray &bytes) {
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        std::fflush(stdout);
    });
    QObject::connect(&client, &BackgroundClient::finished, &app, [](int status) { QCoreApplication::exit(10 + status % 100); });
    if (!client.startRemoteCommand(*options, u"echo ready; sleep 60"_s))
        return 4;
    return app.exec();
}
