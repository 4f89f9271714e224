#include "SSHPrivateKeyFile.h"

#include "SSHWireString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <initializer_list>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SSHPrivateKeyFile {

QString expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray name = user.toLocal8Bit();
        if (const passwd *entry = getpwnam(name.constData()))
            home = QString::fromLocal8Bit(entry->pw_dir);
        else
            return path;
    }
    if (home.endsWith(u'/') && rest.startsWith(u'/'))
        home.chop(1);
    return home + rest;
}

std::optional<QString> validationError(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return u"请选择本机上的 SSH 私钥文件。"_s;
    const QString expanded = expandTilde(trimmed);
    if (!expanded.startsWith(u'/'))
        return u"请输入绝对路径、以 ~/ 开头的路径，或点「选择文件…」。"_s;
    if (QFileInfo(expanded).suffix().toLower() == u"pub")
        return u"选中的是公钥（.pub）。请选择与它配对的私钥文件。"_s;
    const QString resolved = QFileInfo(expanded).canonicalFilePath(); // empty when nothing is there
    const QFileInfo target(resolved);
    if (resolved.isEmpty() || !target.isFile()
        || ::access(QFile::encodeName(resolved).constData(), R_OK) != 0)
        return u"找不到可读取的私钥文件。请检查路径和权限，或重新选择文件。"_s;
    return std::nullopt;
}

namespace {

// Far more than any key file; a larger file is no key.
constexpr qint64 keyFileLimit = 1024 * 1024;

std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(keyFileLimit + 1);
    if (bytes.size() > keyFileLimit)
        return std::nullopt;
    return bytes;
}

// The base64 body between a PEM-style BEGIN and END line, decoded.
std::optional<QByteArray> armoredBody(const QByteArray &text, const QByteArray &label)
{
    const QByteArray begin = "-----BEGIN " + label + "-----";
    const QByteArray end = "-----END " + label + "-----";
    const qsizetype from = text.indexOf(begin);
    const qsizetype to = from < 0 ? -1 : text.indexOf(end, from);
    if (to < 0)
        return std::nullopt;
    QByteArray body = text.mid(from + begin.size(), to - from - begin.size());
    body.replace('\n', QByteArray()).replace('\r', QByteArray()).replace(' ', QByteArray());
    auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// "openssh-key-v1\0", cipher, KDF, KDF options, key count, public keys.
std::optional<Protection> openSSHKey(const QByteArray &key)
{
    static const QByteArray magic("openssh-key-v1\0", 15);
    if (!key.startsWith(magic))
        return std::nullopt;
    qsizetype at = magic.size();
    const auto cipher = SSHWireString::take(key, at);
    if (!cipher || !SSHWireString::take(key, at) || !SSHWireString::take(key, at) || key.size() - at < 4)
        return std::nullopt;
    const quint32 count = qFromBigEndian<quint32>(key.constData() + at);
    at += 4;
    Protection protection{*cipher != "none", {}};
    if (count >= 1) {
        if (const auto publicKey = SSHWireString::take(key, at))
            protection.publicKey = *publicKey;
    }
    return protection;
}

// "TYPE BASE64 [COMMENT]" of a .pub file.
QByteArray publicKeyFile(const QString &path)
{
    const auto text = readSmallFile(path);
    if (!text)
        return {};
    const QList<QByteArray> words = text->simplified().split(' ');
    if (words.size() < 2)
        return {};
    auto decoded = QByteArray::fromBase64Encoding(words[1], QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

std::optional<Protection> protection(const QString &path)
{
    const QString expanded = expandTilde(path.trimmed());
    const auto text = readSmallFile(expanded);
    if (!text)
        return std::nullopt;
    std::optional<Protection> found;
    if (const auto key = armoredBody(*text, "OPENSSH PRIVATE KEY"))
        found = openSSHKey(*key);
    else if (text->contains("-----BEGIN ENCRYPTED PRIVATE KEY-----"))
        found = Protection{true, {}};
    else if (std::ranges::any_of(std::initializer_list<const char *>{"PRIVATE", "RSA PRIVATE", "EC PRIVATE", "DSA PRIVATE"},
                                 [&](const char *label) { return text->contains("-----BEGIN " + QByteArray(label) + " KEY-----"); }))
        found = Protection{text->contains("Proc-Type: 4,ENCRYPTED"), {}};
    if (!found)
        return std::nullopt;
    if (const QByteArray beside = publicKeyFile(expanded + u".pub"_s); !beside.isEmpty())
        found->publicKey = beside;
    return found;
}

} // namespace SSHPrivateKeyFile
