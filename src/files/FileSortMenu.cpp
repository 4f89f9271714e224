#include "FileSortMenu.h"

#include <QActionGroup>
#include <QMenu>

using namespace Qt::StringLiterals;

FileSortMenu::FileSortMenu(QWidget *parent)
    : SymbolButton(u"arrow.up.arrow.down"_s, {}, parent), m_menu(new QMenu(this))
{
    setFixedSize(26, 22);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    setObjectName(u"sortMenu"_s);

    m_menu->addSection(u"排序依据"_s);
    auto *fields = new QActionGroup(this);
    for (FileSortField field : allCases<FileSortField>()) {
        QAction *action = m_menu->addAction(::text(field));
        action->setCheckable(true);
        fields->addAction(action);
        connect(action, &QAction::triggered, this, [this, field] {
            FileSortOptions next = m_options;
            next.field = field;
            setOptions(next);
            Q_EMIT optionsChosen(m_options);
        });
        m_fieldActions << action;
    }
    m_menu->addSection(u"顺序"_s);
    auto *directions = new QActionGroup(this);
    m_ascending = m_menu->addAction(QString());
    m_descending = m_menu->addAction(QString());
    for (QAction *action : {m_ascending, m_descending}) {
        action->setCheckable(true);
        directions->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] {
            FileSortOptions next = m_options;
            next.ascending = action == m_ascending;
            setOptions(next);
            Q_EMIT optionsChosen(m_options);
        });
    }
    m_menu->addSeparator();
    m_foldersFirst = m_menu->addAction(u"文件夹优先"_s);
    m_foldersFirst->setCheckable(true);
    connect(m_foldersFirst, &QAction::triggered, this, [this](bool on) {
        FileSortOptions next = m_options;
        next.foldersFirst = on;
        setOptions(next);
        Q_EMIT optionsChosen(m_options);
    });
    refresh();
}

void FileSortMenu::setOptions(const FileSortOptions &options)
{
    m_options = options;
    refresh();
}

void FileSortMenu::refresh()
{
    const auto cases = allCases<FileSortField>();
    for (qsizetype i = 0; i < m_fieldActions.size(); ++i)
        m_fieldActions[i]->setChecked(cases[i] == m_options.field);
    m_ascending->setText(FileSortOptions::ascendingText(m_options.field));
    m_descending->setText(FileSortOptions::descendingText(m_options.field));
    m_ascending->setChecked(m_options.ascending);
    m_descending->setChecked(!m_options.ascending);
    m_foldersFirst->setChecked(m_options.foldersFirst);
    setToolTip(m_options.helpText());
    setAccessibleName(m_options.accessibleText());
}
