// Where a window's keyboard goes when the window is active again, offscreen:
// a window whose first control is a search field, a home control, and a
// narrow scroll area with a button that greys out while its sheet is up.

#include "WindowFocusKeeper.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Not qWaitForWindowActive: it counts a sheet as active with its window,
// before the sheet itself is.
bool becomesActive(QWidget *window)
{
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

struct Window {
    QWidget window;
    QLineEdit *search = new QLineEdit;
    QLineEdit *home = new QLineEdit;
    QPushButton *edit = new QPushButton(u"编辑"_s);
    QPushButton *overwrite = new QPushButton(u"覆盖"_s);
    QScrollArea *area = new QScrollArea;
    QPointer<QDialog> sheet;

    Window()
    {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(search); // the first control of the Tab chain
        column->addWidget(home);
        // Wider than its area: 覆盖 lies a scroll away from 编辑.
        auto *tool = new QWidget;
        auto *row = new QHBoxLayout(tool);
        row->addWidget(edit);
        row->addSpacing(900);
        row->addWidget(overwrite);
        area->setWidget(tool);
        area->setFixedWidth(300);
        column->addWidget(area);
        window.resize(400, 300);
        // 编辑 greys out while its sheet is being opened, as the file tool's
        // does while it reads the file; it is usable again once the sheet is up.
        QObject::connect(edit, &QPushButton::clicked, &window, [this] {
            edit->setEnabled(false);
            sheet = new QDialog(&window);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->open();
            edit->setEnabled(true);
        });
        new WindowFocusKeeper(&window, [this] { return home; });
        window.show();
    }
    bool activate()
    {
        window.activateWindow();
        return becomesActive(&window);
    }
};

// Keys as the platform delivers them: to whatever has the window's focus.
void type(QWidget *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

} // namespace

class WindowFocusKeeperTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aLostFocusGoesHomeNotToTheSearchField_data();
    void aLostFocusGoesHomeNotToTheSearchField();
    void aGreyedOutControlGetsTheKeyboardBack();
    void aControlTheUserLeftKeepsIt();
};

void WindowFocusKeeperTests::aLostFocusGoesHomeNotToTheSearchField_data()
{
    QTest::addColumn<bool>("sheet");
    QTest::newRow("another window in front") << false;
    QTest::newRow("a sheet over the window") << true;
}

// The control with the keyboard goes while the user is away (an old
// terminal replaced): coming back, typing goes home, not to the search field.
void WindowFocusKeeperTests::aLostFocusGoesHomeNotToTheSearchField()
{
    QFETCH(bool, sheet);
    Window w;
    QVERIFY(w.activate());
    auto *doomed = new QLineEdit;
    w.window.layout()->addWidget(doomed);
    doomed->setFocus();
    QTRY_VERIFY(doomed->hasFocus());

    QDialog over(sheet ? &w.window : nullptr);
    if (sheet)
        over.setWindowModality(Qt::WindowModal);
    over.show();
    over.activateWindow();
    QVERIFY(becomesActive(&over));
    delete doomed;
    QVERIFY(!w.window.focusWidget());
    over.hide();
    QVERIFY(w.activate());
    type(&w.window, u"Qm-Pass-1"_s);
    QCOMPARE(w.home->text(), u"Qm-Pass-1"_s);
    QVERIFY(w.search->text().isEmpty());
}

// Qt moves the keyboard on from a control that greys out; once its sheet
// closes, the keyboard is back on it, and it is scrolled into view.
void WindowFocusKeeperTests::aGreyedOutControlGetsTheKeyboardBack()
{
    Window w;
    QVERIFY(w.activate());
    w.edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.edit->hasFocus());
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Space);
    QVERIFY(w.sheet);
    QVERIFY(becomesActive(w.sheet));
    QCOMPARE(w.window.focusWidget(), w.overwrite); // Qt's own move
    QTest::keyClick(w.sheet->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!w.sheet);
    // Offscreen there is no window manager to hand the activation back.
    QVERIFY(w.activate());
    QCOMPARE(QApplication::focusWidget(), w.edit);
    QCOMPARE(w.area->horizontalScrollBar()->value(), 0);
}

// Where the user moved the keyboard after the program did, it stays.
void WindowFocusKeeperTests::aControlTheUserLeftKeepsIt()
{
    Window w;
    QVERIFY(w.activate());
    w.edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.edit->hasFocus());
    w.edit->setEnabled(false);
    QCOMPARE(QApplication::focusWidget(), w.overwrite);
    w.edit->setEnabled(true);
    QTest::mouseClick(w.search, Qt::LeftButton);
    QVERIFY(w.search->hasFocus());
    QDialog other;
    other.show();
    other.activateWindow();
    QVERIFY(becomesActive(&other));
    other.hide();
    QVERIFY(w.activate());
    QCOMPARE(QApplication::focusWidget(), w.search);
}

QTEST_MAIN(WindowFocusKeeperTests)
#include "WindowFocusKeeperTests.moc"
