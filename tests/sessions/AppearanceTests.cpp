// The terminal's appearance from the settings and the container that hosts
// a session's terminal without owning it.

#include "NamedColors.h"
#include "SessionTerminalRuntime.h"
#include "TerminalAppearance.h"
#include "TerminalFont.h"
#include "TerminalSession.h"
#include "TerminalViewContainer.h"
#include "TovikProcessTerminalView.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

using namespace Qt::StringLiterals;

// Qt Test calls a slot ending in _data first, then runs its partner once for each row. The column
// names and types there must match the QFETCH lines in the partner.
class AppearanceTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void themes_data();
    void themes();
    void cellFontCheck_data();
    void cellFontCheck();
    void fontSizes_data();
    void fontSizes();
    void missingSettingsGiveDefaults();
    void emptyTerminalWithoutRuntime();
    void runtimeViewOutlivesContainer();
    void setAppearanceAppliesAgain();
    void changeReachesEveryPane();
};

void AppearanceTests::themes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("caret");
    // The blue theme's colours are written out here instead of being asked of TerminalAppearance,
    // so a change of its numbers shows up as a failure.
    const QColor blueBackground = QColor::fromRgbF(0.035f, 0.055f, 0.075f);
    const QColor blueForeground = QColor::fromRgbF(0.86f, 0.92f, 0.88f);
    // The light theme follows the application's palette, so its expected colours are read at run
    // time. This needs the QApplication that QTEST_MAIN creates first.
    const QPalette palette = QApplication::palette();
    QTest::newRow("深蓝") << u"深蓝"_s << blueBackground << blueForeground << NamedColors::green();
    QTest::newRow("黑色") << u"黑色"_s << QColor(Qt::black) << QColor(Qt::white) << NamedColors::green();
    QTest::newRow("浅色") << u"浅色"_s << palette.color(QPalette::Base) << palette.color(QPalette::Text)
                          << NamedColors::blue();
    // A name that matches no theme gives the deep blue colours and no error. The blank inside the
    // misspelt name is not stripped to make it match.
    QTest::newRow("empty") << QString() << blueBackground << blueForeground << NamedColors::green();
    QTest::newRow("misspelt") << u"黑 色"_s << blueBackground << blueForeground << NamedColors::green();
}

void AppearanceTests::themes()
{
    QFETCH(QString, name);
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    QFETCH(QColor, caret);
    TovikProcessTerminalView view;
    // 15 differs from the default of 13, so the size check below passes only if the argument was
    // used.
    TerminalAppearance::apply(&view, name, 15);
    QCOMPARE(view.defaultBackground(), background);
    QCOMPARE(view.defaultForeground(), foreground);
    QCOMPARE(view.cursorColor(), caret);
    QCOMPARE(view.font().pointSizeF(), 15.0);
    QVERIFY(TerminalFont::hasUniformAdvances(view.font()));
}

void AppearanceTests::cellFontCheck_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("uniform");
    // fontconfig calls this one "dual" for its wide CJK glyphs and Qt reports
    // it as not fixed-pitch, yet every ASCII letter has one advance.
    QTest::newRow("monospaced with wide CJK") << u"Noto Sans Mono CJK SC"_s << true;
    QTest::newRow("monospaced") << u"DejaVu Sans Mono"_s << true;
    QTest::newRow("proportional") << u"DejaVu Sans"_s << false;
    QTest::newRow("proportional with CJK") << u"Noto Sans CJK SC"_s << false;
}

void AppearanceTests::cellFontCheck()
{
    QFETCH(QString, family);
    QFETCH(bool, uniform);
    // A missing family fails the row here, since Qt would otherwise substitute another font and
    // the result would describe that one.
    QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family + u" is not installed"_s));
    QFont font(family);
    font.setPointSizeF(13);
    QCOMPARE(TerminalFont::hasUniformAdvances(font), uniform);
}

void AppearanceTests::fontSizes_data()
{
    // The column is a QVariant so that a row can hold a number or, as in the last one, text.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("size");
    QTest::newRow("written by hand: 40") << QVariant(40.0) << 40.0;
    QTest::newRow("fraction") << QVariant(13.5) << 13.5;
    // Sizes that are zero, negative or not finite become 13. Too large a size is cut instead: 500
    // gives 200, while 40 passes unchanged.
    QTest::newRow("zero") << QVariant(0.0) << 13.0;
    QTest::newRow("negative") << QVariant(-4.0) << 13.0;
    QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 13.0;
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << 13.0;
    QTest::newRow("huge") << QVariant(500.0) << 200.0;
    QTest::newRow("text") << QVariant(u"big"_s) << 13.0;
}

void AppearanceTests::fontSizes()
{
    QFETCH(QVariant, stored);
    QFETCH(double, size);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"s.ini"_s), QSettings::IniFormat);
    settings.setValue(QLatin1String(TerminalAppearance::fontSizeKey), stored);
    QCOMPARE(TerminalAppearance::fontSize(&settings), size);
    TovikProcessTerminalView view;
    // The raw value goes in, not the corrected one, so apply() has to make the same correction as
    // fontSize(). The text "big" arrives as 0 and so ends at 13 too.
    TerminalAppearance::apply(&view, u"深蓝"_s, stored.toDouble());
    QCOMPARE(view.font().pointSizeF(), size);
    QVERIFY(view.cellSize().width() > 0);
}

void AppearanceTests::missingSettingsGiveDefaults()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"s.ini"_s), QSettings::IniFormat);
    QCOMPARE(TerminalAppearance::fontSize(&settings), 13.0);
    QCOMPARE(TerminalAppearance::themeName(&settings), u"深蓝"_s);
    // The spy has to exist before the setters run. Both setters announce through the one shared
    // notifier even though they write to a private settings file, hence two signals.
    QSignalSpy changed(&TerminalAppearance::Notifier::instance(), &TerminalAppearance::Notifier::changed);
    TerminalAppearance::setThemeName(u"黑色"_s, &settings);
    TerminalAppearance::setFontSize(14, &settings);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(TerminalAppearance::themeName(&settings), u"黑色"_s);
    QCOMPARE(TerminalAppearance::fontSize(&settings), 14.0);
}

void AppearanceTests::emptyTerminalWithoutRuntime()
{
    ServerProfile p;
    p.host = u"h"_s;
    // The session is never connected and so has no runtime; the container then has to supply a
    // terminal of its own with the size and theme it was given.
    TerminalSession session(p, std::nullopt, std::nullopt);
    TerminalViewContainer container(&session, 16, u"黑色"_s);
    QVERIFY(container.terminalView());
    QVERIFY(!container.showsRuntimeView());
    QVERIFY(!container.terminalView()->isProcessRunning());
    QCOMPARE(container.terminalView()->defaultBackground(), QColor(Qt::black));
    QCOMPARE(container.terminalView()->font().pointSizeF(), 16.0);
}

void AppearanceTests::runtimeViewOutlivesContainer()
{
    ServerProfile p;
    p.host = u"127.0.0.1"_s;
    p.username = u"ops"_s;
    // The last argument replaces the usual command line: sleep keeps a process alive for the
    // checks without any network.
    TerminalSession session(p, std::nullopt, std::nullopt,
                            [](const ServerProfile &, const std::optional<SSHLoginMarker> &,
                               const std::optional<QString> &) -> std::expected<TerminalCommandLine, QString> {
                                return TerminalCommandLine{u"/bin/sleep"_s, {u"30"_s}};
                            });
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    // Nothing turns the event loop between connect() and this check, so the process must be
    // running by the time connect() returns.
    QVERIFY(runtime && runtime->view()->isProcessRunning());
    // A QPointer becomes null when its object is deleted, so the checks after the inner block can
    // tell whether the container took the view with it.
    QPointer<TovikProcessTerminalView> view = runtime->view();
    {
        auto container = std::make_unique<TerminalViewContainer>(&session, 13, u"深蓝"_s);
        QCOMPARE(container->terminalView(), view.data());
        QVERIFY(container->showsRuntimeView());
    }
    QVERIFY(view);
    QVERIFY(view->isProcessRunning());
    // A new pane for the same generation shows the same terminal again.
    TerminalViewContainer again(&session, 13, u"深蓝"_s);
    QCOMPARE(again.terminalView(), view.data());
    session.disconnect();
}

void AppearanceTests::setAppearanceAppliesAgain()
{
    // A null session is allowed and gives the container an empty terminal.
    TerminalViewContainer container(nullptr, 13, u"深蓝"_s);
    TovikProcessTerminalView *view = container.terminalView();
    container.setAppearance(20, u"浅色"_s);
    // The pointer must be unchanged: a new appearance restyles the terminal in place and does not
    // replace it.
    QCOMPARE(container.terminalView(), view);
    QCOMPARE(view->font().pointSizeF(), 20.0);
    QCOMPARE(view->cursorColor(), NamedColors::blue());
}

void AppearanceTests::changeReachesEveryPane()
{
    TerminalViewContainer first(nullptr, 13, u"深蓝"_s);
    TerminalViewContainer second(nullptr, 13, u"深蓝"_s);
    // Neither container is told directly and setAppearance() is not called; both have to pick up
    // the change from the shared notifier.
    TerminalAppearance::setThemeName(u"黑色"_s);
    TerminalAppearance::setFontSize(18);
    for (TerminalViewContainer *pane : {&first, &second}) {
        QCOMPARE(pane->terminalView()->defaultBackground(), QColor(Qt::black));
        QCOMPARE(pane->terminalView()->font().pointSizeF(), 18.0);
    }
}

QTEST_MAIN(AppearanceTests)
#include "AppearanceTests.moc"
