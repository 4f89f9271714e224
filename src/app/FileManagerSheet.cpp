#include "FileManagerSheet.h"

#include "DualPaneFileManagerView.h"
#include "PlainMessageBox.h"
#include "StopTransfersQuestion.h"
#include "TransferQueue.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FileManagerSheet::FileManagerSheet(const ServerProfile &profile, const std::optional<QString> &password,
                                   std::function<void(const QString &path)> openDirectoryInTerminal,
                                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"fileManagerSheet"_s);
    setWindowTitle(u"文件管理器"_s);
    const QScreen *screen = parent ? parent->window()->screen() : QGuiApplication::primaryScreen();
    setFixedSize(screen ? fittedSize(screen->availableGeometry().size()) : size);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DualPaneFileManagerView::Options options;
    options.password = password;
    options.embedded = false;
    // The hand-off closes the sheet, and with it the transfers: it asks as
    // a close does.
    if (openDirectoryInTerminal) {
        options.openDirectoryInTerminal = [this, open = std::move(openDirectoryInTerminal)](const QString &path) {
            if (const auto activity = m_view->transferActivity())
                askToClose(*activity, u"停止并在终端中打开"_s, [open, path] { open(path); });
            else
                open(path);
        };
    }
    m_view = new DualPaneFileManagerView(profile, std::move(options), this);
    layout->addWidget(m_view);
    connect(m_view, &DualPaneFileManagerView::closeRequested, this, &QDialog::reject);
    connect(this, &QDialog::finished, m_view, &DualPaneFileManagerView::shutdown);
}

QSize FileManagerSheet::fittedSize(const QSize &available)
{
    // On a small screen the queue and the copy buttons at the bottom must
    // stay reachable: the lists give up the room.
    constexpr QSize assumedFrame{16, 40}; // the window manager's frame and title bar
    return size.boundedTo(available - assumedFrame).expandedTo(minimumSize);
}

void FileManagerSheet::reject()
{
    // Closing ends every transfer of the view: not on one key without a word.
    if (const auto activity = m_view->transferActivity()) {
        askToClose(*activity, u"停止并关闭"_s, [this] { QDialog::reject(); });
        return;
    }
    QDialog::reject();
}

// The view's shutdown cancels its queue, whose change an open question
// follows: the question goes first, while the sheet is still whole.
FileManagerSheet::~FileManagerSheet()
{
    delete m_question.data();
}

void FileManagerSheet::askToClose(const QString &activity, const QString &stopText, std::function<void()> stopped)
{
    if (m_question)
        return;
    static const QString consequence = u"\n关闭文件管理器会停止正在进行的传输，并放弃等待中的项目。"_s;
    PlainMessageBox *box =
        StopTransfersQuestion::ask(this, u"停止传输并关闭？"_s, activity + consequence, stopText, std::move(stopped));
    // The question follows the queue while it waits for an answer.
    connect(m_view->transferQueue(), &TransferQueue::changed, box, [this, box] {
        if (const auto now = m_view->transferActivity())
            box->setDetail(*now + consequence);
    });
    m_question = box;
}
