// The text view bridge on real widgets: every byte survives an edit and an
// undo, the status figures follow the caret, go-to-line, and the find and
// replace bar.

#include "ScintillaHeaders.h"
#include "SearchableTextEditor.h"
#include "TextEditorController.h"
#include "TextFindBar.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The editor with its binding, shown in a window of its own.
struct Harness {
    explicit Harness(const QString &initial)
        : text(initial)
    {
        window.resize(600, 400);
        auto *layout = new QVBoxLayout(&window);
        editor = new SearchableTextEditor(initial, &controller, [this](const QString &t) {
            text = t;
            ++changes;
        }, &window);
        editor->applyLayout(true, 13);
        layout->addWidget(editor);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        editor->focusText();
    }
    QsciScintilla *area() const { return editor->textArea(); }
    void moveTo(qsizetype utf16) { editor->setSelectedRange({utf16, 0}); }

    QWidget window;
    TextEditorController controller;
    SearchableTextEditor *editor = nullptr;
    QString text;
    int changes = 0;
};

} // namespace

class ViewTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void losslessRoundTrip_data();
    void losslessRoundTrip();
    void initialTextIsNoUndoStep();
    void newLineUsesTheFilesBreak_data();
    void newLineUsesTheFilesBreak();
    void offsetsMapBothWays();
    void statusFollowsTheCaret();
    void jumpSelectsTheLine();
    void jumpPastTheEnd();
    void typingClearsTheNotice();
    void controllerWithoutView();
    void fontSizeAndWrapping();
    void findNextPreviousWrapAround();
    void replaceAndReplaceAllUndoAsOne();
    void escapeLeavesTheText();
    void textAndFiguresFollowEveryEdit();
    void wrappingFollowsTheLongestLine();
};

void ViewTests::losslessRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("CR LF") << u"one\r\ntwo\r\n"_s;
    QTest::newRow("lone CR") << u"one\rtwo\r"_s;
    QTest::newRow("LF") << u"one\ntwo\n"_s;
    QTest::newRow("U+2028") << u"one\u2028two"_s;
    QTest::newRow("U+2029") << u"one\u2029two"_s;
    QTest::newRow("NEL") << u"one\u0085two"_s;
    QTest::newRow("NBSP") << u"one\u00A0two"_s;
    QTest::newRow("mixed") << u"a\r\nb\nc\rd\u2028e\u2029f\u0085g\u00A0h\r\n"_s;
    QTest::newRow("byte-order mark") << u"\uFEFFbom"_s;
    QTest::newRow("non-BMP and CJK") << u"\U0001F600 中文\r\n"_s;
}

void ViewTests::losslessRoundTrip()
{
    QFETCH(QString, text);
    Harness h(text);
    QCOMPARE(h.editor->text().toUtf8(), text.toUtf8());
    h.moveTo(3);
    QTest::keyClicks(h.area(), u"X"_s);
    QCOMPARE(h.text.toUtf8(), (text.left(3) + u'X' + text.mid(3)).toUtf8());
    h.area()->undo();
    QCOMPARE(h.text.toUtf8(), text.toUtf8());
    h.area()->redo();
    QCOMPARE(h.text.toUtf8(), (text.left(3) + u'X' + text.mid(3)).toUtf8());
    // The end too: past the final break.
    h.moveTo(h.text.size());
    QTest::keyClicks(h.area(), u"Z"_s);
    QVERIFY(h.text.endsWith(u'Z'));
    QCOMPARE(h.editor->text().toUtf8(), h.text.toUtf8());
}

void ViewTests::initialTextIsNoUndoStep()
{
    Harness h(u"keep me"_s);
    QVERIFY(!h.area()->isUndoAvailable());
    h.area()->undo();
    QCOMPARE(h.editor->text(), u"keep me"_s);
    QCOMPARE(h.changes, 0);
}

void ViewTests::newLineUsesTheFilesBreak_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CR LF file") << u"a\r\nb"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("LF file") << u"a\nb"_s << u"a\nb\n"_s;
    QTest::newRow("no break yet") << u"ab"_s << u"ab\n"_s;
}

void ViewTests::newLineUsesTheFilesBreak()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Harness h(text);
    h.moveTo(text.size());
    QTest::keyClick(h.area(), Qt::Key_Return);
    QCOMPARE(h.text.toUtf8(), expected.toUtf8());
}

void ViewTests::offsetsMapBothWays()
{
    // UTF-16 offsets against the document's bytes, across lines of every
    // kind and characters of one to four bytes.
    const QString text = u"a\u00e9\r\n\U0001F600\u4e2d\rx\u2028y\n\n\U0001F601\u00A0z"_s;
    Harness h(text);
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool insidePair = at > 0 && at < text.size() && text[at].isLowSurrogate();
        const bool insideCrLf = at > 0 && text[at - 1] == u'\r' && at < text.size() && text[at] == u'\n';
        if (insidePair || insideCrLf)
            continue;
        h.editor->setSelectedRange({at, text.size() - at});
        QCOMPARE(h.editor->selectedRange(), (TextRange{at, text.size() - at}));
    }
}

void ViewTests::statusFollowsTheCaret()
{
    Harness h(u"ab\r\ne\u0301x\n\U0001F600"_s);
    QCOMPARE(h.controller.line(), 1);
    QCOMPARE(h.controller.column(), 1);
    h.moveTo(6); // after e + U+0301
    QCOMPARE(h.controller.line(), 2);
    QCOMPARE(h.controller.column(), 2);
    QCOMPARE(h.controller.selectedCount(), 0);
    QTest::keyClick(h.area(), Qt::Key_Right);
    QCOMPARE(h.controller.column(), 3);
    QTest::keyClick(h.area(), Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(h.editor->selectedRange(), (TextRange{6, 1}));
    QCOMPARE(h.controller.selectedCount(), 1);
    // The accented e and x: two characters, three units.
    h.editor->setSelectedRange({4, 3});
    QCOMPARE(h.controller.selectedCount(), 2);
    QCOMPARE(h.controller.column(), 1);
    h.moveTo(h.editor->text().size());
    QCOMPARE(h.controller.line(), 3);
    QCOMPARE(h.controller.column(), 2);
}

void ViewTests::jumpSelectsTheLine()
{
    QString text;
    for (int i = 1; i <= 500; ++i)
        text += u"line %1\r\n"_s.arg(i);
    Harness h(text);
    h.controller.setMessage(u"old notice"_s);
    QWidget other(&h.window);
    other.setFocusPolicy(Qt::StrongFocus);
    other.setFocus();
    h.controller.jump(400);
    QCOMPARE(h.controller.message(), std::nullopt);
    QCOMPARE(h.editor->selectedRange(), *TextEditorNavigation::rangeOfLine(400, text));
    QCOMPARE(h.area()->selectedText(), u"line 400"_s);
    QCOMPARE(h.controller.line(), 400);
    QCOMPARE(h.controller.selectedCount(), 8);
    QVERIFY(h.area()->hasFocus());
    // Revealed: the first visible line moved down to it.
    QVERIFY(h.area()->firstVisibleLine() > 300);
}

void ViewTests::jumpPastTheEnd()
{
    Harness h(u"a\nb\nc"_s);
    h.moveTo(1);
    h.controller.jump(5);
    QCOMPARE(h.controller.message(), u"行号超出了文件范围。"_s);
    QCOMPARE(h.editor->selectedRange(), (TextRange{1, 0}));
}

void ViewTests::typingClearsTheNotice()
{
    Harness h(u"abc"_s);
    h.controller.setMessage(u"notice"_s);
    QSignalSpy spy(&h.controller, &TextEditorController::messageChanged);
    QTest::keyClicks(h.area(), u"q"_s);
    QCOMPARE(h.controller.message(), std::nullopt);
    QCOMPARE(spy.count(), 1);
}

void ViewTests::controllerWithoutView()
{
    TextEditorController controller;
    {
        Harness h(u"abc"_s);
        // A second controller, never given a view: nothing happens.
    }
    controller.jump(1);
    controller.undo();
    controller.performTextFinderAction(TextFinderAction::nextMatch);
    controller.updatePosition();
    QCOMPARE(controller.message(), std::nullopt);
    QCOMPARE(controller.line(), 1);

    // The pointer turns null when the view goes.
    TextEditorController owned;
    auto *editor = new SearchableTextEditor(u"x"_s, &owned, nullptr);
    QCOMPARE(owned.textView(), editor);
    delete editor;
    QCOMPARE(owned.textView(), nullptr);
    owned.jump(1);
    QCOMPARE(owned.message(), std::nullopt);
}

void ViewTests::fontSizeAndWrapping()
{
    Harness h(QString(500, u'w'));
    QCOMPARE(h.editor->fontSize(), 13.0);
    QVERIFY(h.editor->wrapsLines());
    h.editor->applyLayout(false, 20);
    QCOMPARE(h.area()->font().pointSizeF(), 20.0);
    QVERIFY(!h.editor->wrapsLines());
    h.editor->applyLayout(true, 20);
    QVERIFY(h.editor->wrapsLines());
}

void ViewTests::findNextPreviousWrapAround()
{
    Harness h(u"Alpha beta\r\nalpha ALPHA\n"_s);
    h.controller.performTextFinderAction(TextFinderAction::showFindInterface);
    TextFindBar *bar = h.editor->findBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->findField()->hasFocus());
    QVERIFY(!bar->replaceShown());
    QTest::keyClicks(bar->findField(), u"alpha"_s);
    // Incremental: the first match is selected as the needle is typed.
    QCOMPARE(h.editor->selectedRange(), (TextRange{0, 5}));
    QCOMPARE(bar->statusText(), u"3 个匹配"_s);
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    QCOMPARE(h.editor->selectedRange(), (TextRange{12, 5}));
    h.controller.performTextFinderAction(TextFinderAction::nextMatch);
    QCOMPARE(h.editor->selectedRange(), (TextRange{18, 5}));
    h.controller.performTextFinderAction(TextFinderAction::nextMatch);
    QCOMPARE(h.editor->selectedRange(), (TextRange{0, 5}));
    h.controller.performTextFinderAction(TextFinderAction::previousMatch);
    QCOMPARE(h.editor->selectedRange(), (TextRange{18, 5}));
    QTest::keyClick(bar->findField(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(h.editor->selectedRange(), (TextRange{12, 5}));
    QCOMPARE(h.controller.line(), 2);
    QTest::keyClicks(bar->findField(), u"zzz"_s);
    QCOMPARE(bar->statusText(), u"未找到"_s);
}

void ViewTests::replaceAndReplaceAllUndoAsOne()
{
    const QString original = u"cat cat\r\nCAT dog"_s;
    Harness h(original);
    h.controller.performTextFinderAction(TextFinderAction::showReplaceInterface);
    TextFindBar *bar = h.editor->findBar();
    QVERIFY(bar->replaceShown());
    QTest::keyClicks(bar->findField(), u"cat"_s);
    bar->replaceField()->setText(u"猫"_s);
    // Replace the selected first match, then the next one is selected.
    QTest::keyClick(bar->replaceField(), Qt::Key_Return);
    QCOMPARE(h.text, u"猫 cat\r\nCAT dog"_s);
    QCOMPARE(h.editor->selectedRange(), (TextRange{2, 3}));
    const auto all = bar->findChildren<QPushButton *>();
    QPushButton *replaceAll = nullptr;
    for (QPushButton *b : all)
        if (b->text() == u"全部替换"_s)
            replaceAll = b;
    QVERIFY(replaceAll);
    QTest::mouseClick(replaceAll, Qt::LeftButton);
    QCOMPARE(h.text, u"猫 猫\r\n猫 dog"_s);
    QCOMPARE(bar->statusText(), u"已替换 2 处"_s);
    h.area()->undo();
    QCOMPARE(h.text, u"猫 cat\r\nCAT dog"_s);
    h.area()->undo();
    QCOMPARE(h.text.toUtf8(), original.toUtf8());
}

void ViewTests::escapeLeavesTheText()
{
    // Escape is not swallowed by the text area: a dialog around it sees it.
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    TextEditorController controller;
    auto *editor = new SearchableTextEditor(u"abc"_s, &controller, nullptr, &dialog);
    layout->addWidget(editor);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    editor->focusText();
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    // In the find bar it closes the bar only.
    controller.performTextFinderAction(TextFinderAction::showFindInterface);
    QTest::keyClick(editor->findBar()->findField(), Qt::Key_Escape);
    QVERIFY(!editor->findBar()->isVisible());
    QCOMPARE(rejected.count(), 0);
    QVERIFY(editor->textArea()->hasFocus());
    QTest::keyClick(editor->textArea(), Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
}

namespace {

// What the document holds, decoded here rather than kept up to date.
QString documentText(QsciScintilla *area)
{
    const long length = area->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto *bytes = reinterpret_cast<const char *>(area->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes, length));
}

} // namespace

// The view keeps its text by applying each change, and counts the caret's
// line from the document's index: both must agree with a fresh decoding
// and a count from the start after typing over a selection, pastes with
// breaks, replacing, undo and redo.
void ViewTests::textAndFiguresFollowEveryEdit()
{
    Harness h(u"\uFEFFa\u00e9\r\n\U0001F600\u4e2d\rx\u2028y\n\ne\u0301z"_s);
    const auto check = [&h](const char *step) {
        const QString text = h.editor->text();
        if (text != documentText(h.area()) || h.text != text)
            return QTest::qFail(step, __FILE__, __LINE__), false;
        // The caret's own move is reported after the change that made it.
        const auto figuresAgree = [&h, &text] {
            const TextRange selection = h.editor->selectedRange();
            return CaretPosition{h.controller.line(), h.controller.column(), h.controller.selectedCount()}
                == TextEditorNavigation::caretPosition(text, selection.location, selection.length);
        };
        if (!QTest::qWaitFor(figuresAgree, 5000))
            return QTest::qFail(step, __FILE__, __LINE__), false;
        return true;
    };
    QVERIFY(check("opened"));
    h.moveTo(4);
    QTest::keyClicks(h.area(), u"ab"_s);
    QVERIFY(check("typed after the CR LF"));
    h.editor->setSelectedRange({1, 8}); // across the CR LF and the non-BMP character
    h.area()->replaceSelectedText(u"中"_s);
    QVERIFY(check("typed over a selection"));
    QGuiApplication::clipboard()->setText(u"p\r\nq\rr\U0001F601"_s);
    h.moveTo(3);
    h.area()->paste();
    QVERIFY(check("pasted breaks"));
    h.editor->replaceRanges({{0, 2}, {5, 1}}, u"\u00e9\n"_s);
    QVERIFY(check("replaced two ranges"));
    // An LF after a lone CR joins them into one break; a replacement further
    // on must still land on its own characters.
    QGuiApplication::clipboard()->setText(u"\n"_s);
    h.moveTo(h.editor->text().indexOf(u"\rx"_s) + 1);
    h.area()->paste();
    QVERIFY(check("CR and LF joined"));
    QString expected = h.editor->text();
    const qsizetype y = expected.indexOf(u'y');
    expected.replace(y, 1, u"Y"_s);
    h.editor->replaceRange({y, 1}, u"Y"_s);
    QCOMPARE(h.editor->text(), expected);
    QVERIFY(check("replaced after the join"));
    h.moveTo(h.editor->text().size());
    QTest::keyClick(h.area(), Qt::Key_Backspace);
    QTest::keyClick(h.area(), Qt::Key_Backspace);
    QVERIFY(check("deleted at the end"));
    // Inside a CR LF the count has seen the CR.
    const qsizetype crlf = h.editor->text().indexOf(u"\r\n"_s);
    QVERIFY(crlf >= 0);
    h.editor->setSelectedRange({crlf + 1, 0});
    QVERIFY(check("between CR and LF"));
    while (h.area()->isUndoAvailable())
        h.area()->undo();
    QVERIFY(check("all undone"));
    QCOMPARE(h.editor->text(), u"\uFEFFa\u00e9\r\n\U0001F600\u4e2d\rx\u2028y\n\ne\u0301z"_s);
    while (h.area()->isRedoAvailable())
        h.area()->redo();
    QVERIFY(check("all redone"));
}

// Wrapping is off exactly while some line is longer than the limit, however
// the line got there or stopped being one.
void ViewTests::wrappingFollowsTheLongestLine()
{
    const qsizetype limit = SearchableTextEditor::longestWrappedLine;
    Harness h(u"short\n"_s + QString(limit, u'w') + u"\nshort"_s);
    QSignalSpy limited(h.editor, &SearchableTextEditor::wrapLimitedChanged);
    const auto state = [&h] { return std::pair{h.editor->wrapLimited(), h.editor->wrapsLines()}; };
    QCOMPARE(state(), std::pair(false, true));
    h.moveTo(100);
    QTest::keyClicks(h.area(), u"x"_s);
    QCOMPARE(state(), std::pair(true, false));
    QTest::keyClick(h.area(), Qt::Key_Backspace);
    QCOMPARE(state(), std::pair(false, true));
    QTest::keyClicks(h.area(), u"x"_s);
    h.moveTo(200);
    QTest::keyClick(h.area(), Qt::Key_Return);
    QCOMPARE(state(), std::pair(false, true));
    h.area()->undo(); // the break goes, the halves join
    QCOMPARE(state(), std::pair(true, false));
    h.area()->undo();
    QCOMPARE(state(), std::pair(false, true));
    // Joining two lines by removing the break between them.
    h.moveTo(6);
    QTest::keyClick(h.area(), Qt::Key_Backspace);
    QCOMPARE(state(), std::pair(true, false));
    // A U+2028 ends a line too.
    h.moveTo(50);
    h.area()->replaceSelectedText(u"\u2028"_s);
    QCOMPARE(state(), std::pair(false, true));
    // A long line pasted into a short one, then replaced away.
    QGuiApplication::clipboard()->setText(QString(limit + 1, u'p'));
    h.moveTo(h.editor->text().size());
    h.area()->paste();
    QCOMPARE(state(), std::pair(true, false));
    h.editor->replaceRanges({{h.editor->text().size() - 10, 10}}, u"\n"_s);
    QCOMPARE(state(), std::pair(false, true));
    QCOMPARE(limited.count(), 10);
}

QTEST_MAIN(ViewTests)
#include "ViewTests.moc"
