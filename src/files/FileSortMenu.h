#pragma once
// The sort menu of one pane: the field, the direction (worded for the field)
// and "文件夹优先". Choosing writes the options at once (optionsChosen); the
// menu shows whatever setOptions() last gave it.

#include "FileSorting.h"

#include "SymbolButton.h"

class QAction;
class QMenu;

class FileSortMenu : public SymbolButton
{
    Q_OBJECT
public:
    explicit FileSortMenu(QWidget *parent = nullptr);

    const FileSortOptions &options() const { return m_options; }
    void setOptions(const FileSortOptions &options);
    QMenu *sortMenu() const { return m_menu; }

Q_SIGNALS:
    void optionsChosen(const FileSortOptions &options);

private:
    void refresh();

    FileSortOptions m_options;
    QMenu *m_menu;
    QList<QAction *> m_fieldActions;
    QAction *m_ascending;
    QAction *m_descending;
    QAction *m_foldersFirst;
};
