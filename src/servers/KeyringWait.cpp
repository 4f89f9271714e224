#include "KeyringWait.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct WaitState {
    bool ended = false;
    QPointer<QEventLoop> loop;
    QPointer<QDialog> notice;
};

QDialog *makeNotice(QWidget *parent)
{
    auto *notice = new QDialog(parent);
    notice->setObjectName(u"keyringWait"_s);
    notice->setWindowTitle(u"Quellmark"_s);
    notice->setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(notice);
    auto *text = new QLabel(u"正在等待系统密钥环……"_s);
    text->setTextFormat(Qt::PlainText);
    auto *detail = new QLabel(u"系统可能正在请求解锁密钥环。解锁后会自动继续；停止等待则本次不读取或保存密码。"_s);
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    auto *stop = new QPushButton(u"停止等待"_s);
    stop->setObjectName(u"stopWaiting"_s);
    QObject::connect(stop, &QPushButton::clicked, notice, &QDialog::reject);
    layout->addWidget(text);
    layout->addWidget(detail);
    layout->addWidget(stop, 0, Qt::AlignRight);
    return notice;
}

} // namespace

namespace KeyringWait {

bool run(const std::function<void(std::function<void()> done)> &start)
{
    auto state = std::make_shared<WaitState>();
    start([state] {
        state->ended = true;
        if (state->loop)
            state->loop->quit();
        if (state->notice)
            state->notice->accept();
    });
    if (state->ended)
        return true;

    // A moment without input, as for any quick call.
    QEventLoop loop;
    state->loop = &loop;
    QTimer moment;
    moment.setSingleShot(true);
    moment.setTimerType(Qt::PreciseTimer);
    QObject::connect(&moment, &QTimer::timeout, &loop, &QEventLoop::quit);
    moment.start(noticeDelayMilliseconds);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (state->ended)
        return true;

    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        loop.exec(QEventLoop::ExcludeUserInputEvents); // no window to speak in
        return state->ended;
    }
    state->loop = nullptr;
    std::unique_ptr<QDialog> notice(makeNotice(QApplication::activeWindow()));
    state->notice = notice.get();
    notice->exec();
    state->notice = nullptr;
    return state->ended;
}

} // namespace KeyringWait
