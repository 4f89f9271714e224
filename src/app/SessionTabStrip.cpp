#include "SessionTabStrip.h"

#include "Icons.h"
#include "OutsideText.h"
#include "ServerListOrder.h"
#include "ServerStore.h"
#include "SessionTab.h"
#include "SessionTabButton.h"
#include "TabClickTarget.h"
#include "TerminalSession.h"
#include "TextEntryDialog.h"

#include <QAccessible>
#include <QDialog>
#include <QEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

using namespace Qt::StringLiterals;

namespace {

// As wide as its tabs, so the new-tab button sits right after them while
// they fit; narrower when they do not, and then it scrolls.
class TabRowArea : public QScrollArea {
public:
    QSize sizeHint() const override
    {
        const QSize base = QScrollArea::sizeHint();
        return widget() ? QSize(widget()->sizeHint().width(), base.height()) : base;
    }
    QSize minimumSizeHint() const override { return {0, QScrollArea::minimumSizeHint().height()}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The row laid out its tabs anew: the strip's layout asks again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

SessionTabStrip::SessionTabStrip(ServerStore *store, std::function<void(const ServerProfile &)> requestNewTab,
                                 QWidget *parent)
    : QWidget(parent), m_store(store), m_requestNewTab(std::move(requestNewTab))
{
    setObjectName(u"sessionTabs"_s);
    setAccessibleName(u"标签"_s);
    // The row takes the keyboard as a whole; its scroll area is no stop.
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new TabRowArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_row = new QWidget;
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(6, 6, 6, 6);
    m_rowLayout->setSpacing(4);
    m_newTab = new QToolButton;
    m_newTab->setObjectName(u"newSessionTab"_s);
    m_newTab->setIcon(Icons::symbol(u"plus.square.on.square"_s));
    if (m_newTab->icon().isNull())
        m_newTab->setText(u"+"_s);
    m_newTab->setAccessibleName(u"新建连接标签"_s);
    m_newTab->setToolTip(u"选择服务器并打开新标签"_s);
    m_newTab->setFixedSize(34, 34);
    m_newTab->setAutoRaise(true);
    m_newTab->setPopupMode(QToolButton::InstantPopup);
    m_newTab->setMenu(new QMenu(m_newTab));
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);
    // Outside the scrolling row: however many tabs, the button stays in view.
    outer->addWidget(m_scroll);
    outer->addWidget(m_newTab, 0, Qt::AlignVCenter);
    outer->addStretch(1);
    outer->setSpacing(0);

    connect(m_store, &ServerStore::sessionsChanged, this, &SessionTabStrip::refresh);
    connect(m_store, &ServerStore::selectedSessionIDChanged, this, [this] {
        refresh();
        // After the row has laid out the new buttons.
        QTimer::singleShot(0, this, &SessionTabStrip::scrollToSelection);
    });
    connect(m_store, &ServerStore::serversChanged, this, &SessionTabStrip::refresh);
    connect(m_store, &ServerStore::groupsChanged, this, &SessionTabStrip::rebuildMenu);
    // Window-wide, like a desktop terminal's; the terminal leaves these keys to it.
    for (const auto &[key, step] : {std::pair{Qt::Key_PageUp, -1}, std::pair{Qt::Key_PageDown, 1}}) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::ControlModifier | key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { selectAdjacent(step); });
    }
    refresh();
    QTimer::singleShot(0, this, &SessionTabStrip::scrollToSelection);
}

ServerProfile SessionTabStrip::displayProfile(const QList<ServerProfile> &servers, const ServerProfile &tabProfile)
{
    for (const ServerProfile &saved : servers) {
        if (saved.id == tabProfile.id && saved.host == tabProfile.host && saved.port == tabProfile.port &&
            saved.username == tabProfile.username)
            return saved;
    }
    return tabProfile;
}

QString SessionTabStrip::title(const SessionTab *tab) const
{
    if (const auto it = m_nicknames.constFind(tab->id()); it != m_nicknames.cend())
        return *it;
    const ServerProfile profile = displayProfile(m_store->servers(), tab->profile());
    return profile.tabAlias.isEmpty() ? profile.name : profile.tabAlias;
}

SessionTabButton *SessionTabStrip::button(const QUuid &sessionID) const
{
    for (SessionTabButton *b : m_buttons) {
        if (b->session() && b->session()->id() == sessionID)
            return b;
    }
    return nullptr;
}

QMenu *SessionTabStrip::newTabMenu() const { return m_newTab->menu(); }

void SessionTabStrip::refresh()
{
    const QList<SessionTab *> tabs = m_store->sessions();
    // Buttons are kept per session and refreshed; only new or closed tabs change the row.
    QList<SessionTabButton *> kept;
    for (SessionTabButton *b : std::as_const(m_buttons)) {
        const bool open = b->session() && std::any_of(tabs.cbegin(), tabs.cend(), [&](SessionTab *t) {
                              return static_cast<SessionTab *>(b->session()) == t;
                          });
        if (open) {
            kept << b;
        } else {
            m_rowLayout->removeWidget(b);
            b->hide();
            b->deleteLater();
        }
    }
    m_buttons.clear();
    int index = 0;
    for (SessionTab *tab : tabs) {
        auto *session = qobject_cast<TerminalSession *>(tab);
        if (!session)
            continue;
        const ServerProfile profile = displayProfile(m_store->servers(), tab->profile());
        SessionTabButton::Fields fields;
        fields.title = title(tab);
        fields.environment = profile.environment;
        fields.isSelected = m_store->selectedSessionID() == tab->id();
        const QUuid id = tab->id();
        QPointer<SessionTab> guarded(tab);
        fields.select = [this, id] { m_store->selectSession(id); };
        fields.close = [this, guarded] {
            if (!guarded)
                return;
            if (!m_closeGuard) {
                closeTab(guarded);
                return;
            }
            m_closeGuard(guarded, [this, guarded] {
                if (guarded)
                    closeTab(guarded);
            });
        };
        fields.rename = [this, guarded] {
            if (guarded)
                beginRename(guarded);
        };
        SessionTabButton *b = nullptr;
        for (SessionTabButton *k : std::as_const(kept)) {
            if (k->session() == session)
                b = k;
        }
        if (b) {
            b->setFields(std::move(fields));
            m_rowLayout->removeWidget(b);
        } else {
            b = new SessionTabButton(session, std::move(fields));
        }
        m_rowLayout->insertWidget(index++, b);
        m_buttons << b;
    }
    m_scroll->updateGeometry();
    rebuildMenu();
    refreshMark();
}

int SessionTabStrip::markedIndex() const
{
    int selected = -1;
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (!m_buttons[i]->session())
            continue;
        const QUuid id = m_buttons[i]->session()->id();
        if (m_marked == id)
            return i;
        if (m_store->selectedSessionID() == id)
            selected = i;
    }
    // A closed tab's mark falls back on the shown one.
    return selected >= 0 || m_buttons.isEmpty() ? selected : 0;
}

SessionTabButton *SessionTabStrip::markedButton() const
{
    const int index = markedIndex();
    return hasFocus() && index >= 0 ? m_buttons[index] : nullptr;
}

void SessionTabStrip::mark(int index)
{
    if (m_buttons.isEmpty())
        return;
    index = std::clamp(index, 0, int(m_buttons.size()) - 1);
    if (!m_buttons[index]->session())
        return;
    m_marked = m_buttons[index]->session()->id();
    refreshMark();
}

void SessionTabStrip::refreshMark()
{
    SessionTabButton *marked = markedButton();
    for (SessionTabButton *b : std::as_const(m_buttons))
        b->setMarked(b == marked);
    if (!marked)
        return;
    m_scroll->ensureWidgetVisible(marked, 0, 0);
    QAccessibleEvent event(marked->selectTarget(), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void SessionTabStrip::selectAdjacent(int step)
{
    const QList<SessionTab *> tabs = m_store->sessions();
    if (tabs.isEmpty())
        return;
    qsizetype at = -1;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (m_store->selectedSessionID() == tabs[i]->id())
            at = i;
    }
    const qsizetype count = tabs.size();
    const qsizetype next = at < 0 ? (step > 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
    m_marked = tabs[next]->id();
    m_store->selectSession(tabs[next]->id());
}

void SessionTabStrip::focusInEvent(QFocusEvent *event)
{
    // The keyboard arrives on the shown tab.
    m_marked = m_store->selectedSessionID();
    QWidget::focusInEvent(event);
    refreshMark();
}

void SessionTabStrip::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    refreshMark();
}

void SessionTabStrip::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int index = markedIndex();
    if (mods == Qt::ShiftModifier && event->key() == Qt::Key_F10) {
        showMarkedMenu();
        return;
    }
    if (mods != Qt::NoModifier || index < 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        mark(index - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        mark(index + 1);
        break;
    case Qt::Key_Home:
        mark(0);
        break;
    case Qt::Key_End:
        mark(int(m_buttons.size()) - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const auto &select = m_buttons[index]->fields().select)
            select();
        break;
    case Qt::Key_Menu:
        showMarkedMenu();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SessionTabStrip::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard)
        showMarkedMenu();
}

void SessionTabStrip::showMarkedMenu()
{
    SessionTabButton *marked = markedButton();
    if (!marked)
        return;
    QMenu *menu = marked->selectTarget()->makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(marked->mapToGlobal(QPoint(0, marked->QWidget::height())));
}

void SessionTabStrip::rebuildMenu()
{
    QMenu *menu = m_newTab->menu();
    menu->clear();
    if (m_store->servers().isEmpty()) {
        menu->addAction(u"还没有服务器"_s)->setEnabled(false);
        return;
    }
    for (const ServerListOrder::Section &section :
         ServerListOrder::newTabMenuSections(m_store->servers(), m_store->groups())) {
        menu->addSection(OutsideText::forMenu(section.group));
        for (const ServerProfile &server : section.servers) {
            const bool rdp = server.connectionProtocol == ConnectionProtocol::rdp;
            QAction *item = menu->addAction(Icons::symbol(rdp ? u"display"_s : u"terminal"_s),
                                            OutsideText::forMenu(server.name + u'\n' + server.subtitle()));
            item->setToolTip(OutsideText::forToolTip(server.subtitle()));
            connect(item, &QAction::triggered, this, [this, server] {
                if (m_requestNewTab)
                    m_requestNewTab(server);
            });
        }
    }
}

void SessionTabStrip::scrollToSelection()
{
    const std::optional<QUuid> selected = m_store->selectedSessionID();
    if (!selected)
        return;
    if (SessionTabButton *b = button(*selected)) {
        // Lay the strip and the row out now: the scroll area takes its new
        // width and lays out its row only on their next events.
        m_scroll->updateGeometry();
        layout()->activate();
        m_row->resize(m_row->sizeHint().expandedTo(m_scroll->viewport()->size()));
        m_rowLayout->activate();
        m_scroll->ensureWidgetVisible(b, 0, 0);
    }
}

void SessionTabStrip::closeTab(SessionTab *tab)
{
    m_nicknames.remove(tab->id());
    m_store->close(tab);
}

void SessionTabStrip::beginRename(SessionTab *tab)
{
    m_tabNameDraft = title(tab);
    m_renamingTab = tab->id();
    Q_EMIT dialogStateChanged();
}

QList<ViewDialog> SessionTabStrip::dialogs()
{
    ViewDialog alias{u"tabAlias"_s,
                     [this]() -> std::optional<QString> {
                         if (!m_renamingTab)
                             return std::nullopt;
                         return uuidText(*m_renamingTab);
                     },
                     [this](QWidget *parent) -> QDialog * {
                         auto *dialog = new TextEntryDialog(
                             {u"当前标签别名"_s, QString(), u"留空恢复默认名称"_s, u"保存"_s, true}, m_tabNameDraft,
                             parent);
                         connect(dialog, &TextEntryDialog::textChanged, this,
                                 [this](const QString &text) { m_tabNameDraft = text; });
                         const std::optional<QUuid> target = m_renamingTab;
                         connect(dialog, &TextEntryDialog::submitted, this, [this, target](const QString &text) {
                             if (!target)
                                 return;
                             const QString alias = text.trimmed();
                             if (alias.isEmpty())
                                 m_nicknames.remove(*target);
                             else
                                 m_nicknames.insert(*target, alias);
                             refresh();
                         });
                         return dialog;
                     },
                     [this] {
                         m_renamingTab.reset();
                         Q_EMIT dialogStateChanged();
                     }};
    return {alias};
}
