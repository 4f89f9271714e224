#pragma once
// The entries of a listed folder that could not be looked at (a stale mount
// point, another user's FUSE mount): the rest of the folder is still
// listed, and the pane names what it left out with the system's reasons.

#include <QString>
#include <QStringList>
#include <optional>

struct UnreadableEntries {
    QStringList names;   // as shown
    QStringList reasons; // each once, in the order met

    bool isEmpty() const { return names.isEmpty(); }
    void addName(const QString &name) { names.push_back(name); }
    void addReason(const QString &reason);
    // "有 2 项无法查看，未列出：“a”、“b”。原因：…。", the first three names;
    // none while every entry could be looked at.
    std::optional<QString> notice() const;

    bool operator==(const UnreadableEntries &) const = default;
};
