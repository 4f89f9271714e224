#include "DualPaneFileManagerView.h"

#include "BookmarkNamePrompt.h"
#include "FilePane.h"
#include "FileTransferRequests.h"
#include "FileTransferToolbar.h"
#include "HeaderBar.h"
#include "Icons.h"
#include "LocalFileBrowser.h"
#include "LocalFileOperations.h"
#include "LocalItemChooser.h"
#include "OutsideText.h"
#include "PathText.h"
#include "PlainMessageBox.h"
#include "PlainTextLabel.h"
#include "RemoteDirectoryBookmarkStore.h"
#include "RemoteEditTransport.h"
#include "RemoteTextEditorView.h"
#include "RemoteFileBrowser.h"
#include "RemoteFileCommands.h"
#include "RemoteFileOperator.h"
#include "StartDirectory.h"
#include "TextEntryDialog.h"
#include "TextStyle.h"
#include "TransferQueue.h"
#include "TransferQueueBar.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {
constexpr int actionSpacing = 10; // between a bar's heading and buttons
} // namespace

DualPaneFileManagerView::DualPaneFileManagerView(const ServerProfile &server, Options options, QWidget *parent)
    : QWidget(parent),
      m_server(server),
      m_options(std::move(options)),
      m_bookmarks(m_options.bookmarks ? m_options.bookmarks : &RemoteDirectoryBookmarkStore::shared()),
      m_sorting(m_options.sorting ? m_options.sorting : &FileSortSettings::shared())
{
    setObjectName(u"fileManager"_s);
    const QString home = m_options.localFolder.isEmpty() ? QDir::homePath() : m_options.localFolder;
    m_local = new LocalFileBrowser(home, this);
    m_remote = new RemoteFileBrowser(this);
    m_operator = new RemoteFileOperator(this);
    m_queue = new TransferQueue(this);
    m_editTransport = new RemoteEditTransport(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (QWidget *header = makeHeader())
        column->addWidget(header);
    column->addWidget(makePanes(), 1);
    column->addWidget(makeActionBars());
    m_queueBar = new TransferQueueBar(m_queue, m_options.embedded);
    const int queuePadding = m_options.embedded ? 8 : 14;
    auto *queueStrip = new HeaderBar({queuePadding, queuePadding, queuePadding, queuePadding});
    queueStrip->row()->addWidget(m_queueBar);
    column->addWidget(queueStrip);
    m_toolbar = new FileTransferToolbar;
    auto *toolStrip = new HeaderBar({12, 8, 12, 8});
    toolStrip->row()->addWidget(m_toolbar);
    column->addWidget(toolStrip);

    m_directoryMenu = new QMenu(this);
    m_remotePane->directoryMenuButton()->setMenu(m_directoryMenu);
    connect(m_directoryMenu, &QMenu::aboutToShow, this, &DualPaneFileManagerView::rebuildDirectoryMenu);
    rebuildDirectoryMenu();

    followBrowsers();
    followPanes();
    followWork();

    // A bookmark value that could not be read is said once, here.
    if (const auto notice = m_bookmarks->takeLoadNotice())
        showError(ErrorKind::bookmarks, *notice);

    // In the window's sheet every push button would be auto-default, and
    // the dialog would make the first one ("关闭") its default: Return in
    // the password field or on a row would close the sheet and end the
    // transfers. Return belongs to the field or the row it is typed in.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);

    refreshLocalPane();
    refreshRemotePane();
    refreshActions();
}

QWidget *DualPaneFileManagerView::makePanes()
{
    const bool metadata = !m_options.embedded;
    m_localPane = new FilePane({u"本地"_s, false, metadata, true});
    m_remotePane = new FilePane({u"远程"_s, true, metadata, false});
    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(m_localPane);
    split->addWidget(m_remotePane);
    return split;
}

QWidget *DualPaneFileManagerView::makeActionBars()
{
    auto *strip = new HeaderBar({10, 0, 10, 0});
    strip->setFixedHeight(m_options.embedded ? 36 : 42);
    strip->row()->addWidget(makeActionBar(Side::local, m_localBar));
    strip->row()->addStretch(1);
    strip->row()->addWidget(makeActionBar(Side::remote, m_remoteBar));
    // In the workbench's column of a small screen the headings give way
    // first, so that both bars fit beside each other with their buttons'
    // texts; only below that does the tool area have to scroll.
    m_actionStrip = strip;
    strip->setMinimumWidth(strip->sizeHint().width() - headingsWidth());
    strip->installEventFilter(this);
    return strip;
}

int DualPaneFileManagerView::headingsWidth() const
{
    int width = 0;
    for (const ActionBar *bar : {&m_localBar, &m_remoteBar})
        width += bar->heading->sizeHint().width() + actionSpacing;
    return width;
}

void DualPaneFileManagerView::fitActionBars()
{
    const bool shown = !m_localBar.heading->isHidden();
    const int full = m_actionStrip->sizeHint().width() + (shown ? 0 : headingsWidth());
    for (ActionBar *bar : {&m_localBar, &m_remoteBar})
        bar->heading->setVisible(m_actionStrip->width() >= full);
}

bool DualPaneFileManagerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_actionStrip && event->type() == QEvent::Resize)
        fitActionBars();
    return QWidget::eventFilter(watched, event);
}

void DualPaneFileManagerView::followBrowsers()
{
    // The panes follow their browsers and the shared sort settings.
    connect(m_local, &LocalFileBrowser::entriesChanged, this, &DualPaneFileManagerView::refreshLocalPane);
    connect(m_local, &LocalFileBrowser::errorMessageChanged, this, &DualPaneFileManagerView::refreshLocalPane);
    connect(m_local, &LocalFileBrowser::noticeChanged, this, &DualPaneFileManagerView::refreshLocalPane);
    connect(m_local, &LocalFileBrowser::currentPathChanged, this, &DualPaneFileManagerView::refreshLocalPane);
    connect(m_remote, &RemoteFileBrowser::entriesChanged, this, [this] {
        // A listing comes in portions: each is only sorted into the rows.
        const auto &added = m_remote->lastAdded();
        if (added && m_remotePane->model()->entryCount() + added->size() == m_remote->entryCount())
            m_remotePane->addEntries(*added);
        else
            m_remotePane->setEntries(m_remote->entries());
        refreshActions();
    });
    for (auto signal : {&RemoteFileBrowser::currentPathChanged, &RemoteFileBrowser::isLoadingChanged,
                        &RemoteFileBrowser::errorMessageChanged, &RemoteFileBrowser::noticeChanged})
        connect(m_remote, signal, this, &DualPaneFileManagerView::refreshRemotePane);
    connect(m_sorting, &FileSortSettings::changed, this, [this] {
        m_localPane->setSortOptions(m_sorting->options(Side::local));
        m_remotePane->setSortOptions(m_sorting->options(Side::remote));
    });
    m_localPane->setSortOptions(m_sorting->options(Side::local));
    m_remotePane->setSortOptions(m_sorting->options(Side::remote));
}

void DualPaneFileManagerView::followPanes()
{
    connect(m_localPane, &FilePane::sortOptionsChosen, this,
            [this](const FileSortOptions &o) { m_sorting->setOptions(Side::local, o); });
    connect(m_remotePane, &FilePane::sortOptionsChosen, this,
            [this](const FileSortOptions &o) { m_sorting->setOptions(Side::remote, o); });
    connect(m_localPane, &FilePane::upRequested, this, &DualPaneFileManagerView::localUp);
    connect(m_localPane, &FilePane::reloadRequested, m_local, &LocalFileBrowser::reload);
    connect(m_localPane, &FilePane::opened, this, &DualPaneFileManagerView::openLocal);
    connect(m_localPane, &FilePane::chooserRequested, this, &DualPaneFileManagerView::chooseLocalItem);
    connect(m_remotePane, &FilePane::upRequested, this, &DualPaneFileManagerView::remoteUp);
    connect(m_remotePane, &FilePane::reloadRequested, this, &DualPaneFileManagerView::reloadRemote);
    connect(m_remotePane, &FilePane::opened, this, &DualPaneFileManagerView::openRemote);
    connect(m_remotePane, &FilePane::filesDropped, this, &DualPaneFileManagerView::uploadPaths);
    connect(m_remotePane, &FilePane::contextMenuRequested, this, [this](const FileEntry &entry, const QPoint &at) {
        if (!entry.isDirectory)
            return;
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillDirectoryActions(menu, entry.path, false, entry.hasEscapedName);
        menu->popup(at);
    });
    for (FilePane *pane : {m_localPane, m_remotePane})
        connect(pane, &FilePane::selectionChanged, this, &DualPaneFileManagerView::refreshActions);
}

void DualPaneFileManagerView::followWork()
{
    connect(m_editTransport, &RemoteEditTransport::busyChanged, this, &DualPaneFileManagerView::refreshActions);
    connect(m_operator, &RemoteFileOperator::isRunningChanged, this, &DualPaneFileManagerView::refreshActions);
    connect(m_operator, &RemoteFileOperator::errorMessageChanged, this, [this] {
        // A sentence the operator set itself is a remote command's.
        if (!m_settingError)
            m_errorKind = m_operator->errorMessage() ? std::optional(ErrorKind::remoteCommand) : std::nullopt;
        noteQueuedBeforeError();
        m_queueBar->setFileOperatorError(m_operator->errorMessage());
    });
    // A transfer queued after the error that succeeds makes it old news.
    connect(m_queue, &TransferQueue::finishedCountChanged, this, [this] {
        if (!m_operator->errorMessage())
            return;
        for (const TransferQueueItem &item : m_queue->items()) {
            if (item.state == TransferQueueItemState::succeeded && !m_itemsBeforeError.contains(item.id)) {
                if (m_errorKind)
                    clearError(*m_errorKind);
                return;
            }
        }
    });
    connect(m_bookmarks, &RemoteDirectoryBookmarkStore::changed, this, [this] { clearError(ErrorKind::bookmarks); });
    connect(m_queue, &TransferQueue::changed, this, &DualPaneFileManagerView::refreshActions);
    // Once per run of the queue, only the side the copies wrote to; the
    // remote rows and the selection stay while the new listing comes in.
    connect(m_queue, &TransferQueue::ranDry, this, [this](bool uploaded, bool downloaded) {
        if (downloaded)
            m_local->reload();
        if (uploaded && !m_shutDown)
            m_remote->refresh(m_server, effectivePassword());
    });
    connect(m_toolbar, &FileTransferToolbar::conflictPolicyChanged, this,
            [this](TransferConflictPolicy policy) { m_policy = policy; });
    connect(m_toolbar, &FileTransferToolbar::upload, this, &DualPaneFileManagerView::upload);
    connect(m_toolbar, &FileTransferToolbar::download, this, &DualPaneFileManagerView::download);
    m_toolbar->setConflictPolicy(m_policy);
}

DualPaneFileManagerView::~DualPaneFileManagerView()
{
    shutdown();
    // A large folder leaves its entries, rows, sort keys and read buffers as
    // hundreds of thousands of small freed blocks that the allocator keeps
    // for this process: once the view and its children are gone (at the
    // next turn of the event loop), hand the free pages back to the system.
#ifdef __GLIBC__
    QTimer::singleShot(0, QCoreApplication::instance(), [] { ::malloc_trim(0); });
#endif
}

void DualPaneFileManagerView::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_remote->cancel();
    m_queue->cancelCurrent();
    m_queue->cancelWaiting();
    if (m_openingEditor)
        m_openingEditor->cancel();
    m_editTransport->cancel();
    if (m_dialog)
        m_dialog->reject();
}

std::optional<QString> DualPaneFileManagerView::transferActivity() const
{
    const qsizetype waiting = m_queue->waitingCount();
    if (!m_queue->isRunning() && waiting == 0)
        return std::nullopt;
    QString text;
    if (const auto current = m_queue->currentItem())
        text = u"正在"_s + ::text(current->request.direction) + u"“"_s + current->request.title() + u"”"_s;
    else if (m_queue->isRunning())
        text = u"一项传输正在停止"_s;
    if (waiting > 0)
        text += text.isEmpty() ? u"%1 项传输等待中"_s.arg(waiting) : u"，另有 %1 项等待"_s.arg(waiting);
    return text + u"。"_s;
}

std::optional<QString> DualPaneFileManagerView::effectivePassword() const
{
    if (m_server.usesPrivateKey())
        return std::nullopt;
    if (m_options.password)
        return m_options.password;
    if (m_passwordField && !m_passwordField->text().isEmpty())
        return m_passwordField->text();
    return std::nullopt;
}

QWidget *DualPaneFileManagerView::makeHeader()
{
    const bool showsPassword = !m_options.password && !m_server.usesPrivateKey();
    if (showsPassword) {
        m_passwordField = new QLineEdit;
        m_passwordField->setObjectName(u"temporaryPassword"_s);
        m_passwordField->setEchoMode(QLineEdit::Password);
        m_passwordField->setPlaceholderText(u"本次 SSH 密码"_s);
        m_passwordField->setFixedWidth(180);
        // Return tries the listing again with the password just typed.
        connect(m_passwordField, &QLineEdit::returnPressed, this, &DualPaneFileManagerView::reloadRemote);
        m_remote->setPasswordFieldOffered(true);
        m_operator->setPasswordFieldOffered(true);
    }
    if (m_options.embedded) {
        if (!showsPassword)
            return nullptr;
        auto *header = new HeaderBar({12, 0, 12, 0});
        header->setFixedHeight(36);
        auto *title = new QLabel(u"文件"_s);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        header->row()->addWidget(title);
        header->row()->addStretch(1);
        header->row()->addWidget(m_passwordField);
        return header;
    }
    auto *header = new HeaderBar({16, 16, 16, 16});
    QHBoxLayout *row = header->row();
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(u"文件管理器"_s);
    TextStyle::makeTitle(title, TextStyle::TitleLevel::sheet);
    titles->addWidget(title);
    auto *subtitle = new PlainTextLabel(m_server.subtitle());
    TextStyle::setSecondary(subtitle);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);
    if (m_passwordField)
        row->addWidget(m_passwordField);
    m_closeButton = new QPushButton(u"关闭"_s);
    m_closeButton->setObjectName(u"closeFileManager"_s);
    connect(m_closeButton, &QPushButton::clicked, this, &DualPaneFileManagerView::closeRequested);
    row->addWidget(m_closeButton);
    return header;
}

QWidget *DualPaneFileManagerView::makeActionBar(Side side, ActionBar &actions)
{
    const bool remote = side == Side::remote;
    auto *widget = new QWidget;
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(actionSpacing);
    auto *heading = new QLabel(remote ? u"远程操作"_s : u"本地操作"_s);
    TextStyle::makeCaption(heading);
    row->addWidget(heading);
    actions.heading = heading;
    const QString prefix = remote ? u"remote"_s : u"local"_s;
    const auto button = [&](const QString &text, const QString &symbol, const QString &name) {
        auto *b = new QPushButton(Icons::symbol(symbol), text);
        b->setObjectName(prefix + name);
        row->addWidget(b);
        return b;
    };
    actions.newFolder = button(u"新建文件夹"_s, u"folder.badge.plus"_s, u"NewFolder"_s);
    actions.rename = button(u"重命名"_s, u"pencil"_s, u"Rename"_s);
    actions.remove = button(u"删除"_s, u"trash"_s, u"Delete"_s);
    connect(actions.newFolder, &QPushButton::clicked, this, [this, side] { askForName(side, false); });
    connect(actions.rename, &QPushButton::clicked, this, [this, side] { askForName(side, true); });
    connect(actions.remove, &QPushButton::clicked, this, [this, side] { askToDelete(side); });
    if (remote) {
        actions.edit = button(u"编辑"_s, u"doc.text"_s, u"Edit"_s);
        connect(actions.edit, &QPushButton::clicked, this, &DualPaneFileManagerView::beginRemoteEdit);
    }
    actions.bar = widget;
    return widget;
}

QPushButton *DualPaneFileManagerView::actionButton(Side side, const QString &name) const
{
    const ActionBar &bar = side == Side::local ? m_localBar : m_remoteBar;
    if (name == u"newFolder"_s)
        return bar.newFolder;
    if (name == u"rename"_s)
        return bar.rename;
    if (name == u"delete"_s)
        return bar.remove;
    if (name == u"edit"_s)
        return bar.edit;
    return nullptr;
}

void DualPaneFileManagerView::refreshActions()
{
    const bool busy = m_operator->isRunning() || m_queue->isRunning();
    for (Side side : {Side::local, Side::remote}) {
        ActionBar &bar = side == Side::local ? m_localBar : m_remoteBar;
        const QList<FileEntry> selection =
            (side == Side::local ? m_localPane : m_remotePane)->selectedEntries();
        bar.bar->setEnabled(!busy);
        // The remote name actions need a listed folder to act in.
        const bool listed = side == Side::local || !m_remote->currentPath().isEmpty();
        bar.newFolder->setEnabled(listed);
        bar.rename->setEnabled(listed && selection.size() == 1);
        bar.remove->setEnabled(!selection.isEmpty());
        if (bar.edit)
            bar.edit->setEnabled(selection.size() == 1 && !selection.first().isDirectory && !m_queue->isRunning()
                                 && !m_openingEditor && !m_editTransport->busy());
    }
    refreshToolbar();
}

void DualPaneFileManagerView::refreshToolbar()
{
    m_toolbar->setCanUpload(!m_localPane->selectedEntries().isEmpty() && !m_remote->currentPath().isEmpty());
    m_toolbar->setCanDownload(!m_remotePane->selectedEntries().isEmpty());
}

void DualPaneFileManagerView::refreshLocalPane()
{
    m_localPane->setPath(m_local->currentPath());
    m_localPane->setError(m_local->errorMessage());
    m_localPane->setNotice(m_local->notice());
    m_localPane->setEntries(m_local->entries());
    refreshActions();
}

void DualPaneFileManagerView::refreshRemotePane()
{
    m_remotePane->setPath(m_remote->currentPath());
    // Rows brought back after a lost connection stay in sight, the reason
    // above them.
    const bool earlier = m_remote->showsEarlierListing();
    m_remotePane->setError(earlier ? std::nullopt : m_remote->errorMessage());
    m_remotePane->setNotice(earlier ? m_remote->errorMessage() : m_remote->notice());
    m_remotePane->setLoading(m_remote->isLoading());
    refreshActions();
}

void DualPaneFileManagerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared || m_shutDown)
        return;
    m_appeared = true;
    reloadRemote();
}

void DualPaneFileManagerView::reloadRemote()
{
    if (m_shutDown)
        return;
    const QString path = m_remote->currentPath().isEmpty() ? m_remote->requestedPath() : m_remote->currentPath();
    m_remote->load(m_server, effectivePassword(), path);
}

void DualPaneFileManagerView::localUp()
{
    m_local->setCurrentPath(PathText::parent(m_local->currentPath()));
    m_local->reload();
}

void DualPaneFileManagerView::remoteUp()
{
    // After a folder that could not be read, up leaves that folder, not
    // the listing before it.
    const QString here = m_remote->currentPath().isEmpty() ? m_remote->requestedPath() : m_remote->currentPath();
    QString parent = PathText::parent(here);
    if (parent.isEmpty())
        parent = u"/"_s;
    m_remote->load(m_server, effectivePassword(), parent);
}

void DualPaneFileManagerView::openLocal(const FileEntry &entry)
{
    if (!entry.isDirectory)
        return;
    if (entry.hasEscapedName) {
        showError(ErrorKind::navigation, unusableNameMessage(entry));
        return;
    }
    clearError(ErrorKind::navigation);
    m_localPane->setSelectedPaths({});
    m_local->setCurrentPath(entry.path);
    m_local->reload();
}

void DualPaneFileManagerView::openRemote(const FileEntry &entry)
{
    if (!entry.isDirectory)
        return;
    if (entry.hasEscapedName) {
        showError(ErrorKind::navigation, unusableNameMessage(entry));
        return;
    }
    if (!StartDirectory::isUsableRemotePath(entry.path))
        return;
    clearError(ErrorKind::navigation);
    m_remotePane->setSelectedPaths({});
    m_remote->load(m_server, effectivePassword(), entry.path);
}

void DualPaneFileManagerView::chooseLocalItem()
{
    if (m_chooser)
        return;
    auto *chooser = new LocalItemChooser(m_local->currentPath(), this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    m_chooser = chooser;
    m_localPane->setChooserEnabled(false);
    connect(chooser, &QDialog::finished, this, [this, chooser](int result) {
        m_localPane->setChooserEnabled(true);
        if (result == QDialog::Accepted && !chooser->chosenPath().isEmpty())
            locateChosen(chooser->chosenPath());
    });
    chooser->open();
}

void DualPaneFileManagerView::locateChosen(const QString &path)
{
    const auto located = m_local->locate(path);
    if (!located) {
        m_local->setErrorMessage(located.error());
        return;
    }
    m_localPane->setSelectedPaths(located->isEmpty() ? QSet<QString>() : QSet<QString>{*located});
}

void DualPaneFileManagerView::askForName(Side side, bool rename)
{
    std::optional<FileEntry> original;
    if (rename) {
        const QList<FileEntry> selection = (side == Side::local ? m_localPane : m_remotePane)->selectedEntries();
        if (selection.isEmpty())
            return;
        original = selection.first();
        // Its shown name is not its name: say so now, not after typing.
        if (original->hasEscapedName) {
            showError(commandKind(side), unusableNameMessage(*original));
            return;
        }
    }
    auto *dialog = new TextEntryDialog({.title = rename ? u"重命名"_s : u"新建文件夹"_s,
                                        .message = u"名称不能包含 / 字符。"_s,
                                        .placeholder = u"名称"_s,
                                        .acceptText = u"保存"_s,
                                        .accepts = [](const QString &text) { return !text.contains(u'/'); }},
                                       original ? original->name : QString(), this);
    dialog->setObjectName(u"fileNamePrompt"_s);
    dialog->field()->setAccessibleName(u"名称"_s);
    connect(dialog, &TextEntryDialog::submitted, this,
            [this, side, original](const QString &value) { performNameAction(side, original, value); });
    showDialog(dialog);
}

void DualPaneFileManagerView::performNameAction(Side side, const std::optional<FileEntry> &renamed,
                                                const QString &value)
{
    if (side == Side::remote) {
        if (m_remote->currentPath().isEmpty())
            return;
        const auto command = RemoteFileCommands::nameCommand(m_remote->currentPath(), value, renamed, m_remote->entries());
        if (!command) {
            showError(ErrorKind::remoteCommand, command.error());
            return;
        }
        m_operator->run(m_server, effectivePassword(), *command, [this] {
            clearError(ErrorKind::remoteCommand);
            m_remotePane->setSelectedPaths({});
            reloadRemote();
        });
        return;
    }
    const auto name = RemoteFileCommands::typedName(value, renamed);
    if (!name) {
        showError(ErrorKind::localCommand, name.error());
        return;
    }
    const QString target = PathText::joined(m_local->currentPath(), *name);
    const auto done = renamed ? LocalFileOperations::rename(renamed->path, target)
                              : LocalFileOperations::makeDirectory(target);
    if (!done) {
        showError(ErrorKind::localCommand, done.error());
        return;
    }
    clearError(ErrorKind::localCommand);
    m_localPane->setSelectedPaths({});
    m_local->reload();
}

QString DualPaneFileManagerView::deleteQuestion(Side side, const QList<FileEntry> &entries) const
{
    static constexpr qsizetype namesShown = 3;
    const QString server = m_server.name.isEmpty() ? m_server.host : m_server.name;
    const QString where = side == Side::local ? u"本机"_s : u"“"_s + server + u"”"_s;
    QStringList names;
    for (qsizetype i = 0; i < entries.size() && i < namesShown; ++i)
        names << u"“"_s + entries[i].name + u"”"_s;
    QString what;
    if (entries.size() == 1)
        what = names.first();
    else
        what = u" "_s + QString::number(entries.size()) + u" 个项目："_s + names.join(u"、"_s)
            + (entries.size() > namesShown ? u" 等"_s : QString());
    return u"将删除"_s + where + u"上的"_s + what + u"。\n删除后无法在 Quellmark 中撤销。"_s;
}

QList<FileEntry> DualPaneFileManagerView::deletableSelection(Side side)
{
    const QList<FileEntry> selection = (side == Side::local ? m_localPane : m_remotePane)->selectedEntries();
    for (const FileEntry &entry : selection) {
        if (entry.hasEscapedName) {
            showError(commandKind(side), unusableNameMessage(entry));
            return {};
        }
    }
    return selection;
}

void DualPaneFileManagerView::askToDelete(Side side)
{
    // Refused before asking: there is nothing to confirm.
    const QList<FileEntry> selection = deletableSelection(side);
    if (selection.isEmpty())
        return;
    auto *box = new PlainMessageBox(this, u"确认删除"_s, deleteQuestion(side, selection));
    box->setObjectName(u"deleteConfirmation"_s);
    // Return keeps the files; deleting takes a deliberate click.
    const auto [confirm, cancel] = box->addDestructiveChoice(u"删除所选项目"_s);
    confirm->setObjectName(u"confirmDelete"_s);
    cancel->setObjectName(u"cancelDelete"_s);
    connect(box, &QMessageBox::buttonClicked, this, [this, side, confirm = confirm](QAbstractButton *button) {
        if (button == confirm)
            performDelete(side);
    });
    showDialog(box);
}

void DualPaneFileManagerView::performDelete(Side side)
{
    const QList<FileEntry> selection = deletableSelection(side);
    if (selection.isEmpty())
        return;
    if (side == Side::remote) {
        QStringList paths;
        for (const FileEntry &entry : selection)
            paths << entry.path;
        m_operator->run(m_server, effectivePassword(), RemoteFileCommands::remove(paths), [this] {
            clearError(ErrorKind::remoteCommand);
            m_remotePane->setSelectedPaths({});
            reloadRemote();
        });
        return;
    }
    for (const FileEntry &entry : selection) {
        const auto removed = LocalFileOperations::remove(entry.path);
        if (!removed) {
            showError(ErrorKind::localCommand, removed.error());
            return;
        }
    }
    clearError(ErrorKind::localCommand);
    m_localPane->setSelectedPaths({});
    m_local->reload();
}

RemoteTextEditorView *DualPaneFileManagerView::editor() const { return m_editor; }

void DualPaneFileManagerView::beginRemoteEdit()
{
    if (m_openingEditor || m_shutDown)
        return;
    const QList<FileEntry> selection = m_remotePane->selectedEntries();
    if (selection.isEmpty() || selection.first().isDirectory)
        return;
    const FileEntry entry = selection.first();
    if (entry.hasEscapedName) {
        showError(ErrorKind::editing, unusableNameMessage(entry));
        return;
    }
    if (entry.size > editingLimit) {
        showError(ErrorKind::editing, u"只支持编辑 2 MB 以内的 UTF-8 文本。"_s);
        return;
    }
    const CancellationToken token;
    m_openingEditor = token;
    refreshActions();
    m_editTransport->read(
        m_server, effectivePassword(), entry.path, token,
        [self = QPointer(this), token, entry](const RemoteEditResult<QString> &text) {
            if (!self)
                return;
            self->m_openingEditor.reset();
            self->refreshActions();
            if (token.isCancelled())
                return;
            if (!text) {
                if (!text.error().cancelled)
                    self->showError(ErrorKind::editing, u"无法打开远程文本："_s + text.error().localizedDescription());
                return;
            }
            self->clearError(ErrorKind::editing);
            self->openEditor({QUuid::createUuid(), entry.path, entry.name, *text});
        });
}

void DualPaneFileManagerView::openEditor(const RemoteTextEditorState &state)
{
    const QString path = state.remotePath;
    QPointer<DualPaneFileManagerView> self(this);
    // Both operations take the password as it is when the editor asks.
    RemoteEditReadLatest readLatest = [self, path](const CancellationToken &token, auto completion) {
        if (!self) {
            completion(std::unexpected(RemoteEditError::cancellation()));
            return;
        }
        self->m_editTransport->read(self->m_server, self->effectivePassword(), path, token, completion);
    };
    RemoteEditUpload upload = [self, path](const QString &text, const CancellationToken &token, auto completion) {
        if (!self) {
            completion(std::unexpected(RemoteEditError::cancellation()));
            return;
        }
        self->m_editTransport->upload(text, self->m_server, self->effectivePassword(), path, token, completion);
    };
    m_editor = RemoteTextEditorView::present(this, state, readLatest, upload, [self] {
        if (!self)
            return;
        self->clearError(ErrorKind::editing);
        self->reloadRemote();
    });
}

void DualPaneFileManagerView::upload()
{
    const FileTransferRequests::Context context{m_server, effectivePassword(), m_policy};
    const QString directory = m_remote->currentPath();
    const auto batch = FileTransferRequests::uploadSelection(
        m_localPane->selectedEntries(), directory, m_remote->entries(),
        m_queue->namesTakenIn(TransferDirection::upload, directory), context);
    enqueue(batch);
}

void DualPaneFileManagerView::enqueue(const FileTransferRequests::Batch &batch)
{
    m_queue->enqueue(batch.requests);
    m_queue->addSkipped(batch.skipped);
    // After the batch is queued: its own copies do not clear what it refused.
    if (batch.problem)
        showError(ErrorKind::transferRequest, *batch.problem);
    else if (!batch.requests.isEmpty() || !batch.skipped.isEmpty())
        clearError(ErrorKind::transferRequest);
}

void DualPaneFileManagerView::uploadPaths(const QStringList &paths)
{
    const QString directory = m_remote->currentPath();
    if (paths.isEmpty() || directory.isEmpty())
        return;
    const FileTransferRequests::Context context{m_server, effectivePassword(), m_policy};
    const auto batch = FileTransferRequests::uploads(FileTransferRequests::localItems(paths), directory,
                                                     m_remote->entries(),
                                                     m_queue->namesTakenIn(TransferDirection::upload, directory),
                                                     context);
    enqueue(batch);
}

void DualPaneFileManagerView::download()
{
    const FileTransferRequests::Context context{m_server, effectivePassword(), m_policy};
    const QString folder = m_local->currentPath();
    const auto batch = FileTransferRequests::downloads(m_remotePane->selectedEntries(), folder,
                                                       m_queue->namesTakenIn(TransferDirection::download, folder),
                                                       context);
    // Under "覆盖" a local link is replaced by the copy once it has
    // arrived (FileTransferTask), never removed here.
    enqueue(batch);
}

bool DualPaneFileManagerView::terminalHandOffAllowed(const QString &path) const
{
    return m_options.openDirectoryInTerminal && StartDirectory::isAccepted(m_server, path);
}

void DualPaneFileManagerView::fillDirectoryActions(QMenu *menu, const QString &path, bool current,
                                                   bool escapedName)
{
    // An escaped name's path is for showing only; it names no directory.
    const bool usable = !escapedName && StartDirectory::isUsableRemotePath(path);
    const std::optional<RemoteDirectoryBookmark> existing = m_bookmarks->bookmark(path, m_server.id);
    const bool listingBlocks = current && (m_remote->isLoading() || m_remote->errorMessage());
    const QString bookmarkText = existing ? u"重命名目录书签…"_s : (current ? u"收藏当前目录…"_s : u"收藏此目录…"_s);
    QAction *bookmark = menu->addAction(Icons::symbol(u"bookmark"_s), bookmarkText);
    bookmark->setObjectName(u"bookmarkDirectory"_s);
    bookmark->setEnabled(usable && !listingBlocks);
    connect(bookmark, &QAction::triggered, this, [this, path] { askForBookmark(path); });
    QAction *terminal = menu->addAction(Icons::symbol(u"terminal"_s),
                                        current ? u"在新终端标签中打开当前目录"_s : u"在新终端标签中打开此目录"_s);
    terminal->setObjectName(u"openDirectoryInTerminal"_s);
    terminal->setEnabled(usable && terminalHandOffAllowed(path) && !listingBlocks);
    connect(terminal, &QAction::triggered, this, [this, path, usable] {
        if (usable && terminalHandOffAllowed(path))
            m_options.openDirectoryInTerminal(path);
    });
}

void DualPaneFileManagerView::rebuildDirectoryMenu()
{
    m_directoryMenu->clear();
    fillDirectoryActions(m_directoryMenu, m_remote->currentPath(), true);
    m_directoryMenu->addSeparator();
    m_directoryMenu->addSection(u"目录书签"_s);
    const QList<RemoteDirectoryBookmark> list = m_bookmarks->bookmarks(m_server.id);
    if (list.isEmpty()) {
        QAction *none = m_directoryMenu->addAction(u"尚无书签"_s);
        none->setEnabled(false);
        return;
    }
    for (const RemoteDirectoryBookmark &bookmark : list) {
        QAction *go = m_directoryMenu->addAction(OutsideText::forMenu(bookmark.name + u" · "_s + bookmark.path));
        go->setEnabled(!m_remote->isLoading());
        connect(go, &QAction::triggered, this, [this, bookmark] { openBookmark(bookmark); });
    }
    QMenu *removal = m_directoryMenu->addMenu(u"移除书签"_s);
    for (const RemoteDirectoryBookmark &bookmark : list) {
        QAction *remove = removal->addAction(OutsideText::forMenu(bookmark.name + u" · "_s + bookmark.path));
        connect(remove, &QAction::triggered, this, [this, bookmark] { m_bookmarks->remove(bookmark, m_server.id); });
    }
}

void DualPaneFileManagerView::openBookmark(const RemoteDirectoryBookmark &bookmark)
{
    if (!StartDirectory::isUsableRemotePath(bookmark.path))
        return;
    m_remotePane->setSelectedPaths({});
    m_remote->load(m_server, effectivePassword(), bookmark.path);
}

void DualPaneFileManagerView::askForBookmark(const QString &path)
{
    if (!StartDirectory::isUsableRemotePath(path))
        return;
    const auto existing = m_bookmarks->bookmark(path, m_server.id);
    const BookmarkDraft draft{path, existing ? existing->name : BookmarkNamePrompt::proposedName(path),
                              existing.has_value()};
    auto *prompt = new BookmarkNamePrompt(
        draft, [this, path](const QString &name) { return m_bookmarks->save(name, path, m_server.id); }, this);
    showDialog(prompt);
}

DualPaneFileManagerView::ErrorKind DualPaneFileManagerView::commandKind(Side side)
{
    return side == Side::local ? ErrorKind::localCommand : ErrorKind::remoteCommand;
}

void DualPaneFileManagerView::showError(ErrorKind kind, const QString &message)
{
    m_settingError = true;
    m_errorKind = kind;
    m_operator->setErrorMessage(message);
    m_settingError = false;
    // Said again in the same words: it is as new as this time.
    noteQueuedBeforeError();
}

void DualPaneFileManagerView::noteQueuedBeforeError()
{
    m_itemsBeforeError.clear();
    if (!m_operator->errorMessage())
        return;
    for (const TransferQueueItem &item : m_queue->items())
        m_itemsBeforeError.insert(item.id);
}

void DualPaneFileManagerView::clearError(ErrorKind kind)
{
    if (m_errorKind != kind)
        return;
    m_settingError = true;
    m_errorKind.reset();
    m_operator->setErrorMessage(std::nullopt);
    m_settingError = false;
}

void DualPaneFileManagerView::showDialog(QDialog *dialog)
{
    if (m_dialog)
        m_dialog->reject();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_dialog = dialog;
    dialog->open();
}
