#pragma once
// The list of saved snippets shared by the snippet panel and the commands
// tool: one section per group, sorted by the code points of the composed
// group text (an empty group first, Latin before Chinese, case counting),
// each listing its snippets in file order with "发送" and "删除". It follows
// its store at once, and a failed write of the store shows as a red line
// above the list.
//
// By keyboard the list is one Tab stop with one row marked: the arrows,
// Home and End move the mark, Right enters the marked row's buttons and
// Left leaves them. Tab never lands on a row's button, and no key on the
// list itself sends or deletes.

#include "CommandSnippet.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>

class CommandSnippetStore;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class SnippetRow;
class QVBoxLayout;

class SnippetListView : public QWidget {
    Q_OBJECT
public:
    struct Section {
        QString group;
        QList<CommandSnippet> snippets;
    };

    explicit SnippetListView(CommandSnippetStore *store, QWidget *parent = nullptr);

    // Groups equal under canonical equivalence are one section.
    static QList<Section> sections(const QList<CommandSnippet> &snippets);

    // "发送" buttons follow this (the commands tool sends only while connected).
    void setSendEnabled(bool enabled);
    bool isSendEnabled() const { return m_sendEnabled; }

    const QList<Section> &shownSections() const { return m_sections; }
    // The "发送" and "删除" buttons of a snippet, for tests and keyboards.
    QPushButton *sendButton(const QUuid &snippetID) const;
    QPushButton *deleteButton(const QUuid &snippetID) const;
    QLabel *errorLine() const { return m_error; }
    // The one Tab stop of the rows.
    QWidget *rowList() const;
    // The snippet whose row is marked, if any.
    std::optional<QUuid> markedSnippet() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void runRequested(const CommandSnippet &snippet);

private:
    void rebuild();
    void refreshError();
    void mark(int row);
    void refreshMarks();
    bool listKeyPressed(const QKeyEvent *event);
    bool buttonKeyPressed(QPushButton *button, const QKeyEvent *event);
    // The row's buttons that take the keyboard now, in order.
    QList<QPushButton *> rowButtons(int row) const;

    CommandSnippetStore *m_store;
    bool m_sendEnabled = true;
    QList<Section> m_sections;
    QLabel *m_error;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_layout;
    QScrollArea *m_scroll;
    QList<QPushButton *> m_sendButtons;
    QList<SnippetRow *> m_rowWidgets;
    std::optional<QUuid> m_marked;
};
