// Input mapping, offscreen: the fitted picture and the pointer on it, the
// wheel, the key table and modifiers, and the release of everything held
// when the view loses the input. Key events carry the native codes the
// X server would give (the offscreen platform has none of its own).

#include "ConnectedTab.h"
#include "RDPDisplayGeometry.h"
#include "RDPInputView.h"
#include "RDPKeyMap.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 xkb(quint32 evdev) { return evdev + 8; }

// held: the modifiers the event reports, as X reports them: those held
// before the key (so a modifier's own press does not name it).
void key(QWidget *target, QEvent::Type type, quint32 nativeCode, const QString &text = {}, bool repeat = false,
         Qt::KeyboardModifiers held = Qt::NoModifier)
{
    QKeyEvent event(type, Qt::Key_unknown, held, nativeCode, 0, 0, text, repeat);
    QApplication::sendEvent(target, &event);
}

void tap(QWidget *target, quint32 nativeCode, const QString &text = {})
{
    key(target, QEvent::KeyPress, nativeCode, text);
    key(target, QEvent::KeyRelease, nativeCode, text);
}

void mouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, const QPointF &at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void wheel(QWidget *target, const QPointF &at, QPoint pixels, QPoint angle)
{
    QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &event);
}

QByteArrayList repeated(const QByteArray &line, int times)
{
    QByteArrayList lines;
    for (int i = 0; i < times; ++i)
        lines << line;
    return lines;
}

} // namespace

class InputTests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConnectedTab::Tab> m_tab;
    std::unique_ptr<QWidget> m_window;
    RDPInputView *m_view = nullptr;
    QLineEdit *m_other = nullptr;

private Q_SLOTS:
    void fitted_data();
    void fitted();
    void pointerMapping_data();
    void pointerMapping();

    void init();
    void cleanup();
    void pressDragRelease();
    void pressOnTheBarsDoesNothing();
    void onlyAPressOnThePictureFocuses_data();
    void onlyAPressOnThePictureFocuses();
    void accessibleAsAGroup();
    void buttonsAndMotion();
    void wheel_data();
    void wheel();
    void precisePixelsCarry();
    void keyTable_data();
    void keyTable();
    void typedText_data();
    void typedText();
    void heldKeyRepeats();
    void modifiers();
    void staleModifiersAreReleased_data();
    void staleModifiersAreReleased();
    void focusInReleasesStaleModifiers();
    void keyboardGrabbedWhileFocused();
    void capsLockToggles();
    void focusLossReleasesEverything_data();
    void focusLossReleasesEverything();
    void notConnectedSendsNothing();
};

void InputTests::fitted_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("wide picture") << QSizeF(1280, 800) << QRectF(0, 0, 1000, 1000) << QRectF(0, 187.5, 1000, 625);
    QTest::newRow("tall area offset") << QSizeF(100, 200) << QRectF(10, 20, 300, 100) << QRectF(135, 20, 50, 100);
    QTest::newRow("same shape") << QSizeF(1024, 768) << QRectF(0, 0, 512, 384) << QRectF(0, 0, 512, 384);
    QTest::newRow("zero width") << QSizeF(0, 800) << QRectF(0, 0, 1000, 1000) << QRectF();
    QTest::newRow("zero height area") << QSizeF(1280, 800) << QRectF(0, 0, 1000, 0) << QRectF();
    QTest::newRow("not a number") << QSizeF(std::numeric_limits<qreal>::quiet_NaN(), 800) << QRectF(0, 0, 10, 10)
                                  << QRectF();
}

void InputTests::fitted()
{
    QFETCH(QSizeF, size);
    QFETCH(QRectF, rect);
    QFETCH(QRectF, expected);
    QCOMPARE(RDPDisplayGeometry::fitted(size, rect), expected);
}

void InputTests::pointerMapping_data()
{
    QTest::addColumn<QSize>("remote");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<bool>("clamp");
    QTest::addColumn<QPoint>("expected"); // (-1, -1): nothing
    const QSize remote(1280, 800);
    QTest::newRow("top-right corner") << remote << QPointF(1000, 187.5) << false << QPoint(1279, 0);
    QTest::newRow("bottom-left corner") << remote << QPointF(0, 812.5) << false << QPoint(0, 799);
    QTest::newRow("centre") << remote << QPointF(500, 500) << false << QPoint(640, 400);
    QTest::newRow("on the bar") << remote << QPointF(500, 100) << false << QPoint(-1, -1);
    QTest::newRow("on the bar, clamped") << remote << QPointF(500, 100) << true << QPoint(640, 0);
    QTest::newRow("left of the view, clamped") << remote << QPointF(-50, 500) << true << QPoint(0, 400);
    QTest::newRow("no picture") << QSize(0, 800) << QPointF(500, 500) << true << QPoint(-1, -1);
}

void InputTests::pointerMapping()
{
    QFETCH(QSize, remote);
    QFETCH(QPointF, at);
    QFETCH(bool, clamp);
    QFETCH(QPoint, expected);
    QWidget window;
    auto *view = new RDPInputView(&window);
    window.resize(1000, 1000);
    view->setGeometry(0, 0, 1000, 1000);
    view->setRemotePixelSize(remote);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const std::optional<QPoint> got = view->target(at, clamp);
    QCOMPARE(got.value_or(QPoint(-1, -1)), expected);
}

void InputTests::init()
{
    m_tab = std::make_unique<ConnectedTab::Tab>();
    QVERIFY(m_tab->connectNow());
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 1000);
    m_view = new RDPInputView(m_window.get());
    m_view->setGeometry(0, 0, 1000, 1000);
    m_view->setRemotePixelSize(QSize(1280, 800));
    m_view->setRuntime(m_tab->runtime());
    m_other = new QLineEdit(m_window.get());
    m_other->setGeometry(0, 0, 10, 10);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void InputTests::cleanup()
{
    m_window.reset();
    m_view = nullptr;
    m_tab.reset();
}

void InputTests::pressDragRelease()
{
    // Pressed on the picture, dragged beyond its left edge, released there.
    mouse(m_view, QEvent::MouseButtonPress, Qt::LeftButton, QPointF(500, 500));
    QVERIFY(m_view->hasFocus());
    mouse(m_view, QEvent::MouseMove, Qt::LeftButton, QPointF(-40, 300));
    mouse(m_view, QEvent::MouseButtonRelease, Qt::LeftButton, QPointF(-40, 300));
    QCOMPARE(m_tab->lines(), (QByteArrayList{"M 36864 640 400", "M 2048 0 144", "M 4096 0 144"}));
    QVERIFY(m_view->pressedButtons().isEmpty());
}

void InputTests::pressOnTheBarsDoesNothing()
{
    mouse(m_view, QEvent::MouseButtonPress, Qt::LeftButton, QPointF(500, 100));
    QVERIFY(!m_view->hasFocus());
    mouse(m_view, QEvent::MouseButtonRelease, Qt::LeftButton, QPointF(500, 500));
    mouse(m_view, QEvent::MouseMove, Qt::NoButton, QPointF(500, 100)); // off the picture, no button held
    QCOMPARE(m_tab->lines(), QByteArrayList());
}

void InputTests::onlyAPressOnThePictureFocuses_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<bool>("focused");
    QTest::newRow("on the picture") << QPoint(500, 500) << true << true;
    QTest::newRow("on the bar above") << QPoint(500, 100) << true << false;
    QTest::newRow("on the bar below") << QPoint(500, 950) << true << false;
    QTest::newRow("activating an inactive window") << QPoint(500, 500) << false << false;
}

// Spontaneous presses, as the window system gives them: Qt's own click
// focus would take the keyboard before the view sees the press.
void InputTests::onlyAPressOnThePictureFocuses()
{
    QFETCH(QPoint, at);
    QFETCH(bool, windowActive);
    QFETCH(bool, focused);
    m_other->setFocus();
    std::unique_ptr<QWidget> elsewhere;
    if (!windowActive) {
        elsewhere = std::make_unique<QWidget>();
        elsewhere->show();
        elsewhere->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(elsewhere.get()));
    }
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(m_view->hasFocus() || m_window->focusWidget() == m_view, focused);
    if (!focused) {
        QCOMPARE(m_window->focusWidget(), static_cast<QWidget *>(m_other));
        QCOMPARE(m_tab->lines(), QByteArrayList());
    }
}

void InputTests::accessibleAsAGroup()
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_view);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Grouping);
    QCOMPARE(accessible->text(QAccessible::Name), u"Windows 远程桌面"_s);
    QCOMPARE(accessible->text(QAccessible::Help), u"点击远程桌面后，可以使用键盘、鼠标及滚轮控制。"_s);
}

void InputTests::buttonsAndMotion()
{
    mouse(m_view, QEvent::MouseButtonPress, Qt::RightButton, QPointF(0, 187.5));
    mouse(m_view, QEvent::MouseButtonRelease, Qt::RightButton, QPointF(0, 187.5));
    mouse(m_view, QEvent::MouseButtonPress, Qt::MiddleButton, QPointF(1000, 812.5));
    mouse(m_view, QEvent::MouseButtonRelease, Qt::MiddleButton, QPointF(1000, 812.5));
    mouse(m_view, QEvent::MouseButtonPress, Qt::BackButton, QPointF(500, 500));
    mouse(m_view, QEvent::MouseMove, Qt::NoButton, QPointF(250, 500));
    QCOMPARE(m_tab->lines(), (QByteArrayList{"M 40960 0 0", "M 8192 0 0", "M 49152 1279 799", "M 16384 1279 799",
                                            "M 2048 320 400"}));
    QCOMPARE(m_view->lastPoint(), QPoint(320, 400));
}

void InputTests::wheel_data()
{
    QTest::addColumn<QPoint>("pixels");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("one notch up") << QPoint() << QPoint(0, 120) << QByteArrayList{"M 632 640 400"};
    QTest::newRow("one notch down") << QPoint() << QPoint(0, -120) << QByteArrayList{"M 904 640 400"};
    QTest::newRow("20 notches: 16, none carried") << QPoint() << QPoint(0, 2400) << repeated("M 632 640 400", 16);
    QTest::newRow("tilt left") << QPoint() << QPoint(120, 0) << QByteArrayList{"M 1416 0 0"};
    QTest::newRow("tilt right") << QPoint() << QPoint(-120, 0) << QByteArrayList{"M 1144 0 0"};
    QTest::newRow("precise +24 horizontal") << QPoint(24, 0) << QPoint(24, 0) << repeated("M 1416 0 0", 2);
    QTest::newRow("vertical before horizontal") << QPoint() << QPoint(-120, 240)
                                                << QByteArrayList{"M 632 640 400", "M 632 640 400", "M 1144 0 0"};
    QTest::newRow("half a notch") << QPoint() << QPoint(0, 60) << QByteArrayList();
}

void InputTests::wheel()
{
    QFETCH(QPoint, pixels);
    QFETCH(QPoint, angle);
    QFETCH(QByteArrayList, expected);
    ::wheel(m_view, QPointF(500, 500), pixels, angle);
    QCOMPARE(m_tab->lines(), expected);
}

void InputTests::precisePixelsCarry()
{
    // 30 pixels: two steps, half a step kept; six more make the third.
    ::wheel(m_view, QPointF(500, 500), QPoint(0, 30), QPoint(0, 30));
    QCOMPARE(m_view->scrollRemainder(), QPointF(0, 0.5));
    ::wheel(m_view, QPointF(500, 500), QPoint(0, 6), QPoint(0, 6));
    QCOMPARE(m_tab->lines(), repeated("M 632 640 400", 3));
    // Over the bars nothing is counted.
    ::wheel(m_view, QPointF(500, 50), QPoint(0, 600), QPoint(0, 600));
    QCOMPARE(m_tab->lines(), QByteArrayList());
}

void InputTests::keyTable_data()
{
    QTest::addColumn<quint32>("evdev");
    QTest::addColumn<int>("scan");
    const std::pair<quint32, int> keys[] = {
        {30, 30},   {16, 16},   {44, 44},   {2, 2},     {11, 11},   {12, 12},   {13, 13},   {14, 14},
        {15, 15},   {28, 28},   {1, 1},     {57, 57},   {41, 41},   {43, 43},   {51, 51},   {52, 52},
        {53, 53},   {86, 86},   {55, 55},   {74, 74},   {78, 78},   {83, 83},   {69, 69},   {71, 71},
        {82, 82},   {59, 59},   {68, 68},   {87, 87},   {88, 88},   {96, 284},  {98, 309},  {102, 327},
        {103, 328}, {104, 329}, {105, 331}, {106, 333}, {107, 335}, {108, 336}, {109, 337}, {110, 338},
        {111, 339},
    };
    for (const auto &[evdev, scan] : keys)
        QTest::addRow("evdev %u", evdev) << evdev << scan;
}

void InputTests::keyTable()
{
    QFETCH(quint32, evdev);
    QFETCH(int, scan);
    QCOMPARE(RDPKeyMap::scanCode(xkb(evdev)), std::optional<int>(scan));
    m_view->setFocus();
    tap(m_view, xkb(evdev), u"x"_s); // the text is not used
    const QByteArray number = QByteArray::number(scan);
    QCOMPARE(m_tab->lines(), (QByteArrayList{"K " + number + " 1", "K " + number + " 0"}));
}

void InputTests::typedText_data()
{
    QTest::addColumn<quint32>("evdev");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("keypad equals") << quint32(117) << u"="_s << QByteArrayList{"U 61 1", "U 61 0"};
    QTest::newRow("a character beyond the BMP") << quint32(0) << u"\U0001F600"_s
                                                << QByteArrayList{"U 55357 1", "U 55357 0", "U 56832 1", "U 56832 0"};
    QTest::newRow("F13 gives no text") << quint32(183) << QString() << QByteArrayList();
    QTest::newRow("a control character") << quint32(0) << u"\u0001"_s << QByteArrayList();
    QTest::newRow("the function-key range") << quint32(0) << u"\uF704"_s << QByteArrayList();
    QTest::newRow("left Super") << quint32(125) << QString() << QByteArrayList();
    QTest::newRow("right Super") << quint32(126) << QString() << QByteArrayList();
}

void InputTests::typedText()
{
    QFETCH(quint32, evdev);
    QFETCH(QString, text);
    QFETCH(QByteArrayList, expected);
    m_view->setFocus();
    tap(m_view, evdev ? xkb(evdev) : 0, text);
    QCOMPARE(m_tab->lines(), expected);
    QVERIFY(m_view->pressedKeys().isEmpty());
}

void InputTests::heldKeyRepeats()
{
    m_view->setFocus();
    key(m_view, QEvent::KeyPress, xkb(30), u"a"_s);
    key(m_view, QEvent::KeyRelease, xkb(30), u"a"_s, true); // auto-repeat: dropped
    key(m_view, QEvent::KeyPress, xkb(30), u"a"_s, true);
    key(m_view, QEvent::KeyRelease, xkb(30), u"a"_s);
    key(m_view, QEvent::KeyRelease, xkb(30), u"a"_s); // not held any more
    QCOMPARE(m_tab->lines(), (QByteArrayList{"K 30 1", "K 30 1", "K 30 0"}));
}

void InputTests::modifiers()
{
    m_view->setFocus();
    constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    key(m_view, QEvent::KeyPress, xkb(42));                    // left Shift
    key(m_view, QEvent::KeyPress, xkb(54), {}, false, shift);  // right Shift while left is held
    key(m_view, QEvent::KeyRelease, xkb(42), {}, false, shift);
    key(m_view, QEvent::KeyPress, xkb(54), {}, false, shift);  // already held
    key(m_view, QEvent::KeyRelease, xkb(54), {}, false, shift);
    tap(m_view, xkb(97));  // right Control
    tap(m_view, xkb(100)); // right Alt
    tap(m_view, xkb(29));  // left Control
    tap(m_view, xkb(56));  // left Alt
    // Super with a letter sends only the letter.
    key(m_view, QEvent::KeyPress, xkb(125));
    tap(m_view, xkb(30), u"a"_s);
    key(m_view, QEvent::KeyRelease, xkb(125));
    QCOMPARE(m_tab->lines(), (QByteArrayList{"K 42 1", "K 54 1", "K 42 0", "K 54 0", "K 285 1", "K 285 0", "K 312 1",
                                            "K 312 0", "K 29 1", "K 29 0", "K 56 1", "K 56 0", "K 30 1", "K 30 0"}));
}

void InputTests::staleModifiersAreReleased_data()
{
    QTest::addColumn<int>("modifier");           // evdev code of the held modifier key
    QTest::addColumn<Qt::KeyboardModifiers>("reported"); // with the next key
    QTest::addColumn<QByteArrayList>("lines");
    const Qt::KeyboardModifiers none;
    QTest::newRow("Alt+Tab swallowed the release of Alt")
        << 56 << none << QByteArrayList{"K 56 1", "K 56 0", "K 38 1", "K 38 0"};
    QTest::newRow("Alt still held") << 56 << Qt::KeyboardModifiers(Qt::AltModifier)
                                    << QByteArrayList{"K 56 1", "K 38 1", "K 38 0"};
    QTest::newRow("Alt Gr reads as a group switch") << 100 << Qt::KeyboardModifiers(Qt::GroupSwitchModifier)
                                                    << QByteArrayList{"K 312 1", "K 38 1", "K 38 0"};
    QTest::newRow("Control released elsewhere")
        << 97 << Qt::KeyboardModifiers(Qt::ShiftModifier) << QByteArrayList{"K 285 1", "K 285 0", "K 38 1", "K 38 0"};
    QTest::newRow("Shift still held") << 42 << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::AltModifier)
                                      << QByteArrayList{"K 42 1", "K 38 1", "K 38 0"};
}

// A held modifier that the next key event no longer reports was released
// where the view could not see it: the server hears of it first.
void InputTests::staleModifiersAreReleased()
{
    QFETCH(int, modifier);
    QFETCH(Qt::KeyboardModifiers, reported);
    QFETCH(QByteArrayList, lines);
    m_view->setFocus();
    key(m_view, QEvent::KeyPress, xkb(modifier));
    key(m_view, QEvent::KeyPress, xkb(38), u"l"_s, false, reported);
    key(m_view, QEvent::KeyRelease, xkb(38), u"l"_s, false, reported);
    QCOMPARE(m_tab->lines(), lines);
}

// The focus coming back asks the keyboard what is held.
void InputTests::focusInReleasesStaleModifiers()
{
    m_view->setFocus();
    key(m_view, QEvent::KeyPress, xkb(56));
    key(m_view, QEvent::KeyPress, xkb(29), {}, false, Qt::AltModifier);
    // Offscreen, the keyboard's state is the last real event's: one with none held.
    QTest::keyClick(m_other, Qt::Key_A);
    QCOMPARE(QGuiApplication::queryKeyboardModifiers(), Qt::NoModifier);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(m_view, &focusIn);
    QByteArrayList lines = m_tab->lines();
    QCOMPARE(lines.mid(0, 2), (QByteArrayList{"K 56 1", "K 29 1"}));
    lines = lines.mid(2);
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, (QByteArrayList{"K 29 0", "K 56 0"}));
    QVERIFY(m_view->pressedKeys().isEmpty());
}

// While the view has the keyboard it holds it against the window manager;
// a click anywhere else in the window (which takes the keyboard too), the
// focus or the window leaving it give it back.
void InputTests::keyboardGrabbedWhileFocused()
{
    auto *bar = new QWidget(m_window.get()); // takes no focus, as a tab strip's gap
    bar->setGeometry(0, 990, 1000, 10);
    bar->show();
    QVERIFY(!m_view->isGrabbingKeys());
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(500, 500));
    QVERIFY(m_view->hasFocus());
    QVERIFY(m_view->isGrabbingKeys());
    QCOMPARE(QWidget::keyboardGrabber(), static_cast<QWidget *>(m_view));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!m_view->hasFocus()); // the keyboard goes with the grab
    QVERIFY(!m_view->isGrabbingKeys());
    QCOMPARE(QWidget::keyboardGrabber(), nullptr);

    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(500, 500));
    QVERIFY(m_view->isGrabbingKeys());
    QTest::mouseClick(m_other, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QVERIFY(!m_view->isGrabbingKeys());

    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(500, 500));
    QVERIFY(m_view->isGrabbingKeys());
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QVERIFY(!m_view->isGrabbingKeys());
    QCOMPARE(QWidget::keyboardGrabber(), nullptr);
}

void InputTests::capsLockToggles()
{
    m_view->setFocus();
    tap(m_view, xkb(58));
    tap(m_view, xkb(58));
    QCOMPARE(m_tab->lines(), (QByteArrayList{"K 58 1", "K 58 0", "K 58 1", "K 58 0"}));
    QVERIFY(m_view->pressedKeys().isEmpty());
}

void InputTests::focusLossReleasesEverything_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("focus to another widget") << u"focus"_s;
    QTest::newRow("window deactivated") << u"window"_s;
    QTest::newRow("hidden") << u"hide"_s;
    QTest::newRow("another runtime") << u"runtime"_s;
}

void InputTests::focusLossReleasesEverything()
{
    QFETCH(QString, how);
    mouse(m_view, QEvent::MouseButtonPress, Qt::LeftButton, QPointF(500, 500));
    mouse(m_view, QEvent::MouseButtonPress, Qt::RightButton, QPointF(250, 500));
    key(m_view, QEvent::KeyPress, xkb(42));
    key(m_view, QEvent::KeyPress, xkb(30), u"A"_s, false, Qt::ShiftModifier);
    QCOMPARE(m_tab->lines().size(), 4);

    if (how == u"focus"_s) {
        m_other->setFocus();
    } else if (how == u"window"_s) {
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        QVERIFY(!m_window->isActiveWindow());
    } else if (how == u"hide"_s) {
        m_view->hide();
    } else {
        m_view->setRuntime(nullptr);
    }
    QByteArrayList released = m_tab->lines();
    std::sort(released.begin(), released.end());
    QCOMPARE(released, (QByteArrayList{"K 30 0", "K 42 0", "M 4096 320 400", "M 8192 320 400"}));
    QVERIFY(m_view->pressedKeys().isEmpty());
    QVERIFY(m_view->pressedButtons().isEmpty());
}

void InputTests::notConnectedSendsNothing()
{
    TerminalSession &session = *m_tab->session;
    session.setState(ConnectionState::connecting());
    m_view->setFocus();
    key(m_view, QEvent::KeyPress, xkb(30), u"a"_s);
    mouse(m_view, QEvent::MouseButtonPress, Qt::LeftButton, QPointF(500, 500));
    QVERIFY(m_view->pressedKeys().contains(30));
    QVERIFY(m_view->pressedButtons().contains(0x1000));
    m_view->releaseInput(); // dropped as well, and not retried later
    session.setState(ConnectionState::connected());
    QCOMPARE(m_tab->lines(), QByteArrayList());
    QCOMPARE(m_view->lastPoint(), QPoint(640, 400));
}

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    InputTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "InputTests.moc"
