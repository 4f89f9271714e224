#pragma once
// The saved command snippets, kept in "snippets.json" in the data folder.
// The application owns one store and hands it to every view that shows the
// snippets (the terminal pane's snippet panel, the workbench's commands
// tool), so a change through one view is in the other at once
// (snippetsChanged) and no write through one loses the other's change.
//
// The list keeps file order; new snippets are appended. Every save() and
// remove() writes the whole list atomically. A write that fails keeps the
// change in memory and sets errorMessage() to "保存命令片段失败：" and the
// reason. A file that exists but cannot be read or decoded starts an empty
// list, is reported in errorMessage(), and is moved aside before the first
// write replaces it.
//
//     auto *snippets = new CommandSnippetStore(std::nullopt, app);   // the data folder's file
//     new TerminalPane(session, snippets, ...);
//     new CommandToolPlaceholder(session, snippets);

#include "CommandSnippet.h"
#include "JsonStoreFile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class CommandSnippetStore : public QObject {
    Q_OBJECT
public:
    // path: the file; nothing means "snippets.json" in the data folder.
    explicit CommandSnippetStore(const std::optional<QString> &path = std::nullopt, QObject *parent = nullptr);
    ~CommandSnippetStore() override;

    const QString &path() const;
    const QList<CommandSnippet> &snippets() const { return m_snippets; }
    // Replaces the list without writing the file.
    void setSnippets(const QList<CommandSnippet> &snippets);

    // Replaces the snippet with the same id in place, else appends; then writes.
    void save(const CommandSnippet &snippet);
    // Removes every snippet with that id (also when none is there); then writes.
    void remove(const CommandSnippet &snippet);

    // The sentence for whoever shows the list, until clearErrorMessage().
    std::optional<QString> errorMessage() const { return m_error; }
    void clearErrorMessage();

Q_SIGNALS:
    void snippetsChanged();
    void errorMessageChanged();

private:
    void setError(const std::optional<QString> &error);
    void write();

    JsonStoreFile m_file;
    QList<CommandSnippet> m_snippets;
    std::optional<QString> m_error;
};
