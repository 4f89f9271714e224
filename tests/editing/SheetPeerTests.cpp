// The editor sheet end to end against the real loopback sshd: open a file
// through the edit transport, edit it, review and confirm, and the server
// holds the draft byte for byte; a change on the server between the review
// and the confirmation is caught and nothing is uploaded.

#include "EditingTestSupport.h"
#include "FixtureHostKey.h"
#include "RemoteEditSaveReview.h"
#include "RemoteEditSaveReviewSheet.h"
#include "RemoteEditTransport.h"
#include "RemoteFolder.h"
#include "RemoteTextEditorView.h"
#include "ScintillaHeaders.h"
#include "SearchableTextEditor.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace EditingTestSupport;

namespace {

constexpr int copyTimeout = 60000;

QAbstractButton *findButton(QWidget *root, const QString &text)
{
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->text() == text && b->isVisible() && b->isEnabled())
            return b;
    return nullptr;
}

} // namespace

class SheetPeerTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void editReviewSaveKeepsCrLf();
    void changeBetweenReviewAndConfirmUploadsNothing();
    void failedSaveKeepsTheComparison();

private:
    ServerProfile profile() const;
    // Reads the file as the file manager does and opens the sheet on it.
    RemoteTextEditorView *open(const QString &name);
    RemoteEditSaveReviewSheet *reviewed(RemoteTextEditorView *view);

    TestSupport::Sshd m_sshd;
    std::unique_ptr<RemoteFolder> m_remote;
    std::unique_ptr<RemoteEditTransport> m_transport;
    std::unique_ptr<QWidget> m_host;
    int m_saves = 0;
};

void SheetPeerTests::initTestCase()
{
    const auto sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd.has_value(), "the loopback sshd is not running (run the tests with scripts/test)");
    m_sshd = *sshd;
    QVERIFY(TestSupport::trustHostKey(m_sshd));
    QVERIFY(!useOwnTemporaryFolder().isEmpty());
}

void SheetPeerTests::init()
{
    m_remote = std::make_unique<RemoteFolder>(m_sshd.user);
    m_transport = std::make_unique<RemoteEditTransport>();
    m_host = std::make_unique<QWidget>();
    m_host->resize(1000, 760);
    m_host->show();
    m_saves = 0;
}

void SheetPeerTests::cleanup()
{
    m_host.reset();
    m_transport.reset();
    m_remote.reset();
    QVERIFY2(editFolders().isEmpty(), qPrintable(editFolders().join(u' ')));
}

ServerProfile SheetPeerTests::profile() const { return TestSupport::profileFor(m_sshd, true); }

RemoteTextEditorView *SheetPeerTests::open(const QString &name)
{
    const QString path = m_remote->filePath(name);
    Outcome<QString> read;
    m_transport->read(profile(), std::nullopt, path, {}, recordInto(read));
    if (!QTest::qWaitFor([&] { return read.done; }, copyTimeout) || !read.result)
        return nullptr;
    RemoteTextEditorState state;
    state.remotePath = path;
    state.fileName = name;
    state.text = *read.result;
    RemoteEditTransport *transport = m_transport.get();
    const ServerProfile server = profile();
    auto readLatest = [transport, server, path](const CancellationToken &token, auto done) {
        transport->read(server, std::nullopt, path, token, std::move(done));
    };
    auto upload = [transport, server, path](const QString &text, const CancellationToken &token, auto done) {
        transport->upload(text, server, std::nullopt, path, token, std::move(done));
    };
    auto *view = RemoteTextEditorView::present(m_host.get(), state, readLatest, upload, [this] { ++m_saves; });
    return QTest::qWaitForWindowExposed(view) ? view : nullptr;
}

RemoteEditSaveReviewSheet *SheetPeerTests::reviewed(RemoteTextEditorView *view)
{
    QAbstractButton *save = findButton(view, u"检查并保存…"_s);
    if (!save)
        return nullptr;
    QTest::mouseClick(save, Qt::LeftButton);
    RemoteEditSaveReviewSheet *sheet = view->reviewSheet();
    if (!sheet || !QTest::qWaitFor([&] { return sheet->review()->latest().has_value(); }, copyTimeout))
        return nullptr;
    return sheet;
}

void SheetPeerTests::editReviewSaveKeepsCrLf()
{
    const QByteArray content = "[server]\r\nport = 8080\r\nname = 测试\r\n";
    QVERIFY(m_remote->write(u"app [1].ini"_s, content));
    QPointer<RemoteTextEditorView> view = open(u"app [1].ini"_s);
    QVERIFY(view);
    // A new line after the first: Return inserts the file's own CR LF.
    auto *area = view->textEditor()->textArea();
    view->textEditor()->setSelectedRange({8, 0});
    area->setFocus();
    QTest::keyClick(area, Qt::Key_Return);
    QTest::keyClicks(area, u"host = 127.0.0.1"_s);
    const QByteArray draft = view->state().text.toUtf8();
    QCOMPARE(draft, QByteArray("[server]\r\nhost = 127.0.0.1\r\nport = 8080\r\nname = 测试\r\n"));

    RemoteEditSaveReviewSheet *sheet = reviewed(view);
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QPlainTextEdit *>(u"comparison"_s)->toPlainText(), u"+ 2  host = 127.0.0.1"_s);
    QAbstractButton *confirm = findButton(sheet, u"确认保存"_s);
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!view, copyTimeout);
    QCOMPARE(m_saves, 1);
    QCOMPARE(m_remote->read(u"app [1].ini"_s), draft);
}

void SheetPeerTests::changeBetweenReviewAndConfirmUploadsNothing()
{
    QVERIFY(m_remote->write(u"crontab"_s, "0 * * * * job\r\n"));
    QPointer<RemoteTextEditorView> view = open(u"crontab"_s);
    QVERIFY(view);
    view->textEditor()->setSelectedRange({0, 0});
    QTest::keyClicks(view->textEditor()->textArea(), u"# "_s);
    RemoteEditSaveReviewSheet *sheet = reviewed(view);
    QVERIFY(sheet);
    // Someone else writes the file while the user reads the differences.
    const QByteArray theirs = "30 * * * * other\r\n";
    QVERIFY(m_remote->write(u"crontab"_s, theirs));
    QTest::mouseClick(findButton(sheet, u"确认保存"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->review()->running(), copyTimeout);
    auto *error = sheet->findChild<QLabel *>(u"reviewError"_s);
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), u"检查后远程文件又发生了变化，本次未上传。请重新确认差异。"_s);
    QCOMPARE(m_remote->read(u"crontab"_s), theirs);
    QVERIFY(findButton(sheet, u"确认覆盖远程版本"_s));
    QVERIFY(view->isVisible());
    QCOMPARE(m_saves, 0);
}

void SheetPeerTests::failedSaveKeepsTheComparison()
{
    QVERIFY(m_remote->write(u"motd"_s, "hello\n"));
    QPointer<RemoteTextEditorView> view = open(u"motd"_s);
    QVERIFY(view);
    view->textEditor()->setSelectedRange({0, 0});
    QTest::keyClicks(view->textEditor()->textArea(), u"# "_s);
    RemoteEditSaveReviewSheet *sheet = reviewed(view);
    QVERIFY(sheet);
    auto *comparison = sheet->findChild<QPlainTextEdit *>(u"comparison"_s);
    const QString reviewed = comparison->toPlainText();
    QCOMPARE(reviewed, u"\u2212 1  hello\n+ 1  # hello"_s);

    // The server refuses the write: neither the file nor its folder may change.
    QVERIFY(::chmod(QFile::encodeName(m_remote->filePath(u"motd"_s)).constData(), 0444) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_remote->path()).constData(), 0555) == 0);
    const auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(m_remote->path()).constData(), 0755); });
    QTest::mouseClick(findButton(sheet, u"确认保存"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->review()->running(), copyTimeout);
    auto *error = sheet->findChild<QLabel *>(u"reviewError"_s);
    QVERIFY(error->isVisible());
    QVERIFY2(error->text().startsWith(u"保存未完成，草稿已保留。"_s), qPrintable(error->text()));
    // The server's reason, never our local copy's place.
    QVERIFY2(!error->text().contains(RemoteEditTransport::temporaryFolderPrefix()), qPrintable(error->text()));
    QCOMPARE(comparison->toPlainText(), reviewed);
    QVERIFY(findButton(sheet, u"重新检查"_s));
    QCOMPARE(m_remote->read(u"motd"_s), QByteArray("hello\n"));
    QCOMPARE(m_saves, 0);
}

QTEST_MAIN(SheetPeerTests)
#include "SheetPeerTests.moc"
