// The program's main road as a user walks it, against the loopback sshd
// from a fresh data folder: Ctrl+Shift+N, fill in the form, double-click the new
// row, confirm the new tab, trust the host key, type a command into the
// live terminal and read its output, then close the tab and find ssh gone
// and its login-marker folder removed.

#include "ContentView.h"
#include "DialogPresenter.h"
#include "HostKeyVerificationView.h"
#include "QuellmarkApp.h"
#include "ServerRow.h"
#include "ServerSidebar.h"
#include "ServerStore.h"
#include "SessionTabButton.h"
#include "SessionTabStrip.h"
#include "SessionTerminalRuntime.h"
#include "TabClickTarget.h"
#include "TerminalEmulator.h"
#include "TerminalPane.h"
#include "TerminalSession.h"
#include "TestSupport.h"
#include "TovikProcessTerminalView.h"
#include "TypedFields.h"
#include "WindowDialogs.h"
#include "WorkbenchView.h"
#include "WorkspaceColumn.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::retype;
using TestSupport::waitForDialog;

bool screenHasLine(const TerminalEmulator *emulator, const QString &text)
{
    for (int row = 0; row < emulator->rows(); ++row) {
        if (emulator->lineText(row).trimmed() == text)
            return true;
    }
    return false;
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

} // namespace

class EndToEndTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addConnectTypeAndClose();
};

void EndToEndTests::addConnectTypeAndClose()
{
    const std::optional<TestSupport::Sshd> sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd.has_value(), "the loopback sshd is not running (scripts/test starts it)");

    QuellmarkApp app;
    QVERIFY(TestSupport::showActive(app));
    ContentView *window = app.window();
    QVERIFY(app.store()->servers().isEmpty());

    // Ctrl+Shift+N opens the editor for a new server.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(waitForDialog(window, u"serverEditor"_s, 5000));
    QDialog *editor = window->dialogs()->currentDialog();
    retype(editor, u"name"_s, u"loopback"_s);
    retype(editor, u"host"_s, u"127.0.0.1"_s);
    retype(editor, u"port"_s, QString::number(sshd->port));
    retype(editor, u"username"_s, sshd->user);
    QTest::mouseClick(editor->findChild<QAbstractButton *>(u"keyFileMode"_s), Qt::LeftButton);
    retype(editor, u"privateKey"_s, sshd->clientKey);
    QTest::mouseClick(editor->findChild<QPushButton *>(u"save"_s), Qt::LeftButton);
    QTRY_COMPARE(app.store()->servers().size(), 1);
    QTRY_VERIFY(window->dialogs()->currentName() != u"serverEditor"_s);
    const ServerProfile saved = app.store()->servers().first();
    QCOMPARE(saved.port, sshd->port);

    // Double-click its row, then confirm the new tab.
    ServerRow *row = window->sidebar()->row(saved.id);
    QVERIFY(row);
    QTest::mouseDClick(row, Qt::LeftButton);
    QVERIFY(waitForDialog(window, u"newTab"_s, 5000));
    QPushButton *confirm = nullptr;
    for (QPushButton *b : window->dialogs()->currentDialog()->findChildren<QPushButton *>()) {
        if (b->text() == u"连接并打开标签"_s)
            confirm = b;
    }
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);

    // A fresh data folder has never seen the key: trust it.
    QVERIFY2(waitForDialog(window, u"hostKey"_s), qPrintable(app.store()->lastError().value_or(u"no sheet"_s)));
    auto *sheet = qobject_cast<HostKeyVerificationView *>(window->dialogs()->currentDialog());
    QVERIFY(sheet);
    QTest::mouseClick(sheet->findChild<QPushButton *>(u"trust"_s), Qt::LeftButton);

    QTRY_COMPARE(app.store()->sessions().size(), 1);
    auto *session = qobject_cast<TerminalSession *>(app.store()->sessions().first());
    QVERIFY(session);
    SessionTerminalRuntime *runtime = session->runtime();
    QVERIFY(runtime && runtime->marker());
    const QString markerFolder = runtime->marker()->directory;
    QVERIFY(QDir(markerFolder).exists());
    QVERIFY(QTest::qWaitFor([&] { return !session->state().isConnecting(); }, 20000));
    QVERIFY2(session->state().isConnected(),
             qPrintable(debugText(session->state()) + u" / "_s + (runtime ? runtime->tail() : QString())));
    QVERIFY(!QDir(markerFolder).exists()); // removed once the login is confirmed
    const qint64 sshPid = runtime->view()->processId();
    QVERIFY(sshPid > 0);

    // Type into the terminal the workbench shows, as keys.
    auto *workbench = qobject_cast<WorkbenchView *>(window->workspace()->content());
    QVERIFY(workbench);
    TerminalView *terminal = workbench->pane()->terminal();
    QCOMPARE(terminal, static_cast<TerminalView *>(runtime->view()));
    terminal->setFocus();
    QTest::keyClicks(terminal, u"echo quellmark-ok"_s);
    QTest::keyClick(terminal, Qt::Key_Return);
    QVERIFY2(QTest::qWaitFor([&] { return screenHasLine(terminal->emulator(), u"quellmark-ok"_s); }, 15000),
             qPrintable(runtime->tail()));

    // Close the tab by its close mark: ssh ends and nothing is left in /tmp.
    SessionTabButton *tab = window->workspace()->tabStrip()->button(session->id());
    QVERIFY(tab);
    QTest::mouseClick(tab->closeTarget(), Qt::LeftButton);
    QVERIFY(app.store()->sessions().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return processGone(sshPid); }, 10000));
    QVERIFY(!QDir(markerFolder).exists());
    QTRY_VERIFY(window->workspace()->showsWelcome());
}

QTEST_MAIN(EndToEndTests)
#include "EndToEndTests.moc"
