#include "RemoteEntryParser.h"

#include "FileNameText.h"
#include "PathText.h"
#include "StartDirectory.h"

#include <QStringDecoder>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView pathMarker = "__TOVIK_PWD__";
constexpr QByteArrayView entryMarker = "__TOVIK_ENTRY__";
constexpr QByteArrayView unreadableMarker = "__TOVIK_UNREADABLE__";
constexpr QByteArrayView errorsMarker = "__TOVIK_ERRORS__";
// find's word on an entry, in the C locale (older findutils open the quote
// with a backtick); a name's line feeds come escaped.
constexpr QByteArrayView entryErrorStarts[] = {"find: './", "find: `./"};
// No path or name comes near this; a longer record is not ours.
constexpr qsizetype maximumRecordBytes = 1 << 20;

// Digits with an optional sign; anything else (or an overflow) is 0.
qint64 parseSize(QByteArrayView field)
{
    if (field.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = field.toLongLong(&ok, 10);
    if (!ok)
        return 0;
    const qsizetype start = (field[0] == '+' || field[0] == '-') ? 1 : 0;
    if (start == field.size())
        return 0;
    for (qsizetype i = start; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            return 0;
    }
    return value;
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void RemoteRecordStream::feed(QByteArrayView chunk)
{
    qsizetype start = 0;
    while (start < chunk.size()) {
        const qsizetype end = chunk.indexOf('\0', start);
        if (end < 0) {
            if (!m_discarding)
                m_pending.append(chunk.sliced(start));
            if (m_pending.size() > maximumRecordBytes) {
                m_pending.clear();
                m_discarding = true;
            }
            return;
        }
        const QByteArrayView piece = chunk.sliced(start, end - start);
        if (m_discarding) {
            m_discarding = false;
        } else if (m_pending.isEmpty()) {
            parseRecord(piece);
        } else {
            m_pending.append(piece);
            parseRecord(m_pending);
            m_pending.clear();
        }
        start = end + 1;
    }
}

void RemoteRecordStream::finish()
{
    if (!m_discarding && !m_pending.isEmpty())
        parseRecord(m_pending);
    m_pending.clear();
    m_discarding = false;
}

QList<FileEntry> RemoteRecordStream::takeEntries() { return std::exchange(m_entries, {}); }

void RemoteRecordStream::parseRecord(QByteArrayView record)
{
    // The marker that comes first says what the record is: a name may hold
    // a marker's text, but never before its own record's marker.
    QByteArrayView marker;
    qsizetype at = -1;
    for (const QByteArrayView candidate : {pathMarker, entryMarker, unreadableMarker, errorsMarker}) {
        const qsizetype found = record.indexOf(candidate);
        if (found >= 0 && (at < 0 || found < at)) {
            at = found;
            marker = candidate;
        }
    }
    if (at < 0)
        return;
    const QByteArrayView rest = record.sliced(at + marker.size());
    if (marker == pathMarker) {
        if (m_path || m_refusedPath)
            return;
        const auto path = strictUtf8(rest);
        if (path && StartDirectory::isUsableRemotePath(*path))
            m_path = *path;
        else
            m_refusedPath = true;
        return;
    }
    if (!m_path)
        return;
    if (marker == entryMarker)
        parseEntry(rest);
    else if (marker == unreadableMarker)
        parseUnreadable(rest);
    else if (!m_errorsRead)
        parseErrors(rest);
}

void RemoteRecordStream::parseUnreadable(QByteArrayView name)
{
    if (!FileNameText::isEntryName(name) || !m_names.insertNew(name.toByteArray(), true))
        return;
    m_unreadable.addName(FileNameText::decode(name).text);
}

void RemoteRecordStream::parseErrors(QByteArrayView text)
{
    m_errorsRead = true;
    m_onlyEntriesFailed = true;
    for (const QByteArrayView line : text.toByteArray().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // Anything but a word on one entry (the folder itself, find's own
        // trouble) fails the listing as before.
        const qsizetype reasonAt = line.lastIndexOf(": ");
        const bool aboutAnEntry = std::ranges::any_of(entryErrorStarts, [&](QByteArrayView start) {
            return line.startsWith(start) && reasonAt >= start.size();
        });
        if (!aboutAnEntry) {
            m_onlyEntriesFailed = false;
            continue;
        }
        m_unreadable.addReason(QString::fromUtf8(line.sliced(reasonAt + 2)));
    }
}

void RemoteRecordStream::parseEntry(QByteArrayView rest)
{
    // At most six fields: the name is last and may hold tabs itself.
    QByteArrayView fields[6];
    int count = 0;
    qsizetype start = 0;
    while (count < 5) {
        const qsizetype tab = rest.indexOf('\t', start);
        if (tab < 0)
            break;
        fields[count++] = rest.sliced(start, tab - start);
        start = tab + 1;
    }
    fields[count++] = rest.sliced(start);
    if (count < 3)
        return;

    const QByteArrayView type = fields[0];
    const QByteArrayView mode = count == 6 ? fields[2] : QByteArrayView();
    const QByteArrayView nameBytes = count == 6 ? fields[5] : fields[2];
    if (!FileNameText::isEntryName(nameBytes))
        return;
    // One row per name: a name listed twice keeps its first record.
    if (!m_names.insertNew(nameBytes.toByteArray(), true))
        return;
    const FileNameText::Decoded name = FileNameText::decode(nameBytes);

    FileEntry entry;
    entry.name = name.text;
    entry.hasEscapedName = name.escaped;
    entry.path = PathText::joined(*m_path, name.text);
    // The type is the item's own letter, then the letter of a link's
    // target ("ld": a link to a folder, "lN": a link that leads nowhere).
    // A link to a folder is entered like the folder, under its own name.
    entry.isDirectory = type == "d" || type == "dd" || type == "ld";
    entry.size = parseSize(fields[1]);
    if (count == 6) {
        QByteArrayView date = fields[3];
        const qsizetype dot = date.indexOf('.');
        if (dot >= 0)
            date = date.first(dot);
        entry.modificationDate = QString::fromUtf8(date);
        entry.permissions = QString::fromUtf8(mode);
        entry.ownerGroup = QString::fromUtf8(fields[4]);
    }
    m_entries.push_back(std::move(entry));
}

namespace RemoteEntryParser {

Result parse(QByteArrayView output)
{
    RemoteRecordStream stream;
    stream.feed(output);
    stream.finish();
    Result result{stream.path(), stream.takeEntries()};
    sortInDefaultOrder(result.entries);
    return result;
}

} // namespace RemoteEntryParser
