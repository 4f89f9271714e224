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
    QTemporaryDir m_serverDir{QDir::tempPath() + u"/qm-rdp-window.XXXXXX"_s};

    bool runFixture(const QString &command)
    {
        QProcess p;
        p.setStandardErrorFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(TestSupport::fixture(u"rdp"_s), {command, m_serverDir.path()});
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    void cleanupTestCase() { runFixture(u"stop"_s); }

    void addConnectSeeAndType()
    {
        QM_REQUIRE_PEER(!ownDisplay.isEmpty(), "no X server of our own (Xvfb)");
        // Our own shadow server: this test types into its xterm.
        QM_REQUIRE_PEER(runFixture(u"start"_s), "the RDP shadow server could not be started");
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
