// The overlay and its input shield over a real window: only the cancel
// button and a single Escape get through; typing, clicks, wheel and
// shortcuts reach nothing; focus comes back afterwards; other windows are
// left alone. Also the host-key sheet and the dialog presenter.

#include "ConnectionLoadingOverlay.h"
#include "DialogPresenter.h"
#include "HostKeyVerificationView.h"
#include "ShownText.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

struct Window {
    QMainWindow window;
    QLineEdit *field = new QLineEdit;
    QPushButton *button = new QPushButton(u"other"_s);
    QScrollBar *scrollBar = new QScrollBar(Qt::Vertical);
    QAction *shortcut = new QAction(&window);
    int shortcutCount = 0;
    int buttonCount = 0;

    Window()
    {
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addWidget(scrollBar);
        scrollBar->setRange(0, 100);
        window.setCentralWidget(central);
        shortcut->setShortcut(QKeySequence(u"Ctrl+N"_s));
        window.addAction(shortcut);
        QObject::connect(shortcut, &QAction::triggered, [this] { ++shortcutCount; });
        QObject::connect(button, &QPushButton::clicked, [this] { ++buttonCount; });
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
    }
};

HostKeyPrompt prompt(bool changed)
{
    HostKeyPrompt p;
    p.server.host = u"fe80::1"_s;
    p.server.port = 2222;
    p.current.algorithm = u"ssh-ed25519"_s;
    p.current.fingerprint = u"SHA256:newnewnew"_s;
    if (changed) {
        HostKeyRecord old;
        old.algorithm = u"ssh-rsa"_s;
        old.fingerprint = u"SHA256:oldoldold"_s;
        p.previous = old;
    }
    return p;
}

} // namespace

class OverlayTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsPhaseAndName();
    void serverTextShowsLiterally();
    void escapeCancelsOnceAndRepeatsAreSwallowed();
    void inputElsewhereReachesNothing();
    void cancelButtonClickCancels();
    void pressOutsideReleasedOnButtonDoesNotCancel();
    void focusReturnsAfterRelease();
    void otherWindowsAreUntouched();
    void hostKeySheetVariants_data();
    void hostKeySheetVariants();
    void hostKeySheetKeys_data();
    void hostKeySheetKeys();
    void hostKeySheetDefaultRefuses();
    void presenterShowsFirstSetFieldAndClearsOnClose();
};

void OverlayTests::showsPhaseAndName()
{
    Window w;
    const QString longName = QString(200, u'服');
    ConnectionLoadingOverlay overlay(&w.window, longName, u"正在连接 SSH 端口…"_s, [] {});
    QCOMPARE(overlay.geometry(), w.window.rect());
    QCOMPARE(overlay.findChild<QLabel *>(u"phase"_s)->text(), u"正在连接 SSH 端口…"_s);
    auto *name = overlay.findChild<QLabel *>(u"serverName"_s);
    QCOMPARE(name->text(), longName);
    QVERIFY(name->height() <= name->fontMetrics().lineSpacing() * 2);
    QVERIFY(overlay.findChild<QWidget *>(u"connectionOverlayCard"_s)->width() <= 320);
    QCOMPARE(overlay.cancelButton()->accessibleDescription(), u"取消本次检查并返回工作区"_s);
    overlay.setPhase(u"正在核验服务器主机指纹…"_s);
    QCOMPARE(overlay.findChild<QLabel *>(u"phase"_s)->text(), u"正在核验服务器主机指纹…"_s);
    w.window.resize(1000, 700);
    QTRY_COMPARE(overlay.geometry(), w.window.rect());
}

// A name or a scanned key type with markup in it is shown as typed.
void OverlayTests::serverTextShowsLiterally()
{
    Window w;
    const QString name = u"<img src=\"/usr/share/pixmaps/debian-logo.png\"><b>db</b>"_s;
    ConnectionLoadingOverlay overlay(&w.window, name, u"正在连接 SSH 端口…"_s, [] {});
    auto *label = overlay.findChild<QLabel *>(u"serverName"_s);
    QCOMPARE(ShownText::of(label), name);
    overlay.setServerName(u"<i>again</i>"_s);
    QCOMPARE(ShownText::of(label), u"<i>again</i>"_s);
    QTextDocument tip;
    tip.setHtml(label->toolTip());
    QCOMPARE(tip.toPlainText(), u"<i>again</i>"_s);

    HostKeyPrompt hostile = prompt(true);
    hostile.server.name = name;
    hostile.current.algorithm = u"<b>ssh-ed25519</b>"_s;
    hostile.current.fingerprint = u"<u>SHA256:new</u>"_s;
    hostile.previous->fingerprint = u"<u>SHA256:old</u>"_s;
    HostKeyVerificationView sheet(hostile, [] {}, [] {});
    const QString shown = ShownText::under(&sheet);
    for (const QString &text : {hostile.current.algorithm, hostile.current.fingerprint, hostile.previous->fingerprint})
        QVERIFY2(shown.contains(text), qPrintable(shown));
}

void OverlayTests::escapeCancelsOnceAndRepeatsAreSwallowed()
{
    Window w;
    int cancels = 0;
    ConnectionLoadingOverlay overlay(&w.window, u"web"_s, u"p"_s, [&] { ++cancels; });
    QTest::keyPress(w.field, Qt::Key_Escape);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w.field, &repeat);
    QApplication::sendEvent(w.field, &repeat);
    QTest::keyRelease(w.field, Qt::Key_Escape);
    QCOMPARE(cancels, 1);
}

void OverlayTests::inputElsewhereReachesNothing()
{
    Window w;
    int cancels = 0;
    ConnectionLoadingOverlay overlay(&w.window, u"web"_s, u"p"_s, [&] { ++cancels; });
    QTest::keyClicks(w.field, u"abc"_s);
    QTest::keyClick(&w.window, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(w.field, Qt::Key_N, Qt::ControlModifier);
    QTest::mouseClick(w.button, Qt::LeftButton);
    QTest::mouseClick(w.button, Qt::RightButton);
    QWheelEvent wheel(QPointF(5, 5), w.scrollBar->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.scrollBar, &wheel);
    QCOMPARE(w.scrollBar->value(), 0);
    // A press that reaches a widget under the overlay directly is swallowed too.
    QTest::mouseClick(w.field, Qt::LeftButton);
    QCOMPARE(w.field->text(), QString());
    QCOMPARE(w.shortcutCount, 0);
    QCOMPARE(w.buttonCount, 0);
    QCOMPARE(cancels, 0);

    overlay.releaseInput();
    QTest::keyClick(&w.window, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(w.shortcutCount, 1);
    QTest::mouseClick(w.button, Qt::LeftButton);
    QCOMPARE(w.buttonCount, 1);
    QApplication::sendEvent(w.scrollBar, &wheel);
    QVERIFY(w.scrollBar->value() > 0); // the same wheel event moves it now
}

void OverlayTests::cancelButtonClickCancels()
{
    Window w;
    int cancels = 0;
    ConnectionLoadingOverlay overlay(&w.window, u"web"_s, u"p"_s, [&] { ++cancels; });
    QTest::mouseClick(overlay.cancelButton(), Qt::LeftButton);
    QCOMPARE(cancels, 1);
    // A right click on it does nothing.
    QTest::mouseClick(overlay.cancelButton(), Qt::RightButton);
    QCOMPARE(cancels, 1);
}

void OverlayTests::pressOutsideReleasedOnButtonDoesNotCancel()
{
    Window w;
    int cancels = 0;
    ConnectionLoadingOverlay overlay(&w.window, u"web"_s, u"p"_s, [&] { ++cancels; });
    QPushButton *cancel = overlay.cancelButton();
    QTest::mousePress(&overlay, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(cancel, Qt::LeftButton, {}, cancel->rect().center());
    QCOMPARE(cancels, 0);
    QVERIFY(!cancel->isDown());
}

void OverlayTests::focusReturnsAfterRelease()
{
    Window w;
    {
        ConnectionLoadingOverlay overlay(&w.window, u"web"_s, u"p"_s, [] {});
        QVERIFY(QApplication::focusWidget() != w.field);
    }
    QTRY_COMPARE(QApplication::focusWidget(), w.field);
    QTest::keyClicks(w.field, u"ok"_s);
    QCOMPARE(w.field->text(), u"ok"_s);
}

void OverlayTests::otherWindowsAreUntouched()
{
    Window w;
    ConnectionLoadingOverlay overlay(&w.window, u"web"_s, u"p"_s, [] {});
    QLineEdit other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QTest::keyClicks(&other, u"free"_s);
    QCOMPARE(other.text(), u"free"_s);
}

void OverlayTests::hostKeySheetVariants_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("currentBox");
    QTest::addColumn<QString>("trustText");
    QTest::newRow("first seen") << false << u"首次连接确认"_s << u"checkmark.shield"_s << u"主机指纹"_s << u"信任并连接"_s;
    QTest::newRow("changed") << true << u"服务器指纹已变化"_s << u"exclamationmark.triangle.fill"_s << u"新指纹"_s
                             << u"已核对，更新并连接"_s;
}

void OverlayTests::hostKeySheetVariants()
{
    QFETCH(bool, changed);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    QFETCH(QString, currentBox);
    QFETCH(QString, trustText);

    HostKeyVerificationView sheet(prompt(changed), [] {}, [] {});
    sheet.show();
    QCOMPARE(sheet.findChild<QLabel *>(u"title"_s)->text(), title);
    QCOMPARE(sheet.findChild<QLabel *>(u"titleIcon"_s)->property("symbol").toString(), symbol);
    QCOMPARE(sheet.findChild<QLabel *>(u"address"_s)->text(), u"[fe80::1]:2222"_s); // the port reads apart
    QCOMPARE(sheet.findChild<QLabel *>(u"algorithm"_s)->text(), u"ssh-ed25519"_s);
    QCOMPARE(sheet.findChild<QGroupBox *>(u"currentFingerprint"_s)->title(), currentBox);
    auto *current = sheet.findChild<QLabel *>(u"currentFingerprintText"_s);
    QCOMPARE(current->text(), u"SHA256:newnewnew"_s);
    QVERIFY(current->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto *previous = sheet.findChild<QGroupBox *>(u"previousFingerprint"_s);
    QCOMPARE(previous != nullptr, changed);
    if (changed)
        QCOMPARE(sheet.findChild<QLabel *>(u"previousFingerprintText"_s)->text(), u"SHA256:oldoldold"_s);
    QCOMPARE(sheet.findChild<QPushButton *>(u"trust"_s)->text(), trustText);
    QCOMPARE(sheet.width(), 520);
}

void OverlayTests::hostKeySheetKeys_data()
{
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("cancels");
    QTest::addColumn<int>("trusts");
    QTest::newRow("Return on 取消") << 0 << int(Qt::Key_Return) << 1 << 0;
    QTest::newRow("keypad Enter on 取消") << 0 << int(Qt::Key_Enter) << 1 << 0;
    QTest::newRow("Tab, Return on the trust button") << 1 << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("Tab, keypad Enter on the trust button") << 1 << int(Qt::Key_Enter) << 0 << 1;
    QTest::newRow("Tab twice, Return on 取消 again") << 2 << int(Qt::Key_Return) << 1 << 0;
}

// Return presses the button that has the keyboard, as in every other sheet;
// the keys go where the platform sends them, to the focused widget.
void OverlayTests::hostKeySheetKeys()
{
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(int, cancels);
    QFETCH(int, trusts);
    int cancelled = 0, trusted = 0;
    HostKeyVerificationView sheet(prompt(tabs % 2 == 1), [&] { ++cancelled; }, [&] { ++trusted; });
    sheet.show();
    sheet.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QCOMPARE(QApplication::focusWidget(), sheet.findChild<QPushButton *>(u"cancel"_s));
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Tab);
    const auto modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(sheet.windowHandle(), Qt::Key(key), modifiers);
    QCOMPARE(cancelled, cancels);
    QCOMPARE(trusted, trusts);
}

// With no button focused, Return is the default's, 取消: it never trusts;
// Escape refuses and a click trusts.
void OverlayTests::hostKeySheetDefaultRefuses()
{
    int cancels = 0, trusts = 0;
    HostKeyVerificationView sheet(prompt(false), [&] { ++cancels; }, [&] { ++trusts; });
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QTest::keyClick(&sheet, Qt::Key_Return);
    QCOMPARE(trusts, 0);
    QCOMPARE(cancels, 1);
    HostKeyVerificationView escaped(prompt(false), [&] { ++cancels; }, [&] { ++trusts; });
    escaped.show();
    QTest::keyClick(&escaped, Qt::Key_Escape);
    QCOMPARE(cancels, 2);
    QCOMPARE(trusts, 0);
    HostKeyVerificationView again(prompt(true), [&] { ++cancels; }, [&] { ++trusts; });
    again.show();
    QTest::mouseClick(again.findChild<QPushButton *>(u"trust"_s), Qt::LeftButton);
    QCOMPARE(trusts, 1);
}

void OverlayTests::presenterShowsFirstSetFieldAndClearsOnClose()
{
    QMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    std::optional<QString> first, second;
    DialogPresenter presenter(&window);
    const auto addDialog = [&](const QString &name, std::optional<QString> *field) {
        presenter.addDialog({name, [field] { return *field; },
                             [field](QWidget *parent) {
                                 auto *box = new QMessageBox(QMessageBox::NoIcon, u"Quellmark"_s, **field,
                                                             QMessageBox::Ok, parent);
                                 return static_cast<QDialog *>(box);
                             },
                             [field] { field->reset(); }});
    };
    addDialog(u"first"_s, &first);
    addDialog(u"second"_s, &second);

    second = u"b"_s;
    first = u"a"_s;
    presenter.update();
    QCOMPARE(presenter.currentName(), u"first"_s);
    // A new value replaces the content of the dialog that is up.
    first = u"a2"_s;
    presenter.update();
    QCOMPARE(static_cast<QMessageBox *>(presenter.currentDialog())->text(), u"a2"_s);

    // Closed by the user: its field is cleared and the next one shows.
    presenter.currentDialog()->reject();
    QCOMPARE(first, std::nullopt);
    QCOMPARE(presenter.currentName(), u"second"_s);
    // Cleared from outside: the dialog goes, nothing else is touched.
    second.reset();
    presenter.update();
    QCOMPARE(presenter.currentDialog(), nullptr);
}

QTEST_MAIN(OverlayTests)
#include "OverlayTests.moc"
