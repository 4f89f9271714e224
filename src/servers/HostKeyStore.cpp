/*
 * Fetches a server's host key, compares it with the one the user accepted earlier, and keeps the
 * accepted keys for ssh to check against. A check runs the scanner as a child process, parseScan()
 * picks one key from its output, and compare() looks that up in the stored records. trust() writes
 * an accepted key to the JSON records first and then to known_hosts, which is derived from them.
 * Nothing is cached between calls: the two files are the only shared state, and knownHostsPath()
 * rebuilds the derived one when it is missing or older.
 */
#include "HostKeyStore.h"

#include "JsonStoreFile.h"
#include "JsonText.h"
#include "ProfileValidator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

// Host names compare without regard to case: "Example.com" on port 2222 gives "example.com:2222".
// Lookup, storing and hasTrustedKey() all rely on this one form.
QString HostKeyRecord::recordKey() const
{
    return host.toLower() + u':' + QString::number(port);
}

QString description(HostKeyError error)
{
    switch (error) {
    case HostKeyError::scanFailed: return u"无法获取服务器主机密钥，请检查地址、端口和网络。"_s;
    case HostKeyError::noSupportedKey: return u"服务器没有返回受支持的 ED25519、ECDSA 或 RSA 主机密钥。"_s;
    }
    Q_UNREACHABLE();
    return {};
}

namespace HostKeyStore {

namespace {

// The order is the preference used by parseScan(), and the same list limits what knownHostsText()
// writes. A type added here therefore changes both.
const QStringList &preferredAlgorithms()
{
    static const QStringList list{u"ssh-ed25519"_s, u"ecdsa-sha2-nistp256"_s, u"ssh-rsa"_s};
    return list;
}

QString recordsPath() { return JsonStoreFile::inDataFolder(u"host-keys.json"_s); }
QString knownHostsFile() { return JsonStoreFile::inDataFolder(u"known_hosts"_s); }

std::optional<QByteArray> strictBase64(const QString &text)
{
    // toLatin1 turns anything outside Latin-1 into '?', which the decoder refuses.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text would decode without error to an empty key, so it is refused separately.
    if (!result || text.isEmpty())
        return std::nullopt;
    return *result;
}

using Records = QMap<QString, HostKeyRecord>; // by record key, ordered as known_hosts lists them

// All or nothing: one malformed entry rejects the whole file. An empty object gives an empty map,
// which callers must keep apart from nullopt, since trust() and fileProblem() treat only the
// latter as a damaged file.
std::optional<Records> decodeRecords(const QByteArray &bytes)
{
    const auto document = JsonText::parse(bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    Records records;
    for (const auto &[key, value] : document->items()) {
        if (!value.is_object())
            return std::nullopt;
        const auto member = [&](const char *name) { return value.find(name); };
        const auto host = member("host"), port = member("port"), algorithm = member("algorithm"),
                   publicKey = member("publicKey"), print = member("fingerprint");
        const auto end = value.end();
        if (host == end || port == end || algorithm == end || publicKey == end || print == end)
            return std::nullopt;
        const auto portNumber = JsonText::int64(*port);
        if (!host->is_string() || !portNumber || !algorithm->is_string() || !publicKey->is_string()
            || !print->is_string())
            return std::nullopt;
        records.insert(QString::fromUtf8(key.data(), qsizetype(key.size())),
                       HostKeyRecord{JsonText::toQString(*host), *portNumber, JsonText::toQString(*algorithm),
                                     JsonText::toQString(*publicKey), JsonText::toQString(*print)});
    }
    return records;
}

// Writes the five members that decodeRecords() requires; leaving one out or renaming it here alone
// would make the whole file undecodable at the next read.
QByteArray encodeRecords(const Records &records)
{
    json document = json::object();
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        json r = json::object();
        r["host"] = JsonText::string(it->host);
        r["port"] = it->port;
        r["algorithm"] = JsonText::string(it->algorithm);
        r["publicKey"] = JsonText::string(it->publicKey);
        r["fingerprint"] = JsonText::string(it->fingerprint);
        const QByteArray key = it.key().toUtf8();
        document[std::string(key.constData(), size_t(key.size()))] = std::move(r);
    }
    return JsonText::dump(document);
}

// Missing, unreadable and undecodable all count as no trusted keys here.
Records readRecords()
{
    JsonStoreFile file(recordsPath());
    const auto bytes = file.read();
    if (!bytes)
        return {};
    return decodeRecords(*bytes).value_or(Records{});
}

std::expected<void, QString> writeKnownHosts(const Records &records)
{
    return JsonStoreFile(knownHostsFile()).write(knownHostsText(records.values()).toUtf8());
}

// Expects the record under the profile's host and port, not those scanned, because the lookup uses
// them.
HostKeyCheckResult compare(const HostKeyRecord &scanned)
{
    const Records records = readRecords();
    const auto it = records.constFind(scanned.recordKey());
    if (it == records.cend())
        return {HostKeyCheckResult::Unknown{scanned}};
    // Only the fingerprint decides. If an RSA key was trusted and the server later offers ED25519
    // too, parseScan() picks the ED25519 key and the result is Changed.
    if (it->fingerprint == scanned.fingerprint)
        return {HostKeyCheckResult::Trusted{}};
    return {HostKeyCheckResult::Changed{*it, scanned}};
}

} // namespace

// Takes the decoded key, not its Base64 text. The 32 digest bytes become 43 characters once the
// padding is dropped, the form OpenSSH shows, so the user can compare the two directly.
QString fingerprint(const QByteArray &keyBlob)
{
    const QByteArray digest = QCryptographicHash::hash(keyBlob, QCryptographicHash::Sha256);
    return u"SHA256:"_s + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

std::expected<HostKeyRecord, HostKeyError> parseScan(const QByteArray &output, int exitCode, const QString &host,
                                                     std::int64_t port)
{
    if (exitCode != 0)
        return std::unexpected(HostKeyError::scanFailed);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(output);
    if (decoder.hasError())
        return std::unexpected(HostKeyError::scanFailed);

    // Only lines for exactly the host we asked about count: ssh-keyscan
    // echoes the name it was given, so another pattern cannot slip in.
    const QString expectedHost = port == 22 ? host : u'[' + host + u"]:"_s + QString::number(port);
    struct Candidate { QString algorithm, key; };
    QList<Candidate> candidates;
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // The third field is the key; shorter lines cannot hold one. The name is compared without
        // regard to case, as in recordKey().
        if (fields.size() < 3 || fields[0].compare(expectedHost, Qt::CaseInsensitive) != 0)
            continue;
        candidates.append({fields[1], fields[2]});
    }
    // Looping over algorithms first makes preference win over output order: with an ssh-rsa line
    // before an ssh-ed25519 one, the latter is still chosen.
    for (const QString &algorithm : preferredAlgorithms()) {
        const auto chosen = std::find_if(candidates.cbegin(), candidates.cend(),
                                         [&](const Candidate &c) { return c.algorithm == algorithm; });
        if (chosen == candidates.cend())
            continue;
        const auto blob = strictBase64(chosen->key);
        // A malformed key of the preferred type ends the search instead of falling back to a less
        // preferred one.
        if (!blob)
            return std::unexpected(HostKeyError::noSupportedKey);
        return HostKeyRecord{host, port, algorithm, chosen->key, fingerprint(*blob)};
    }
    return std::unexpected(HostKeyError::noSupportedKey);
}

QString knownHostsText(const QList<HostKeyRecord> &records)
{
    QString text;
    for (const HostKeyRecord &r : records) {
        // The file is derived from a JSON file that anyone with the user's
        // rights may have edited: a line is written only for a host the
        // validator accepts and a key of a listed type in plain Base64, so
        // no edit can add a wildcard pattern, a marker or a second line.
        if (ProfileValidator::host(r.host) || !preferredAlgorithms().contains(r.algorithm)
            || !strictBase64(r.publicKey))
            continue;
        text += knownHostsName(r.host, r.port) + u' ' + r.algorithm + u' ' + r.publicKey + u'\n';
    }
    return text;
}

// The known_hosts notation of OpenSSH: "example.com" stays bare on port 22 and becomes
// "[example.com]:2222" on port 2222.
QString knownHostsName(const QString &host, std::int64_t port)
{
    return port == 22 ? host : u'[' + host + u"]:"_s + QString::number(port);
}

void check(const ServerProfile &profile, QObject *context, std::function<void(const HostKeyCheckResult &)> completion)
{
    check(profile, profile.host, profile.port, context, std::move(completion));
}

// Scans one address but judges the key under the profile's own. With a profile for db.internal:22
// and a scan of localhost:40022, the output is matched against "[localhost]:40022" and the records
// are searched for "db.internal:22". The process belongs to context, and destroying context drops
// the completion.
void check(const ServerProfile &profile, const QString &scanHost, std::int64_t scanPort, QObject *context,
           std::function<void(const HostKeyCheckResult &)> completion)
{
    Q_ASSERT(context);
    const QString host = profile.host;
    const std::int64_t port = profile.port;
    // The validator returns a message when it refuses a host, and nothing when it accepts one.
    std::optional<QString> problem = ProfileValidator::host(host);
    if (!problem)
        problem = ProfileValidator::host(scanHost);
    if (problem) {
        // Queued, so the completion does not run before check() has returned.
        QTimer::singleShot(0, context, [completion, message = *problem] {
            completion({HostKeyCheckResult::Failed{message}});
        });
        return;
    }
    auto *process = new QProcess(context);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Shared because deliver is copied into both connections; a plain flag would be a separate one
    // in each copy.
    auto delivered = std::make_shared<bool>(false);
    const auto deliver = [process, delivered, completion](const HostKeyCheckResult &result) {
        if (*delivered)
            return;
        *delivered = true;
        // Deferred, since this runs inside a signal of the process itself.
        process->deleteLater();
        completion(result);
    };
    QObject::connect(process, &QProcess::errorOccurred, context, [process, deliver](QProcess::ProcessError error) {
        // Other errors are left to finished, which also follows a crash; a process that never
        // started does not emit it.
        if (error == QProcess::FailedToStart)
            deliver({HostKeyCheckResult::Failed{process->errorString()}});
    });
    QObject::connect(process, &QProcess::finished, context,
                     [process, deliver, host, port, scanHost, scanPort](int exitCode, QProcess::ExitStatus status) {
                         // The exit code means nothing after a crash, so -1 makes parseScan()
                         // report a failed scan.
                         const int code = status == QProcess::NormalExit ? exitCode : -1;
                         auto scanned = parseScan(process->readAllStandardOutput(), code, scanHost, scanPort);
                         if (!scanned) {
                             deliver({HostKeyCheckResult::Failed{description(scanned.error())}});
                             return;
                         }
                         // Kept under the profile's name, which ssh is told to look up.
                         scanned->host = host;
                         scanned->port = port;
                         deliver(compare(*scanned));
                     });
    // The arguments go to the program one by one without a shell, and "--" keeps the host from
    // being read as an option.
    process->start(QString::fromLatin1(scannerProgram),
                   {u"-T"_s, QString::number(scanTimeoutSeconds), u"-p"_s, QString::number(scanPort), u"--"_s,
                    scanHost});
}

std::expected<void, QString> trust(const HostKeyRecord &record)
{
    if (auto problem = ProfileValidator::host(record.host))
        return std::unexpected(*problem);
    JsonStoreFile file(recordsPath());
    Records records;
    if (const auto bytes = file.read()) {
        if (auto decoded = decodeRecords(*bytes))
            records = std::move(*decoded);
        else
            file.rejectContents();
    }
    if (file.problem()) {
        // Every host trusted before now counts as unknown, so the key just
        // accepted may have been a changed one shown as a first meeting.
        // The file goes aside and nothing is stored: the user hears of it
        // before trusting any key against the empty list.
        if (auto moved = file.setAside(); !moved)
            return moved;
        if (!file.setAsidePath().isEmpty())
            return std::unexpected(
                u"“%1”无法读取或解析，已改名为“%2”保留；之前信任的主机都须重新核对指纹，这次的指纹没有保存。请重新连接并核对指纹。"_s
                    .arg(file.fileName(), QFileInfo(file.setAsidePath()).fileName()));
    }
    // Replaces the record for the same host and port, so accepting a changed key drops the old
    // one.
    records.insert(record.recordKey(), record);
    // The records go first: if this write fails, known_hosts is left as it was. If only the second
    // fails, knownHostsPath() can catch up later from the newer records.
    if (auto written = file.write(encodeRecords(records)); !written)
        return written;
    return writeKnownHosts(records);
}

bool hasTrustedKey(const ServerProfile &profile)
{
    // recordKey() reads just host and port, so the other fields may stay empty. This tells that
    // some key is stored, not that the server still presents it.
    return readRecords().contains(HostKeyRecord{profile.host, profile.port, {}, {}, {}}.recordKey());
}

QString knownHostsPath()
{
    const QString path = knownHostsFile();
    const QFileInfo knownHosts(path);
    const QFileInfo recordsInfo(recordsPath());
    // Equal times count as up to date; trust() writes known_hosts last, so normally nothing is
    // rebuilt.
    if (recordsInfo.exists() && (!knownHosts.exists() || knownHosts.lastModified() < recordsInfo.lastModified())) {
        // Derived data: rebuilt from a file that decodes, so a trust whose
        // second write failed cannot lock a host out, and an undecodable
        // file never yields an empty known_hosts.
        JsonStoreFile file(recordsPath());
        if (const auto bytes = file.read()) {
            if (const auto records = decodeRecords(*bytes))
                (void)writeKnownHosts(*records);
        }
    }
    // Returned whether or not the rebuild succeeded, so the file may not exist.
    return path;
}

std::optional<QString> fileProblem()
{
    // Decoding is tried as well as reading, so a readable but malformed file is reported here,
    // whereas readRecords() would treat it as empty.
    JsonStoreFile file(recordsPath());
    if (const auto bytes = file.read(); bytes && !decodeRecords(*bytes))
        file.rejectContents();
    return file.problem();
}

} // namespace HostKeyStore
