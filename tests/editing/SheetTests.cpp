// The editor sheet and its save review on real widgets, offscreen, with a
// remote file the test answers by hand: every flow of editing, checking,
// confirming, failing and leaving.

#include "FakeRemote.h"
#include "PlainMessageBox.h"
#include "RemoteEditSaveReview.h"
#include "RemoteEditSaveReviewSheet.h"
#include "RemoteTextEditorView.h"
#include "ScintillaHeaders.h"
#include "SearchableTextEditor.h"
#include "SegmentedControl.h"
#include "TextEditorController.h"
#include "TextFindBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QMap>
#include <QSet>
#include <QtTest>

using namespace Qt::StringLiterals;

extern "C" Q_DECL_IMPORT quintptr qtHookData[];

namespace {

const QString opened = u"first line\r\nsecond line\r\nthird line\r\n"_s;
const QString legend = u"− 为旧版本行号，+ 为草稿行号。"_s;
const QString warning = u"远程内容和打开时不同。请核对将被替换的行，或返回编辑保留草稿。"_s;

QAbstractButton *findButton(QWidget *root, const QString &text)
{
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

bool labelShown(QWidget *root, const QString &text)
{
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->text() == text && l->isVisible())
            return true;
    return false;
}

QString shownError(QWidget *root)
{
    auto *label = root->findChild<QLabel *>(u"reviewError"_s);
    return label && label->isVisible() ? label->text() : QString();
}

QString comparison(QWidget *root) { return root->findChild<QPlainTextEdit *>(u"comparison"_s)->toPlainText(); }

// One sheet with its fake remote and a count of didSave calls.
struct Sheet {
    explicit Sheet(const QString &text = opened, const QString &server = QString())
        : remote(server.isNull() ? text : server)
    {
        host.resize(1000, 760);
        host.show();
        RemoteTextEditorState state;
        state.remotePath = u"/srv/app/config.ini"_s;
        state.fileName = u"config.ini"_s;
        state.text = text;
        view = RemoteTextEditorView::present(&host, state, remote.readLatest(), remote.upload(), [this] {
            ++saves;
            closedWhenSaved = !view || view->isVisible();
        });
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    QsciScintilla *area() const { return view->textEditor()->textArea(); }
    void type(const QString &keys, qsizetype at = 0)
    {
        view->textEditor()->setSelectedRange({at, 0});
        QTest::keyClicks(area(), keys);
    }
    // "检查并保存…" and the first check answered.
    RemoteEditSaveReviewSheet *review(bool answer = true)
    {
        QAbstractButton *save = findButton(view, u"检查并保存…"_s);
        if (!save || !save->isEnabled())
            return nullptr;
        QTest::mouseClick(save, Qt::LeftButton);
        RemoteEditSaveReviewSheet *sheet = view->reviewSheet();
        if (!sheet || !QTest::qWaitForWindowExposed(sheet))
            return nullptr;
        if (answer) {
            if (!QTest::qWaitFor([&] { return !remote.reads.isEmpty(); }))
                return nullptr;
            remote.answerRead();
            if (!QTest::qWaitFor([&] { return !sheet->review()->running(); }))
                return nullptr;
        }
        return sheet;
    }
    bool idle(RemoteEditSaveReviewSheet *sheet)
    {
        return QTest::qWaitFor([&] { return !sheet->review()->running(); });
    }

    QWidget host;
    FakeRemote remote;
    QPointer<RemoteTextEditorView> view;
    int saves = 0;
    bool closedWhenSaved = false;
};

// How many QObjects of each class are alive, through Qt's object hooks.
class LiveObjects {
public:
    LiveObjects()
    {
        s_live = &m_objects;
        qtHookData[addHook] = reinterpret_cast<quintptr>(&added);
        qtHookData[removeHook] = reinterpret_cast<quintptr>(&removed);
    }
    ~LiveObjects()
    {
        qtHookData[addHook] = 0;
        qtHookData[removeHook] = 0;
        s_live = nullptr;
    }
    QMap<QString, int> byClass() const
    {
        QMap<QString, int> counts;
        for (const QObject *o : m_objects)
            ++counts[QString::fromLatin1(o->metaObject()->className())];
        return counts;
    }

private:
    // The add and remove callbacks' places in Qt's hook table.
    static constexpr int addHook = 3;
    static constexpr int removeHook = 4;
    static void added(QObject *o)
    {
        if (s_live)
            s_live->insert(o);
    }
    static void removed(QObject *o)
    {
        if (s_live)
            s_live->remove(o);
    }
    static inline QSet<QObject *> *s_live = nullptr;
    QSet<QObject *> m_objects;
};

// The classes of which more are alive in after than in before.
QStringList grown(const QMap<QString, int> &before, const QMap<QString, int> &after)
{
    QStringList names;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.value() > before.value(it.key()))
            names << it.key() + u" +"_s + QString::number(it.value() - before.value(it.key()));
    }
    return names;
}

} // namespace

class SheetTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unchangedRemoteSaves();
    void remoteChangedSinceOpening();
    void draftEqualsRemoteSavesWithoutUpload();
    void remoteChangedBetweenReviewAndConfirm();
    void firstReadFails();
    void uploadFailureKeepsTheDraft();
    void normalisationCountsAsAChange();
    void busySheetCannotBeLeft();
    void leavingDuringSaveCallsNothing();
    void cancelDuringRead();
    void leavingTheReviewKeepsEditing();
    void typingBackClearsModified();
    void closingAsksFirst();
    void windowCloseAsksToo();
    void saveLimits_data();
    void saveLimits();
    void goToLine_data();
    void goToLine();
    void fontSizeSteps();
    void statusBar();
    void byteOrderMarkStaysAhead();
    void shortcutsReachTheSheet();
    void closedSheetsLeaveNothing();
};

void SheetTests::unchangedRemoteSaves()
{
    Sheet s;
    s.type(u"new "_s);
    auto *review = s.review();
    QVERIFY(review);
    QVERIFY(labelShown(review, legend));
    QVERIFY(!labelShown(review, warning));
    QVERIFY(!review->findChild<SegmentedControl *>()->isVisible());
    QCOMPARE(comparison(review), u"− 1  first line\n+ 1  new first line"_s);
    QCOMPARE(review->review()->preview(), review->review()->localDiff());
    QAbstractButton *confirm = findButton(review, u"确认保存"_s);
    QVERIFY(confirm);
    QVERIFY(!confirm->property("destructive").toBool());
    QVERIFY(!findButton(review, u"确认覆盖远程版本"_s));
    QVERIFY(!findButton(review, u"重新检查"_s));

    QTest::mouseClick(confirm, Qt::LeftButton);
    QCOMPARE(review->review()->status(), u"正在再次核对远程版本…"_s);
    QVERIFY(!findButton(review, u"返回编辑"_s)->isEnabled());
    s.remote.answerRead();
    QCOMPARE(s.remote.uploads.size(), 1);
    QCOMPARE(review->review()->status(), u"正在上传…"_s);
    QCOMPARE(s.remote.uploads.first().text.toUtf8(), (u"new "_s + opened).toUtf8());
    s.remote.answerUpload();
    QTRY_VERIFY(!s.view);
    QCOMPARE(s.saves, 1);
    // didSave ran before the editor went away.
    QVERIFY(s.closedWhenSaved);
    QCOMPARE(s.remote.serverText, u"new "_s + opened);
}

void SheetTests::remoteChangedSinceOpening()
{
    Sheet s(opened, u"first line\r\nchanged by someone\r\nthird line\r\n"_s);
    s.type(u"X"_s);
    auto *review = s.review();
    QVERIFY(review);
    QVERIFY(labelShown(review, warning));
    QVERIFY(!labelShown(review, legend));
    auto *picker = review->findChild<SegmentedControl *>();
    QVERIFY(picker->isVisible());
    QCOMPARE(picker->currentIndex(), 0);
    // Latest remote → draft: the other person's line would be replaced.
    QCOMPARE(comparison(review),
             u"− 1  first line\n− 2  changed by someone\n+ 1  Xfirst line\n+ 2  second line"_s);
    QAbstractButton *overwrite = findButton(review, u"确认覆盖远程版本"_s);
    QVERIFY(overwrite);
    QVERIFY(overwrite->property("destructive").toBool());
    QVERIFY(!findButton(review, u"确认保存"_s));
    // Opened → draft: only my own edit.
    QTest::mouseClick(picker->button(1), Qt::LeftButton);
    QCOMPARE(comparison(review), u"− 1  first line\n+ 1  Xfirst line"_s);
    QTest::mouseClick(picker->button(0), Qt::LeftButton);
    QVERIFY(comparison(review).contains(u"changed by someone"_s));

    QTest::mouseClick(overwrite, Qt::LeftButton);
    s.remote.answerRead();
    QCOMPARE(s.remote.uploads.size(), 1);
    s.remote.answerUpload();
    QTRY_VERIFY(!s.view);
    QCOMPARE(s.saves, 1);
    QCOMPARE(s.remote.serverText, u"X"_s + opened);
}

void SheetTests::draftEqualsRemoteSavesWithoutUpload()
{
    const QString theirs = u"X"_s + opened;
    Sheet s(opened, theirs);
    s.type(u"X"_s);
    auto *review = s.review();
    QVERIFY(review);
    QCOMPARE(comparison(review), u"内容相同。"_s);
    QTest::mouseClick(findButton(review, u"确认覆盖远程版本"_s), Qt::LeftButton);
    s.remote.answerRead();
    QVERIFY(s.remote.uploads.isEmpty());
    QTRY_VERIFY(!s.view);
    QCOMPARE(s.saves, 1);
    QCOMPARE(s.remote.uploadsDone, 0);
}

void SheetTests::remoteChangedBetweenReviewAndConfirm()
{
    Sheet s;
    s.type(u"mine "_s);
    auto *review = s.review();
    QVERIFY(review);
    QTest::mouseClick(findButton(review, u"确认保存"_s), Qt::LeftButton);
    s.remote.serverText = u"theirs\r\n"_s + opened;
    s.remote.answerRead();
    QVERIFY(s.idle(review));
    QVERIFY(s.remote.uploads.isEmpty());
    QCOMPARE(shownError(review), u"检查后远程文件又发生了变化，本次未上传。请重新确认差异。"_s);
    QVERIFY(comparison(review).startsWith(u"− 1  theirs"_s));
    QCOMPARE(review->findChild<SegmentedControl *>()->currentIndex(), 0);
    QCOMPARE(review->review()->latest(), s.remote.serverText);
    // The next confirmation compares against the new remote text.
    QTest::mouseClick(findButton(review, u"确认覆盖远程版本"_s), Qt::LeftButton);
    QCOMPARE(shownError(review), QString());
    s.remote.answerRead();
    QCOMPARE(s.remote.uploads.size(), 1);
    s.remote.answerUpload();
    QTRY_VERIFY(!s.view);
    QCOMPARE(s.remote.serverText, u"mine "_s + opened);
}

void SheetTests::firstReadFails()
{
    Sheet s;
    s.type(u"x"_s);
    auto *review = s.review(false);
    QVERIFY(review);
    QCOMPARE(review->review()->status(), u"正在读取远程版本…"_s);
    QTRY_COMPARE(s.remote.reads.size(), 1);
    s.remote.answerRead(u"文件传输超时，请检查连接后重试。"_s);
    QVERIFY(s.idle(review));
    QCOMPARE(comparison(review), QString());
    QCOMPARE(shownError(review), u"保存未完成，草稿已保留。文件传输超时，请检查连接后重试。"_s);
    QVERIFY(findButton(review, u"返回编辑"_s));
    QVERIFY(findButton(review, u"重新检查"_s));
    QVERIFY(!findButton(review, u"确认保存"_s));
    QVERIFY(!findButton(review, u"确认覆盖远程版本"_s));
    // A re-check clears the message and reads again.
    QTest::mouseClick(findButton(review, u"重新检查"_s), Qt::LeftButton);
    QCOMPARE(shownError(review), QString());
    s.remote.answerRead();
    QVERIFY(s.idle(review));
    QVERIFY(findButton(review, u"确认保存"_s));
}

void SheetTests::uploadFailureKeepsTheDraft()
{
    Sheet s;
    s.type(u"draft "_s);
    auto *review = s.review();
    QVERIFY(review);
    const QString reviewed = comparison(review);
    QVERIFY(!reviewed.isEmpty());
    QTest::mouseClick(findButton(review, u"确认保存"_s), Qt::LeftButton);
    s.remote.answerRead();
    s.remote.answerUpload(u"传输失败，退出码 1"_s);
    QVERIFY(s.idle(review));
    QCOMPARE(shownError(review), u"保存未完成，草稿已保留。传输失败，退出码 1"_s);
    QCOMPARE(review->review()->latest(), std::nullopt);
    // What did not get saved stays in view.
    QCOMPARE(comparison(review), reviewed);
    QVERIFY(findButton(review, u"重新检查"_s));
    QVERIFY(!findButton(review, u"确认保存"_s));
    QTest::mouseClick(findButton(review, u"返回编辑"_s), Qt::LeftButton);
    QTRY_VERIFY(!s.view->reviewSheet());
    QVERIFY(s.view->isVisible());
    QVERIFY(s.view->isModified());
    QCOMPARE(s.view->state().text, u"draft "_s + opened);
    QCOMPARE(s.saves, 0);
    QCOMPARE(s.remote.serverText, opened);
}

void SheetTests::normalisationCountsAsAChange()
{
    const QString composed = u"caf\u00e9\n"_s;
    Sheet s(composed);
    s.type(u"1 "_s);
    auto *review = s.review();
    QVERIFY(review);
    QTest::mouseClick(findButton(review, u"确认保存"_s), Qt::LeftButton);
    s.remote.serverText = u"cafe\u0301\n"_s; // looks the same, other bytes
    s.remote.answerRead();
    QVERIFY(s.idle(review));
    QVERIFY(s.remote.uploads.isEmpty());
    QCOMPARE(shownError(review), u"检查后远程文件又发生了变化，本次未上传。请重新确认差异。"_s);
    QVERIFY(review->review()->conflicting());
}

void SheetTests::busySheetCannotBeLeft()
{
    Sheet s;
    s.type(u"x"_s);
    auto *review = s.review(false);
    QVERIFY(review);
    QVERIFY(review->review()->running());
    QAbstractButton *back = findButton(review, u"返回编辑"_s);
    QVERIFY(!back->isEnabled());
    QVERIFY(!findButton(review, u"重新检查"_s)->isEnabled());
    QTest::keyClick(review, Qt::Key_Escape);
    review->close();
    QVERIFY(review->isVisible());
    QCOMPARE(s.view->reviewSheet(), review);
    QTRY_COMPARE(s.remote.reads.size(), 1);
    s.remote.answerRead();
    QVERIFY(s.idle(review));
    QVERIFY(findButton(review, u"返回编辑"_s)->isEnabled());
    // Idle: Escape goes back to editing.
    QTest::keyClick(review, Qt::Key_Escape);
    QTRY_VERIFY(!s.view->reviewSheet());
    QVERIFY(s.view->isVisible());
}

void SheetTests::leavingDuringSaveCallsNothing()
{
    Sheet s;
    s.type(u"x"_s);
    auto *review = s.review();
    QVERIFY(review);
    QTest::mouseClick(findButton(review, u"确认保存"_s), Qt::LeftButton);
    s.remote.answerRead();
    QCOMPARE(s.remote.uploads.size(), 1);
    // The sheet goes away (its presenter took it down) while uploading.
    review->done(QDialog::Rejected);
    QVERIFY(s.remote.uploads.first().token.isCancelled());
    s.remote.answerUpload();
    // The fake answers at once; what the answer queued runs now.
    QCoreApplication::processEvents();
    QCOMPARE(s.saves, 0);
    QVERIFY(s.view && s.view->isVisible());
    QVERIFY(s.view->isModified());
}

void SheetTests::cancelDuringRead()
{
    Sheet s;
    s.type(u"x"_s);
    QPointer<RemoteEditSaveReviewSheet> review = s.review(false);
    QVERIFY(review);
    QTRY_COMPARE(s.remote.reads.size(), 1);
    review->done(QDialog::Rejected);
    QVERIFY(s.remote.reads.first().token.isCancelled());
    s.remote.answerRead();
    // The fake answers at once; what the answer queued runs now.
    QCoreApplication::processEvents();
    QVERIFY(s.remote.uploads.isEmpty());
    QCOMPARE(s.saves, 0);
    QVERIFY(s.view->isVisible());
    QVERIFY(!s.view->reviewSheet());
}

void SheetTests::leavingTheReviewKeepsEditing()
{
    Sheet s;
    s.type(u"kept "_s);
    auto *review = s.review();
    QVERIFY(review);
    QTest::mouseClick(findButton(review, u"返回编辑"_s), Qt::LeftButton);
    QTRY_VERIFY(!s.view->reviewSheet());
    QVERIFY(labelShown(s.view, u"未保存"_s));
    QCOMPARE(s.view->state().text, u"kept "_s + opened);
    QCOMPARE(s.saves, 0);
    // Editing goes on where it was.
    QTest::keyClicks(s.area(), u"more "_s);
    QVERIFY(s.view->state().text.startsWith(u"kept more "_s));
}

void SheetTests::typingBackClearsModified()
{
    Sheet s;
    QAbstractButton *save = findButton(s.view, u"检查并保存…"_s);
    QVERIFY(!save->isEnabled());
    QVERIFY(!labelShown(s.view, u"未保存"_s));
    s.type(u"q"_s);
    QVERIFY(s.view->isModified());
    QVERIFY(save->isEnabled());
    QVERIFY(labelShown(s.view, u"未保存"_s));
    QTest::keyClick(s.area(), Qt::Key_Backspace);
    QVERIFY(!s.view->isModified());
    QVERIFY(!save->isEnabled());
    QVERIFY(!labelShown(s.view, u"未保存"_s));
    QTest::mouseClick(findButton(s.view, u"关闭"_s), Qt::LeftButton);
    QTRY_VERIFY(!s.view);
}

void SheetTests::closingAsksFirst()
{
    Sheet s;
    s.type(u"unsaved "_s);
    QTest::mouseClick(findButton(s.view, u"关闭"_s), Qt::LeftButton);
    PlainMessageBox *ask = s.view->discardDialog();
    QVERIFY(ask);
    QTRY_VERIFY(ask->isVisible());
    QCOMPARE(ask->detail(), u"尚未上传的修改将会丢失。"_s);
    QTest::mouseClick(findButton(ask, u"继续编辑"_s), Qt::LeftButton);
    QTRY_VERIFY(!s.view->discardDialog());
    QVERIFY(s.view->isVisible());
    QCOMPARE(s.view->state().text, u"unsaved "_s + opened);

    // Escape asks the same question.
    s.area()->setFocus();
    QTest::keyClick(s.area(), Qt::Key_Escape);
    ask = s.view->discardDialog();
    QVERIFY(ask);
    QTRY_VERIFY(ask->isVisible());
    QTest::mouseClick(findButton(ask, u"放弃修改"_s), Qt::LeftButton);
    QTRY_VERIFY(!s.view);
    QCOMPARE(s.remote.reads.size(), 0);
    QCOMPARE(s.saves, 0);
}

void SheetTests::windowCloseAsksToo()
{
    Sheet s;
    s.type(u"z"_s);
    s.view->close(); // the window manager's close button
    QVERIFY(s.view);
    QVERIFY(s.view->discardDialog());
    QTRY_VERIFY(s.view->discardDialog()->isVisible());
    QTest::mouseClick(findButton(s.view->discardDialog(), u"放弃修改"_s), Qt::LeftButton);
    QTRY_VERIFY(!s.view);
}

void SheetTests::saveLimits_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<bool>("refused");
    QTest::newRow("exactly 2,097,152 bytes") << QString() << false;
    QTest::newRow("one byte more") << u"x"_s << true;
}

void SheetTests::saveLimits()
{
    QFETCH(QString, tail);
    QFETCH(bool, refused);
    // The opened text is edited to the size by typing one last character.
    const QString body = QString(2'097'151, u'a');
    Sheet s(body + tail);
    s.type(u"b"_s, body.size());
    QCOMPARE(s.view->state().text.toUtf8().size(), 2'097'152 + tail.size());
    QTest::mouseClick(findButton(s.view, u"检查并保存…"_s), Qt::LeftButton);
    auto *notice = s.view->findChild<QLabel *>(u"editorNotice"_s);
    if (refused) {
        QVERIFY(!s.view->reviewSheet());
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), u"只能保存 2 MB 以内、不含空字节的 UTF-8 文本。"_s);
    } else {
        QVERIFY(s.view->reviewSheet());
        QVERIFY(!notice->isVisible());
    }
}

void SheetTests::goToLine_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<qsizetype>("line");
    const QString positive = u"请输入大于 0 的行号。"_s;
    QTest::newRow("empty") << QString() << positive << qsizetype(1);
    QTest::newRow("zero") << u"0"_s << positive << qsizetype(1);
    QTest::newRow("negative") << u"-2"_s << positive << qsizetype(1);
    QTest::newRow("leading space") << u" 5"_s << positive << qsizetype(1);
    QTest::newRow("not a number") << u"5a"_s << positive << qsizetype(1);
    QTest::newRow("beyond 64 bits") << u"9223372036854775808"_s << positive << qsizetype(1);
    QTest::newRow("plus five") << u"+5"_s << QString() << qsizetype(5);
    QTest::newRow("past the end") << u"9"_s << u"行号超出了文件范围。"_s << qsizetype(1);
    QTest::newRow("largest 64-bit") << u"9223372036854775807"_s << u"行号超出了文件范围。"_s << qsizetype(1);
}

void SheetTests::goToLine()
{
    QFETCH(QString, entry);
    QFETCH(QString, notice);
    QFETCH(qsizetype, line);
    Sheet s(u"1\n2\n3\n4\nfive\n6\n"_s);
    // Modified, so a default save button would be there to press.
    s.type(u"7"_s, s.view->state().text.size());
    s.view->textEditor()->setSelectedRange({0, 0});
    auto *field = s.view->findChild<QLineEdit *>(u"lineNumberField"_s);
    QCOMPARE(field->placeholderText(), u"跳到行"_s);
    field->setFocus();
    QTest::keyClicks(field, entry);
    QTest::keyClick(field, Qt::Key_Return);
    auto *label = s.view->findChild<QLabel *>(u"editorNotice"_s);
    QCOMPARE(label->isVisible(), !notice.isEmpty());
    if (!notice.isEmpty())
        QCOMPARE(label->text(), notice);
    QCOMPARE(s.view->controller()->line(), line);
    QCOMPARE(field->text(), entry);
    // Return in the field jumps; it never opens the review.
    QVERIFY(!s.view->reviewSheet());
    if (notice.isEmpty()) {
        QCOMPARE(s.area()->selectedText(), u"five"_s);
        QVERIFY(s.area()->hasFocus());
        QVERIFY(labelShown(s.view, u"已选择 4 个字符"_s));
    }
    // "跳转" does the same.
    if (!notice.isEmpty()) {
        QTest::mouseClick(findButton(s.view, u"跳转"_s), Qt::LeftButton);
        QCOMPARE(label->text(), notice);
    }
}

void SheetTests::fontSizeSteps()
{
    Sheet s;
    auto *menuButton = [&]() -> QToolButton * {
        for (QToolButton *b : s.view->findChildren<QToolButton *>())
            if (b->toolTip() == u"编辑器字号"_s)
                return b;
        return nullptr;
    }();
    QVERIFY(menuButton);
    const auto item = [&](const QString &text) {
        for (QAction *a : menuButton->menu()->actions())
            if (a->text() == text)
                return a;
        return static_cast<QAction *>(nullptr);
    };
    QCOMPARE(s.view->fontSize(), 13.0);
    for (int i = 0; i < 15; ++i)
        item(u"增大字号"_s)->trigger();
    QCOMPARE(s.view->fontSize(), 24.0);
    QCOMPARE(s.view->textEditor()->fontSize(), 24.0);
    for (int i = 0; i < 20; ++i)
        item(u"减小字号"_s)->trigger();
    QCOMPARE(s.view->fontSize(), 10.0);
    item(u"恢复默认字号"_s)->trigger();
    QCOMPARE(s.view->fontSize(), 13.0);
    QCOMPARE(s.area()->font().pointSizeF(), 13.0);

    auto *wrap = qobject_cast<QAbstractButton *>(findButton(s.view, u"自动换行"_s));
    QVERIFY(wrap->isChecked());
    QTest::mouseClick(wrap, Qt::LeftButton);
    QVERIFY(!s.view->wrapLines());
    QVERIFY(!s.view->textEditor()->wrapsLines());
}

void SheetTests::statusBar()
{
    Sheet s(u"ab\ncd"_s);
    QVERIFY(labelShown(s.view, u"行 1 · 列 1"_s));
    QVERIFY(labelShown(s.view, u"UTF-8"_s));
    QVERIFY(!labelShown(s.view, u"已选择 0 个字符"_s));
    s.view->textEditor()->setSelectedRange({3, 1});
    QVERIFY(labelShown(s.view, u"已选择 1 个字符"_s));
    QVERIFY(labelShown(s.view, u"行 2 · 列 1"_s));
    s.view->textEditor()->setSelectedRange({5, 0});
    QVERIFY(labelShown(s.view, u"行 2 · 列 3"_s));
    for (QLabel *l : s.view->findChildren<QLabel *>())
        QVERIFY(!l->text().startsWith(u"已选择"_s) || !l->isVisible());
}

// The mark is not text: the caret opens after it, typing goes after it,
// the review does not show it and the upload keeps it.
void SheetTests::byteOrderMarkStaysAhead()
{
    const QString withMark = u"\uFEFFfirst\nsecond\n"_s;
    Sheet s(withMark);
    QVERIFY(labelShown(s.view, u"行 1 · 列 1"_s));
    QVERIFY(!s.view->isModified());
    QTest::keyClicks(s.area(), u"X"_s);
    QTRY_VERIFY(labelShown(s.view, u"行 1 · 列 2"_s));
    QCOMPARE(s.view->state().text.toUtf8(), (u"\uFEFFXfirst\nsecond\n"_s).toUtf8());
    QTest::keyClick(s.area(), Qt::Key_Backspace);
    QVERIFY(!s.view->isModified());
    QTest::keyClicks(s.area(), u"X"_s);
    auto *review = s.review();
    QVERIFY(review);
    QCOMPARE(comparison(review), u"− 1  first\n+ 1  Xfirst"_s);
    QTest::mouseClick(findButton(review, u"确认保存"_s), Qt::LeftButton);
    s.remote.answerRead();
    QCOMPARE(s.remote.uploads.size(), 1);
    QCOMPARE(s.remote.uploads.first().text.toUtf8(), (u"\uFEFFXfirst\nsecond\n"_s).toUtf8());
    s.remote.answerUpload();
    QTRY_VERIFY(!s.view);
}

void SheetTests::shortcutsReachTheSheet()
{
    Sheet s(u"alpha beta alpha"_s);
    s.area()->setFocus();
    QTest::keyClick(s.area(), Qt::Key_F, Qt::ControlModifier);
    TextFindBar *bar = s.view->textEditor()->findBar();
    QVERIFY(bar->isVisible());
    QTest::keyClicks(bar->findField(), u"alpha"_s);
    QCOMPARE(s.view->textEditor()->selectedRange(), (TextRange{0, 5}));
    s.area()->setFocus();
    QTest::keyClick(s.area(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(s.view->textEditor()->selectedRange(), (TextRange{11, 5}));
    QTest::keyClick(s.area(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(s.view->textEditor()->selectedRange(), (TextRange{0, 5}));
    QTest::keyClick(s.area(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(bar->replaceShown());
    // Undo and redo through the tool bar.
    s.type(u"Z"_s);
    QVERIFY(s.view->isModified());
    QToolButton *undo = nullptr;
    for (QToolButton *b : s.view->findChildren<QToolButton *>())
        if (b->accessibleName() == u"撤销"_s)
            undo = b;
    QVERIFY(undo);
    QCOMPARE(undo->toolTip(), u"撤销（Ctrl+Z）"_s);
    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(!s.view->isModified());
    // The redo key its tooltip names.
    QTest::keyClick(s.area(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(s.view->isModified());
    QTest::keyClick(s.area(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!s.view->isModified());
    // Ctrl+S only while modified.
    s.area()->setFocus();
    QTest::keyClick(s.area(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!s.view->reviewSheet());
    s.type(u"Y"_s);
    QTest::keyClick(s.area(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(s.view->reviewSheet());
}

// A sheet opened and closed leaves nothing behind: no objects, and no
// pixmaps in Qt's cache that the next sheet would not use again. The style
// and the icons cache what they draw under the palette's and the icon's
// key: a later sheet's buttons show with the keys of the first one's.
// (Qt's own clear button of a search field makes its icon anew each time.)
void SheetTests::closedSheetsLeaveNothing()
{
    QWidget host;
    host.resize(1000, 760);
    host.show();
    FakeRemote remote(opened);
    QSet<qint64> firstKeys;
    QSet<qint64> laterKeys;
    const auto cycle = [&](QSet<qint64> &keys) {
        RemoteTextEditorState state;
        state.remotePath = u"/srv/app/config.ini"_s;
        state.fileName = u"config.ini"_s;
        state.text = opened;
        QPointer<RemoteTextEditorView> view
            = RemoteTextEditorView::present(&host, state, remote.readLatest(), remote.upload(), [] {});
        QVERIFY(QTest::qWaitForWindowExposed(view));
        for (const QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
            if (button->inherits("QLineEditIconButton"))
                continue;
            keys.insert(button->palette().cacheKey());
            if (!button->icon().isNull())
                keys.insert(button->icon().cacheKey());
        }
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!view);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    LiveObjects live;
    cycle(firstKeys); // the first opens what every sheet shares (fonts, styles)
    const QMap<QString, int> before = live.byClass();
    const qsizetype widgets = QApplication::allWidgets().size();
    for (int i = 0; i < 3; ++i)
        cycle(laterKeys);
    const QStringList kept = grown(before, live.byClass());
    QVERIFY2(kept.isEmpty(), qPrintable(kept.join(u", "_s)));
    QCOMPARE(QApplication::allWidgets().size(), widgets);
    QVERIFY(!firstKeys.isEmpty());
    QCOMPARE(laterKeys, firstKeys);
}

QTEST_MAIN(SheetTests)
#include "SheetTests.moc"
