#pragma once
// A remote file the test controls by hand: the sheet's reads and uploads
// wait until the test answers them, so every moment of a check or a save
// can be looked at. Answers come from the test, never inside the call.

#include "RemoteEditOperations.h"

#include <QList>
#include <QString>
#include <functional>

class FakeRemote
{
public:
    struct PendingRead {
        CancellationToken token;
        std::function<void(const RemoteEditResult<QString> &)> done;
    };
    struct PendingUpload {
        QString text;
        CancellationToken token;
        std::function<void(const RemoteEditResult<void> &)> done;
    };

    explicit FakeRemote(const QString &text) : serverText(text) {}

    RemoteEditReadLatest readLatest()
    {
        return [this](const CancellationToken &token, auto done) { reads.append({token, std::move(done)}); };
    }
    RemoteEditUpload upload()
    {
        return [this](const QString &text, const CancellationToken &token, auto done) {
            uploads.append({text, token, std::move(done)});
        };
    }

    // The oldest waiting read gets the server's text (or a failure, or the
    // cancellation when its token was cancelled, as the transport does).
    void answerRead(const std::optional<QString> &failure = std::nullopt)
    {
        PendingRead read = reads.takeFirst();
        ++readsAnswered;
        if (read.token.isCancelled())
            read.done(std::unexpected(RemoteEditError::cancellation()));
        else if (failure)
            read.done(std::unexpected(RemoteEditError::message(*failure)));
        else
            read.done(serverText);
    }
    void answerUpload(const std::optional<QString> &failure = std::nullopt)
    {
        PendingUpload upload = uploads.takeFirst();
        if (upload.token.isCancelled() && !failure) {
            // Too late to stop: the file was written, the caller had left.
            serverText = upload.text;
            upload.done(std::unexpected(RemoteEditError::cancellation()));
            return;
        }
        if (failure) {
            upload.done(std::unexpected(RemoteEditError::message(*failure)));
            return;
        }
        serverText = upload.text;
        ++uploadsDone;
        upload.done({});
    }

    QString serverText;
    QList<PendingRead> reads;
    QList<PendingUpload> uploads;
    int readsAnswered = 0;
    int uploadsDone = 0;
};
