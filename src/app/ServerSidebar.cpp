#include "ServerSidebar.h"

#include "EmptyStateView.h"
#include "HeaderBar.h"
#include "Icons.h"
#include "OutsideText.h"
#include "PlainMessageBox.h"
#include "PlainTextLabel.h"
#include "SSHFolderChooser.h"
#include "SegmentedControl.h"
#include "ServerRow.h"
#include "ServerStore.h"
#include "SymbolButton.h"
#include "SSHConfigImport.h"
#include "TextEntryDialog.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ServerSidebar::ServerSidebar(ServerStore *store, SidebarActions actions, QWidget *parent)
    : QWidget(parent), m_store(store), m_actions(std::move(actions))
{
    setObjectName(u"serverSidebar"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QVBoxLayout;
    top->setContentsMargins(10, 8, 10, 4);
    auto *title = new QLabel(u"Quellmark"_s);
    TextStyle::makeTitle(title, TextStyle::TitleLevel::bar);
    top->addWidget(title);
    m_search = new QLineEdit;
    m_search->setObjectName(u"serverSearch"_s);
    m_search->setPlaceholderText(u"搜索服务器"_s);
    m_search->setClearButtonEnabled(true);
    top->addWidget(m_search);
    layout->addLayout(top);
    connect(m_search, &QLineEdit::textChanged, this, &ServerSidebar::setServerSearch);
    m_search->installEventFilter(this);

    layout->addWidget(buildFilterBar());

    auto *listArea = new QWidget;
    auto *grid = new QGridLayout(listArea);
    grid->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"serverList"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setAccessibleName(u"服务器列表"_s);
    m_scroll->installEventFilter(this);
    grid->addWidget(m_scroll, 0, 0);
    // The ring of a focused list whose selected server is not listed (none
    // chosen, or filtered away): the keys still act on the list.
    m_listFocusFrame = new QFrame;
    m_listFocusFrame->setObjectName(u"serverListFocus"_s);
    m_listFocusFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_listFocusFrame->setStyleSheet(u"#serverListFocus { border: 2px solid palette(highlight); border-radius: 6px; }"_s);
    m_listFocusFrame->hide();
    grid->addWidget(m_listFocusFrame, 0, 0);

    m_emptyState = new EmptyStateView;
    grid->addWidget(m_emptyState, 0, 0, Qt::AlignCenter);
    connect(m_emptyState, &EmptyStateView::actionTriggered, this, [this] {
        setServerSearch(QString());
        setServerFilter(SidebarServerFilter::all);
        // The button goes with the empty state: the keyboard starts over in
        // the emptied field, so the next Tab reaches the checked filter.
        m_search->setFocus(Qt::OtherFocusReason);
    });
    layout->addWidget(listArea, 1);

    layout->addWidget(buildBottomBar());

    connect(m_store, &ServerStore::serversChanged, this, &ServerSidebar::refresh);
    connect(m_store, &ServerStore::groupsChanged, this, &ServerSidebar::refresh);
    connect(m_store, &ServerStore::selectedServerIDChanged, this, &ServerSidebar::updateSelection);
    refresh();
}

ServerSidebar::~ServerSidebar() = default;

QWidget *ServerSidebar::buildFilterBar()
{
    auto *bar = new HeaderBar({10, 6, 10, 6}, 0);
    bar->setObjectName(u"serverFilter"_s);
    bar->setAccessibleName(u"服务器筛选"_s);
    bar->setToolTip(u"密钥：仅显示已配置私钥的 SSH 服务器"_s);
    QHBoxLayout *row = bar->row();
    m_filterButtons = new SegmentedControl;
    for (SidebarServerFilter filter : allCases<SidebarServerFilter>()) {
        const int index = m_filterButtons->addSegment(text(filter));
        if (filter == m_serverFilter)
            m_filterButtons->setCurrentIndex(index);
    }
    connect(m_filterButtons, &SegmentedControl::activated, this,
            [this](int id) { setServerFilter(allCases<SidebarServerFilter>()[id]); });
    row->addWidget(m_filterButtons);
    return bar;
}

QWidget *ServerSidebar::buildBottomBar()
{
    auto *bar = new HeaderBar({12, 12, 12, 12});
    QHBoxLayout *row = bar->row();

    auto *add = new SymbolButton(u"plus"_s);
    add->setObjectName(u"addMenu"_s);
    add->setLabel(u"添加"_s);
    add->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(add);
    menu->addAction(Icons::symbol(u"server.rack"_s), u"添加服务器"_s, this, [this] {
        m_store->setEditingServer(std::nullopt);
        m_store->setPresentingEditor(true);
    });
    menu->addAction(Icons::symbol(u"folder.badge.plus"_s), u"新建分组"_s, this, &ServerSidebar::presentNewGroup);
    menu->addSeparator();
    menu->addAction(Icons::symbol(u"square.and.arrow.down"_s), u"导入 SSH Config"_s, this,
                    &ServerSidebar::importSSHConfig);
    add->setMenu(menu);
    row->addWidget(add);
    row->addStretch(1);

    m_editButton = new SymbolButton(u"slider.horizontal.3"_s, u"编辑服务器"_s);
    m_editButton->setObjectName(u"editServer"_s);
    connect(m_editButton, &QToolButton::clicked, this, [this] {
        if (const std::optional<ServerProfile> selected = m_store->selectedServer(); selected && m_actions.edit)
            m_actions.edit(*selected);
    });
    row->addWidget(m_editButton);
    return bar;
}

void ServerSidebar::setServerSearch(const QString &text)
{
    if (m_serverSearch == text)
        return;
    m_serverSearch = text;
    if (m_search->text() != text)
        m_search->setText(text);
    refresh();
}

void ServerSidebar::setServerFilter(SidebarServerFilter filter)
{
    if (m_serverFilter == filter)
        return;
    m_serverFilter = filter;
    const auto cases = allCases<SidebarServerFilter>();
    for (int i = 0; i < int(cases.size()); ++i) {
        if (cases[i] == filter)
            m_filterButtons->setCurrentIndex(i);
    }
    refresh();
}

QWidget *ServerSidebar::sectionHeader(const QString &group)
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 6, 2);
    auto *label = new PlainTextLabel(group);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    TextStyle::setSecondary(label);
    row->addWidget(label, 1);
    auto *manage = new SymbolButton(u"ellipsis.circle"_s);
    if (manage->icon().isNull())
        manage->setText(u"…"_s);
    manage->setAccessibleName(u"管理分组 "_s + group);
    manage->setPopupMode(QToolButton::InstantPopup);
    manage->setMenu(groupMenu(group));
    manage->menu()->setParent(manage, manage->menu()->windowFlags());
    row->addWidget(manage);
    return header;
}

QMenu *ServerSidebar::groupMenu(const QString &group)
{
    auto *menu = new QMenu(this);
    menu->addAction(Icons::symbol(u"pencil"_s), u"重命名"_s, this, [this, group] { presentRenameGroup(group); });
    QAction *remove =
        menu->addAction(Icons::symbol(u"trash"_s), u"删除空分组"_s, this, [this, group] { presentDeleteGroup(group); });
    const bool inUse = std::any_of(m_store->servers().cbegin(), m_store->servers().cend(),
                                   [&](const ServerProfile &p) { return p.group == group; });
    remove->setEnabled(m_store->groups().size() > 1 && !inUse);
    return menu;
}

QMenu *ServerSidebar::rowMenu(const ServerProfile &server)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool loading = m_actions.loadingMessage && m_actions.loadingMessage(server).has_value();
    QAction *connectAction = menu->addAction(u"连接"_s, this, [this, server] {
        if (m_actions.connectServer)
            m_actions.connectServer(server);
    });
    connectAction->setEnabled(!loading);
    QAction *newTab = menu->addAction(Icons::symbol(u"plus.square.on.square"_s), u"新建连接标签"_s, this,
                                      [this, server] {
                                          if (m_actions.requestNewTab)
                                              m_actions.requestNewTab(server);
                                      });
    newTab->setEnabled(!loading);
    menu->addAction(u"编辑"_s, this, [this, server] {
        if (m_actions.edit)
            m_actions.edit(server);
    });
    menu->addAction(Icons::symbol(server.isFavorite ? u"star.slash"_s : u"star"_s),
                    server.isFavorite ? u"取消收藏"_s : u"收藏"_s, this,
                    [this, server] { m_store->toggleFavorite(server); });
    menu->addSeparator();
    menu->addAction(u"删除"_s, this, [this, server] { m_store->remove(server); });
    return menu;
}

void ServerSidebar::refresh()
{
    m_sections = ServerListOrder::sidebarSections(m_store->servers(), m_store->groups(), m_serverFilter,
                                                  m_serverSearch);
    const int scrolled = m_scroll->verticalScrollBar()->value();
    m_rows.clear();
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(4, 0, 4, 8);
    column->setSpacing(0);
    for (const ServerListOrder::Section &section : std::as_const(m_sections)) {
        column->addWidget(sectionHeader(section.group));
        if (section.servers.isEmpty()) {
            auto *none = new QLabel(u"暂无服务器"_s);
            TextStyle::setCaptionFont(none);
            TextColor::set(none, TextStyle::tertiaryColor());
            none->setContentsMargins(10, 2, 6, 4);
            column->addWidget(none);
        }
        for (const ServerProfile &server : section.servers) {
            auto *row = new ServerRow(server, m_actions.active && m_actions.active(server),
                                      m_actions.loadingMessage ? m_actions.loadingMessage(server) : std::nullopt);
            const QUuid id = server.id;
            connect(row, &ServerRow::pressed, this, [this, id] {
                m_scroll->setFocus(Qt::MouseFocusReason);
                m_store->setSelectedServerID(id);
            });
            connect(row, &ServerRow::doubleClicked, this, [this, server] {
                if (m_actions.requestNewTab)
                    m_actions.requestNewTab(server);
            });
            connect(row, &ServerRow::contextMenuRequested, this,
                    [this, row](const QPoint &at) { showRowMenu(row, at); });
            m_rows << row;
            column->addWidget(row);
        }
    }
    column->addStretch(1);
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(list);
    m_list = list;
    // The groups' menu buttons come right after the list, not after the
    // bottom bar where new widgets would join the chain.
    QWidget *previous = m_scroll;
    for (QToolButton *manage : list->findChildren<QToolButton *>()) {
        QWidget::setTabOrder(previous, manage);
        previous = manage;
    }
    m_scroll->verticalScrollBar()->setValue(scrolled);
    updateSelection();
    updateEmptyState();
}

void ServerSidebar::refreshRowStates()
{
    for (ServerRow *row : std::as_const(m_rows)) {
        row->setActive(m_actions.active && m_actions.active(row->server()));
        row->setLoadingMessage(m_actions.loadingMessage ? m_actions.loadingMessage(row->server()) : std::nullopt);
    }
}

void ServerSidebar::updateSelection()
{
    const std::optional<QUuid> &selected = m_store->selectedServerID();
    for (ServerRow *row : std::as_const(m_rows))
        row->setSelected(selected && *selected == row->server().id);
    m_editButton->setEnabled(m_store->selectedServer().has_value());
    listFocusChanged();
}

QWidget *ServerSidebar::rowList() const { return m_scroll; }

// The rows learn whether the list has the focus; the selected row of a
// focused list is announced once, when it or the focus changes.
void ServerSidebar::listFocusChanged()
{
    const bool focused = m_scroll->hasFocus();
    for (ServerRow *row : std::as_const(m_rows))
        row->setListFocused(focused);
    ServerRow *current = selectedRow();
    m_listFocusFrame->setVisible(focused && !current);
    if (!focused || !current) {
        m_announcedID.reset();
        return;
    }
    if (m_announcedID == current->server().id)
        return;
    m_announcedID = current->server().id;
    m_scroll->ensureWidgetVisible(current, 0, 0);
    QAccessibleEvent event(current, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

bool ServerSidebar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        // Escape empties a search first; an empty field leaves it to the window.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || m_search->text().isEmpty())
            return false;
        event->accept();
        if (event->type() == QEvent::KeyPress)
            setServerSearch(QString());
        return event->type() == QEvent::KeyPress;
    }
    if (watched != m_scroll)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // Qt announces the list itself after this event: the row follows it.
        QMetaObject::invokeMethod(this, &ServerSidebar::listFocusChanged, Qt::QueuedConnection);
        break;
    case QEvent::FocusOut:
        listFocusChanged();
        break;
    case QEvent::KeyPress:
        return listKeyPressed(static_cast<QKeyEvent *>(event));
    case QEvent::ContextMenu: {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        if (menuEvent->reason() != QContextMenuEvent::Keyboard)
            break;
        showSelectedRowMenu();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool ServerSidebar::listKeyPressed(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool menuKey = (event->key() == Qt::Key_Menu && plain)
                         || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
    if (!plain && !menuKey)
        return false;
    const qsizetype current = m_rows.indexOf(selectedRow());
    qsizetype next = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        next = current < 0 ? m_rows.size() - 1 : std::max<qsizetype>(0, current - 1);
        break;
    case Qt::Key_Down:
        next = current < 0 ? 0 : std::min(m_rows.size() - 1, current + 1);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = m_rows.size() - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current >= 0 && m_actions.requestNewTab)
            m_actions.requestNewTab(m_rows[current]->server());
        return true;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        showSelectedRowMenu();
        return true;
    default:
        return false;
    }
    if (next >= 0 && next < m_rows.size())
        m_store->setSelectedServerID(m_rows[next]->server().id);
    return true;
}

ServerRow *ServerSidebar::selectedRow() const
{
    const std::optional<QUuid> &selected = m_store->selectedServerID();
    return selected ? row(*selected) : nullptr;
}

// By keyboard the menu opens under the row, where a click would have been.
void ServerSidebar::showSelectedRowMenu()
{
    if (ServerRow *selected = selectedRow())
        showRowMenu(selected, selected->mapToGlobal(QPoint(selected->width() / 3, selected->height())));
}

void ServerSidebar::showRowMenu(ServerRow *row, const QPoint &at)
{
    QMenu *menu = rowMenu(row->server());
    menu->setObjectName(u"serverRowMenu"_s);
    menu->popup(at);
}

std::optional<QString> ServerSidebar::emptyStateTitle() const
{
    const bool filtering = ServerListOrder::isFiltering(m_serverFilter, m_serverSearch);
    if (filtering && m_rows.isEmpty())
        return u"没有匹配的服务器"_s;
    if (m_store->servers().isEmpty() && m_store->groups() == QStringList{QString::fromUtf16(defaultServerGroup)})
        return u"还没有服务器"_s;
    return std::nullopt;
}

void ServerSidebar::updateEmptyState()
{
    const std::optional<QString> title = emptyStateTitle();
    m_emptyState->setVisible(title.has_value());
    if (!title)
        return;
    const bool noMatch = *title == u"没有匹配的服务器"_s;
    m_emptyState->setTitle(*title);
    m_emptyState->setSymbol(noMatch ? u"line.3.horizontal.decrease.circle"_s : u"server.rack"_s);
    m_emptyState->setDetail(noMatch ? QString() : u"添加一台服务器开始连接"_s);
    m_emptyState->setActionText(noMatch ? u"清除筛选和搜索"_s : QString());
}

ServerRow *ServerSidebar::row(const QUuid &serverID) const
{
    for (ServerRow *row : m_rows) {
        if (row->server().id == serverID)
            return row;
    }
    return nullptr;
}

void ServerSidebar::setNewGroupName(const QString &name) { m_newGroupName = name; }

void ServerSidebar::presentNewGroup()
{
    m_newGroupName.clear();
    m_isPresentingGroupEditor = true;
    Q_EMIT dialogStateChanged();
}

void ServerSidebar::presentRenameGroup(const QString &group)
{
    m_renamedGroupName = group;
    m_groupBeingRenamed = group;
    Q_EMIT dialogStateChanged();
}

void ServerSidebar::presentDeleteGroup(const QString &group)
{
    m_groupPendingDeletion = group;
    Q_EMIT dialogStateChanged();
}

QList<ViewDialog> ServerSidebar::dialogs()
{
    QList<ViewDialog> list;
    list.append({u"newGroup"_s,
                 [this]() -> std::optional<QString> {
                     if (!m_isPresentingGroupEditor)
                         return std::nullopt;
                     return u"newGroup"_s;
                 },
                 [this](QWidget *parent) -> QDialog * {
                     auto *dialog = new TextEntryDialog({u"新建分组"_s,
                                                         u"分组创建后，可以在服务器配置中选择或输入该分组。"_s,
                                                         u"分组名称"_s, u"创建"_s},
                                                        m_newGroupName, parent);
                     connect(dialog, &TextEntryDialog::textChanged, this,
                             [this](const QString &text) { m_newGroupName = text; });
                     connect(dialog, &TextEntryDialog::submitted, this, [this](const QString &name) {
                         m_store->addGroup(name);
                         m_newGroupName.clear();
                     });
                     connect(dialog, &QDialog::rejected, this, [this] { m_newGroupName.clear(); });
                     return dialog;
                 },
                 [this] {
                     m_isPresentingGroupEditor = false;
                     Q_EMIT dialogStateChanged();
                 }});
    list.append({u"renameGroup"_s, [this]() { return m_groupBeingRenamed; },
                 [this](QWidget *parent) -> QDialog * {
                     auto *dialog = new TextEntryDialog({u"重命名分组"_s, QString(), u"分组名称"_s, u"保存"_s},
                                                        m_renamedGroupName, parent);
                     connect(dialog, &TextEntryDialog::textChanged, this,
                             [this](const QString &text) { m_renamedGroupName = text; });
                     connect(dialog, &TextEntryDialog::submitted, this, [this](const QString &name) {
                         if (m_groupBeingRenamed)
                             m_store->renameGroup(*m_groupBeingRenamed, name);
                     });
                     return dialog;
                 },
                 [this] {
                     m_groupBeingRenamed.reset();
                     Q_EMIT dialogStateChanged();
                 }});
    list.append({u"deleteGroup"_s, [this]() { return m_groupPendingDeletion; },
                 [this](QWidget *parent) -> QDialog * {
                     auto *box = new PlainMessageBox(parent, u"删除分组？"_s, u"分组中的服务器不会被自动删除。"_s);
                     box->setWindowModality(Qt::WindowModal);
                     QPushButton *remove = box->addButton(u"删除空分组"_s, QMessageBox::DestructiveRole);
                     QPushButton *cancel = box->addButton(u"取消"_s, QMessageBox::RejectRole);
                     box->setDefaultButton(cancel);
                     box->setEscapeButton(cancel);
                     // The box closes (and the presenter clears the pending
                     // group) before a button's own clicked() arrives: keep the
                     // group the box was made for, and answer its buttonClicked.
                     const std::optional<QString> group = m_groupPendingDeletion;
                     connect(box, &QMessageBox::buttonClicked, this, [this, remove, group](QAbstractButton *clicked) {
                         if (clicked == remove && group && !m_store->deleteGroup(*group))
                             m_store->setLastError(u"只能删除空分组，请先把服务器移动到其他分组。"_s);
                     });
                     return box;
                 },
                 [this] {
                     m_groupPendingDeletion.reset();
                     Q_EMIT dialogStateChanged();
                 }});
    return list;
}

void ServerSidebar::importSSHConfig()
{
    std::optional<QString> path;
    if (m_actions.chooseSSHConfig) {
        path = m_actions.chooseSSHConfig(window());
    } else {
        path = SSHFolderChooser::choose(window(), {u"选择 SSH Config"_s, QString(), u"config"_s});
    }
    if (!path || path->isEmpty())
        return;
    importSSHConfigFile(*path);
}

void ServerSidebar::importSSHConfigFile(const QString &path)
{
    m_store->setLastError(SSHConfigImport::importFile(*m_store, path));
}
