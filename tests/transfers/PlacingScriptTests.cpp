// The server's side of a placing as shell: the file passes sh -n and
// ShellCheck, it can be joined into one line, and every command the
// program sends from it is shell that sh can read.

#include "PlacingScript.h"
#include "TargetSpace.h"
#include "TransferStaging.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class PlacingScriptTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileIsCheckedShell_data();
    void fileIsCheckedShell();
    void everyLineBreakMayBeABlank();
    void sentCommandsAreOneLineOfShell_data();
    void sentCommandsAreOneLineOfShell();
};

namespace {

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, program + u" did not finish"_s};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

void PlacingScriptTests::fileIsCheckedShell_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("sh -n") << u"/bin/sh"_s << QStringList{u"-n"_s};
    // Every finding, the style ones too; those meant are waived where they
    // stand, with the reason.
    QTest::newRow("shellcheck") << u"/usr/bin/shellcheck"_s << QStringList{u"--severity=style"_s};
}

void PlacingScriptTests::fileIsCheckedShell()
{
    QFETCH(QString, program);
    QFETCH(QStringList, options);
    QVERIFY2(QFile::exists(program), qPrintable(program + u" is missing (scripts/setup installs it)"_s));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"placing.sh"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(PlacingScript::source().toUtf8());
    file.close();
    const Run result = run(program, options + QStringList{path});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

// The file is sent as one line, its lines joined by blanks: a line break
// inside a function may stand only where a blank means the same.
void PlacingScriptTests::everyLineBreakMayBeABlank()
{
    static const QRegularExpression ending(u"(;|&|\\||\\{|\\(|\\bthen|\\bdo|\\belse|\\bin)$"_s);
    bool inFunction = false;
    int number = 0;
    for (const QString &line : PlacingScript::source().split(u'\n')) {
        ++number;
        const QString code = line.trimmed();
        if (code.isEmpty() || code.startsWith(u'#'))
            continue;
        if (line == u"}"_s) {
            inFunction = false;
            continue;
        }
        if (code.endsWith(u"() {"_s))
            inFunction = true;
        if (inFunction)
            QVERIFY2(ending.match(code).hasMatch(), qPrintable(u"line %1: "_s.arg(number) + code));
        else
            QVERIFY2(code.contains(u'=') && !code.contains(u' '), qPrintable(u"line %1: "_s.arg(number) + code));
    }
    QVERIFY(!inFunction);
}

void PlacingScriptTests::sentCommandsAreOneLineOfShell_data()
{
    QTest::addColumn<QString>("command");
    const QString staging = u"/srv/it's here/.quellmark-0123456789abcdef0123456789abcdef.part"_s;
    QTest::newRow("upload onto a file")
        << TransferStaging::remoteUploadCommand(u"/srv/a $(b).txt"_s, TransferStaging::newFolderName(), u"a.txt"_s, {});
    QTest::newRow("upload into a folder, leftovers first")
        << TransferStaging::remoteUploadCommand(u"/srv/"_s, TransferStaging::newFolderName(), {}, {u"a"_s, u"b"_s},
                                                {staging}, 1 << 20);
    QTest::newRow("place") << TransferStaging::remotePlaceCommand(staging, {{staging + u"/a"_s, u"/srv/a"_s}});
    QTest::newRow("clean up") << TransferStaging::remoteCleanupCommand({staging});
    QTest::newRow("outcome") << TransferStaging::remoteOutcomeCommand(staging);
    QTest::newRow("space probe") << TargetSpace::remoteProbeCommand(staging);
}

// Each command is `sh -c '<script>' sh …`: run with a function named sh
// that hands its script to `sh -n`, the command checks what it would run.
void PlacingScriptTests::sentCommandsAreOneLineOfShell()
{
    QFETCH(QString, command);
    QVERIFY(!command.contains(u'\n'));
    QVERIFY2(!command.contains(QRegularExpression(u"@\\w+@"_s)), qPrintable(command));
    const Run result = run(u"/bin/sh"_s, {u"-c"_s, u"sh() { /bin/sh -n \"$@\" || exit; }; "_s + command});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

QTEST_GUILESS_MAIN(PlacingScriptTests)
#include "PlacingScriptTests.moc"
