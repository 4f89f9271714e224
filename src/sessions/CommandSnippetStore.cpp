/*
 * Holds the snippets in memory and writes the whole list to its JSON file after each save or
 * removal. The file is read once, in the constructor. save and remove edit a copy, pass it to
 * setSnippets, which signals only a real change, and then call write. A failed write sets the
 * error message but does not undo the change in memory.
 */
#include "CommandSnippetStore.h"

using namespace Qt::StringLiterals;

namespace {
// Doubles as the mark by which write() recognises its own earlier message.
const QString writeFailure = u"保存命令片段失败："_s;
} // namespace

CommandSnippetStore::CommandSnippetStore(const std::optional<QString> &path, QObject *parent)
    : QObject(parent), m_file(path.value_or(JsonStoreFile::inDataFolder(u"snippets.json"_s)))
{
    if (auto bytes = m_file.read()) {
        if (auto list = CommandSnippetCodec::decodeList(*bytes))
            m_snippets = *list;
        else
            m_file.rejectContents();
    }
    // Assigned directly, since nothing can be connected to the signal during construction.
    m_error = m_file.problem();
}

CommandSnippetStore::~CommandSnippetStore() = default;

const QString &CommandSnippetStore::path() const { return m_file.path(); }

void CommandSnippetStore::setSnippets(const QList<CommandSnippet> &snippets)
{
    if (m_snippets == snippets)
        return;
    m_snippets = snippets;
    Q_EMIT snippetsChanged();
}

void CommandSnippetStore::save(const CommandSnippet &snippet)
{
    QList<CommandSnippet> list = m_snippets;
    const auto it = std::find_if(list.begin(), list.end(), [&](const CommandSnippet &s) { return s.id == snippet.id; });
    if (it != list.end())
        *it = snippet;
    else
        list.append(snippet);
    setSnippets(list);
    // Runs even when the list is unchanged, so saving the same snippet again retries a failed
    // write.
    write();
}

void CommandSnippetStore::remove(const CommandSnippet &snippet)
{
    QList<CommandSnippet> list = m_snippets;
    list.removeIf([&](const CommandSnippet &s) { return s.id == snippet.id; });
    setSnippets(list);
    write();
}

void CommandSnippetStore::clearErrorMessage() { setError(std::nullopt); }

void CommandSnippetStore::setError(const std::optional<QString> &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorMessageChanged();
}

void CommandSnippetStore::write()
{
    // Success clears only a message that starts with writeFailure; a problem reported while
    // loading stays.
    if (auto written = m_file.write(CommandSnippetCodec::encodeList(m_snippets)); !written)
        setError(writeFailure + written.error());
    else if (m_error && m_error->startsWith(writeFailure))
        setError(std::nullopt);
}
