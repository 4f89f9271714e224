#include "FilePane.h"

#include "BusySpinner.h"
#include "EmptyStateView.h"
#include "FileSortMenu.h"
#include "Icons.h"
#include "NamedColors.h"
#include "OutsideText.h"
#include "PlainTextLabel.h"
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

namespace {

// One line, cut in the middle, the whole path as its tooltip.
class PathLabel : public PlainTextLabel
{
public:
    using PlainTextLabel::PlainTextLabel;
    void setFullText(const QString &text)
    {
        m_full = text;
        setToolTip(OutsideText::forToolTip(text));
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        PlainTextLabel::resizeEvent(event);
        elide();
    }
    QSize minimumSizeHint() const override { return {40, PlainTextLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {120, PlainTextLabel::sizeHint().height()}; }

private:
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(0, width()))); }
    QString m_full;
};

QToolButton *toolButton(const QString &symbol, const QString &tip, const QString &name)
{
    auto *button = new QToolButton;
    button->setIcon(Icons::symbol(symbol));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setObjectName(name);
    return button;
}

} // namespace

FilePane::FilePane(const Config &config, QWidget *parent)
    : QWidget(parent), m_config(config)
{
    setObjectName(config.isRemote ? u"remotePane"_s : u"localPane"_s);
    setMinimumWidth(config.showsMetadata ? 400 : 280);
    setAcceptDrops(config.isRemote);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 10, 10, 10);
    auto *title = new QLabel(config.title);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title);
    m_up = toolButton(u"chevron.left"_s, u"上级目录"_s, u"upButton"_s);
    connect(m_up, &QToolButton::clicked, this, &FilePane::upRequested);
    row->addWidget(m_up);
    auto *path = new PathLabel;
    QFont mono = TextStyle::captionFont(path->font());
    mono.setFamily(u"monospace"_s);
    mono.setStyleHint(QFont::Monospace);
    path->setFont(mono);
    path->setObjectName(u"pathLabel"_s);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pathLabel = path;
    row->addWidget(path, 1);
    if (config.isRemote) {
        m_directoryMenu = toolButton(u"bookmark"_s, u"管理远程目录书签，或在终端中打开当前目录"_s,
                                     u"directoryMenuButton"_s);
        m_directoryMenu->setAccessibleName(u"目录书签与终端"_s);
        m_directoryMenu->setPopupMode(QToolButton::InstantPopup);
        row->addWidget(m_directoryMenu);
    }
    if (config.hasChooser) {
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
    m_reload = toolButton(u"arrow.clockwise"_s, u"刷新"_s, u"reloadButton"_s);
    connect(m_reload, &QToolButton::clicked, this, &FilePane::reloadRequested);
    row->addWidget(m_reload);
    column->addWidget(header);

    auto *notice = new PlainTextLabel;
    notice->setObjectName(u"noticeLabel"_s);
    notice->setWordWrap(true);
    notice->setContentsMargins(10, 4, 10, 4);
    TextStyle::setCaptionFont(notice);
    TextColor::set(notice, NamedColors::red());
    notice->hide();
    m_notice = notice;
    column->addWidget(notice);

    m_content = new QStackedWidget;
    m_loadingView = new QWidget;
    m_loadingView->setObjectName(u"loadingView"_s);
    auto *loading = new QVBoxLayout(m_loadingView);
    loading->addStretch(1);
    loading->addWidget(new BusySpinner(16), 0, Qt::AlignHCenter);
    auto *loadingText = new QLabel(u"正在读取…"_s);
    TextStyle::makeCaption(loadingText);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_errorView = new EmptyStateView(u"exclamationmark.triangle"_s, u"无法读取"_s);
    m_errorView->setObjectName(u"errorView"_s);
    m_emptyView = new EmptyStateView(u"folder"_s, u"空文件夹"_s);
    m_emptyView->setObjectName(u"emptyView"_s);

    m_model = new FileEntryModel(config.showsMetadata, this);
    m_list = new QTreeView;
    m_list->setObjectName(u"entryList"_s);
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setItemsExpandable(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setSortingEnabled(false);
    m_list->header()->setStretchLastSection(false);
    // The name takes what the other columns leave, but never less than
    // nameMinimumWidth: below that the list scrolls sideways instead.
    m_list->header()->setSectionResizeMode(FileEntryModel::nameColumn, QHeaderView::Fixed);
    m_list->header()->setSectionsClickable(false);
    // Fixed columns as wide as their longest usual text in this font.
    const QFontMetrics metrics(m_list->font());
    const int padding = 16;
    m_list->header()->resizeSection(FileEntryModel::sizeColumn,
                                    std::max(78, metrics.horizontalAdvance(u"1023 字节"_s) + padding));
    if (config.showsMetadata) {
        m_list->header()->resizeSection(FileEntryModel::dateColumn,
                                        metrics.horizontalAdvance(u"0000-00-00 00:00:00"_s) + padding);
        m_list->header()->resizeSection(FileEntryModel::permissionsColumn,
                                        metrics.horizontalAdvance(u"drwxr-xr-x"_s) + padding);
        m_list->header()->resizeSection(FileEntryModel::ownerColumn, 86);
    }
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_list, &QTreeView::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_list->indexAt(pos);
        if (index.isValid())
            Q_EMIT contextMenuRequested(m_model->entryAt(index.row()), m_list->viewport()->mapToGlobal(pos));
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_applyingSelection)
            readSelectionFromView();
    });

    for (QWidget *page : {m_loadingView, static_cast<QWidget *>(m_errorView), static_cast<QWidget *>(m_list),
                          static_cast<QWidget *>(m_emptyView)})
        m_content->addWidget(page);
    column->addWidget(m_content, 1);
    refreshPathLabel();
    refreshContent();
}

void FilePane::setPath(const QString &path)
{
    m_path = path;
    refreshPathLabel();
}

void FilePane::setEntries(const QList<FileEntry> &entries)
{
    m_model->setEntries(entries);
    applySelectionToView();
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
    m_model->setOptions(options);
    applySelectionToView();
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
    QList<FileEntry> entries;
    for (int row : selectedRows())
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
    static_cast<PathLabel *>(m_pathLabel)->setFullText(text);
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
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        // Return on a row opens it, like a double click, and goes no
        // further: the list would pass it on to the dialog around the pane.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        const QModelIndex index = m_list->currentIndex();
        if (index.isValid())
            Q_EMIT opened(m_model->entryAt(index.row()));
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
