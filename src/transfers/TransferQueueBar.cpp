/*
 * Builds the widgets once in the constructor and from then on only shows, hides and fills them.
 * refresh() reads the queue afresh on each run and picks one of two status widgets: the progress
 * row for a running transfer or the label row for everything else. It runs at the end of
 * construction, on the queue's changed signal and when setFileOperatorError() brings a different
 * error. Button clicks go straight to the queue and touch no widget, so their effect shows once
 * the queue signals a change.
 */
#include "TransferQueueBar.h"

#include "ElidingLabel.h"
#include "Icons.h"
#include "NamedColors.h"
#include "OutsideText.h"
#include "PlainTextLabel.h"
#include "TextColor.h"
#include "TextStyle.h"
#include "TransferQueueList.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int iconSize = 14;
constexpr int popupRows = 10;
constexpr int popupWidth = 460;

// Counts and percentages use the caption font as it is: the interface
// font's digits are of one width already, so they do not jitter.

void setSymbol(QLabel *label, const QString &symbol)
{
    // A pixmap does not carry the name it was made from, so the property keeps the symbol readable
    // on the label.
    label->setProperty("symbol", symbol);
    label->setPixmap(Icons::symbol(symbol).pixmap(iconSize, iconSize));
}

QPushButton *commandButton(const QString &symbol, const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(Icons::symbol(symbol), title, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

TransferQueueBar::TransferQueueBar(TransferQueue *queue, bool compact, QWidget *parent)
    : QWidget(parent), m_queue(queue), m_compact(compact)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *strip = new QHBoxLayout;
    strip->setSpacing(12);
    column->addLayout(strip);

    m_progressStatus = new QWidget(this);
    m_progressStatus->setObjectName(u"progressStatus"_s);
    auto *progressRow = new QHBoxLayout(m_progressStatus);
    progressRow->setContentsMargins(0, 0, 0, 0);
    m_progressBar = new QProgressBar(m_progressStatus);
    m_progressBar->setObjectName(u"progressBar"_s);
    // The bar takes whole numbers, so it counts in thousandths; refresh() must scale progress by
    // the same 1000.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedWidth(110);
    progressRow->addWidget(m_progressBar);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_titleLine = new PlainTextLabel(m_progressStatus);
    m_titleLine->setObjectName(u"titleLine"_s);
    m_subtitleLine = new PlainTextLabel(m_progressStatus);
    m_subtitleLine->setObjectName(u"subtitleLine"_s);
    TextStyle::makeCaption(m_subtitleLine);
    titles->addWidget(m_titleLine);
    titles->addWidget(m_subtitleLine);
    progressRow->addLayout(titles);
    m_percentage = new QLabel(m_progressStatus);
    m_percentage->setObjectName(u"percentage"_s);
    TextStyle::makeCaption(m_percentage);
    progressRow->addWidget(m_percentage);
    strip->addWidget(m_progressStatus);

    m_labelStatus = new QWidget(this);
    m_labelStatus->setObjectName(u"labelStatus"_s);
    auto *labelRow = new QHBoxLayout(m_labelStatus);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(4);
    m_statusIcon = new QLabel(m_labelStatus);
    m_statusIcon->setObjectName(u"statusIcon"_s);
    m_statusText = new PlainTextLabel(m_labelStatus);
    m_statusText->setObjectName(u"statusText"_s);
    // The latest failure's reason, beside the count.
    m_statusReason = new ElidingLabel(QString(), Qt::ElideRight, m_labelStatus);
    m_statusReason->setObjectName(u"statusReason"_s);
    TextColor::set(m_statusReason, NamedColors::red());
    labelRow->addWidget(m_statusIcon);
    labelRow->addWidget(m_statusText);
    labelRow->addWidget(m_statusReason, 1);
    strip->addWidget(m_labelStatus);

    m_waitingBadge = new QLabel(this);
    m_waitingBadge->setObjectName(u"waitingBadge"_s);
    m_waitingBadge->setFont(TextStyle::captionFont(font()));
    m_waitingBadge->setStyleSheet(u"QLabel { padding: 3px 8px; border-radius: 9px; background: rgba(128,128,128,0.18); }"_s);
    strip->addWidget(m_waitingBadge);
    strip->addStretch(1);
    // Only the compact bar gets this button, and only the full bar gets m_list further down; the
    // other pointer stays null, which is why refresh() tests m_showItems first.
    if (m_compact) {
        m_showItems = new QPushButton(this);
        m_showItems->setObjectName(u"showQueue"_s);
        m_showItems->setFlat(true);
        connect(m_showItems, &QPushButton::clicked, this, &TransferQueueBar::showItemPopup);
        strip->addWidget(m_showItems);
    }

    m_cancelCurrent = commandButton(u"xmark.circle"_s, u"取消当前"_s, u"cancelCurrent"_s, this);
    m_cancelWaiting = commandButton(u"trash"_s, u"取消等待"_s, u"cancelWaiting"_s, this);
    m_retryFailed = commandButton(u"arrow.clockwise"_s, u"重试失败"_s, u"retryFailed"_s, this);
    m_clearFinished = commandButton(u"checkmark"_s, u"清理完成"_s, u"clearFinished"_s, this);
    for (QPushButton *destructive : {m_cancelCurrent, m_cancelWaiting})
        TextColor::set(destructive, NamedColors::red());
    for (QPushButton *button : {m_cancelCurrent, m_cancelWaiting, m_retryFailed, m_clearFinished})
        strip->addWidget(button);
    // m_queue is a QPointer and turns null when the queue is destroyed, so a click in a bar that
    // outlives its queue does nothing.
    connect(m_cancelCurrent, &QPushButton::clicked, this, [this] { if (m_queue) m_queue->cancelCurrent(); });
    connect(m_cancelWaiting, &QPushButton::clicked, this, [this] { if (m_queue) m_queue->cancelWaiting(); });
    connect(m_retryFailed, &QPushButton::clicked, this, [this] { if (m_queue) m_queue->retryFailed(); });
    connect(m_clearFinished, &QPushButton::clicked, this, [this] { if (m_queue) m_queue->clearFinished(); });

    // The file manager's error line has a row of its own: whatever the
    // queue holds, a refusal is never silent.
    m_errorLine = new QWidget(this);
    m_errorLine->setObjectName(u"errorLine"_s);
    auto *errorRow = new QHBoxLayout(m_errorLine);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(4);
    auto *errorIcon = new QLabel(m_errorLine);
    setSymbol(errorIcon, u"exclamationmark.triangle.fill"_s);
    m_errorText = new ElidingLabel(QString(), Qt::ElideRight, m_errorLine);
    m_errorText->setObjectName(u"errorText"_s);
    TextColor::set(m_errorText, NamedColors::red());
    errorRow->addWidget(errorIcon);
    errorRow->addWidget(m_errorText, 1);
    column->addWidget(m_errorLine);

    // The embedded list connects itself to the queue, so refresh() has nothing to pass on to it.
    if (!m_compact) {
        m_list = new TransferQueueList(m_queue, this);
        column->addWidget(m_list);
    }

    // connect() needs a real sender. The call to refresh() after it gives the widgets their first
    // state without waiting for a signal.
    if (m_queue)
        connect(m_queue, &TransferQueue::changed, this, &TransferQueueBar::refresh);
    refresh();
}

void TransferQueueBar::setFileOperatorError(const std::optional<QString> &error)
{
    // An unset error and an empty text compare as different here, so a change from one to the
    // other still redraws.
    if (m_fileOperatorError == error)
        return;
    m_fileOperatorError = error;
    refresh();
}

// Clamping comes first: 1.2 reads 100% and -0.1 reads 0%. 0.375 becomes 37.5 and reads 37%. The
// list's rows use this function too, so a transfer reads the same in both places.
QString TransferQueueBar::percentageText(double progress)
{
    // The epsilon undoes the binary rounding of n / 100: 0.29 * 100 is
    // 28.999..., which must still read 29%, while 0.999 stays 99%.
    const auto percent = static_cast<long long>(std::trunc(std::clamp(progress, 0.0, 1.0) * 100 + 1e-9));
    return QString::number(percent) + u'%';
}

// Switches the strip from the progress row to the label row. It hides the reason each time, so one
// left from an earlier failure cannot stand beside another status; the failure branch of refresh()
// shows it again afterwards. An empty toolTip clears the previous one.
void TransferQueueBar::showStatusLabel(const QString &symbol, const QString &text, const QColor &color,
                                       const QString &toolTip)
{
    m_progressStatus->hide();
    m_labelStatus->show();
    setSymbol(m_statusIcon, symbol);
    m_statusText->setText(text);
    TextColor::set(m_statusText, color);
    m_labelStatus->setToolTip(toolTip.isEmpty() ? QString() : OutsideText::forToolTip(toolTip));
    m_statusReason->hide();
}

// The branches are a ranking and their order matters: running, failed, finished, file manager's
// error, idle. With nothing running, two failed and five finished items, the strip reports the two
// failures.
void TransferQueueBar::refresh()
{
    // Null when the constructor got no queue or the queue has since been destroyed; the widgets
    // then stay as they are.
    if (!m_queue)
        return;
    const TransferQueue &queue = *m_queue;
    const qsizetype failed = queue.failedCount();
    const qsizetype finished = queue.finishedCount();
    const qsizetype waiting = queue.waitingCount();

    // Set when the label itself carries the file manager's error, so that the line below does not
    // repeat it.
    bool errorInStatus = false;
    if (const auto current = queue.currentItem()) {
        m_labelStatus->hide();
        m_progressStatus->show();
        // QProgressBar ignores values outside its range, hence the clamp. The bar rounds while the
        // text cuts: 0.4567 sets 457 here and reads 45% beside it.
        m_progressBar->setValue(static_cast<int>(std::lround(std::clamp(current->progress, 0.0, 1.0) * 1000)));
        m_titleLine->setText(text(current->request.direction) + u' ' + current->request.title());
        m_subtitleLine->setText(current->request.subtitle());
        m_subtitleLine->setVisible(!m_compact);
        m_percentage->setText(percentageText(current->progress));
    } else if (failed >= 1) {
        // The latest failure says why beside the count, its whole message
        // in the tooltip.
        QString reason;
        QString line;
        // There is no break, so the last failed item in queue order wins: with A failed, B
        // succeeded and C failed, the text is C's.
        for (const TransferQueueItem &item : queue.items()) {
            if (item.state == TransferQueueItemState::failed) {
                reason = item.request.title() + u"：\n"_s + item.message.value_or(text(item.state));
                line = item.request.title() + u"："_s + TransferQueueList::reasonLine(item.message.value_or(QString()));
            }
        }
        showStatusLabel(u"exclamationmark.triangle.fill"_s, u"%1 个传输失败"_s.arg(failed), NamedColors::red(), reason);
        // Has to follow showStatusLabel(), which hides the reason. The tooltip is copied from
        // m_labelStatus because it has already been through OutsideText::forToolTip() there.
        m_statusReason->setFullText(line);
        m_statusReason->setToolTip(m_labelStatus->toolTip());
        m_statusReason->show();
    } else if (finished >= 1) {
        showStatusLabel(u"checkmark.circle.fill"_s, u"最近传输完成"_s, NamedColors::green());
    } else if (m_fileOperatorError) {
        showStatusLabel(u"exclamationmark.triangle.fill"_s, *m_fileOperatorError, NamedColors::red());
        errorInStatus = true;
    } else {
        showStatusLabel(u"tray"_s, u"传输队列空闲"_s, TextStyle::secondaryColor());
    }
    // During a running transfer the error branch above is not reached, so errorInStatus is still
    // false and an error gets its own line.
    m_errorLine->setVisible(m_fileOperatorError && !errorInStatus);
    m_errorText->setFullText(m_fileOperatorError.value_or(QString()));

    m_waitingBadge->setVisible(waiting >= 1);
    m_waitingBadge->setText(u"等待 %1"_s.arg(waiting));
    const bool running = queue.isRunning();
    m_cancelCurrent->setVisible(running);
    m_cancelWaiting->setVisible(running);
    // With a transfer running and nothing waiting, the button stays visible but disabled.
    m_cancelWaiting->setEnabled(waiting > 0);
    m_retryFailed->setVisible(failed >= 1);
    m_clearFinished->setVisible(queue.endedCount() >= 1);
    if (m_showItems) {
        m_showItems->setVisible(!queue.items().isEmpty());
        m_showItems->setText(u"全部 %1 项"_s.arg(queue.items().size()));
    }
    // The list hides itself when it has no items, which would leave an empty frame on screen.
    if (m_popup && queue.items().isEmpty())
        m_popup->close();
}

// Opens one popup at a time. m_popup turns null by itself once the popup is deleted, so the next
// click builds a new one.
void TransferQueueBar::showItemPopup()
{
    if (m_popup || !m_queue)
        return;
    // The embedded tool has no room for rows: they open above the bar.
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(u"queuePopup"_s);
    // A Qt::Popup window closes on a click outside it; this attribute then deletes it together
    // with its list, and no code here has to.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *list = new TransferQueueList(m_queue, popup);
    list->setVisibleRows(popupRows);
    layout->addWidget(list);
    // Two thirds of the bar, but at least popupWidth: a 900 pixel bar gives 600, a 600 pixel bar
    // gives 460 instead of 400. Width and row count must be settled before adjustSize(), and the
    // height it finds is needed for the move below.
    popup->setFixedWidth(std::max(width() * 2 / 3, popupWidth));
    popup->adjustSize();
    // A popup is a window of its own and is placed in screen coordinates. Its right edge meets the
    // bar's: 600 - 460 puts its left edge at 140. In a bar narrower than the popup the offset is
    // negative and the popup reaches out to the left.
    const QPoint corner = mapToGlobal(QPoint(width() - popup->width(), 0));
    popup->move(corner.x(), corner.y() - popup->height());
    m_popup = popup;
    popup->show();
}
