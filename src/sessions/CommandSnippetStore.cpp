#include "CommandSnippetStore.h"

#include "JsonStoreFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

// The one list of a file in this process, shared by every store over it.
class CommandSnippetStore::Repository : public QObject {
    Q_OBJECT
public:
    explicit Repository(const QString &path) : m_file(path)
    {
        if (auto bytes = m_file.read()) {
            if (auto list = CommandSnippetCodec::decodeList(*bytes))
                m_snippets = *list;
            else
                m_file.rejectContents();
        }
        m_error = m_file.problem();
    }

    static std::shared_ptr<Repository> forPath(const QString &path)
    {
        static QHash<QString, std::weak_ptr<Repository>> open;
        const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (auto existing = open.value(key).lock())
            return existing;
        auto made = std::make_shared<Repository>(key);
        open.insert(key, made);
        return made;
    }

    const QString &path() const { return m_file.path(); }
    const QList<CommandSnippet> &snippets() const { return m_snippets; }
    const std::optional<QString> &error() const { return m_error; }

    void setSnippets(const QList<CommandSnippet> &snippets)
    {
        if (m_snippets == snippets)
            return;
        m_snippets = snippets;
        Q_EMIT changed();
    }

    void setError(const std::optional<QString> &error)
    {
        if (m_error == error)
            return;
        m_error = error;
        Q_EMIT errorChanged();
    }

    void write()
    {
        if (auto written = m_file.write(CommandSnippetCodec::encodeList(m_snippets)); !written)
            setError(u"保存命令片段失败："_s + written.error());
        else if (m_error && m_error->startsWith(u"保存命令片段失败："_s))
            setError(std::nullopt);
    }

Q_SIGNALS:
    void changed();
    void errorChanged();

private:
    JsonStoreFile m_file;
    QList<CommandSnippet> m_snippets;
    std::optional<QString> m_error;
};

CommandSnippetStore::CommandSnippetStore(const std::optional<QString> &path, QObject *parent)
    : QObject(parent),
      m_repository(Repository::forPath(path.value_or(JsonStoreFile::inDataFolder(u"snippets.json"_s))))
{
    connect(m_repository.get(), &Repository::changed, this, &CommandSnippetStore::snippetsChanged);
    connect(m_repository.get(), &Repository::errorChanged, this, &CommandSnippetStore::errorMessageChanged);
}

CommandSnippetStore::~CommandSnippetStore() = default;

const QString &CommandSnippetStore::path() const
{
    return m_repository->path();
}

const QList<CommandSnippet> &CommandSnippetStore::snippets() const
{
    return m_repository->snippets();
}

void CommandSnippetStore::setSnippets(const QList<CommandSnippet> &snippets)
{
    m_repository->setSnippets(snippets);
}

void CommandSnippetStore::save(const CommandSnippet &snippet)
{
    QList<CommandSnippet> list = m_repository->snippets();
    const auto it = std::find_if(list.begin(), list.end(), [&](const CommandSnippet &s) { return s.id == snippet.id; });
    if (it != list.end())
        *it = snippet;
    else
        list.append(snippet);
    m_repository->setSnippets(list);
    m_repository->write();
}

void CommandSnippetStore::remove(const CommandSnippet &snippet)
{
    QList<CommandSnippet> list = m_repository->snippets();
    list.removeIf([&](const CommandSnippet &s) { return s.id == snippet.id; });
    m_repository->setSnippets(list);
    m_repository->write();
}

std::optional<QString> CommandSnippetStore::errorMessage() const
{
    return m_repository->error();
}

void CommandSnippetStore::clearErrorMessage()
{
    m_repository->setError(std::nullopt);
}

#include "CommandSnippetStore.moc"
