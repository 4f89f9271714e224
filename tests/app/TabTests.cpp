// The tab buttons: state mark, badge, title, the two click targets with
// their identities, labels, tooltips and menus.

#include "../sessions/FakeRuntime.h"
#include "EnvironmentBadge.h"
#include "SessionTabButton.h"
#include "ShownText.h"
#include "StatusDot.h"
#include "TabClickTarget.h"
#include "TerminalSession.h"

#include <QApplication>
#include <QMenu>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

ServerProfile profile(ServerEnvironment environment = ServerEnvironment::unspecified)
{
    ServerProfile p;
    p.name = u"web"_s;
    p.host = u"10.1.2.3"_s;
    p.port = 2222;
    p.username = u"ops"_s;
    p.environment = environment;
    return p;
}

} // namespace

// Tests one button on a session of its own, without store or strip. The session and the counters
// are declared before the button, so they outlive it and the callbacks that refer to them.
class TabTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stateMarkFollowsSession();
    void targetsCarryIdentityAndActions();
    void badgeOnlyForMarkedEnvironments();
    void emptyTitleKeepsTheSpace();
};

// Only the session is driven here; the button must follow by itself. The path is idle, connecting,
// failed, connecting again and ready.
void TabTests::stateMarkFollowsSession()
{
    auto log = std::make_shared<FakeRuntimeLog>();
    TerminalSession session(profile(), std::nullopt, std::nullopt, {}, fakeMakers(log));
    SessionTabButton button(&session, {u"web"_s});
    button.show();
    QVERIFY(!button.showsSpinner());
    QCOMPARE(button.statusDot()->kind(), StatusDot::Kind::disconnected);

    session.connect();
    QVERIFY(button.showsSpinner());
    // The spinner takes the dot's place while connecting, so the two are not shown together.
    QVERIFY(button.statusDot()->isHidden());
    session.fail(session.generation(), u"x"_s);
    QVERIFY(!button.showsSpinner());
    QCOMPARE(button.statusDot()->kind(), StatusDot::Kind::failed);
    QCOMPARE(button.statusDot()->accessibleName(), u"连接失败"_s);
    session.connect();
    session.markReady(session.generation());
    QCOMPARE(button.statusDot()->kind(), StatusDot::Kind::connected);
    QCOMPARE(button.statusDot()->accessibleName(), u"已连接"_s);
}

void TabTests::targetsCarryIdentityAndActions()
{
    TerminalSession session(profile(), std::nullopt, std::nullopt);
    int selects = 0, closes = 0, renames = 0;
    // The fields in order: title, environment, whether selected, then the actions for select,
    // close and rename. The counters show which action ran and how often.
    SessionTabButton button(&session, {u"生产库"_s, ServerEnvironment::unspecified, true, [&] { ++selects; },
                                       [&] { ++closes; }, [&] { ++renames; }});
    TabClickTarget *title = button.selectTarget();
    TabClickTarget *close = button.closeTarget();
    const QString id = uuidText(session.id());
    QCOMPARE(title->objectName(), u"select-session-"_s + id);
    QCOMPARE(title->accessibleName(), u"生产库"_s);
    QCOMPARE(ShownText::toolTipOf(title), u"SSH · ops@10.1.2.3:2222"_s);
    QVERIFY(title->isTabSelected());
    QCOMPARE(close->objectName(), u"close-session-"_s + id);
    QCOMPARE(close->accessibleName(), u"关闭 生产库"_s);
    QCOMPARE(ShownText::toolTipOf(close), u"关闭 生产库"_s);
    QVERIFY(!close->isTabSelected());

    QTest::mouseClick(title, Qt::LeftButton);
    QCOMPARE(selects, 1);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(closes, 1);

    std::unique_ptr<QMenu> menu(title->makeContextMenu());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions()[0]->text(), u"重命名当前标签\u2026"_s);
    menu->actions()[0]->trigger();
    QCOMPARE(renames, 1);
    // Only the title offers a menu; the close mark returns null, so a caller has to check for
    // that.
    QCOMPARE(close->makeContextMenu(), nullptr);

    // A refresh replaces the actions: the newest one runs.
    int newer = 0;
    // All fields are replaced together. Close and rename are left empty here and are not used
    // again, and the old select counter must stay at 1.
    button.setFields({u"other"_s, ServerEnvironment::unspecified, false, [&] { ++newer; }, {}, {}});
    QTest::mouseClick(title, Qt::LeftButton);
    QCOMPARE(newer, 1);
    QCOMPARE(selects, 1);
    QVERIFY(!title->isTabSelected());
}

void TabTests::badgeOnlyForMarkedEnvironments()
{
    TerminalSession session(profile(), std::nullopt, std::nullopt);
    SessionTabButton button(&session, {u"web"_s, ServerEnvironment::unspecified});
    // A child counts as visible only when its parent is shown, so without this the last check
    // could not pass.
    button.show();
    QVERIFY(!button.badge()->isVisible());
    button.setFields({u"web"_s, ServerEnvironment::production});
    QVERIFY(button.badge()->isVisible());
}

void TabTests::emptyTitleKeepsTheSpace()
{
    TerminalSession session(profile(), std::nullopt, std::nullopt);
    SessionTabButton button(&session, {QString()});
    // The label is the word for closing, a space and the title. With an empty title the space
    // stays at the end and is part of the expected text.
    QCOMPARE(button.closeTarget()->accessibleName(), u"关闭 "_s);
    QCOMPARE(button.shownTitle(), QString());
}

QTEST_MAIN(TabTests)
#include "TabTests.moc"
