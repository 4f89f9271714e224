#pragma once
// The local pane's "选择…" panel: one file or one folder, hidden items
// shown, starting in the pane's folder. The portable (non-native) panel is
// used, since only it shows hidden files everywhere; choosing a folder
// takes the folder instead of opening it.

#include <QFileDialog>

class LocalItemChooser : public QFileDialog
{
    Q_OBJECT
public:
    LocalItemChooser(const QString &folder, QWidget *parent = nullptr);

    // The chosen file or folder, once accepted.
    QString chosenPath() const { return m_chosen; }

    void accept() override;

private:
    QString m_chosen;
};
