// The tab strip over the store's tabs: titles and aliases, the close and
// selection rule through the close marks, the new-tab menu, and scrolling
// to the selected tab.

#include "Buttons.h"
#include "../sessions/FakeRuntime.h"
#include "FakeKeychain.h"
#include "ServerStore.h"
#include "SessionTabButton.h"
#include "SessionTabStrip.h"
#include "TabClickTarget.h"
#include "TerminalSession.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Builds a loopback server that differs between calls only in name and group. Port and username
// keep the defaults of ServerProfile, so a test that needs them sets them itself. Tests that edit
// a saved server change a copy of the first profile instead of calling this again.
ServerProfile profile(const QString &name, const QString &group = QString::fromUtf16(defaultServerGroup))
{
    ServerProfile p;
    p.name = name;
    p.host = u"127.0.0.1"_s;
    p.group = group;
    return p;
}

using TestSupport::buttonWithText;

} // namespace

// The fixture puts a strip over a real ServerStore whose sessions run on fake runtimes. A test
// acts through the strip's buttons, menus, dialogs and keys or through the store, then checks that
// the other side followed: titles and marks on the strip, selection and sessions in the store. Qt
// Test runs init() and cleanup() around every test and every data row, so tabs and aliases do not
// leak from one to the next.
class TabStripTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void aliasesAndTitles();
    void titlesFollowTheSavedProfile();
    void closingMovesSelection();
    void closedAliasIsForgotten();
    void newTabMenu();
    void newTabMenuShowsNamesLiterally();
    void aliasDialogKeys_data();
    void aliasDialogKeys();
    void scrollsToSelection();
    void newTabButtonStaysInView();
    void keysMoveTheMark_data();
    void keysMoveTheMark();
    void menuKeyOpensTheMarkedTabsMenu_data();
    void menuKeyOpensTheMarkedTabsMenu();
    void ctrlPageKeysSwitchTabs();

private:
    QStringList titles() const;
    void renameTo(TerminalSession *session, const QString &text);
    // The index is the tab's place in the store at the moment of the call. Closing a tab shifts
    // those after it, so a test that closes tabs takes their ids first.
    TerminalSession *tab(int index) const { return qobject_cast<TerminalSession *>(m_store->sessions().at(index)); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // The store is given this object's address, so it is declared before the store and destroyed
    // after it. Unlike the other members it is not renewed in init().
    FakeKeychain m_keychain;
    std::shared_ptr<FakeRuntimeLog> m_log;
    std::unique_ptr<ServerStore> m_store;
    std::unique_ptr<SessionTabStrip> m_strip;
    // The servers picked for a new tab, in order. The callback given to the strip only records
    // them, so picking a menu entry opens no session here.
    QList<ServerProfile> m_requests;
};

void TabStripTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_log = std::make_shared<FakeRuntimeLog>();
    m_store = std::make_unique<ServerStore>(m_dir->filePath(u"servers.json"_s), &m_keychain);
    // This has to come before the first connectNewSession(), so that the sessions are built on the
    // fake runtimes and report to m_log.
    m_store->setSessionMaker(TerminalSession::tabMaker(fakeMakers(m_log)));
    m_requests.clear();
    m_strip = std::make_unique<SessionTabStrip>(m_store.get(), [this](const ServerProfile &p) { m_requests << p; });
    m_strip->resize(600, 50);
}

// Undoes init() in reverse. The strip was given a plain pointer to the store, so it goes first,
// and the store goes before the directory that holds its file.
void TabStripTests::cleanup()
{
    m_strip.reset();
    m_store.reset();
    m_dir.reset();
}

// The titles in the order of the strip's buttons, as shown to the user, so one comparison checks
// count, order and text together.
QStringList TabStripTests::titles() const
{
    QStringList list;
    for (SessionTabButton *b : m_strip->buttons())
        list << b->shownTitle();
    return list;
}

// Plays one whole rename: asks for it as the tab's menu would, builds the dialog the strip then
// offers, types the text and saves. A failed check in here returns only from this helper. The test
// records the failure but goes on with its next line.
void TabStripTests::renameTo(TerminalSession *session, const QString &text)
{
    m_strip->button(session->id())->fields().rename();
    // The request is expected to be the first of the strip's dialogs, and its key names the tab it
    // belongs to.
    const ViewDialog alias = m_strip->dialogs()[0];
    QCOMPARE(alias.key(), std::optional<QString>(uuidText(session->id())));
    // The dialog has the strip as parent but is owned here. It is deleted at the end of the
    // helper, which also takes it out of the strip's children, so it is not deleted twice.
    std::unique_ptr<QDialog> dialog(alias.make(m_strip.get()));
    auto *field = dialog->findChild<QLineEdit *>();
    // The field starts with the title now on show, even when that comes from the saved server and
    // not from an earlier rename.
    QCOMPARE(field->text(), m_strip->button(session->id())->shownTitle());
    QCOMPARE(field->placeholderText(), u"留空恢复默认名称"_s);
    field->setText(text);
    buttonWithText(dialog.get(), u"保存"_s)->click();
    // The test ends the request itself, and the strip must then have no tab under rename.
    alias.clear();
    QCOMPARE(m_strip->renamingTab(), std::nullopt);
}

// Checks which title wins: the tab's own alias, then the server's tab alias, then the server's
// name. Two tabs of one server are used so that a rename of one can be seen to leave the other
// alone.
void TabStripTests::aliasesAndTitles()
{
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    m_store->connectNewSession(web);
    QCOMPARE(titles(), (QStringList{u"web"_s, u"web"_s}));

    // The spaces around the typed name are dropped: the tab shows the two characters between them.
    renameTo(tab(0), u"  主库  "_s);
    QCOMPARE(titles(), (QStringList{u"主库"_s, u"web"_s}));
    QCOMPARE(m_strip->button(tab(0)->id())->selectTarget()->accessibleName(), u"主库"_s);

    // A profile tab alias is next in line once the blank alias is saved.
    ServerProfile aliased = web;
    aliased.tabAlias = u"网关"_s;
    // Saving the server again reaches its open tabs. The second goes from "web" to the new alias,
    // while the first keeps the alias typed for it.
    QVERIFY(m_store->save(aliased));
    QCOMPARE(titles(), (QStringList{u"主库"_s, u"网关"_s}));
    // Text of nothing but white space counts as blank. It removes the tab's own alias, and the
    // title falls back to the server's.
    renameTo(tab(0), u" \n "_s);
    QCOMPARE(titles(), (QStringList{u"网关"_s, u"网关"_s}));

    // Cancelling changes nothing.
    m_strip->button(tab(1)->id())->fields().rename();
    const ViewDialog alias = m_strip->dialogs()[0];
    std::unique_ptr<QDialog> dialog(alias.make(m_strip.get()));
    dialog->findChild<QLineEdit *>()->setText(u"x"_s);
    buttonWithText(dialog.get(), u"取消"_s)->click();
    alias.clear();
    QCOMPARE(titles(), (QStringList{u"网关"_s, u"网关"_s}));
}

// An open tab follows its server while the saved entry still names the same host. A new name or
// environment shows at once, but after a change of host the tab goes back to the profile it was
// opened with.
void TabStripTests::titlesFollowTheSavedProfile()
{
    ServerProfile web = profile(u"web"_s);
    web.environment = ServerEnvironment::staging;
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    ServerProfile renamed = web;
    renamed.name = u"web-new"_s;
    renamed.environment = ServerEnvironment::production;
    QVERIFY(m_store->save(renamed));
    QCOMPARE(titles(), QStringList{u"web-new"_s});
    QCOMPARE(m_strip->buttons()[0]->fields().environment, ServerEnvironment::production);

    ServerProfile moved = renamed;
    moved.host = u"127.0.0.2"_s;
    moved.name = u"moved"_s;
    QVERIFY(m_store->save(moved));
    m_store->connectNewSession(moved);
    // The older tab keeps the name it was opened with; the new one shows the new name.
    QCOMPARE(titles(), (QStringList{u"web"_s, u"moved"_s}));
    QCOMPARE(m_strip->buttons()[0]->fields().environment, ServerEnvironment::staging);
}

void TabStripTests::closingMovesSelection()
{
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    for (int i = 0; i < 4; ++i)
        m_store->connectNewSession(web);
    // The ids are taken while all four tabs are open. After the first close, tab(1) is already the
    // former third tab.
    const QUuid second = tab(1)->id(), third = tab(2)->id(), fourth = tab(3)->id();
    m_store->selectSession(second);
    QVERIFY(m_strip->button(second)->fields().isSelected);

    // The tab that moves into the closed one's place is selected.
    QTest::mouseClick(m_strip->button(second)->closeTarget(), Qt::LeftButton);
    QCOMPARE(m_store->sessions().size(), 3);
    QCOMPARE(m_store->selectedSessionID(), std::optional<QUuid>(third));
    QVERIFY(m_strip->button(third)->fields().isSelected);
    QCOMPARE(m_strip->button(second), nullptr);

    // Closing a tab that is not selected leaves the selection.
    QTest::mouseClick(m_strip->button(tab(0)->id())->closeTarget(), Qt::LeftButton);
    QCOMPARE(m_store->selectedSessionID(), std::optional<QUuid>(third));

    // The last tab closed: its left neighbour.
    m_store->selectSession(fourth);
    // Only the third and fourth tabs are left here. Closing the fourth has no right neighbour to
    // select, so the third is chosen, and closing that one leaves no selection at all.
    QTest::mouseClick(m_strip->button(fourth)->closeTarget(), Qt::LeftButton);
    QCOMPARE(m_store->selectedSessionID(), std::optional<QUuid>(third));
    QTest::mouseClick(m_strip->button(third)->closeTarget(), Qt::LeftButton);
    QCOMPARE(m_store->selectedSessionID(), std::nullopt);
    QVERIFY(m_strip->buttons().isEmpty());
    // Each of the four closed tabs must have stopped its runtime. The count is waited for, since a
    // stop may finish only after the event loop has run.
    QTRY_COMPARE(m_log->stopped, 4);

    // Clicking a title selects its tab.
    m_store->connectNewSession(web);
    m_store->connectNewSession(web);
    QTest::mouseClick(m_strip->button(tab(0)->id())->selectTarget(), Qt::LeftButton);
    QCOMPARE(m_store->selectedSessionID(), std::optional<QUuid>(tab(0)->id()));
}

// Aliases are kept by session id. Closing the tab must drop its entry, and a new tab of the same
// server starts with the server's name.
void TabStripTests::closedAliasIsForgotten()
{
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    renameTo(tab(0), u"临时"_s);
    // The id is read before the click, because the session is gone from the store afterwards.
    const QUuid id = tab(0)->id();
    QTest::mouseClick(m_strip->button(id)->closeTarget(), Qt::LeftButton);
    QVERIFY(!m_strip->nicknames().contains(id));
    m_store->connectNewSession(web);
    QCOMPARE(titles(), QStringList{u"web"_s});
}

// Covers the menu both without servers, where a single disabled entry says so, and with two filled
// groups and an empty one.
void TabStripTests::newTabMenu()
{
    QCOMPARE(m_strip->newTabMenu()->actions().size(), 1);
    QCOMPARE(m_strip->newTabMenu()->actions()[0]->text(), u"还没有服务器"_s);
    QVERIFY(!m_strip->newTabMenu()->actions()[0]->isEnabled());
    QCOMPARE(m_strip->newTabButton()->accessibleName(), u"新建连接标签"_s);
    QCOMPARE(m_strip->newTabButton()->toolTip(), u"选择服务器并打开新标签"_s);

    m_store->addGroup(u"Alone"_s);
    m_store->addGroup(u"Empty"_s);
    // Saved before "Server 2" and marked as favourite, yet expected after it. The numbers in names
    // are compared as numbers: plain text order would put "Server 10" first.
    ServerProfile ten = profile(u"Server 10"_s);
    ten.isFavorite = true; // no precedence here
    QVERIFY(m_store->save(ten));
    QVERIFY(m_store->save(profile(u"Server 2"_s)));
    QVERIFY(m_store->save(profile(u"solo"_s, u"Alone"_s)));
    QStringList entries;
    // Turns the menu into a flat list: a section heading becomes "#" and its text, a server entry
    // only the first line of its text. "Empty" must not appear, as it has no servers.
    for (QAction *a : m_strip->newTabMenu()->actions())
        entries << (a->isSeparator() ? u"#"_s + a->text() : a->text().section(u'\n', 0, 0));
    QCOMPARE(entries, (QStringList{u"#Alone"_s, u"solo"_s, u"#"_s + QString::fromUtf16(defaultServerGroup),
                                   u"Server 2"_s, u"Server 10"_s}));
    // Entry 0 is the heading "Alone", so entry 1 is the server "solo" below it.
    m_strip->newTabMenu()->actions()[1]->trigger();
    QCOMPARE(m_requests.size(), 1);
    QCOMPARE(m_requests[0].name, u"solo"_s);
}

// "R&D" is a name, not a mnemonic; "<b>" in a host is not markup.
void TabStripTests::newTabMenuShowsNamesLiterally()
{
    m_store->addGroup(u"R&D"_s);
    ServerProfile lab = profile(u"R&D <b>lab</b>"_s, u"R&D"_s);
    lab.username = u"ops"_s;
    QVERIFY(m_store->save(lab));
    QAction *section = nullptr, *item = nullptr;
    // Picks the first heading and the first server entry. With one server saved, these are the
    // ones made from its group and name.
    for (QAction *a : m_strip->newTabMenu()->actions()) {
        if (a->isSeparator() && !section)
            section = a;
        else if (!a->isSeparator() && !item)
            item = a;
    }
    QVERIFY(section && item);
    for (QAction *a : {section, item}) {
        QCOMPARE(QKeySequence::mnemonic(a->text()), QKeySequence());
        // A literal ampersand is written "&&" in an action's text. Once the pairs are removed, a
        // remaining "&" would be one that Qt reads as a mnemonic. The removal works on a copy and
        // leaves the action as it is.
        QVERIFY2(!a->text().remove(u"&&"_s).contains(u'&'), qPrintable(a->text()));
    }
    QCOMPARE(section->text().replace(u"&&"_s, u"&"_s), u"R&D"_s);
    QCOMPARE(item->text().section(u'\n', 0, 0).replace(u"&&"_s, u"&"_s), lab.name);
    QTextDocument tip;
    // Reads the tooltip as rich text, the way Qt would show it. The plain text comes back equal to
    // the subtitle only if characters special to HTML were escaped.
    tip.setHtml(item->toolTip());
    QCOMPARE(tip.toPlainText(), lab.subtitle());

    // The tab itself: its title is a plain label, its hint a literal tooltip.
    m_store->connectNewSession(lab);
    QCOMPARE(titles(), QStringList{lab.name});
    tip.setHtml(m_strip->button(tab(0)->id())->selectTarget()->toolTip());
    QCOMPARE(tip.toPlainText(), lab.subtitle());
}

void TabStripTests::aliasDialogKeys_data()
{
    // Both rows type the same new alias. The title column is what the tab shows after the key: the
    // new alias if it saved, the old "web" if it cancelled.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("title");
    QTest::newRow("Return saves") << int(Qt::Key_Return) << u"主库"_s;
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << u"web"_s;
}

void TabStripTests::aliasDialogKeys()
{
    QFETCH(int, key);
    QFETCH(QString, title);
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    m_strip->show();
    m_strip->button(tab(0)->id())->fields().rename();
    const ViewDialog alias = m_strip->dialogs()[0];
    std::unique_ptr<QDialog> dialog(alias.make(m_strip.get()));
    dialog->show();
    auto *field = dialog->findChild<QLineEdit *>();
    field->setFocus();
    field->setText(u"主库"_s);
    // The key goes to the text field, not to a button, so this also checks that the dialog handles
    // it from where the user types.
    QTest::keyClick(field, Qt::Key(key));
    QVERIFY(!dialog->isVisible());
    alias.clear();
    QCOMPARE(titles(), QStringList{title});
}

void TabStripTests::scrollsToSelection()
{
    const ServerProfile web = profile(u"a rather long server name for a tab"_s);
    QVERIFY(m_store->save(web));
    m_strip->resize(340, 50); // room for one tab beside the new-tab button
    m_strip->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_strip.get()));
    for (int i = 0; i < 8; ++i)
        m_store->connectNewSession(web);
    m_store->selectSession(tab(0)->id());
    // The position is waited for, as scrolling can follow only once the new tabs have been laid
    // out.
    QTRY_COMPARE(m_strip->scrollArea()->horizontalScrollBar()->value(), 0);
    m_store->selectSession(tab(7)->id());
    QTRY_VERIFY(m_strip->scrollArea()->horizontalScrollBar()->value() > 0);
    SessionTabButton *last = m_strip->button(tab(7)->id());
    const QRect shown = m_strip->scrollArea()->viewport()->rect();
    // The button's rectangle in the viewport's coordinates. It must lie wholly inside, so a last
    // tab that is cut off at one edge fails even though the bar has moved.
    const QRect at(last->mapTo(m_strip->scrollArea()->viewport(), QPoint(0, 0)), last->size());
    QVERIFY2(shown.contains(at), qPrintable(u"%1,%2 %3x%4 in %5x%6"_s.arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()).arg(shown.width()).arg(shown.height())));
}

// Twenty tabs overflow the strip: they scroll, the new-tab button does not.
void TabStripTests::newTabButtonStaysInView()
{
    const ServerProfile web = profile(u"web-server"_s);
    QVERIFY(m_store->save(web));
    m_strip->resize(700, 60);
    m_strip->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_strip.get()));
    // Being visible is not enough, since a widget clipped by its parent still counts as visible.
    // The button must also lie inside the strip and have its full rectangle unclipped.
    const auto inView = [this] {
        QToolButton *plus = m_strip->newTabButton();
        const QRect at(plus->mapTo(m_strip.get(), QPoint(0, 0)), plus->size());
        return plus->isVisible() && m_strip->rect().contains(at) && plus->visibleRegion().boundingRect() == plus->rect();
    };
    QTRY_VERIFY(inView());
    // A few tabs: the button follows the last one.
    m_store->connectNewSession(web);
    QTRY_VERIFY(m_strip->buttons().size() == 1);
    // A loose bound: the new-tab button starts less than 300 pixels right of the only tab's left
    // edge, so in a strip 700 wide it is not pushed to the far end.
    QTRY_VERIFY(m_strip->newTabButton()->mapTo(m_strip.get(), QPoint(0, 0)).x()
                < m_strip->button(tab(0)->id())->mapTo(m_strip.get(), QPoint(0, 0)).x() + 300);
    for (int i = 1; i < 20; ++i)
        m_store->connectNewSession(web);
    QCOMPARE(m_strip->buttons().size(), 20);
    // The last, the first and a middle tab, so the button is checked with the row scrolled to both
    // ends and in between.
    for (const int index : {19, 0, 10}) {
        m_store->selectSession(tab(index)->id());
        QTRY_VERIFY(inView());
    }
    // Makes sure the twenty tabs really overflow. Without that, the checks above would pass with
    // nothing to scroll.
    QTRY_VERIFY2(m_strip->scrollArea()->horizontalScrollBar()->maximum() > 0,
             qPrintable(u"strip %1, area %2, row %3, hint %4"_s.arg(m_strip->width()).arg(m_strip->scrollArea()->width())
                            .arg(m_strip->scrollArea()->widget()->width()).arg(m_strip->scrollArea()->widget()->sizeHint().width())));
}

QTEST_MAIN(TabStripTests)
#include "TabStripTests.moc"

void TabStripTests::keysMoveTheMark_data()
{
    // The keys are pressed in order, starting from tab 1. For "right, return" the mark goes from 1
    // to 2 and Return then shows tab 2; "right" alone moves the mark and leaves tab 1 shown.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("marked"); // the tab marked after the keys
    QTest::addColumn<int>("shown");  // the tab shown after the keys
    // The keyboard arrives on the shown tab, the second of three.
    QTest::newRow("right") << QList<int>{Qt::Key_Right} << 2 << 1;
    QTest::newRow("left") << QList<int>{Qt::Key_Left} << 0 << 1;
    QTest::newRow("down, up") << QList<int>{Qt::Key_Down, Qt::Key_Up} << 1 << 1;
    // Arrows do not go round: the first press takes the mark from 1 to 2, and the second leaves it
    // at 2.
    QTest::newRow("right stops at the end") << QList<int>{Qt::Key_Right, Qt::Key_Right} << 2 << 1;
    QTest::newRow("home") << QList<int>{Qt::Key_Home} << 0 << 1;
    QTest::newRow("end") << QList<int>{Qt::Key_End} << 2 << 1;
    QTest::newRow("right, return") << QList<int>{Qt::Key_Right, Qt::Key_Return} << 2 << 2;
    QTest::newRow("home, space") << QList<int>{Qt::Key_Home, Qt::Key_Space} << 0 << 0;
    QTest::newRow("left, keypad enter") << QList<int>{Qt::Key_Left, Qt::Key_Enter} << 0 << 0;
}

// Two tabs of one server look alike: by keyboard the user can still reach
// either, and only Return or Space changes the shown tab.
void TabStripTests::keysMoveTheMark()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, marked);
    QFETCH(int, shown);
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    for (int i = 0; i < 3; ++i)
        m_store->connectNewSession(web);
    m_store->selectSession(tab(1)->id());
    m_strip->show();
    QVERIFY(QTest::qWaitForWindowActive(m_strip.get()));
    // The scroll area takes no focus of its own, so the strip is one stop for the keyboard and not
    // two.
    QVERIFY(!m_strip->scrollArea()->focusPolicy());
    m_strip->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(m_strip->hasFocus());
    // The mark begins on the shown tab when focus arrives, which the expected values in the data
    // rows count on.
    QCOMPARE(m_strip->markedButton(), m_strip->button(tab(1)->id()));
    // Qt reports the Enter key of the keypad with KeypadModifier, so the event is sent that way to
    // match a real press.
    for (int key : std::as_const(keys))
        QTest::keyClick(m_strip.get(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(m_strip->markedButton(), m_strip->button(tab(marked)->id()));
    QCOMPARE(m_store->selectedSessionID(), std::optional(tab(shown)->id()));
    // One tab carries the mark, and only while the strip has the keyboard.
    for (SessionTabButton *b : m_strip->buttons())
        QCOMPARE(b->isMarked(), b == m_strip->button(tab(marked)->id()));
    m_strip->clearFocus();
    QVERIFY(!m_strip->markedButton());
    for (SessionTabButton *b : m_strip->buttons())
        QVERIFY(!b->isMarked());
}

void TabStripTests::menuKeyOpensTheMarkedTabsMenu_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

void TabStripTests::menuKeyOpensTheMarkedTabsMenu()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    m_store->connectNewSession(web);
    m_store->connectNewSession(web);
    m_strip->show();
    QVERIFY(QTest::qWaitForWindowActive(m_strip.get()));
    m_strip->setFocus(Qt::TabFocusReason);
    // Home moves the mark to tab 0 without selecting it, so the marked tab and the shown tab
    // differ and the menu can be told to belong to the right one.
    QTest::keyClick(m_strip.get(), Qt::Key_Home);
    QTest::keyClick(m_strip.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QMenu *menu = nullptr;
    // The assignment inside the check is meant: it is repeated until a popup is open, and leaves
    // the menu in the variable.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), u"重命名当前标签\u2026"_s);
    // Its rename is the marked tab's, not the shown one's.
    menu->actions().first()->trigger();
    QCOMPARE(m_strip->renamingTab(), std::optional(tab(0)->id()));
    // Triggering an action from code does not close its menu, so the test closes it.
    menu->close();
}

// Ctrl+PgDn and Ctrl+PgUp show the next and previous tab, round at the
// ends, wherever the keyboard is in the window.
void TabStripTests::ctrlPageKeysSwitchTabs()
{
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(m_store->save(web));
    for (int i = 0; i < 3; ++i)
        m_store->connectNewSession(web);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    column->addWidget(field);
    m_strip->setParent(&window);
    // The window would delete the strip as its child, and m_strip would then delete it again. The
    // guard is declared after the window and so runs before the window's destructor, on a failed
    // check as well.
    const auto giveBack = qScopeGuard([this] { m_strip->setParent(nullptr); });
    column->addWidget(m_strip.get());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    m_store->selectSession(tab(1)->id());
    const auto shown = [this] { return m_store->selectedSessionID(); };
    // The keys go to the text field, a sibling of the strip. From tab 1, page down shows 2 and
    // then 0, and page up goes back to 2.
    QTest::keyClick(field, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(shown(), std::optional(tab(2)->id()));
    QTest::keyClick(field, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(shown(), std::optional(tab(0)->id()));
    QTest::keyClick(field, Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(shown(), std::optional(tab(2)->id()));
    // Switching tabs this way must not take the keyboard from the field.
    QVERIFY(field->hasFocus());
}
