#pragma once
// One remote command through BackgroundClient, answered with a password,
// and what came of it. Only for tests that link the runner.

#include "BackgroundClient.h"
#include "ServerProfile.h"

#include <QSignalSpy>
#include <optional>

namespace TestSupport {

struct RemoteCommandRun {
    int status = -1; // -1: it did not start or did not end in time
    bool passwordSent = false;
    std::optional<QString> sentence;
    QByteArray data;     // its standard output
    QString text;        // the cleaned terminal text
    QString rawText;     // the terminal text as it came
};

inline RemoteCommandRun runRemoteCommand(const ServerProfile &profile, const std::optional<QString> &password,
                                         const QStringList &options,
                                         const QString &command = QStringLiteral("echo logged-in"))
{
    RemoteCommandRun outcome;
    BackgroundClient client;
    client.setPasswordAnswer(profile, password);
    client.setSeparateStandardOutput(true);
    QObject::connect(&client, &BackgroundClient::standardOutputReceived, &client,
                     [&outcome](const QByteArray &b) { outcome.data += b; });
    QObject::connect(&client, &BackgroundClient::textReceived, &client,
                     [&outcome](const QString &t) { outcome.text += t; });
    QObject::connect(&client, &BackgroundClient::rawTextReceived, &client,
                     [&outcome](const QString &t) { outcome.rawText += t; });
    QSignalSpy finished(&client, &BackgroundClient::finished);
    if (!client.startRemoteCommand(options, command) || !finished.wait(40000))
        return outcome;
    outcome.status = finished.first().first().toInt();
    outcome.passwordSent = client.passwordSent();
    outcome.sentence = client.unansweredPrompt();
    return outcome;
}

} // namespace TestSupport
