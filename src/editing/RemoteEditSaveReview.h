#pragma once
// What stands between an edited draft and the remote file it would
// overwrite: it reads the file as it is now, shows the differences against
// the draft (and against the opened text when someone changed the file
// meanwhile), and on confirmation reads once more and uploads only when the
// file is still exactly what the user reviewed; otherwise it shows the new
// differences and says so. The draft is never changed; every failure
// leaves it with the editor, and the differences last shown stay in view
// (a confirmation then needs a new check).
//
// One operation at a time; start() does nothing while one runs. Texts are
// compared by their code units, so a change of Unicode normalisation is a
// change. The differences are computed off the GUI thread.

#include "CancellationToken.h"
#include "RemoteEditOperations.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class RemoteEditSaveReview : public QObject
{
    Q_OBJECT
public:
    RemoteEditSaveReview(const QString &path, const QString &original, const QString &draft,
                         RemoteEditReadLatest readLatest, RemoteEditUpload upload, std::function<void()> finish,
                         QObject *parent = nullptr);
    ~RemoteEditSaveReview() override;

    QString path() const { return m_path; }
    QString original() const { return m_original; }
    QString draft() const { return m_draft; }

    std::optional<QString> latest() const { return m_latest; }
    QString preview() const { return m_preview; }
    QString localDiff() const { return m_localDiff; }
    bool inspectingMyEdits() const { return m_inspectingMyEdits; }
    void setInspectingMyEdits(bool inspecting);
    QString status() const { return m_status; }
    std::optional<QString> error() const { return m_error; }
    bool running() const { return m_token.has_value(); }
    // The remote file differs from what the editor opened.
    bool conflicting() const { return m_latest && *m_latest != m_original; }
    // What the comparison area shows.
    QString shownComparison() const { return m_inspectingMyEdits ? m_localDiff : m_preview; }

    // confirm false: (re)read and show the differences; true: read again
    // and upload if the file is still the reviewed version.
    void start(bool confirm);
    // The sheet went away: the running read or upload is cancelled and its
    // outcome shows nothing.
    void cancel();

Q_SIGNALS:
    // Any of the fields above changed.
    void changed();

private:
    void readArrived(quint64 operation, bool confirm, const RemoteEditResult<QString> &remote);
    void uploadArrived(quint64 operation, const RemoteEditResult<void> &uploaded);
    void finishThenEnd();
    void fail(const RemoteEditError &error);
    void end();
    bool current(quint64 operation) const { return m_token && operation == m_operation; }
    bool cancelled() const { return m_token && m_token->isCancelled(); }

    QString m_path;
    QString m_original;
    QString m_draft;
    RemoteEditReadLatest m_readLatest;
    RemoteEditUpload m_upload;
    std::function<void()> m_finish;

    std::optional<QString> m_latest;
    QString m_preview;
    QString m_localDiff;
    bool m_inspectingMyEdits = false;
    QString m_status;
    std::optional<QString> m_error;
    std::optional<CancellationToken> m_token;
    quint64 m_operation = 0;
};
