#pragma once
// The status strip of a file manager's transfer queue: what the queue is
// doing (the running transfer with its progress, failures with the latest
// reason beside their count, a finished batch, the file manager's last
// error, or idleness), how many transfers wait, the queue's four commands
// and every item (TransferQueueList): below the strip, or, in the compact
// bar, in a list that its "全部 N 项" button opens. It redraws from the
// queue's signals and acts only through the queue's operations.
//
// The file manager's error shows whatever the queue holds: in the status
// when nothing outranks it, else on a line of its own below the strip.

#include "TransferQueue.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class ElidingLabel;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TransferQueueList;

class TransferQueueBar : public QWidget
{
    Q_OBJECT
public:
    TransferQueueBar(TransferQueue *queue, bool compact, QWidget *parent = nullptr);

    // The file manager's current error line; none when there is none.
    void setFileOperatorError(const std::optional<QString> &error);

    // "37%": progress times 100, cut toward zero.
    static QString percentageText(double progress);

    // The compact bar's list of every item, while it shows.
    QWidget *itemPopup() const { return m_popup; }

private:
    void refresh();
    void showStatusLabel(const QString &symbol, const QString &text, const QColor &color,
                         const QString &toolTip = {});
    void showItemPopup();

    QPointer<TransferQueue> m_queue;
    bool m_compact;
    std::optional<QString> m_fileOperatorError;

    QWidget *m_progressStatus;
    QProgressBar *m_progressBar;
    QLabel *m_titleLine;
    QLabel *m_subtitleLine;
    QLabel *m_percentage;
    QWidget *m_labelStatus;
    QLabel *m_statusIcon;
    QLabel *m_statusText;
    ElidingLabel *m_statusReason;
    QLabel *m_waitingBadge;
    QPushButton *m_cancelCurrent;
    QPushButton *m_cancelWaiting;
    QPushButton *m_retryFailed;
    QPushButton *m_clearFinished;
    QWidget *m_errorLine;
    ElidingLabel *m_errorText;
    TransferQueueList *m_list = nullptr;
    QPushButton *m_showItems = nullptr;
    QPointer<QWidget> m_popup;
};
