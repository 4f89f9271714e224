/*
 * Reads and replaces one file whole, with m_unreadable as the state that ties the steps together.
 * A failed read() or the owner's rejectContents() raises it, problem() reports while it is up, and
 * setAside() lowers it once the old bytes have another name or are gone. write() goes through
 * setAside() before it opens the target, so a rename that fails ends the save with the old file
 * still in place.
 */
#include "JsonStoreFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString JsonStoreFile::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/TovikSSH"_s;
}

QString JsonStoreFile::inDataFolder(const QString &fileName)
{
    return dataFolder() + u'/' + fileName;
}

JsonStoreFile::JsonStoreFile(QString path) : m_path(std::move(path)) {}

QString JsonStoreFile::fileName() const
{
    return QFileInfo(m_path).fileName();
}

std::optional<QByteArray> JsonStoreFile::read()
{
    const QFileInfo info(m_path);
    // A dangling link counts as present: something the user made is there.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QFile file(m_path);
    // A folder in the file's place is marked unreadable too; setAside() can rename it like a file.
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so without this test a cut-off file would
    // pass for a whole one.
    if (file.error() != QFileDevice::NoError) {
        m_unreadable = true;
        return std::nullopt;
    }
    return bytes;
}

void JsonStoreFile::rejectContents()
{
    m_unreadable = true;
}

std::optional<QString> JsonStoreFile::problem() const
{
    if (!m_unreadable)
        return std::nullopt;
    return u"“%1”无法读取或解析，已按空内容启动。原文件不会被覆盖：下次保存前会改名为“%2.unreadable-日期时间”，保留在 %3。"_s
        .arg(fileName(), fileName(), QDir::toNativeSeparators(QFileInfo(m_path).absolutePath()));
}

std::expected<void, QString> JsonStoreFile::setAside()
{
    if (!m_unreadable)
        return {};
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd'T'HHmmss"_s);
    const QString base = m_path + u".unreadable-"_s + stamp;
    QString target = base;
    // A second set-aside within the same second finds base taken and tries base-2, then base-3.
    for (int n = 2; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n)
        target = base + u'-' + QString::number(n);
    // QDir::rename moves folders and dangling links too, and never replaces
    // an existing target.
    if (!QDir().rename(m_path, target)) {
        const QFileInfo info(m_path);
        // On a real failure m_unreadable stays up, so the next write() tries the rename again.
        if (!info.exists() && !info.isSymLink()) {
            // Gone meanwhile: nothing left to protect.
            m_unreadable = false;
            return {};
        }
        return std::unexpected(u"无法把无法读取的“%1”改名保留，为免覆盖已停止保存。"_s.arg(fileName()));
    }
    m_setAsidePath = target;
    m_unreadable = false;
    return {};
}

std::expected<void, QString> JsonStoreFile::write(const QByteArray &bytes)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return std::unexpected(u"无法创建文件夹 %1。"_s.arg(QDir::toNativeSeparators(folder)));
    if (auto moved = setAside(); !moved)
        return moved;
    // QSaveFile fills a temporary file; the target keeps its old content until commit() renames
    // over it.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return std::unexpected(why);
    }
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}
