#include "RemoteEditSaveReview.h"

#include "RemoteEditReview.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

struct Differences {
    QString mine;
    QString theirs;
};

} // namespace

RemoteEditSaveReview::RemoteEditSaveReview(const QString &path, const QString &original, const QString &draft,
                                           RemoteEditReadLatest readLatest, RemoteEditUpload upload,
                                           std::function<void()> finish, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_original(original)
    , m_draft(draft)
    , m_readLatest(std::move(readLatest))
    , m_upload(std::move(upload))
    , m_finish(std::move(finish))
    , m_status(u"正在读取远程版本…"_s)
{
}

RemoteEditSaveReview::~RemoteEditSaveReview()
{
    if (m_token)
        m_token->cancel();
}

void RemoteEditSaveReview::setInspectingMyEdits(bool inspecting)
{
    if (m_inspectingMyEdits == inspecting)
        return;
    m_inspectingMyEdits = inspecting;
    Q_EMIT changed();
}

void RemoteEditSaveReview::start(bool confirm)
{
    if (m_token)
        return;
    m_error.reset();
    m_status = confirm ? u"正在再次核对远程版本…"_s : u"正在读取远程版本…"_s;
    m_token = CancellationToken();
    const quint64 operation = ++m_operation;
    Q_EMIT changed();
    QPointer<RemoteEditSaveReview> self(this);
    m_readLatest(*m_token, [self, operation, confirm](const RemoteEditResult<QString> &remote) {
        if (self)
            self->readArrived(operation, confirm, remote);
    });
}

void RemoteEditSaveReview::cancel()
{
    if (m_token)
        m_token->cancel();
}

void RemoteEditSaveReview::readArrived(quint64 operation, bool confirm, const RemoteEditResult<QString> &remote)
{
    if (!current(operation))
        return;
    if (!remote)
        return fail(remote.error());
    if (cancelled())
        return end();

    if (confirm && m_latest && *remote == *m_latest) {
        // Still the version the user reviewed.
        if (*remote == m_draft)
            return finishThenEnd();
        m_status = u"正在上传…"_s;
        Q_EMIT changed();
        QPointer<RemoteEditSaveReview> self(this);
        m_upload(m_draft, *m_token, [self, operation](const RemoteEditResult<void> &uploaded) {
            if (self)
                self->uploadArrived(operation, uploaded);
        });
        return;
    }

    // A first look, a re-check, or a confirmation that found the file
    // changed: the differences, off the GUI thread.
    const QString original = m_original;
    const QString draft = m_draft;
    const QString latest = *remote;
    QtConcurrent::run([original, draft, latest] {
        Differences d;
        d.mine = RemoteEditReview::diff(original, draft);
        d.theirs = latest == original ? d.mine : RemoteEditReview::diff(latest, draft);
        return d;
    }).then(this, [this, operation, confirm, latest](const Differences &d) {
        if (!current(operation))
            return;
        if (cancelled())
            return end();
        m_latest = latest;
        m_localDiff = d.mine;
        m_preview = d.theirs;
        m_inspectingMyEdits = false;
        if (confirm)
            m_error = u"检查后远程文件又发生了变化，本次未上传。请重新确认差异。"_s;
        end();
    });
}

void RemoteEditSaveReview::uploadArrived(quint64 operation, const RemoteEditResult<void> &uploaded)
{
    if (!current(operation))
        return;
    if (!uploaded)
        return fail(uploaded.error());
    finishThenEnd();
}

void RemoteEditSaveReview::finishThenEnd()
{
    // finish() closes the sheet, which may let go of this review.
    QPointer<RemoteEditSaveReview> self(this);
    if (!cancelled() && m_finish)
        m_finish();
    if (self)
        end();
}

void RemoteEditSaveReview::fail(const RemoteEditError &error)
{
    if (cancelled() || error.cancelled)
        return end();
    // The differences stay on show: the user reads what did not get saved.
    m_latest.reset();
    m_inspectingMyEdits = false;
    m_error = u"保存未完成，草稿已保留。"_s + error.localizedDescription();
    end();
}

void RemoteEditSaveReview::end()
{
    m_token.reset();
    m_status.clear();
    Q_EMIT changed();
}
