#pragma once
// The saved command snippets, kept in "snippets.json" in the data folder.
// The terminal pane's snippet panel and the workbench's commands tool each
// make a store of their own; stores over the same file share one list in
// the process, so a change through one is never lost by a later write
// through the other, and both see it at once (snippetsChanged).
//
// The list keeps file order; new snippets are appended. Every save() and
// remove() writes the whole list atomically. A write that fails keeps the
// change in memory and sets errorMessage() to "保存命令片段失败：" and the
// reason. A file that exists but cannot be read or decoded starts an empty
// list, is reported in errorMessage(), and is moved aside before the first
// write replaces it.

#include "CommandSnippet.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class CommandSnippetStore : public QObject {
    Q_OBJECT
public:
    // path: the file; nothing means "snippets.json" in the data folder.
    explicit CommandSnippetStore(const std::optional<QString> &path = std::nullopt, QObject *parent = nullptr);
    ~CommandSnippetStore() override;

    const QString &path() const;
    const QList<CommandSnippet> &snippets() const;
    // Replaces the list without writing the file.
    void setSnippets(const QList<CommandSnippet> &snippets);

    // Replaces the snippet with the same id in place, else appends; then writes.
    void save(const CommandSnippet &snippet);
    // Removes every snippet with that id (also when none is there); then writes.
    void remove(const CommandSnippet &snippet);

    // The sentence for whoever shows the list, until clearErrorMessage().
    std::optional<QString> errorMessage() const;
    void clearErrorMessage();

    class Repository;

Q_SIGNALS:
    void snippetsChanged();
    void errorMessageChanged();

private:
    std::shared_ptr<Repository> m_repository;
};
