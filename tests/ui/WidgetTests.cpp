// The shared small widgets: the segmented picker, the empty state, the
// one-field dialog, the literal and the eliding label and message box, menu
// and tooltip texts, header bars, dividers, symbol buttons, title levels,
// and the open panel in ~/.ssh.

#include "Divider.h"
#include "ElidingLabel.h"
#include "EmptyStateView.h"
#include "HeaderBar.h"
#include "OutsideText.h"
#include "PlainMessageBox.h"
#include "PlainTextLabel.h"
#include "SSHFolderChooser.h"
#include "SegmentedControl.h"
#include "FocusFrame.h"
#include "SymbolButton.h"
#include "ShownText.h"
#include "TextEntryDialog.h"
#include "TestSupport.h"
#include "TextStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// One string shared by the literal-text tests. It holds paired tags, an ampersand, an image and a
// link, so a widget that read it as rich text, or took the & as a shortcut mark, would show
// something other than these exact characters.
const QString hostile = u"<b>R&D</b> <img src=\"/tmp/x.png\"> <a href=\"https://example.invalid\">x</a>"_s;
}

// Qt Test runs each private slot as a test of its own. A slot ending in _data is not a test: it
// fills the table for the slot with the same name before the suffix, which then runs once per row.
// Rename the two together, or the rows no longer reach their test.
class WidgetTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void segmentClickMakesItCurrent();
    void segmentSetByCodeIsNotActivation();
    void tabEntersOnTheCheckedSegment_data();
    void tabEntersOnTheCheckedSegment();
    void focusFrameShowsWithTheFocus();
    void emptyStateHidesWhatIsNotGiven();
    void emptyStateShowsTextLiterally();
    void emptyStateActionRow();
    void emptyStateFitsItsHeight_data();
    void emptyStateFitsItsHeight();
    void elidingLabel_data();
    void elidingLabel();
    void elidingLabelKeepsOneLine();
    void elidingLabelColour();
    void headerBarPaintsItsGround_data();
    void headerBarPaintsItsGround();
    void dividerIsAThinLine_data();
    void dividerIsAThinLine();
    void symbolButton();
    void titleLevels();
    void textEntryKeys_data();
    void textEntryKeys();
    void textEntryButtons();
    void plainLabelShowsMarkupLiterally();
    void messageBoxShowsEveryTextLiterally();
    void messageBoxFitsItsText_data();
    void messageBoxFitsItsText();
    void menuTextKeepsAmpersand();
    void toolTipTextKeepsMarkup();
    void shortToolTipKeepsToOneLine_data();
    void shortToolTipKeepsToOneLine();
    void captionIsTwoPointsSmaller();
    void chooserStartsInSSHFolder();
    void chooserAnswersChosenFile();
};

void WidgetTests::segmentClickMakesItCurrent()
{
    SegmentedControl control;
    control.addSegment(u"全部"_s);
    control.addSegment(u"收藏"_s, QIcon(), u"favorites"_s);
    control.addSegment(u"密钥"_s);
    control.setCurrentIndex(0);
    // The spies are attached after setCurrentIndex(0), so their counts start from the click and
    // leave out the setup.
    QSignalSpy activated(&control, &SegmentedControl::activated);
    QSignalSpy changed(&control, &SegmentedControl::currentIndexChanged);
    QCOMPARE(control.button(1)->objectName(), u"favorites"_s);

    QTest::mouseClick(control.button(1), Qt::LeftButton);
    QCOMPARE(control.currentIndex(), 1);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toInt(), 1);
    QCOMPARE(changed.count(), 1);
    // Checking is exclusive: after the click on segment 1, segment 0, which was current, must have
    // been unchecked along with it.
    for (int i = 0; i < control.count(); ++i)
        QCOMPARE(control.button(i)->isChecked(), i == 1);

    // The current segment again: activated, but nothing changed.
    QTest::mouseClick(control.button(1), Qt::LeftButton);
    QCOMPARE(activated.count(), 2);
    QCOMPARE(changed.count(), 1);
    QVERIFY(control.button(1)->isChecked());
}

void WidgetTests::segmentSetByCodeIsNotActivation()
{
    SegmentedControl control;
    QCOMPARE(control.currentIndex(), -1);
    control.addSegment(u"覆盖"_s);
    control.addSegment(u"跳过"_s);
    QSignalSpy activated(&control, &SegmentedControl::activated);
    QSignalSpy changed(&control, &SegmentedControl::currentIndexChanged);
    // Three calls, one change: the first moves to 1 and is announced, the second names the index
    // already current, and 7 lies outside the two segments and is ignored. None of them counts as
    // activated, which is kept for the user's clicks.
    control.setCurrentIndex(1);
    control.setCurrentIndex(1);
    control.setCurrentIndex(7);
    QCOMPARE(control.currentIndex(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(activated.count(), 0);
    QVERIFY(!control.button(0)->isChecked());
    // An index past the last segment gives a null button, so a caller must check the range or the
    // pointer before using it.
    QCOMPARE(control.button(2), nullptr);
}

void WidgetTests::tabEntersOnTheCheckedSegment_data()
{
    QTest::addColumn<int>("checked");
    // Both orders matter because focus policies have to be right either way: segments added after
    // the current one must not become Tab stops, and a later setCurrentIndex has to move the stop
    // to its segment.
    QTest::addColumn<bool>("checkedAsAdded"); // current before the later segments are added
    QTest::newRow("first, set as added") << 0 << true;
    QTest::newRow("middle, set as added") << 1 << true;
    QTest::newRow("first, set after") << 0 << false;
    QTest::newRow("last, set after") << 2 << false;
}

// From either side the keyboard enters on the checked segment, and the
// next Tab leaves the control: its other segments are for the arrows.
void WidgetTests::tabEntersOnTheCheckedSegment()
{
    QFETCH(int, checked);
    QFETCH(bool, checkedAsAdded);
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *before = new QLineEdit;
    auto *control = new SegmentedControl;
    row->addWidget(before);
    row->addWidget(control);
    for (int i = 0; i < 3; ++i) {
        control->addSegment(QString::number(i));
        if (checkedAsAdded && i == checked)
            control->setCurrentIndex(i);
    }
    if (!checkedAsAdded)
        control->setCurrentIndex(checked);
    auto *after = new QLineEdit; // after the segments in Qt's chain too
    row->addWidget(after);
    // The checked segment alone is a Tab stop: the window's own order
    // relies on that, not on Qt's skipping of unchecked buttons.
    for (int i = 0; i < control->count(); ++i)
        QCOMPARE(bool(control->button(i)->focusPolicy() & Qt::TabFocus), i == checked);
    window.show();
    // QApplication::focusWidget() is null while no window of the program is active, so each focus
    // check below depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control->button(checked));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
    // Back from the far side: Shift+Tab from the last field must also land on the checked segment,
    // not on whichever segment is nearest. With segment 0 checked, segments 1 and 2 are passed
    // over.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), control->button(checked));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), before);
}

// The mark of a control whose style draws none: there while it has the
// keyboard, gone when it leaves.
void WidgetTests::focusFrameShowsWithTheFocus()
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *flat = new QPushButton(u"展开工具区"_s);
    flat->setFlat(true);
    auto *other = new QLineEdit;
    row->addWidget(flat);
    row->addWidget(other);
    // The reference picture is taken before the FocusFrame exists. The window is shown first so
    // that the layout has given the button its size; a picture of another size could never equal
    // the later ones.
    const QImage plain = [&] {
        window.show();
        return flat->grab().toImage();
    }();
    auto *frame = new FocusFrame(flat);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QVERIFY(!frame->isVisible());
    flat->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(frame->isVisible());
    // The frame's geometry equals the button's own rect, so it lies in the button's coordinates.
    // grab() draws a widget's children too, which is why the next comparison with the plain
    // picture can see the mark.
    QCOMPARE(frame->geometry(), flat->rect());
    QVERIFY(flat->grab().toImage() != plain);
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!frame->isVisible());
    QCOMPARE(flat->grab().toImage(), plain);
    // It follows its control's size, and never takes a click.
    flat->resize(flat->width() + 40, flat->height());
    // Compared at once, without a retrying check: the frame must have followed by the time
    // resize() returns, not at some later turn of the event loop.
    QCOMPARE(frame->geometry(), flat->rect());
    QVERIFY(frame->testAttribute(Qt::WA_TransparentForMouseEvents));
}

void WidgetTests::emptyStateHidesWhatIsNotGiven()
{
    EmptyStateView view(u"server.rack"_s, u"还没有服务器"_s);
    // isVisible() is true only when the parents are shown as well, so without this the checks for
    // hidden parts would pass for the wrong reason.
    view.show();
    QVERIFY(view.titleLabel()->isVisible());
    QVERIFY(!view.detailLabel()->isVisible());
    QVERIFY(!view.actionButton()->isVisible());
    QVERIFY(!view.findChild<QLabel *>(u"emptyStateSymbol"_s)->pixmap().isNull());

    // The parts are filled in while the view is already on screen: each setter has to bring its
    // own part into view, with no second show() by the caller.
    view.setDetail(u"添加一台服务器开始连接"_s);
    view.setActionText(u"清除筛选和搜索"_s);
    QVERIFY(view.detailLabel()->isVisible());
    QVERIFY(view.actionButton()->isVisible());
    QSignalSpy triggered(&view, &EmptyStateView::actionTriggered);
    QTest::mouseClick(view.actionButton(), Qt::LeftButton);
    QCOMPARE(triggered.count(), 1);

    view.setSymbol(QString());
    QVERIFY(!view.findChild<QLabel *>(u"emptyStateSymbol"_s)->isVisible());

    // A short detail stays on one line where there is room for it.
    view.setDetail(u"文件浏览、上传下载和远程编辑需要 SSH/SCP。"_s);
    // At 800 pixels the sentence fits on one line, so a label of two font heights or more would
    // mean that it wrapped too early. The new size reaches the label through the layout, hence the
    // retrying check.
    view.resize(800, 300);
    QTRY_VERIFY(view.detailLabel()->height() < 2 * view.detailLabel()->fontMetrics().height());
}

void WidgetTests::emptyStateShowsTextLiterally()
{
    EmptyStateView view(QString(), hostile, hostile);
    view.setActionText(u"R&D"_s);
    QCOMPARE(ShownText::of(view.titleLabel()), hostile);
    QCOMPARE(ShownText::of(view.detailLabel()), hostile);
    // Button text marks its shortcut with &, so a raw "R&D" would lose the ampersand and answer to
    // Alt+D. An empty mnemonic shows that the view escaped it.
    QCOMPARE(QKeySequence::mnemonic(view.actionButton()->text()), QKeySequence());
}

void WidgetTests::emptyStateActionRow()
{
    // Without buttons of its own the row takes no room.
    EmptyStateView plain(u"display"_s, u"远程桌面已断开"_s, u"详情"_s);
    EmptyStateView withRow(u"display"_s, u"远程桌面已断开"_s, u"详情"_s);
    QCOMPARE(plain.sizeHint(), withRow.sizeHint());

    // The buttons are made without a parent. addActionButton puts them under the view, as checked
    // below, so the view deletes them and the caller must not.
    auto *reconnect = new QPushButton(u"重新连接"_s);
    auto *edit = new QPushButton(u"编辑配置"_s);
    withRow.addActionButton(reconnect);
    withRow.addActionButton(edit);
    withRow.resize(600, 400);
    withRow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&withRow));
    // The view itself is the direct parent, with no container between, so the button geometries
    // below are in the view's coordinates and can be measured against its width.
    QCOMPARE(reconnect->parentWidget(), &withRow);
    QVERIFY(reconnect->isVisible() && edit->isVisible());
    // In the order added, under the detail, the pair centred.
    QVERIFY(reconnect->geometry().right() < edit->geometry().left());
    QVERIFY(reconnect->geometry().top() > withRow.detailLabel()->geometry().bottom());
    const int left = reconnect->geometry().left();
    // QRect::right() is the last pixel inside the rectangle, hence the - 1. In a view 600 wide, a
    // button ending at pixel 499 leaves 600 - 1 - 499 = 100 free pixels. The comparison allows 2
    // pixels for rounding when the space does not halve evenly.
    const int right = withRow.width() - 1 - edit->geometry().right();
    QVERIFY2(std::abs(left - right) <= 2, qPrintable(u"%1 %2"_s.arg(left).arg(right)));
    QSignalSpy clicked(edit, &QPushButton::clicked);
    QTest::mouseClick(edit, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

// A view shorter than its parts gives up the symbol first, then the
// detail's last lines: whatever shows lies inside the view, and the detail
// is whole or ends in "…" with the whole sentence as its tooltip.
void WidgetTests::emptyStateFitsItsHeight_data()
{
    QTest::addColumn<int>("shortBy"); // pixels under what everything needs
    QTest::addColumn<bool>("symbol");
    QTest::addColumn<QString>("detail"); // "whole", "elided" or "hidden"
    QTest::newRow("room for all") << 0 << true << u"whole"_s;
    // Taking away exactly the symbol's height must cost only the symbol: the detail stays whole
    // and no tooltip is set.
    QTest::newRow("no room for the symbol") << EmptyStateView::symbolSize << false << u"whole"_s;
    QTest::newRow("no room for the last line") << EmptyStateView::symbolSize * 2 + 10 << false << u"elided"_s;
    // This asks for far less than any part needs. When needed is below 1040, needed - 1000 falls
    // under 40 and the test's lower bound of 40 pixels sets the height.
    QTest::newRow("room for the title only") << 1000 << false << u"hidden"_s;
}

void WidgetTests::emptyStateFitsItsHeight()
{
    QFETCH(int, shortBy);
    QFETCH(bool, symbol);
    QFETCH(QString, detail);
    const QString sentence = u"无法读取 ~/：服务器在询问密码，但没有可用的密码，后台命令已停止。"
                             u"请在“本次 SSH 密码”中输入密码后按回车重试，或检查公钥授权。"_s;
    QWidget pane;
    pane.resize(330, 600);
    // The view is a plain child with no layout around it, so setGeometry alone decides its size.
    // The width stays at 330 throughout, because needed is worked out for that width.
    auto *view = new EmptyStateView(u"exclamationmark.triangle"_s, u"无法读取"_s, sentence, &pane);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QLabel *label = view->detailLabel();
    const int needed = view->heightForWidth(330);
    // Guards the table itself: without the symbol there must still be room for three lines of
    // text. With a shorter sentence, the row that expects a lost last line would have nothing to
    // elide.
    QVERIFY(label->fontMetrics().lineSpacing() * 3 <= needed - EmptyStateView::symbolSize);
    view->setGeometry(0, 0, 330, std::max(needed - shortBy, 40));
    // Measures how high the text now in the label would be when wrapped at the label's present
    // width. The rectangle is 10000 high so that only the width limits it. It reads the label anew
    // on each call, so the retrying check below follows the layout as it settles.
    const auto shownHeight = [&] {
        return label->fontMetrics()
            .boundingRect(QRect(0, 0, label->width(), 10000), int(label->alignment()) | Qt::TextWordWrap, label->text())
            .height();
    };
    QCOMPARE(label->isVisible(), detail != u"hidden"_s);
    QTRY_VERIFY2(!label->isVisible() || shownHeight() <= label->height(),
                 qPrintable(u"%1 > %2"_s.arg(shownHeight()).arg(label->height())));
    QCOMPARE(view->findChild<QLabel *>(u"emptyStateSymbol"_s)->isVisible(), symbol);
    for (QLabel *shown : view->findChildren<QLabel *>()) {
        // Hidden labels are passed over, since their geometry may be left from an earlier layout
        // and says nothing about what is on screen.
        if (shown->isVisible())
            QVERIFY2(view->rect().contains(shown->geometry()), qPrintable(shown->objectName()));
    }
    // detail() answers with the whole sentence even when the label shows a shortened one or none,
    // so the elided text must never be written back over it.
    QCOMPARE(view->detail(), sentence);
    if (detail == u"whole"_s) {
        QCOMPARE(ShownText::of(label), sentence);
        QVERIFY(label->toolTip().isEmpty() && view->toolTip().isEmpty());
    } else if (detail == u"elided"_s) {
        const QString shown = ShownText::of(label);
        // chopped(1) drops the "…", and what remains must be an unbroken beginning of the
        // sentence: "无法读取…" becomes "无法读取", which the sentence starts with.
        QVERIFY2(shown.endsWith(u'…') && sentence.startsWith(shown.chopped(1)), qPrintable(shown));
        QCOMPARE(ShownText::toolTipOf(label), sentence);
    } else {
        // With the label hidden there is nothing of it to point at, so the tooltip moves to the
        // view and still carries the whole sentence.
        QCOMPARE(ShownText::toolTipOf(view), sentence);
    }
    // Room again: all of it.
    view->setGeometry(0, 0, 330, needed);
    QTRY_COMPARE(ShownText::of(label), sentence);
    QVERIFY(label->isVisible());
    QVERIFY(view->findChild<QLabel *>(u"emptyStateSymbol"_s)->isVisible());
}

void WidgetTests::elidingLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("start"); // what the shown text starts with
    QTest::addColumn<QString>("end");   // and ends with

    const QString path = u"/srv/www/releases/2024-01-01/public/index.html"_s;
    QTest::newRow("path, middle") << path << int(Qt::ElideMiddle) << u"/srv/"_s << u".html"_s;
    QTest::newRow("name, end") << path << int(Qt::ElideRight) << u"/srv/www"_s << u"…"_s;
    QTest::newRow("line breaks as spaces") << u"echo one\necho two\necho three and more words"_s
                                           << int(Qt::ElideRight) << u"echo one echo two"_s << u"…"_s;
    QTest::newRow("markup literally") << u"<b>bold</b> and a rather long tail of words"_s << int(Qt::ElideRight)
                                      << u"<b>bold</b>"_s << u"…"_s;
}

void WidgetTests::elidingLabel()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(QString, start);
    QFETCH(QString, end);

    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *label = new ElidingLabel(text, Qt::TextElideMode(mode));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label);
    const QFontMetrics metrics(label->font());
    // Room for the expected start, the "…" and the expected end, plus 40 pixels for the layout's
    // margins. The whole text is wider than this, so it must be elided, yet both expected ends
    // still fit.
    row.resize(metrics.horizontalAdvance(start + u"…"_s + end) + 40, 40);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    QTRY_VERIFY2(label->text().contains(u'…'), qPrintable(label->text()));
    QVERIFY2(label->text().startsWith(start) && label->text().endsWith(end), qPrintable(label->text()));
    QVERIFY(!label->text().contains(u'\n') && !label->text().contains(u'\r'));
    // text() holds the shortened string, so callers that need the value must ask fullText(). The
    // accessible name and the tooltip carry the unshortened text too.
    QCOMPARE(label->fullText(), text);
    QCOMPARE(label->accessibleName(), text);
    QCOMPARE(ShownText::toolTipOf(label), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    // A long text never widens its row.
    QVERIFY(label->minimumSizeHint().width() < metrics.horizontalAdvance(start));

    // With twice the needed width nothing is elided, but line breaks still show as spaces: "echo
    // one\necho two" reads "echo one echo two".
    row.resize(metrics.horizontalAdvance(text) * 2 + 40, 40);
    QTRY_COMPARE(label->text(), QString(text).replace(u'\n', u' '));
}

// A process name or a model from a server may hold any line break: each
// shows as a space, the screen reader gets the whole text.
void WidgetTests::elidingLabelKeepsOneLine()
{
    const QString text = u"one\r\ntwo\u2028three\u0085four\u2029five\fsix\vseven"_s;
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *label = new ElidingLabel(text, Qt::ElideRight);
    layout->addWidget(label);
    row.resize(QFontMetrics(label->font()).horizontalAdvance(text) * 2 + 40, 40);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // Each break character is replaced by itself, so "\r\n" leaves two spaces between one and two,
    // while U+2028, U+0085, U+2029, form feed and vertical tab leave one each.
    QTRY_COMPARE(label->text(), u"one  two three four five six seven"_s);
    QCOMPARE(label->accessibleName(), text);
}

void WidgetTests::elidingLabelColour()
{
    QWidget parent;
    auto *label = new ElidingLabel(u"web"_s, Qt::ElideRight, &parent);
    const QColor usual = label->palette().color(QPalette::WindowText);
    label->setColor(QColor(Qt::red));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    // An invalid QColor takes the override away: the label goes back to the colour it had before
    // the first setColor, not to black.
    label->setColor(QColor());
    QCOMPARE(label->palette().color(QPalette::WindowText), usual);
}

void WidgetTests::headerBarPaintsItsGround_data()
{
    QTest::addColumn<int>("ground");
    QTest::addColumn<bool>("darker");
    QTest::newRow("window") << int(HeaderBar::Ground::window) << false;
    QTest::newRow("shaded") << int(HeaderBar::Ground::shaded) << true;
}

void WidgetTests::headerBarPaintsItsGround()
{
    QFETCH(int, ground);
    QFETCH(bool, darker);

    // On a parent of another colour, the bar paints the window's own ground.
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette base = parent.palette();
    // The window colour is read before the parent is given magenta as its Base and painted with
    // that role. A bar that painted nothing of its own could therefore not match it.
    const QColor window = base.color(QPalette::Window);
    base.setColor(QPalette::Base, Qt::magenta);
    parent.setPalette(base);
    parent.setBackgroundRole(QPalette::Base);
    parent.resize(300, 100);
    // The margins are left 12, top 3, right 14, bottom 5, and the spacing is 9: all different, so
    // that one mistaken for another shows up in the positions checked below.
    auto *bar = new HeaderBar({12, 3, 14, 5}, 9, HeaderBar::Ground(ground), &parent);
    auto *title = new QLabel(u"工具"_s);
    auto *other = new QLabel(u"文件"_s);
    bar->row()->addWidget(title);
    bar->row()->addWidget(other);
    // The stretch takes up the spare width. Without it the labels would be widened to fill the
    // bar, and their edges would no longer be set by margin and spacing alone.
    bar->row()->addStretch(1);
    bar->setGeometry(0, 0, 300, 40);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // Pixel (1, 1) lies inside the left margin of 12 and the top margin of 3, so no label covers
    // it and it shows the ground alone.
    const QColor painted = bar->grab().toImage().pixelColor(1, 1);
    if (darker)
        QVERIFY2(painted.lightness() < window.lightness(), qPrintable(painted.name()));
    else
        QCOMPARE(painted, window);
    QCOMPARE(title->geometry().left(), 12);
    // right() is the last pixel of the title, hence the - 1: a title covering 12 to 41 and a
    // neighbour starting at 51 give 51 - 41 - 1 = 9.
    QCOMPARE(other->geometry().left() - title->geometry().right() - 1, 9);

    // Without a spacing of its own the row keeps the style's.
    HeaderBar usual({0, 0, 0, 0});
    QWidget plain;
    // The style's value is read from a bare QHBoxLayout on an empty widget, not written as a
    // number, because it differs between platforms and styles.
    QCOMPARE(usual.row()->spacing(), (new QHBoxLayout(&plain))->spacing());
}

void WidgetTests::dividerIsAThinLine_data()
{
    QTest::addColumn<int>("orientation");
    QTest::newRow("across") << int(Qt::Horizontal);
    QTest::newRow("upright") << int(Qt::Vertical);
}

void WidgetTests::dividerIsAThinLine()
{
    QFETCH(int, orientation);
    QWidget parent;
    // A horizontal divider separates things stacked vertically, so it goes into a QVBoxLayout, and
    // the upright one into a QHBoxLayout. The cast gives both branches of the conditional a common
    // type, which the two layout classes lack by themselves.
    QBoxLayout *layout = orientation == Qt::Horizontal ? static_cast<QBoxLayout *>(new QVBoxLayout(&parent))
                                                       : new QHBoxLayout(&parent);
    layout->addWidget(new QLabel(u"上"_s));
    auto *divider = new Divider(Qt::Orientation(orientation));
    layout->addWidget(divider);
    layout->addWidget(new QLabel(u"下"_s));
    parent.resize(200, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(divider->frameShadow(), QFrame::Sunken);
    // Thin across its run, and long along it.
    const QSize size = divider->size();
    const int thickness = orientation == Qt::Horizontal ? size.height() : size.width();
    const int length = orientation == Qt::Horizontal ? size.width() : size.height();
    // The parent is 200 pixels each way, so more than 100 along the run means the line stretches
    // with its layout, even after margins and, for the upright one, whatever the labels do across.
    QVERIFY2(thickness <= 4 && length > 100, qPrintable(u"%1×%2"_s.arg(size.width()).arg(size.height())));
}

void WidgetTests::symbolButton()
{
    SymbolButton up(u"chevron.left"_s, u"上级目录"_s);
    QVERIFY(!up.icon().isNull());
    QVERIFY(up.autoRaise());
    QCOMPARE(up.accessibleName(), u"上级目录"_s);
    QCOMPARE(up.toolTip(), u"上级目录"_s);
    QCOMPARE(up.toolButtonStyle(), Qt::ToolButtonIconOnly);
    // Kept to compare with the width once a label is set: the hint has to grow, or a layout would
    // cut the text off.
    const int iconOnly = up.sizeHint().width();

    up.setLabel(u"返回"_s);
    QCOMPARE(up.text(), u"返回"_s);
    QCOMPARE(up.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(up.sizeHint().width() > iconOnly);
    // An empty label switches back to the icon alone, so no separate call is needed to undo
    // setLabel.
    up.setLabel(QString());
    QCOMPARE(up.toolButtonStyle(), Qt::ToolButtonIconOnly);

    up.setSymbol(u"chevron.right"_s);
    QCOMPARE(up.symbol(), u"chevron.right"_s);
    QVERIFY(!up.icon().isNull());
    QSignalSpy clicked(&up, &QToolButton::clicked);
    up.show();
    QVERIFY(QTest::qWaitForWindowExposed(&up));
    QTest::mouseClick(&up, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void WidgetTests::titleLevels()
{
    QFont base;
    base.setPointSizeF(10);
    using TextStyle::TitleLevel;
    const QFont window = TextStyle::titleFont(base, TitleLevel::window);
    const QFont sheet = TextStyle::titleFont(base, TitleLevel::sheet);
    const QFont bar = TextStyle::titleFont(base, TitleLevel::bar);
    // The levels are steps above the base size, not fixed sizes: from 10 points the window title
    // adds 6, the sheet title 4 and the bar title 2.
    QCOMPARE(window.pointSizeF(), 16.0);
    QCOMPARE(sheet.pointSizeF(), 14.0);
    QCOMPARE(bar.pointSizeF(), 12.0);
    for (const QFont &f : {window, sheet, bar}) {
        QVERIFY(f.bold());
        QCOMPARE(f.family(), base.family());
    }
    QLabel label;
    const double before = label.font().pointSizeF();
    // makeTitle starts from the label's own font, so the size is compared with the one read just
    // before. A second call on the same label is not covered here.
    TextStyle::makeTitle(&label, TitleLevel::sheet);
    QCOMPARE(label.font().pointSizeF(), before + 4);
    QVERIFY(label.font().bold());
}

void WidgetTests::textEntryKeys_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("fromCancel");
    QTest::addColumn<bool>("allowsBlank");
    QTest::addColumn<bool>("refusesSlash");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("submitted");

    // QDialog's own codes are 0 for Rejected and 1 for Accepted, so -1 is free to mean that the
    // dialog stays open and finished is not emitted.
    const int accepted = QDialog::Accepted, rejected = QDialog::Rejected, open = -1;
    QTest::newRow("Return confirms") << u"运维"_s << int(Qt::Key_Return) << false << false << false << accepted
                                     << QStringList{u"运维"_s};
    QTest::newRow("keypad Enter confirms") << u"a"_s << int(Qt::Key_Enter) << false << false << false << accepted
                                           << QStringList{u"a"_s};
    QTest::newRow("Escape cancels") << u"运维"_s << int(Qt::Key_Escape) << false << false << false << rejected
                                    << QStringList{};
    QTest::newRow("Return on blank waits") << u"   "_s << int(Qt::Key_Return) << false << false << false << open
                                           << QStringList{};
    // The expected list holds one empty string, which is not the same as an empty list: the blank
    // text is really submitted, once.
    QTest::newRow("blank allowed") << QString() << int(Qt::Key_Return) << false << true << false << accepted
                                   << QStringList{QString()};
    // Return goes to the button that has the focus, so on 取消 it cancels, although the text in the
    // field would have been accepted.
    QTest::newRow("Return on a focused 取消") << u"运维"_s << int(Qt::Key_Return) << true << false << false
                                              << rejected << QStringList{};
    QTest::newRow("Return on a refused text waits") << u"a/b"_s << int(Qt::Key_Return) << false << false << true
                                                    << open << QStringList{};
    QTest::newRow("Enter on a refused text waits") << u"/"_s << int(Qt::Key_Enter) << false << false << true
                                                   << open << QStringList{};
    QTest::newRow("the caller's rule passes a good text") << u"ab"_s << int(Qt::Key_Return) << false << false
                                                          << true << accepted << QStringList{u"ab"_s};
}

void WidgetTests::textEntryKeys()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(bool, fromCancel);
    QFETCH(bool, allowsBlank);
    QFETCH(bool, refusesSlash);
    QFETCH(int, result);
    QFETCH(QStringList, submitted);

    QWidget window;
    window.show();
    // Left empty unless the row asks for the rule, so the dialog must also work with an empty
    // std::function. Calling one without testing it would throw std::bad_function_call.
    std::function<bool(const QString &)> accepts;
    if (refusesSlash)
        accepts = [](const QString &text) { return !text.contains(u'/'); };
    auto *dialog = new TextEntryDialog({u"新建分组"_s, u"说明"_s, u"分组名称"_s, u"创建"_s, allowsBlank, accepts},
                                       QString(), &window);
    QSignalSpy submissions(dialog, &TextEntryDialog::submitted);
    QSignalSpy finished(dialog, &QDialog::finished);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QCOMPARE(QApplication::focusWidget(), dialog->field());
    // In the row with the blank text this inserts nothing and the field does not change, so the
    // accept button's state must already be right when the dialog opens.
    dialog->field()->insert(typed);
    QWidget *target = dialog->field();
    if (fromCancel) {
        dialog->cancelButton()->setFocus();
        target = dialog->cancelButton();
    }
    QTest::keyClick(target, Qt::Key(key));

    QStringList got;
    for (const QList<QVariant> &args : submissions)
        got << args.at(0).toString();
    QCOMPARE(got, submitted);
    // The button follows the text, not how the dialog ended: after Escape with 运维 typed the result
    // is rejected, yet the button is still enabled. It is disabled in just those rows where the
    // text is refused and the dialog stays open.
    QCOMPARE(dialog->acceptButton()->isEnabled(), result != -1);
    if (result == -1) {
        QVERIFY(dialog->isVisible());
        QCOMPARE(finished.count(), 0);
    } else {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
    }
}

void WidgetTests::textEntryButtons()
{
    // The blank and acceptance rules are left out here, so their defaults apply: no blank text,
    // and no extra rule. The starting text 旧名 is valid, so the button is enabled before anything
    // is typed.
    TextEntryDialog dialog({u"重命名分组"_s, QString(), QString(), u"保存"_s}, u"旧名"_s);
    QSignalSpy submissions(&dialog, &TextEntryDialog::submitted);
    QVERIFY(dialog.acceptButton()->isEnabled());
    // A single space counts as blank, so testing only for an empty string would not be enough to
    // disable the button.
    dialog.field()->setText(u" "_s);
    QVERIFY(!dialog.acceptButton()->isEnabled());
    dialog.field()->setText(u"新名"_s);
    QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    QCOMPARE(submissions.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Neither button is a default that a focused control could hand Return to.
    QVERIFY(!dialog.acceptButton()->autoDefault());
    QVERIFY(!dialog.cancelButton()->autoDefault());
}

void WidgetTests::plainLabelShowsMarkupLiterally()
{
    PlainTextLabel label(hostile);
    QCOMPARE(ShownText::of(&label), hostile);
    label.setText(u"<i>again</i>"_s);
    QCOMPARE(ShownText::of(&label), u"<i>again</i>"_s);
    QVERIFY(!label.openExternalLinks());

    // A plain QLabel guesses the format from its text and would render this as HTML. makePlain
    // corrects a label that already exists and already holds its text, such as one made by another
    // widget.
    QLabel guessing(hostile);
    PlainTextLabel::makePlain(&guessing);
    QCOMPARE(ShownText::of(&guessing), hostile);
}

void WidgetTests::messageBoxShowsEveryTextLiterally()
{
    PlainMessageBox box(nullptr, u"删除 <b>web</b>？"_s, hostile);
    box.addButton(u"好"_s, QMessageBox::AcceptRole);
    const QString shown = ShownText::under(&box);
    QVERIFY2(shown.contains(u"删除 <b>web</b>？"_s), qPrintable(shown));
    QVERIFY2(shown.contains(hostile), qPrintable(shown));
    for (const QLabel *label : box.findChildren<QLabel *>())
        QVERIFY2(!label->openExternalLinks(), qPrintable(label->objectName()));
    QCOMPARE(box.detail(), hostile);

    // Text set after construction takes another path than the constructor's, so it is checked for
    // literal display as well.
    box.setDetail(u"<u>second</u>"_s);
    QVERIFY(ShownText::under(&box).contains(u"<u>second</u>"_s));
}

void WidgetTests::messageBoxFitsItsText_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::newRow("short title, a sentence") << u"删除分组？"_s << u"分组中的服务器不会被自动删除。"_s;
    QTest::newRow("short title, a path") << u"执行危险命令？"_s << u"rm -rf /srv/www/releases/2024-06-01/cache"_s;
    QTest::newRow("a long sentence alone")
        << u"钥匙串操作失败（7）。密码没有保存；请检查系统密钥环是否已解锁，然后再保存一次这台服务器。"_s << QString();
    QTest::newRow("two long lines")
        << u"执行危险命令？"_s
        << u"这条命令会删除服务器上的文件，而且无法撤销，请确认目标目录无误。\n第二行同样很长，需要在合适的宽度处换行显示出来。"_s;
}

// Chinese text may break anywhere: the box is as wide as its longest line,
// up to a limit, never a column of a few characters.
void WidgetTests::messageBoxFitsItsText()
{
    QFETCH(QString, title);
    QFETCH(QString, detail);
    PlainMessageBox box(nullptr, title, detail);
    box.addButton(u"好"_s, QMessageBox::AcceptRole);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // These are the object names Qt gives to the two labels inside a QMessageBox. A label that is
    // missing, empty or hidden is passed over, as with the row that has no detail.
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        const QLabel *label = box.findChild<QLabel *>(QString::fromLatin1(name));
        if (!label || label->text().isEmpty() || !label->isVisible())
            continue;
        const QFontMetrics metrics = label->fontMetrics();
        // Each line of the text is measured alone, since the label must fit the longest one and
        // not their sum. A line of 120 pixels asks for 120; a line wider than widestLine asks only
        // for widestLine and wraps beyond it.
        for (const QString &line : label->text().split(u'\n')) {
            const int wanted = metrics.horizontalAdvance(line);
            QVERIFY2(label->width() >= std::min(wanted, PlainMessageBox::widestLine),
                     qPrintable(u"%1: %2 < %3"_s.arg(QString::fromLatin1(name)).arg(label->width()).arg(wanted)));
        }
        // Qt's own limit for a long first line is half the screen, at most 500 pixels for the box.
        QVERIFY2(label->width() <= std::max(PlainMessageBox::widestLine, 500) + metrics.averageCharWidth() * 8,
                 qPrintable(u"%1 is %2 wide"_s.arg(QString::fromLatin1(name)).arg(label->width())));
    }
}

void WidgetTests::menuTextKeepsAmpersand()
{
    QCOMPARE(OutsideText::forMenu(u"R&D"_s), u"R&&D"_s);
    QCOMPARE(QKeySequence::mnemonic(OutsideText::forMenu(u"R&D"_s)), QKeySequence());
    // The raw text shows what forMenu prevents: Qt takes the & as a mark and binds Alt+D.
    QCOMPARE(QKeySequence::mnemonic(u"R&D"_s), QKeySequence(Qt::ALT | Qt::Key_D));
    // Every ampersand is doubled, even where two already stand together. The input is always taken
    // as raw text, so applying forMenu twice would show extra ampersands.
    QCOMPARE(OutsideText::forMenu(u"&&"_s), u"&&&&"_s);
}

void WidgetTests::toolTipTextKeepsMarkup()
{
    const QString tip = OutsideText::forToolTip(hostile + u"\n第二行"_s);
    // Qt guesses whether a tooltip is rich text. The escaped form must be recognised as such, or
    // the user would see entities like &lt; instead of the characters.
    QVERIFY(Qt::mightBeRichText(tip));
    QTextDocument document;
    document.setHtml(tip);
    // Going through QTextDocument gives what a reader would see after the HTML is rendered: the
    // tags come back as characters, and the line break survives as a break.
    QCOMPARE(document.toPlainText(), hostile + u"\n第二行"_s);
    // Empty stays empty: Qt shows no tooltip for an empty string, while a wrapper of markup around
    // nothing could bring up an empty box.
    QCOMPARE(OutsideText::forToolTip(QString()), QString());
}

void WidgetTests::shortToolTipKeepsToOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("IPv6 tab hint") << u"SSH · root@[::1]:22"_s;
    QTest::newRow("link-local with a long user") << u"Telnet · administrator@[fe80::1:2:3]:2323"_s;
    QTest::newRow("a file name") << u"quarterly-report-R&D-2026 final <draft>.txt"_s;
}

// Shown through Qt's own tooltip: one line, the text exactly as given.
void WidgetTests::shortToolTipKeepsToOneLine()
{
    QFETCH(QString, text);
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const QString tip = OutsideText::forToolTip(text);
    QToolTip::showText(owner.mapToGlobal(QPoint(10, 10)), tip, &owner);
    QLabel *shown = nullptr;
    // Qt shows tooltips in a top-level label of its own with this object name. The search gives
    // null until that label is visible, and the check repeats both search and assignment, so shown
    // is set once it succeeds.
    QTRY_VERIFY((shown = qobject_cast<QLabel *>([] {
                     for (QWidget *w : QApplication::topLevelWidgets())
                         if (w->objectName() == u"qtooltip_label"_s && w->isVisible())
                             return w;
                     return static_cast<QWidget *>(nullptr);
                 }())));
    QCOMPARE(ShownText::of(shown), text);
    QVERIFY2(shown->height() < 2 * shown->fontMetrics().lineSpacing(),
             qPrintable(u"%1 px high, %2 wide"_s.arg(shown->height()).arg(shown->width())));
    // Hidden before the next row, since the search above takes the first visible tooltip label and
    // could otherwise find this one.
    QToolTip::hideText();
}

void WidgetTests::captionIsTwoPointsSmaller()
{
    QFont base;
    base.setPointSizeF(13);
    QCOMPARE(TextStyle::captionFont(base).pointSizeF(), 11.0);
    base.setPointSizeF(9);
    // The size does not go below 8 points here: 13 gives 11, but 9 gives 8 and not 7, which would
    // be hard to read.
    QCOMPARE(TextStyle::captionFont(base).pointSizeF(), 8.0);
    QLabel label;
    TextStyle::makeCaption(&label);
    QCOMPARE(label.palette().color(QPalette::WindowText), TextStyle::secondaryColor());
}

void WidgetTests::chooserStartsInSSHFolder()
{
    // The next steps delete ~/.ssh with everything in it, so this check must stay ahead of them:
    // in a real home it would destroy the user's keys.
    if (!TestSupport::homeIsTemporary())
        QSKIP("changes ~/.ssh: run it through ctest, which gives it a home of its own");
    const QString sshFolder = QDir::homePath() + u"/.ssh"_s;
    QDir(sshFolder).removeRecursively();
    // Without the folder the chooser starts in the home folder. The answer is worked out on each
    // call, as it changes once mkpath has made the folder.
    QCOMPARE(SSHFolderChooser::startFolder(), QDir::homePath());
    QVERIFY(QDir().mkpath(sshFolder));
    QCOMPARE(SSHFolderChooser::startFolder(), sshFolder);

    // The panel is made without a parent, so nothing else deletes it and the unique_ptr does.
    std::unique_ptr<QFileDialog> panel(SSHFolderChooser::makePanel(
        nullptr, {u"选择 SSH Config"_s, u"使用此私钥"_s, u"config"_s}));
    QCOMPARE(QDir(panel->directory()).absolutePath(), sshFolder);
    // Names that start with a dot are hidden on Unix systems, so without this filter such files
    // and folders would be missing from the list.
    QVERIFY(panel->filter() & QDir::Hidden);
    QCOMPARE(panel->labelText(QFileDialog::Accept), u"使用此私钥"_s);
    QCOMPARE(panel->windowTitle(), u"选择 SSH Config"_s);
}

void WidgetTests::chooserAnswersChosenFile()
{
    if (!TestSupport::homeIsTemporary())
        QSKIP("changes ~/.ssh: run it through ctest, which gives it a home of its own");
    const QString sshFolder = QDir::homePath() + u"/.ssh"_s;
    QVERIFY(QDir().mkpath(sshFolder));
    QFile key(sshFolder + u"/id_test"_s);
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.close();

    bool found = false;
    // choose() blocks until its panel closes, so the answer must be queued beforehand. The timer
    // fires in the event loop that the modal panel runs, when activeModalWidget() is that panel.
    // found records that the lambda really reached it.
    QTimer::singleShot(0, this, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel)
            return;
        found = true;
        panel->selectFile(key.fileName());
        // accept() is protected in QFileDialog, so it is called by name through the meta-object;
        // reject() in the second half is public and can be called directly.
        QMetaObject::invokeMethod(panel, "accept");
    });
    const std::optional<QString> chosen = SSHFolderChooser::choose(nullptr, {u"选择 SSH 私钥文件"_s, {}, {}});
    QVERIFY(found);
    QCOMPARE(chosen, std::optional(QDir::cleanPath(key.fileName())));

    QTimer::singleShot(0, this, [] {
        if (auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            panel->reject();
    });
    // Cancelling gives std::nullopt, not an empty path, so a caller tells the two outcomes apart
    // by testing the optional.
    QCOMPARE(SSHFolderChooser::choose(nullptr, {u"选择 SSH 私钥文件"_s, {}, {}}), std::nullopt);
}

// Makes the application object and a main() that runs the test slots. The .moc line below is
// needed because the Q_OBJECT class is declared in a .cpp file, so its meta-object code has to be
// compiled in here.
QTEST_MAIN(WidgetTests)
#include "WidgetTests.moc"
