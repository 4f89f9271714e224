#pragma once
// The chart's choice of one core or all: a button that names the choice
// ("全部核心", "CPU 5") and opens a list of every core under a search
// field, however many thousands there are. The list scrolls within the
// screen; typing narrows it to the cores whose number holds the digits
// typed ("12" keeps CPU 12, CPU 112, CPU 120 ...); the arrows, the page
// keys and, with nothing typed, Home and End move in the list; Return
// takes the highlighted or first one, Escape closes without a change.
//
// Only a click, Return or Space changes the choice: the wheel over the
// button scrolls whatever holds it.

#include <QList>
#include <QToolButton>
#include <cstdint>
#include <optional>

class QFrame;
class QLineEdit;
class QListView;
class CoreListModel;

class CorePicker : public QToolButton {
    Q_OBJECT
public:
    explicit CorePicker(QWidget *parent = nullptr);

    // The cores on offer, by id ascending.
    void setCores(const QList<std::int64_t> &ids);
    // What the button names; no signal.
    void setChoice(const std::optional<std::int64_t> &core);
    const std::optional<std::int64_t> &choice() const { return m_choice; }

    // The list, for tests: open while shown.
    QFrame *popup() const { return m_popup; }
    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    void showPopup();

    static QString title(const std::optional<std::int64_t> &core);

Q_SIGNALS:
    // The user took an item ("全部核心" is none).
    void chosen(const std::optional<std::int64_t> &core);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(const QModelIndex &index);
    void placePopup();

    QList<std::int64_t> m_cores;
    std::optional<std::int64_t> m_choice;
    QFrame *m_popup;
    QLineEdit *m_search;
    QListView *m_list;
    CoreListModel *m_model;
};
