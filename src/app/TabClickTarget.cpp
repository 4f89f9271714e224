#include "TabClickTarget.h"

#include "OutsideText.h"

#include <QAccessible>
#include <QMenu>
#include <QPainter>

using namespace Qt::StringLiterals;

TabClickTarget::TabClickTarget(bool withRenameMenu, QWidget *parent)
    : QAbstractButton(parent), m_withRenameMenu(withRenameMenu)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_click)
            m_click();
    });
    if (withRenameMenu) {
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
            QMenu *menu = makeContextMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(mapToGlobal(at));
        });
    } else {
        setContextMenuPolicy(Qt::NoContextMenu);
    }
}

void TabClickTarget::update(const Content &content)
{
    m_click = content.action;
    m_renameTab = content.rename;
    setToolTip(OutsideText::forToolTip(content.hint));
    setAccessibleName(content.title);
    setObjectName(content.identifier);
    if (m_selected != content.selected) {
        m_selected = content.selected;
        QAccessible::State state;
        state.selected = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

QMenu *TabClickTarget::makeContextMenu()
{
    if (!m_withRenameMenu)
        return nullptr;
    auto *menu = new QMenu(this);
    menu->addAction(u"重命名当前标签\u2026"_s, this, [this] {
        if (m_renameTab)
            m_renameTab();
    });
    return menu;
}

void TabClickTarget::paintEvent(QPaintEvent *)
{
    if (!isDown())
        return;
    QPainter painter(this);
    QColor overlay = palette().color(QPalette::WindowText);
    overlay.setAlphaF(float(pressedOverlayOpacity));
    painter.fillRect(rect(), overlay);
}
