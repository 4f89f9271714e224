/*
 * Turns a server profile into argument lists for the OpenSSH clients. make() validates first, then
 * joins the pieces from the smaller builders and puts the destination last. Host trust is looked
 * up in HostKeyStore at the time of the call unless the caller passes it in. A jump host is turned
 * into a profile of its own, so the same trust lookup and host-key options serve it. No state is
 * kept here.
 */
#include "SSHArguments.h"

#include "ClientPrograms.h"
#include "HostKeyStore.h"
#include "ProfileValidator.h"
#include "SSHPrivateKeyFile.h"
#include "ShellQuote.h"


using namespace Qt::StringLiterals;

namespace SSHArguments {

namespace {

QString number(std::int64_t value) { return QString::number(value); }

} // namespace

HostTrust hostTrust(const ServerProfile &profile)
{
    // Without a trusted key the result is empty, and hostKeyOptions then names no known_hosts
    // file.
    if (!HostKeyStore::hasTrustedKey(profile))
        return {};
    return {HostKeyStore::knownHostsPath(), HostKeyStore::knownHostsName(profile.host, profile.port)};
}

QStringList keepAliveOptions(const ServerProfile &profile)
{
    // With an interval of 20, ssh gives up on a silent server after about 60 seconds.
    return {u"-o"_s, u"ServerAliveInterval="_s + number(profile.keepAliveSeconds), u"-o"_s, u"ServerAliveCountMax=3"_s};
}

QStringList identityArguments(const ServerProfile &profile, bool background)
{
    if (profile.connectionProtocol != ConnectionProtocol::ssh)
        return {};
    const QString path = profile.identityFile.trimmed();
    if (path.isEmpty())
        return {};
    // IdentitiesOnly keeps other keys of the agent from being offered and using up the server's
    // permitted tries. With publickey as the only method, a refused key ends the login without a
    // password question.
    QStringList list{u"-i"_s, SSHPrivateKeyFile::expandTilde(path), u"-o"_s, u"IdentitiesOnly=yes"_s, u"-o"_s,
                     u"PreferredAuthentications=publickey"_s};
    // BatchMode would also switch off password questions. A profile without a key file has
    // returned above, so its background run can still be asked for a password.
    if (background)
        list << u"-o"_s << u"BatchMode=yes"_s;
    return list;
}

QString escapedKnownHostsPath(const QString &path)
{
    QString escaped = path;
    escaped.replace(u'\\', u"\\\\"_s);
    escaped.replace(u' ', u"\\ "_s);
    escaped.replace(u'%', u"%%"_s);
    return escaped;
}

QString bracketedHost(const QString &host)
{
    // "::1" becomes "[::1]". The host has to come without brackets, since one that has them would
    // get a second pair.
    return host.contains(u':') ? u'[' + host + u']' : host;
}

QStringList hostKeyOptions(bool background, const HostTrust &trust)
{
    QStringList list;
    // An interactive run without trust gets an empty list, so ssh may ask about the key. With
    // trust even the interactive run is strict: a key that differs from the stored one is refused,
    // not asked about.
    if (trust.knownHostsPath) {
        list << u"-o"_s << u"UserKnownHostsFile="_s + escapedKnownHostsPath(*trust.knownHostsPath);
        if (!trust.hostKeyAlias.isEmpty())
            list << u"-o"_s << u"HostKeyAlias="_s + trust.hostKeyAlias;
    }
    if (trust.knownHostsPath || background)
        list << u"-o"_s << u"StrictHostKeyChecking=yes"_s;
    if (background)
        list << u"-o"_s << u"NumberOfPasswordPrompts=1"_s << u"-o"_s << u"ControlPath=none"_s;
    return list;
}

QStringList sharedLoginOptions(const QString &controlPath, SharedLoginRole role)
{
    if (controlPath.isEmpty())
        return {};
    QStringList options{u"-o"_s, u"ControlPath="_s + QString(controlPath).replace(u'%', u"%%"_s)};
    if (role == SharedLoginRole::masterOrClient)
        options << u"-o"_s << u"ControlMaster=auto"_s << u"-o"_s
                << u"ControlPersist="_s + QString::number(sharedLoginSeconds);
    else
        options << u"-o"_s << u"ControlMaster=no"_s;
    return options;
}

ServerProfile jumpHostProfile(const ServerProfile &profile)
{
    // Only these fields are carried over. The rest keep ServerProfile's defaults, so the target's
    // key file and tunnel do not reach the hop.
    ServerProfile jump;
    jump.connectionProtocol = ConnectionProtocol::ssh;
    jump.host = profile.jumpHost;
    jump.port = profile.jumpPort;
    jump.username = profile.jumpUsername.isEmpty() ? profile.username : profile.jumpUsername;
    return jump;
}

static QStringList batchJumpWords(const ServerProfile &profile, const HostTrust &jumpTrust)
{
    const ServerProfile jump = jumpHostProfile(profile);
    QStringList words{u"-o"_s, u"BatchMode=yes"_s, u"-o"_s, u"ConnectTimeout="_s + number(connectTimeoutSeconds)};
    // Passing false makes the check strict only if our store trusts the jump host. Otherwise the
    // user's own ssh settings decide, and BatchMode keeps ssh from asking about an unknown key.
    words << hostKeyOptions(false, jumpTrust);
    // No connection master of the user's configuration outlives the run.
    words << u"-o"_s << u"ControlPath=none"_s;
    words << u"-l"_s << jump.username << u"-p"_s << number(jump.port);
    return words;
}

static QString batchProxyCommand(const ServerProfile &profile, const HostTrust &jumpTrust)
{
    const ServerProfile jump = jumpHostProfile(profile);
    // The words become one command for the user's shell, after ssh has
    // expanded its % tokens in it: each is quoted, then its % doubled.
    QStringList command{QString::fromLatin1(ClientPrograms::ssh)};
    // A "%" in the known_hosts path is doubled twice: escapedKnownHostsPath makes it "%%" and this
    // loop "%%%%". The outer ssh turns that back into "%%" when it expands the command, and the
    // inner ssh into "%".
    for (const QString &word : batchJumpWords(profile, jumpTrust))
        command << ShellQuote::singleQuoted(word).replace(u'%', u"%%"_s);
    // ssh fills in the target as its own ProxyJump does.
    command << u"-W"_s << u"'[%h]:%p'"_s << u"--"_s << ShellQuote::singleQuoted(jump.host).replace(u'%', u"%%"_s);
    return command.join(u' ');
}

QStringList jumpArguments(const ServerProfile &profile, bool background)
{
    // Returns before HostKeyStore is asked about a jump host that is not in use.
    if (!profile.jumpHostEnabled)
        return {};
    return jumpArguments(profile, background, hostTrust(jumpHostProfile(profile)));
}

QStringList jumpArguments(const ServerProfile &profile, bool background, const HostTrust &jumpTrust)
{
    if (!profile.jumpHostEnabled)
        return {};
    if (background)
        return {u"-o"_s, u"ProxyCommand="_s + batchProxyCommand(profile, jumpTrust)};
    const ServerProfile jump = jumpHostProfile(profile);
    // Gives for example "root@[::1]:22". jumpTrust plays no part in this form.
    return {u"-J"_s, jump.username + u'@' + bracketedHost(jump.host) + u':' + number(jump.port)};
}

std::expected<QStringList, QString> make(const ServerProfile &profile, bool background)
{
    return make(profile, background, hostTrust(profile));
}

std::expected<QStringList, QString> make(const ServerProfile &profile, bool background, const HostTrust &trust)
{
    // Comes before any word is built, because the code below joins user and host names into words
    // without checking them again.
    if (auto problem = ProfileValidator::commandLineProblem(profile))
        return std::unexpected(*problem);
    if (profile.connectionProtocol != ConnectionProtocol::ssh)
        return std::unexpected(u"只有 SSH 服务器可以建立 SSH 连接。"_s);

    QStringList list{u"-p"_s, number(profile.port)};
    list << keepAliveOptions(profile);
    // In a tab the bound would also run out while the user answers a hop's
    // question (a hop of the user's configuration logs in within the outer
    // ssh's banner exchange): the tab bounds the connection itself.
    // Unattended runs answer nobody and keep it.
    if (background)
        list << u"-o"_s << u"ConnectTimeout="_s + number(connectTimeoutSeconds);
    list << hostKeyOptions(background, trust);
    list << identityArguments(profile, background);
    // A trust passed to make() covers the target only; the jump host's is looked up here.
    list << jumpArguments(profile, background);
    if (profile.tunnelEnabled) {
        const QString destination = bracketedHost(profile.tunnelDestinationHost) + u':'
            + number(profile.tunnelDestinationPort);
        // tunnelLocalPort is the listening port in each mode, though for remote it is opened on
        // the server's side. Port 8080 to ::1 port 5432 gives "8080:[::1]:5432". The dynamic mode
        // has no fixed destination, so it passes the port alone.
        switch (profile.tunnelMode) {
        case TunnelMode::local:
            list << u"-L"_s << number(profile.tunnelLocalPort) + u':' + destination;
            break;
        case TunnelMode::remote:
            list << u"-R"_s << number(profile.tunnelLocalPort) + u':' + destination;
            break;
        case TunnelMode::dynamic:
            list << u"-D"_s << number(profile.tunnelLocalPort);
            break;
        }
    }
    // "--" ends the options, so what follows cannot be read as one.
    list << u"--"_s << profile.username + u'@' + profile.host;
    return list;
}

} // namespace SSHArguments
