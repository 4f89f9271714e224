#include "FilePane.h"

#include "BusySpinner.h"
#include "ElidingLabel.h"
#include "EmptyStateView.h"
#include "FileSortMenu.h"
#include "HeaderBar.h"
#include "NamedColors.h"
#include "OutsideText.h"
#include "PlainTextLabel.h"
#include "SymbolButton.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FilePane::FilePane(const Config &config, QWidget *parent)
    : QWidget(parent), m_config(config)
{
    setObjectName(config.isRemote ? u"remotePane"_s : u"localPane"_s);
    setMinimumWidth(config.showsMetadata ? 400 : 280);
    setAcceptDrops(config.isRemote);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeNotice());

    m_content = new QStackedWidget;
    m_loadingView = makeLoadingView();
    m_errorView = new EmptyStateView(u"exclamationmark.triangle"_s, u"无法读取"_s);
    m_errorView->setObjectName(u"errorView"_s);
    m_emptyView = new EmptyStateView(u"folder"_s, u"空文件夹"_s);
    m_emptyView->setObjectName(u"emptyView"_s);
    m_model = new FileEntryModel(config.showsMetadata, this);
    m_list = makeList();
    for (QWidget *page : {m_loadingView, static_cast<QWidget *>(m_errorView), static_cast<QWidget *>(m_list),
                          static_cast<QWidget *>(m_emptyView)})
        m_content->addWidget(page);
    column->addWidget(m_content, 1);
    refreshPathLabel();
    refreshContent();
}

QWidget *FilePane::makeHeader()
{
    auto *header = new HeaderBar({10, 10, 10, 10});
    QHBoxLayout *row = header->row();
    auto *title = new QLabel(m_config.title);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title);
    m_up = new SymbolButton(u"chevron.left"_s, u"上级目录"_s);
    m_up->setObjectName(u"upButton"_s);
    connect(m_up, &QToolButton::clicked, this, &FilePane::upRequested);
    row->addWidget(m_up);
    m_pathLabel = new ElidingLabel({}, Qt::ElideMiddle);
    QFont mono = TextStyle::captionFont(m_pathLabel->font());
    mono.setFamily(u"monospace"_s);
    mono.setStyleHint(QFont::Monospace);
    m_pathLabel->setFont(mono);
    m_pathLabel->setObjectName(u"pathLabel"_s);
    m_pathLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_pathLabel, 1);
    if (m_config.isRemote) {
        m_directoryMenu = new SymbolButton(u"bookmark"_s, u"管理远程目录书签，或在终端中打开当前目录"_s);
        m_directoryMenu->setObjectName(u"directoryMenuButton"_s);
        m_directoryMenu->setAccessibleName(u"目录书签与终端"_s);
        m_directoryMenu->setPopupMode(QToolButton::InstantPopup);
        row->addWidget(m_directoryMenu);
    }
    if (m_config.hasChooser) {
        m_chooser = new QToolButton;
        m_chooser->setText(u"选择…"_s);
        m_chooser->setToolTip(u"选择本地文件或文件夹…"_s);
        m_chooser->setAccessibleName(u"选择本地文件或文件夹"_s);
        m_chooser->setObjectName(u"chooserButton"_s);
        connect(m_chooser, &QToolButton::clicked, this, &FilePane::chooserRequested);
        row->addWidget(m_chooser);
    }
    m_sortMenu = new FileSortMenu;
    connect(m_sortMenu, &FileSortMenu::optionsChosen, this, &FilePane::sortOptionsChosen);
    row->addWidget(m_sortMenu);
    m_reload = new SymbolButton(u"arrow.clockwise"_s, u"刷新"_s);
    m_reload->setObjectName(u"reloadButton"_s);
    connect(m_reload, &QToolButton::clicked, this, &FilePane::reloadRequested);
    row->addWidget(m_reload);
    return header;
}

QWidget *FilePane::makeNotice()
{
    m_notice = new PlainTextLabel;
    m_notice->setObjectName(u"noticeLabel"_s);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(10, 4, 10, 4);
    TextStyle::setCaptionFont(m_notice);
    TextColor::set(m_notice, NamedColors::red());
    m_notice->hide();
    return m_notice;
}

QWidget *FilePane::makeLoadingView()
{
    auto *view = new QWidget;
    view->setObjectName(u"loadingView"_s);
    auto *loading = new QVBoxLayout(view);
    loading->addStretch(1);
    loading->addWidget(new BusySpinner(16), 0, Qt::AlignHCenter);
    auto *loadingText = new QLabel(u"正在读取…"_s);
    TextStyle::makeCaption(loadingText);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    return view;
}

QTreeView *FilePane::makeList()
{
    auto *list = new QTreeView;
    list->setObjectName(u"entryList"_s);
    list->setModel(m_model);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setItemsExpandable(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setSortingEnabled(false);
    QHeaderView *header = list->header();
    header->setStretchLastSection(false);
    // The name takes what the other columns leave, but never less than
    // nameMinimumWidth: below that the list scrolls sideways instead.
    header->setSectionResizeMode(FileEntryModel::nameColumn, QHeaderView::Fixed);
    header->setSectionsClickable(false);
    // Fixed columns as wide as their longest usual text in this font.
    const QFontMetrics metrics(list->font());
    const int padding = 16;
    header->resizeSection(FileEntryModel::sizeColumn, std::max(78, metrics.horizontalAdvance(u"1023 字节"_s) + padding));
    if (m_config.showsMetadata) {
        header->resizeSection(FileEntryModel::dateColumn, metrics.horizontalAdvance(u"0000-00-00 00:00:00"_s) + padding);
        header->resizeSection(FileEntryModel::permissionsColumn, metrics.horizontalAdvance(u"drwxr-xr-x"_s) + padding);
        header->resizeSection(FileEntryModel::ownerColumn, 86);
    }
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    connect(list, &QTreeView::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_list->indexAt(pos);
        if (index.isValid())
            Q_EMIT contextMenuRequested(FileEntry(m_model->entryAt(index.row())),
                                        m_list->viewport()->mapToGlobal(pos));
    });
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_applyingSelection)
            readSelectionFromView();
    });
    return list;
}

void FilePane::setPath(const QString &path)
{
    m_path = path;
    refreshPathLabel();
}

void FilePane::setEntries(const QList<FileEntry> &entries)
{
    const std::optional<QString> current = currentPath();
    m_model->setEntries(entries);
    applySelectionToView();
    restoreCurrentRow(current);
    refreshContent();
}

void FilePane::addEntries(const QList<FileEntry> &added)
{
    // The rows listed before keep their selection as the new ones go in
    // between them (the list's selection model says a change meanwhile,
    // but the same entries stay selected); a new row is selected when its
    // path was (the rows of a reload coming back). The list stays where it
    // was scrolled to: a user who scrolls away from the selected row while
    // the rows come is not taken back to it with each portion.
    m_applyingSelection = true;
    const QList<int> rows = m_model->addEntries(added);
    m_applyingSelection = false;
    for (int row : rows) {
        if (m_currentToComeBack && m_model->entryAt(row).path == *m_currentToComeBack) {
            m_currentToComeBack.reset();
            m_list->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
        }
    }
    if (!m_selection.isEmpty()) {
        QItemSelection selection;
        const int last = m_model->columnCount() - 1;
        for (int row : rows) {
            if (m_selection.contains(m_model->entryAt(row).path))
                selection.select(m_model->index(row, 0), m_model->index(row, last));
        }
        if (!selection.isEmpty()) {
            m_applyingSelection = true;
            m_list->selectionModel()->select(selection, QItemSelectionModel::Select);
            m_applyingSelection = false;
        }
    }
    refreshContent();
}

void FilePane::setLoading(bool loading)
{
    m_loading = loading;
    refreshContent();
}

void FilePane::setError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorView->setDetail(error.value_or(QString()));
    refreshPathLabel();
    refreshContent();
}

void FilePane::setNotice(const std::optional<QString> &notice)
{
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());
}

void FilePane::setSortOptions(const FileSortOptions &options)
{
    m_sortMenu->setOptions(options);
    if (m_model->options() == options)
        return;
    const std::optional<QString> current = currentPath();
    m_model->setOptions(options);
    applySelectionToView();
    restoreCurrentRow(current);
}

std::optional<QString> FilePane::currentPath() const
{
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid())
        return std::nullopt;
    return m_model->entryAt(index.row()).path;
}

void FilePane::restoreCurrentRow(const std::optional<QString> &path)
{
    // A reload or another order puts every row anew: the keyboard stays on
    // the entry it was on, where it is still listed, or goes back to it
    // when its row comes again (a reload empties the list first).
    const int row = path ? m_model->rowOf(*path) : -1;
    if (row >= 0)
        m_list->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
    m_currentToComeBack = row < 0 && m_model->rowCount() == 0 ? path : std::nullopt;
}

void FilePane::setChooserEnabled(bool enabled)
{
    if (m_chooser)
        m_chooser->setEnabled(enabled);
}

QList<int> FilePane::selectedRows() const
{
    QList<int> rows;
    for (const QString &path : m_selection) {
        const int row = m_model->rowOf(path);
        if (row >= 0)
            rows << row;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<FileEntry> FilePane::selectedEntries() const
{
    // The list's selection is always that of m_selection's listed rows:
    // read from it, no path needs looking up while a listing comes in.
    QList<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QList<FileEntry> entries;
    entries.reserve(rows.size());
    for (int row : std::as_const(rows))
        entries << m_model->entryAt(row);
    return entries;
}

void FilePane::setSelectedPaths(const QSet<QString> &paths)
{
    if (m_selection == paths)
        return;
    m_selection = paths;
    applySelectionToView();
    Q_EMIT selectionChanged();
}

QWidget *FilePane::currentContent() const { return m_content->currentWidget(); }

void FilePane::refreshContent()
{
    if (m_loading && m_model->rowCount() == 0)
        m_content->setCurrentWidget(m_loadingView);
    else if (m_error)
        m_content->setCurrentWidget(m_errorView);
    else if (m_model->rowCount() > 0)
        m_content->setCurrentWidget(m_list);
    else
        m_content->setCurrentWidget(m_emptyView);
}

void FilePane::refreshPathLabel()
{
    QString text = m_path;
    if (text.isEmpty())
        text = m_error ? u"目录不可用"_s : u"正在连接…"_s;
    m_pathLabel->setFullText(text);
    m_pathLabel->setToolTip(OutsideText::forToolTip(m_path));
}

void FilePane::applySelectionToView()
{
    QItemSelection selection;
    const QList<int> rows = selectedRows();
    const int last = m_model->columnCount() - 1;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.select(m_model->index(rows[i], 0), m_model->index(rows[j], last));
        i = j + 1;
    }
    m_applyingSelection = true;
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
    if (rows.size() == 1)
        m_list->scrollTo(m_model->index(rows.first(), 0), QAbstractItemView::EnsureVisible);
}

void FilePane::readSelectionFromView()
{
    QSet<QString> paths;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        paths.insert(m_model->entryAt(index.row()).path);
    if (paths == m_selection)
        return;
    m_selection = paths;
    if (paths.size() == 1)
        m_list->scrollTo(m_list->selectionModel()->selectedRows().first(), QAbstractItemView::EnsureVisible);
    Q_EMIT selectionChanged();
}

bool FilePane::eventFilter(QObject *watched, QEvent *event)
{
    // A key or a click on the list puts the keyboard's row where the user
    // wants it: no reload takes it back to the row it had before.
    if ((watched == m_list && event->type() == QEvent::KeyPress)
        || (watched == m_list->viewport()
            && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)))
        m_currentToComeBack.reset();
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        // Return on a row opens it, like a double click, and goes no
        // further: the list would pass it on to the dialog around the pane.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        const QModelIndex index = m_list->currentIndex();
        if (index.isValid())
            Q_EMIT opened(FileEntry(m_model->entryAt(index.row())));
        return true;
    }
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) {
        int others = 0;
        for (int column = 1; column < m_model->columnCount(); ++column)
            others += m_list->header()->sectionSize(column);
        m_list->header()->resizeSection(FileEntryModel::nameColumn,
                                        std::max(nameMinimumWidth, m_list->viewport()->width() - others));
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (!index.isValid())
            return false;
        const FileEntry entry = m_model->entryAt(index.row());
        m_list->setFocus(Qt::MouseFocusReason);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        if (event->type() == QEvent::MouseButtonDblClick) {
            Q_EMIT opened(entry);
            return true;
        }
        setSelectedPaths(FileSelectionPolicy::nextSelection(m_selection, entry, mouse->modifiers()));
        return true;
    }
    return false;
}

void FilePane::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_config.isRemote && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FilePane::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    Q_EMIT filesDropped(paths);
}
