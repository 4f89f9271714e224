#pragma once
// One small JSON file of the program ("servers.json", "groups.json",
// "host-keys.json", "snippets.json"): where it lives, how it is read, and
// how it is written whole and atomically.
//
// Nothing is ever lost: a file that exists but cannot be read, or whose
// bytes the owner rejects as undecodable, is moved aside as
// NAME.unreadable-YYYYMMDDTHHMMSS in the same folder before the first write
// replaces it. problem() gives the sentence that tells the user so.
//
// Typical owner:
//     JsonStoreFile file(JsonStoreFile::inDataFolder(u"servers.json"_s));
//     if (auto bytes = file.read()) {
//         if (auto list = decode(*bytes)) use(*list); else file.rejectContents();
//     }
//     if (auto sentence = file.problem()) tellUser(*sentence);
//     ...
//     if (auto written = file.write(encode(list)); !written) fail(written.error());

#include <QByteArray>
#include <QString>
#include <expected>
#include <optional>

class JsonStoreFile {
public:
    // GenericDataLocation + "/TovikSSH". Only write() creates it, never start-up.
    static QString dataFolder();
    static QString inDataFolder(const QString &fileName);

    explicit JsonStoreFile(QString path);

    const QString &path() const { return m_path; }
    QString fileName() const;

    // The whole file. Nothing when it does not exist (no problem then) or
    // when it exists but cannot be read (then problem() is set and the file
    // will be moved aside before the next write).
    std::optional<QByteArray> read();

    // The owner could not decode what read() gave: treat the file as unreadable.
    void rejectContents();

    // A Chinese sentence naming the file, while it waits to be moved aside.
    std::optional<QString> problem() const;

    // Moves an unreadable file aside if one waits, creates the folder with its
    // parents, then replaces the file atomically with bytes. The error is the
    // platform's description of what failed; on error the old file is intact.
    std::expected<void, QString> write(const QByteArray &bytes);

    // Moves an unreadable file aside now, without writing a new one (a
    // file that waits for nothing is left alone).
    std::expected<void, QString> setAside();

    // Where the last set-aside went (empty when none happened).
    const QString &setAsidePath() const { return m_setAsidePath; }

private:

    QString m_path;
    QString m_setAsidePath;
    bool m_unreadable = false;
};
