#pragma once
// The list of saved snippets shared by the snippet panel and the commands
// tool: one section per group, sorted by the code points of the composed
// group text (an empty group first, Latin before Chinese, case counting),
// each listing its snippets in file order with "发送" and "删除". It follows
// its store at once, and a failed write of the store shows as a red line
// above the list.

#include "CommandSnippet.h"

#include <QList>
#include <QString>
#include <QWidget>

class CommandSnippetStore;
class QLabel;
class QPushButton;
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

Q_SIGNALS:
    void runRequested(const CommandSnippet &snippet);

private:
    void rebuild();
    void refreshError();

    CommandSnippetStore *m_store;
    bool m_sendEnabled = true;
    QList<Section> m_sections;
    QLabel *m_error;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_layout;
    QList<QPushButton *> m_sendButtons;
};
