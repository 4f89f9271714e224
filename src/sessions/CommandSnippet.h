#pragma once
// A shell command saved under a name and a group, to be typed into a
// terminal tab with one action. "snippets.json" is a JSON array of these,
// each an object with the keys "id", "name", "command" and "group".

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <expected>

struct CommandSnippet {
    QUuid id = QUuid::createUuid();
    QString name;
    QString command;
    QString group;

    // The command, lower-cased, holds "rm -rf", "mkfs", "shutdown",
    // "reboot", ":(){" or "dd if=": plain containment, so the panels ask
    // before sending it.
    bool isPotentiallyDangerous() const;

    bool operator==(const CommandSnippet &) const = default;
};

size_t qHash(const CommandSnippet &snippet, size_t seed = 0);

namespace CommandSnippetCodec {

// Compact JSON, keys in field order, the id in upper case.
QByteArray encodeList(const QList<CommandSnippet> &snippets);
// All four keys are required as texts in every element, the id a UUID;
// other keys are ignored. One bad element fails the whole array.
std::expected<QList<CommandSnippet>, QString> decodeList(const QByteArray &bytes);

} // namespace CommandSnippetCodec
