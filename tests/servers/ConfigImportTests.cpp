// "导入 SSH Config" from a file: what is read, what is added, and the
// sentence the window shows for an unreadable file.

#include "FakeKeychain.h"
#include "SSHConfigImport.h"
#include "ServerStore.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class ConfigImportTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importFile_data();
    void importFile();
};

void ConfigImportTests::importFile_data()
{
    QTest::addColumn<QByteArray>("contents"); // null: no file at the path
    QTest::addColumn<QString>("message");     // where it ends with "：", the message starts so
    QTest::addColumn<QStringList>("added");

    QTest::newRow("new hosts") << QByteArray("Host web1\n  HostName 10.0.0.1\n  User alice\nHost db\n  HostName 10.0.0.3\n")
                               << u"已成功导入 2 台服务器。"_s << QStringList{u"web1"_s, u"db"_s};
    // The included file is there but not read: the message names the line.
    QTest::newRow("Include named, not followed")
        << QByteArray("Include conf.d/*\nHost web1\n  HostName 10.0.0.1\n")
        << u"已成功导入 1 台服务器。\n\n没有读取 Include 所指的文件，需要时请单独导入它们：\n· Include conf.d/*"_s
        << QStringList{u"web1"_s};
    QTest::newRow("not UTF-8") << QByteArray("Host caf\xe9\n  HostName 10.0.0.9\n")
                               << u"读取 SSH Config 失败：文件不是有效的 UTF-8 文本。"_s << QStringList{};
    QTest::newRow("missing file") << QByteArray() << u"读取 SSH Config 失败："_s << QStringList{};
}

void ConfigImportTests::importFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    QFETCH(QStringList, added);

    QTemporaryDir dir;
    FakeKeychain keychain;
    ServerStore store(dir.filePath(u"servers.json"_s), &keychain);
    const QString path = dir.filePath(u"config"_s);
    if (!contents.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        QVERIFY(QDir(dir.path()).mkpath(u"conf.d"_s));
        QFile included(dir.filePath(u"conf.d/more"_s));
        QVERIFY(included.open(QIODevice::WriteOnly));
        included.write("Host hidden\n");
    }

    const QString said = SSHConfigImport::importFile(store, path);
    if (message.endsWith(u'：'))
        QVERIFY2(said.startsWith(message) && said.size() > message.size(), qPrintable(said));
    else
        QCOMPARE(said, message);
    QStringList names;
    for (const ServerProfile &p : store.servers()) {
        names.append(p.name);
        QCOMPARE(p.group, u"SSH Config"_s);
    }
    QCOMPARE(names, added);
    QCOMPARE(store.groups().contains(u"SSH Config"_s), !added.isEmpty());
}

QTEST_MAIN(ConfigImportTests)
#include "ConfigImportTests.moc"
