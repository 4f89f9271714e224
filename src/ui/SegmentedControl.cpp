#include "SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

SegmentedControl::SegmentedControl(QWidget *parent) : QWidget(parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        setCurrentIndex(id);
        Q_EMIT activated(id);
    });
}

int SegmentedControl::addSegment(const QString &text, const QIcon &icon, const QString &objectName)
{
    // Tool buttons: a segment never becomes a dialog's default button.
    auto *segment = new QToolButton(this);
    segment->setText(text);
    segment->setIcon(icon);
    segment->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    segment->setCheckable(true);
    // Once a segment is current, Tab stops at it alone: a segment added
    // after it is reached by the arrows.
    segment->setFocusPolicy(m_current < 0 ? Qt::TabFocus : Qt::NoFocus);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!objectName.isEmpty())
        segment->setObjectName(objectName);
    const int index = count();
    m_group->addButton(segment, index);
    m_row->addWidget(segment);
    m_buttons.append(segment);
    return index;
}

QAbstractButton *SegmentedControl::button(int index) const
{
    return index >= 0 && index < count() ? m_buttons[index] : nullptr;
}

int SegmentedControl::currentIndex() const { return m_current; }

void SegmentedControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= count() || index == m_current) {
        if (index >= 0 && index < count())
            m_buttons[index]->setChecked(true);
        return;
    }
    m_current = index;
    m_buttons[index]->setChecked(true);
    // Tab reaches the segments at the checked one, the arrows move among
    // them. Qt keeps Tab on the segment focused last, which after a change
    // made elsewhere (a filter cleared) is no longer the checked one.
    for (QAbstractButton *segment : std::as_const(m_buttons)) {
        const Qt::FocusPolicy policy = segment->focusPolicy();
        segment->setFocusPolicy(segment == m_buttons[index] ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                            : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
    Q_EMIT currentIndexChanged(index);
}
