// The JSON stores read files that anyone with the user's rights may edit.
// The first input byte picks the file, the rest is its content. What must
// hold besides not crashing: a file that does not decode is reported and left
// as it was on disk; known_hosts never gets a line outside its strict form.

#include "FuzzDriver.h"

#include "CommandSnippetStore.h"
#include "FakeKeychain.h"
#include "Files.h"
#include "HostKeyStore.h"
#include "JsonStoreFile.h"
#include "ServerProfileCodec.h"
#include "ServerStore.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using TestSupport::readFile;

void writeFile(const QString &path, const QByteArray &bytes)
{
    Fuzz::require(TestSupport::writeFile(path, bytes), "the fixture file can be written");
}

void servers(const QString &folder, const QByteArray &bytes, bool groups)
{
    const QString path = folder + (groups ? QStringLiteral("/groups.json") : QStringLiteral("/servers.json"));
    writeFile(path, bytes);
    // No keyring at all: every call fails, so nothing outside the folder changes.
    FakeKeychain keychain;
    keychain.failAllWith = 7;
    ServerStore store(folder + QStringLiteral("/servers.json"), &keychain);
    Fuzz::require(readFile(path) == bytes, "reading a store never changes its file");
    Fuzz::require(!store.groups().isEmpty(), "a store always has a group");
    if (!groups && !ServerProfileCodec::decodeList(bytes))
        Fuzz::require(store.lastError().has_value() && store.servers().isEmpty(),
                      "an undecodable servers.json is reported and yields no profile");
}

void snippets(const QString &folder, const QByteArray &bytes)
{
    const QString path = folder + QStringLiteral("/snippets.json");
    writeFile(path, bytes);
    CommandSnippetStore store(path);
    Fuzz::require(readFile(path) == bytes, "reading the snippets never changes their file");
    if (!CommandSnippetCodec::decodeList(bytes))
        Fuzz::require(store.snippets().isEmpty(), "an undecodable snippets.json yields no snippet");
}

void hostKeys(const QByteArray &bytes)
{
    const QString folder = JsonStoreFile::dataFolder();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/host-keys.json");
    writeFile(path, bytes);
    QFile::remove(folder + QStringLiteral("/known_hosts"));
    const std::optional<QString> problem = HostKeyStore::fileProblem();
    const QString knownHosts = HostKeyStore::knownHostsPath();
    Fuzz::require(readFile(path) == bytes, "reading host-keys.json never changes it");
    static const QRegularExpression line(QStringLiteral(
        "^(\\[[^\\s\\[\\]*?!@,#]+\\]:[0-9]+|[^\\s\\[\\]*?!@,#]+) [a-z0-9@.-]+ [A-Za-z0-9+/]+={0,2}$"));
    const QString text = QString::fromUtf8(readFile(knownHosts));
    for (const QString &l : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        Fuzz::require(line.match(l).hasMatch(), "every known_hosts line is host, type and plain Base64");
    if (problem)
        Fuzz::require(text.isEmpty(), "an undecodable host-keys.json trusts no key");
}

// ssh-keyscan's output comes from the network.
void scan(const QByteArray &bytes)
{
    const int exit = bytes.isEmpty() ? 0 : bytes.at(0) % 3;
    const auto result = HostKeyStore::parseScan(bytes.mid(1), exit, QStringLiteral("127.0.0.1"), 2222);
    if (result)
        Fuzz::require(result->host == QStringLiteral("127.0.0.1") && result->port == 2222,
                      "a scan result is only ever for the host that was asked");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    Fuzz::Driver driver{
        .name = "stores",
        .dictionary = {"{", "}", "[", "]", "\"name\":", "\"host\":", "\"username\":", "\"port\":", "\"id\":",
                       "\"protocol\":\"SSH\"", "\"authMethod\":", "\"command\":", "\"group\":", "null", "true",
                       "\\u0000", "\\ud800", "\"publicKey\":", "\"algorithm\":\"ssh-ed25519\"", "ssh-ed25519 ",
                       "AAAAC3NzaC1lZDI1NTE5AAAA", "\n", "*", "@cert-authority "},
        .seeds = {},
        .maxSize = 16 * 1024,
    };
    return Fuzz::run(argc, argv, driver, [&](const QByteArray &input) {
        if (input.isEmpty())
            return;
        QTemporaryDir folder(home.path() + QStringLiteral("/store-XXXXXX"));
        const QByteArray bytes = input.mid(1);
        switch (quint8(input.at(0)) % 5) {
        case 0: servers(folder.path(), bytes, false); break;
        case 1: servers(folder.path(), bytes, true); break;
        case 2: snippets(folder.path(), bytes); break;
        case 3: hostKeys(bytes); break;
        default: scan(bytes); break;
        }
    });
}
