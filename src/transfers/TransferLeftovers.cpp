#include "TransferLeftovers.h"

#include "JsonText.h"
#include "PathText.h"
#include "TransferStaging.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

template <typename Entry>
std::optional<QList<Entry>> decode(const QByteArray &bytes)
{
    const auto document = JsonText::parse(bytes);
    if (!document || !document->is_array())
        return std::nullopt;
    QList<Entry> entries;
    for (const auto &element : *document) {
        if (!element.is_object() || !element.contains("server") || !element.contains("path")
            || !element["server"].is_string() || !element["path"].is_string())
            return std::nullopt;
        const QUuid server = QUuid::fromString(JsonText::toQString(element["server"]));
        const QString path = JsonText::toQString(element["path"]);
        if (server.isNull() || !TransferStaging::isStagingPath(path))
            continue;
        const Entry entry{server, path};
        if (!entries.contains(entry))
            entries << entry;
    }
    return entries;
}

QString localFolder() { return JsonStoreFile::inDataFolder(u"local-stagings"_s); }

// One file per staging folder, named as the folder (a new name each time).
QString recordOf(const QString &path) { return localFolder() + u'/' + PathText::lastComponent(path); }

// The locked records of this process, by staging folder; the GUI thread's.
QHash<QString, int> &heldRecords()
{
    static QHash<QString, int> held;
    return held;
}

void hold(const QString &path, int descriptor)
{
    if (const int old = heldRecords().value(path, -1); old >= 0)
        ::close(old);
    heldRecords().insert(path, descriptor);
}

void letGo(const QString &path)
{
    if (const auto it = heldRecords().constFind(path); it != heldRecords().cend()) {
        ::close(*it);
        heldRecords().erase(it);
    }
}

} // namespace

void TransferLeftovers::rememberLocal(const QString &path)
{
    if (!TransferStaging::isStagingPath(path) || !QDir().mkpath(localFolder()))
        return;
    const QByteArray record = QFile::encodeName(recordOf(path));
    const QByteArray content = QFile::encodeName(path);
    // A claim by another instance may remove the file between its open and
    // the lock: then it is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int descriptor = ::open(record.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return;
        struct stat info{};
        if (::flock(descriptor, LOCK_EX) != 0 || ::fstat(descriptor, &info) != 0) {
            ::close(descriptor);
            return;
        }
        if (info.st_nlink == 0) {
            ::close(descriptor);
            continue;
        }
        // A fresh record is not truncated: ext4 would then write it out at
        // its close, which waits behind the download's own data and held
        // the GUI thread for a tenth of a second at the end of each one.
        if ((info.st_size > 0 && ::ftruncate(descriptor, 0) != 0)
            || ::pwrite(descriptor, content.constData(), size_t(content.size()), 0) != content.size()) {
            ::close(descriptor);
            return;
        }
        hold(path, descriptor);
        return;
    }
}

void TransferLeftovers::forgetLocal(const QString &path)
{
    if (!TransferStaging::isStagingPath(path))
        return;
    // Removed while still locked, so no claim reads a half-gone record.
    QFile::remove(recordOf(path));
    letGo(path);
}

void TransferLeftovers::releaseLocal(const QString &path) { letGo(path); }

QStringList TransferLeftovers::claimLocalOnes()
{
    QStringList paths;
    const QDir folder(localFolder());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QByteArray record = QFile::encodeName(folder.filePath(name));
        const int descriptor = ::open(record.constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        // Held: its owner (this process or another) still uses the folder.
        struct stat info{};
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || ::fstat(descriptor, &info) != 0 || info.st_nlink == 0) {
            ::close(descriptor);
            continue;
        }
        QByteArray content(64 * 1024, Qt::Uninitialized);
        const ssize_t length = ::pread(descriptor, content.data(), size_t(content.size()), 0);
        const QString path = QFile::decodeName(content.left(std::max<ssize_t>(length, 0)));
        // Only a staging folder's path under its own name is ever handed out.
        if (TransferStaging::isStagingPath(path) && PathText::lastComponent(path) == name) {
            hold(path, descriptor);
            paths << path;
        } else {
            ::unlink(record.constData());
            ::close(descriptor);
        }
    }
    return paths;
}

TransferLeftovers::TransferLeftovers(QString path)
    : m_file(std::move(path))
{
    if (const auto bytes = m_file.read()) {
        if (auto decoded = decode<Entry>(*bytes))
            m_entries = std::move(*decoded);
        else
            m_file.rejectContents();
    }
}

QStringList TransferLeftovers::of(const QUuid &server) const
{
    QStringList paths;
    for (const Entry &entry : m_entries) {
        if (entry.server == server)
            paths << entry.path;
    }
    return paths;
}

std::optional<QString> TransferLeftovers::add(const QUuid &server, const QString &path)
{
    if (!TransferStaging::isStagingPath(path))
        return std::nullopt;
    QList<Entry> entries = m_entries;
    const Entry entry{server, path};
    if (!entries.contains(entry))
        entries << entry;
    return replace(std::move(entries));
}

std::optional<QString> TransferLeftovers::drop(const QUuid &server, const QStringList &paths)
{
    QList<Entry> entries = m_entries;
    entries.removeIf([&](const Entry &entry) { return entry.server == server && paths.contains(entry.path); });
    return replace(std::move(entries));
}

std::optional<QString> TransferLeftovers::replace(QList<Entry> entries)
{
    if (entries == m_entries)
        return std::nullopt;
    json array = json::array();
    for (const Entry &entry : entries)
        array.push_back(json{{"server", JsonText::string(entry.server.toString(QUuid::WithoutBraces).toUpper())},
                             {"path", JsonText::string(entry.path)}});
    if (auto written = m_file.write(JsonText::dump(array)); !written)
        return u"保存服务器上留下的部分副本记录失败："_s + written.error();
    m_entries = std::move(entries);
    return std::nullopt;
}
