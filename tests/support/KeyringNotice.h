#pragma once
// The keyring wait's notice ("正在等待系统密钥环……") as a test meets it:
// found among the top-level windows, and acted on from inside the wait
// that shows it.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace TestSupport {

inline QDialog *keyringNotice()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("keyringWait") && w->isVisible())
            return qobject_cast<QDialog *>(w);
    }
    return nullptr;
}

// Does `act` with the notice each time one shows, counting them in `seen`,
// for as long as the returned timer lives.
inline std::unique_ptr<QTimer> whenKeyringNoticeShows(std::function<void(QDialog *)> act, int *seen)
{
    auto poll = std::make_unique<QTimer>();
    QTimer *raw = poll.get();
    auto handled = std::make_shared<QPointer<QDialog>>(); // a later notice may reuse the address
    QObject::connect(raw, &QTimer::timeout, raw, [act, seen, handled] {
        QDialog *d = keyringNotice();
        if (!d || d == handled->data())
            return;
        *handled = d;
        ++*seen;
        act(d);
    });
    raw->start(20);
    return poll;
}

// Presses the notice's "停止等待" as the user would.
inline void stopWaiting(QDialog *notice)
{
    QTest::mouseClick(notice->findChild<QPushButton *>(QStringLiteral("stopWaiting")), Qt::LeftButton);
}

} // namespace TestSupport
