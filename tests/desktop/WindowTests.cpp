// An RDP tab from end to end through the real window, on an X server of its
// own (real key events carry the key positions the remote side needs):
// add an RDP server in the editor, open its tab, type the Windows password,
// trust the certificate, see the live desktop, and type a command into the
// xterm on the shadowed display, which writes a file we then read.

#include "ContentView.h"
#include "DialogPresenter.h"
#include "QuellmarkApp.h"
#include "RDPDesktopCanvas.h"
#include "RDPDesktopRuntime.h"
#include "RDPDesktopView.h"
#include "RDPInputView.h"
#include "ServerRow.h"
#include "ServerSidebar.h"
#include "ServerStore.h"
#include "TerminalSession.h"
#include "TestSupport.h"
#include "TypedFields.h"
#include "WindowDialogs.h"
#include "WorkspaceColumn.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

constexpr int waitMs = 30000;

using TestSupport::retype;
using TestSupport::waitForDialog;

// The X server the window runs on, started before the application.
QString ownDisplay;
QProcess *ownServer = nullptr;

bool startOwnDisplay(QTemporaryDir &dir)
{
    ownServer = new QProcess;
    ownServer->setStandardOutputFile(dir.filePath(u"display"_s));
    ownServer->setStandardErrorFile(QProcess::nullDevice());
    ownServer->start(u"/usr/bin/Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x900x24"_s,
                                         u"-nolisten"_s, u"tcp"_s});
    if (!ownServer->waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const QString number = TestSupport::readText(dir.filePath(u"display"_s));
        if (!number.isEmpty()) {
            ownDisplay = u":"_s + number;
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

bool xdotool(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, ownDisplay);
    p.setProcessEnvironment(env);
    p.start(u"/usr/bin/xdotool"_s, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class WindowTests : public QObject {
    Q_OBJECT

private:
    // A shadow server for each test, as each one types into its xterm.
    QTemporaryDir m_serverDir{QDir::tempPath() + u"/qm-rdp-window.XXXXXX"_s};
    QTemporaryDir m_toolbarServerDir{QDir::tempPath() + u"/qm-rdp-window.XXXXXX"_s};

    static bool runFixture(const QString &command, const QTemporaryDir &dir)
    {
        QProcess p;
        p.setStandardErrorFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(TestSupport::fixture(u"rdp"_s), {command, dir.path()});
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        runFixture(u"stop"_s, m_serverDir);
        runFixture(u"stop"_s, m_toolbarServerDir);
    }

    // The keyboard stays with the desktop around its toolbar: after the
    // file-transfer sheet closes, after Ctrl-Alt-Del, and after a click on
    // the bar and a visit to another window, the next letters reach the
    // xterm on the shadowed display (it runs what they spell), never the
    // sidebar's search field.
    void keysReachTheDesktopAroundItsToolbar()
    {
        QM_REQUIRE_PEER(!ownDisplay.isEmpty(), "no X server of our own (Xvfb)");
        QM_REQUIRE_PEER(runFixture(u"start"_s, m_toolbarServerDir), "the RDP shadow server could not be started");
        ServerProfile profile;
        profile.name = u"shadow"_s;
        profile.host = u"127.0.0.1"_s;
        profile.port = TestSupport::readText(m_toolbarServerDir.filePath(u"port"_s)).toInt();
        profile.username = qEnvironmentVariable("QM_RDP_USER", u"qmtest"_s);
        profile.connectionProtocol = ConnectionProtocol::rdp;
        const QString password = qEnvironmentVariable("QM_RDP_PASSWORD", u"Rdp-Pass1"_s);

        QuellmarkApp app;
        QVERIFY(TestSupport::showActive(app));
        ContentView *window = app.window();
        app.store()->save(profile);
        app.store()->connectNewSession(profile, std::nullopt);
        auto *session = qobject_cast<TerminalSession *>(app.store()->sessions().first());
        auto *view = qobject_cast<RDPDesktopView *>(window->workspace()->content());
        auto *search = window->findChild<QLineEdit *>(u"serverSearch"_s);
        QVERIFY(session && view && search);
        QTRY_COMPARE_WITH_TIMEOUT(view->screen(), RDPDesktopView::Screen::password, waitMs);
        QTRY_VERIFY(view->findChild<QLineEdit *>(u"rdpPassword"_s)->hasFocus());
        QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"25"_s, password}));
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(view->screen(), RDPDesktopView::Screen::certificate, waitMs);
        QTest::mouseClick(view->findChild<QPushButton *>(u"rdpCertificateTrust"_s), Qt::LeftButton);
        QVERIFY2(QTest::qWaitFor([&] { return view->screen() == RDPDesktopView::Screen::desktop; }, waitMs),
                 qPrintable(debugText(session->state())));
        RDPInputView *input = view->canvas()->inputView();
        QTRY_VERIFY_WITH_TIMEOUT(view->canvas()->scaledFrames() > 0, waitMs);
        const auto clickAt = [](QWidget *widget, QPoint at) {
            const QPoint global = widget->mapToGlobal(at);
            return xdotool({u"mousemove"_s, QString::number(global.x()), QString::number(global.y())})
                && xdotool({u"click"_s, u"1"_s});
        };
        QTemporaryDir out;
        const auto typedReachesTheDesktop = [&](const QString &word, int timeout = waitMs) {
            const QString file = out.filePath(word);
            // Ctrl+U first: whatever Ctrl-Alt-Del left on the shell's line goes.
            return xdotool({u"key"_s, u"ctrl+u"_s})
                && xdotool({u"type"_s, u"--delay"_s, u"25"_s, u"echo "_s + word + u" > "_s + file})
                && xdotool({u"key"_s, u"Return"_s})
                && QTest::qWaitFor([&] { return TestSupport::readText(file) == word; }, timeout);
        };
        // The remote pointer over the xterm, which gets the shadowed keys.
        // Right after the first frame the server may not take input yet:
        // click and type until the shell has the words.
        const QRectF picture = view->canvas()->pictureRect();
        const QPoint xterm = (picture.topLeft() + QPointF(picture.width() * 0.15, picture.height() * 0.15)).toPoint();
        bool typing = false;
        for (int i = 0; i < 6 && !typing; ++i) {
            QVERIFY(xdotool({u"mousemove"_s, u"0"_s, u"0"_s})); // so the next move is one
            QVERIFY(clickAt(input, xterm));
            QTRY_VERIFY(input->hasFocus());
            typing = typedReachesTheDesktop(u"AtFirst"_s + QString::number(i), waitMs / 6);
        }
        QVERIFY(typing);

        // The sheet closed by its own button.
        QVERIFY(clickAt(view->findChild<QToolButton *>(u"rdpFileTransfer"_s), QPoint(8, 8)));
        QVERIFY(waitForDialog(window, u"rdpFileTransfer"_s));
        auto *close = window->dialogs()->currentDialog()->findChild<QPushButton *>(u"closeSheet"_s);
        QVERIFY(close);
        QTRY_VERIFY(QApplication::activeWindow() == window->dialogs()->currentDialog());
        QVERIFY(clickAt(close, close->rect().center()));
        QTRY_COMPARE(window->dialogs()->currentName(), QString());
        QTRY_VERIFY(QApplication::activeWindow() == window);
        QTRY_VERIFY(input->hasFocus());
        QVERIFY(typedReachesTheDesktop(u"AfterTheSheet"_s));

        // Ctrl-Alt-Del hands the keyboard and the grab straight back.
        auto *ctrlAltDel = view->findChild<QToolButton *>(u"rdpCtrlAltDel"_s);
        QVERIFY(clickAt(ctrlAltDel, ctrlAltDel->rect().center()));
        QTRY_VERIFY(input->hasFocus() && input->isGrabbingKeys());
        QVERIFY(typedReachesTheDesktop(u"AfterCtrlAltDel"_s));

        // A click on the bar lets go; away to another window and back, the
        // desktop has the keyboard again.
        QVERIFY(clickAt(view->findChild<QWidget *>(u"rdpToolbar"_s), QPoint(4, 19)));
        QTRY_VERIFY(!input->hasFocus());
        QLineEdit elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &elsewhere);
        window->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == window);
        QTRY_VERIFY(input->hasFocus());
        QVERIFY(typedReachesTheDesktop(u"AfterComingBack"_s));
        QVERIFY2(search->text().isEmpty(), qPrintable(search->text()));
        QVERIFY(elsewhere.text().isEmpty());

        app.store()->close(session);
        QTRY_VERIFY(window->workspace()->showsWelcome());
        app.store()->remove(profile); // the next test starts from an empty list
    }

    void addConnectSeeAndType()
    {
        QM_REQUIRE_PEER(!ownDisplay.isEmpty(), "no X server of our own (Xvfb)");
        // Our own shadow server: this test types into its xterm.
        QM_REQUIRE_PEER(runFixture(u"start"_s, m_serverDir), "the RDP shadow server could not be started");
        const int port = TestSupport::readText(m_serverDir.filePath(u"port"_s)).toInt();
        const QString user = qEnvironmentVariable("QM_RDP_USER", u"qmtest"_s);
        const QString password = qEnvironmentVariable("QM_RDP_PASSWORD", u"Rdp-Pass1"_s);

        QuellmarkApp app;
        QVERIFY(TestSupport::showActive(app));
        ContentView *window = app.window();

        // A new RDP server, without a remembered password.
        // The "新建服务器" command, by its own shortcut.
        auto *newServer = window->findChild<QAction *>(u"newServer"_s);
        QVERIFY(newServer);
        QTest::keySequence(window, newServer->shortcut());
        QVERIFY(waitForDialog(window, u"serverEditor"_s));
        QDialog *editor = window->dialogs()->currentDialog();
        auto *protocol = editor->findChild<QComboBox *>(u"protocol"_s);
        QVERIFY(protocol);
        protocol->setFocus();
        QTest::keyClick(protocol, Qt::Key_End);
        QCOMPARE(protocol->currentText(), u"RDP"_s);
        retype(editor, u"name"_s, u"shadow"_s);
        retype(editor, u"host"_s, u"127.0.0.1"_s);
        retype(editor, u"port"_s, QString::number(port));
        retype(editor, u"username"_s, user);
        QTest::mouseClick(editor->findChild<QPushButton *>(u"save"_s), Qt::LeftButton);
        QTRY_COMPARE(app.store()->servers().size(), 1);
        const ServerProfile saved = app.store()->servers().first();
        QCOMPARE(saved.connectionProtocol, ConnectionProtocol::rdp);

        // Its row, double-clicked, asks first; the tab opens at once.
        ServerRow *row = window->sidebar()->row(saved.id);
        QVERIFY(row);
        QTest::mouseDClick(row, Qt::LeftButton);
        QVERIFY(waitForDialog(window, u"newTab"_s));
        for (QPushButton *b : window->dialogs()->currentDialog()->findChildren<QPushButton *>()) {
            if (b->text() == u"连接并打开标签"_s)
                QTest::mouseClick(b, Qt::LeftButton);
        }
        QTRY_COMPARE(app.store()->sessions().size(), 1);
        auto *session = qobject_cast<TerminalSession *>(app.store()->sessions().first());
        auto *view = qobject_cast<RDPDesktopView *>(window->workspace()->content());
        QVERIFY(session && view);

        // The prompt takes the keyboard: the password is typed as real keys,
        // and nothing of it reaches the sidebar's search field.
        QTRY_COMPARE_WITH_TIMEOUT(view->screen(), RDPDesktopView::Screen::password, waitMs);
        auto *field = view->findChild<QLineEdit *>(u"rdpPassword"_s);
        auto *search = window->findChild<QLineEdit *>(u"serverSearch"_s);
        QVERIFY(search);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"25"_s, password}));
        QTRY_COMPARE(field->text(), password);
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));

        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return view->screen() != RDPDesktopView::Screen::progress
                             && view->screen() != RDPDesktopView::Screen::password;
                     },
                     waitMs),
                 qPrintable(debugText(session->state())));
        QCOMPARE(view->screen(), RDPDesktopView::Screen::certificate);
        QTest::mouseClick(view->findChild<QPushButton *>(u"rdpCertificateTrust"_s), Qt::LeftButton);
        QVERIFY2(QTest::qWaitFor([&] { return view->screen() == RDPDesktopView::Screen::desktop; }, waitMs),
                 qPrintable(debugText(session->state())));
        RDPDesktopCanvas *canvas = view->canvas();
        QVERIFY(canvas);
        // The desktop has the keyboard as soon as it shows, without a click.
        QTRY_VERIFY(canvas->inputView()->hasFocus());
        QTRY_VERIFY_WITH_TIMEOUT(canvas->scaledFrames() > 0, waitMs);
        QCOMPARE(canvas->grab().size(), canvas->size());

        // Point at the xterm (top left of the remote screen) and click,
        // then type, all as real X events: the remote pointer moves first,
        // as the shadowed display gives its keys to the window under it.
        RDPInputView *input = canvas->inputView();
        const QRectF picture = canvas->pictureRect();
        const QPoint xterm = (picture.topLeft() + QPointF(picture.width() * 0.15, picture.height() * 0.15)).toPoint();
        const QPoint global = input->mapToGlobal(xterm);
        QVERIFY(xdotool({u"mousemove"_s, QString::number(global.x()), QString::number(global.y())}));
        QVERIFY(xdotool({u"click"_s, u"1"_s}));
        QTRY_VERIFY(input->hasFocus());
        QTemporaryDir out;
        const QString file = out.filePath(u"typed.txt"_s);
        QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"25"_s, u"echo Typed_Through-Quellmark > "_s + file}));
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));
        QVERIFY2(QTest::qWaitFor([&] { return TestSupport::readText(file) == u"Typed_Through-Quellmark"_s; }, waitMs),
                 qPrintable(TestSupport::readText(file)));

        // Sharing switched on from the sheet connects again: the password
        // prompt comes back with the keyboard, and the desktop after it.
        QTest::mouseClick(view->findChild<QToolButton *>(u"rdpFileTransfer"_s), Qt::LeftButton);
        QVERIFY(waitForDialog(window, u"rdpFileTransfer"_s));
        auto *toggle = window->dialogs()->currentDialog()->findChild<QPushButton *>(u"toggleSharing"_s);
        QVERIFY(toggle);
        QCOMPARE(toggle->text(), u"开启共享并重连"_s);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view->screen(), RDPDesktopView::Screen::password, waitMs);
        QTRY_VERIFY(QApplication::activeWindow() == window);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(xdotool({u"type"_s, u"--delay"_s, u"25"_s, password}));
        QTRY_COMPARE(field->text(), password);
        QVERIFY(search->text().isEmpty());
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));
        QVERIFY2(QTest::qWaitFor([&] { return view->screen() == RDPDesktopView::Screen::desktop; }, waitMs),
                 qPrintable(debugText(session->state())));
        QTRY_VERIFY(view->canvas()->inputView()->hasFocus());
        QVERIFY(search->text().isEmpty());

        // Closing the tab ends the session and its helper.
        app.store()->close(session);
        QTRY_VERIFY(window->workspace()->showsWelcome());
    }

};

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir displayDir;
    if (startOwnDisplay(displayDir)) {
        qputenv("DISPLAY", ownDisplay.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int status = 0;
    {
        QApplication application(argc, argv);
        WindowTests tests;
        status = QTest::qExec(&tests, argc, argv);
    }
    if (ownServer) {
        ownServer->terminate();
        ownServer->waitForFinished(5000);
        delete ownServer;
    }
    return status;
}

#include "WindowTests.moc"
