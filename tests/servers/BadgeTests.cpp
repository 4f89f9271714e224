// The environment badge, driven offscreen.

#include "EnvironmentBadge.h"
#include "NamedColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QtTest>

using namespace Qt::StringLiterals;

class BadgeTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unspecifiedTakesNoSpace();
    void colouredEnvironments_data();
    void colouredEnvironments();
    void narrowRowDoesNotTruncate();
};

void BadgeTests::unspecifiedTakesNoSpace()
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *name = new QLabel(u"web"_s);
    auto *badge = new EnvironmentBadge(ServerEnvironment::unspecified);
    auto *tail = new QLabel(u"tail"_s);
    layout->addWidget(name);
    layout->addWidget(badge);
    layout->addWidget(tail);
    layout->addStretch();
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QVERIFY(!badge->isVisible());
    QVERIFY(badge->accessibleName().isEmpty());
    // No gap: the next label follows the name at one spacing.
    QCOMPARE(tail->x(), name->geometry().right() + 1 + layout->spacing());

    badge->setEnvironment(ServerEnvironment::production);
    QTRY_VERIFY(badge->isVisible());
    QTRY_VERIFY(tail->x() > name->geometry().right() + 1 + layout->spacing());
    badge->setEnvironment(ServerEnvironment::unspecified);
    QTRY_VERIFY(!badge->isVisible());
}

void BadgeTests::colouredEnvironments_data()
{
    QTest::addColumn<int>("environment");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("label");
    QTest::newRow("production") << int(ServerEnvironment::production) << NamedColors::red() << u"生产环境"_s;
    QTest::newRow("staging") << int(ServerEnvironment::staging) << NamedColors::orange() << u"预发布环境"_s;
    QTest::newRow("testing") << int(ServerEnvironment::testing) << NamedColors::blue() << u"测试环境"_s;
    QTest::newRow("development") << int(ServerEnvironment::development) << NamedColors::purple() << u"开发环境"_s;
}

void BadgeTests::colouredEnvironments()
{
    QFETCH(int, environment);
    QFETCH(QColor, colour);
    QFETCH(QString, label);
    EnvironmentBadge badge{ServerEnvironment(environment)};
    QCOMPARE(EnvironmentBadge::color(badge.environment()), colour);
    QCOMPARE(badge.accessibleName(), label);
    badge.resize(badge.sizeHint());
    // Rendered without the window background, so the tint's own opacity shows.
    QImage image(badge.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    badge.render(&image, {}, {}, QWidget::DrawChildren);
    // The middle of the left padding shows the tint: the colour at 13 % over nothing.
    const QColor tint = image.pixelColor(2, image.height() / 2);
    QVERIFY2(qAbs(tint.alphaF() - EnvironmentBadge::backgroundOpacity) < 0.02, qPrintable(tint.name(QColor::HexArgb)));
    // At 13 % alpha the stored channels are coarse: compare loosely.
    QVERIFY(qAbs(tint.red() - colour.red()) < 24 && qAbs(tint.green() - colour.green()) < 24
            && qAbs(tint.blue() - colour.blue()) < 24);
    // Somewhere the text is drawn at full strength in the same colour.
    bool textDrawn = false;
    for (int y = 0; y < image.height() && !textDrawn; ++y)
        for (int x = 0; x < image.width() && !textDrawn; ++x) {
            const QColor c = image.pixelColor(x, y);
            textDrawn = c.alphaF() > 0.9 && qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                        && qAbs(c.blue() - colour.blue()) < 40;
        }
    QVERIFY(textDrawn);
}

void BadgeTests::narrowRowDoesNotTruncate()
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *badge = new EnvironmentBadge(ServerEnvironment::staging);
    layout->addWidget(new QLabel(u"a long server name that wants the room"_s));
    layout->addWidget(badge);
    row.resize(40, 30);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // The row is far too narrow, yet the badge keeps its natural size.
    QCOMPARE(badge->size(), badge->sizeHint());
    QVERIFY(badge->width() > QFontMetrics(badge->font()).horizontalAdvance(u"预发布"_s) / 2);
}

QTEST_MAIN(BadgeTests)
#include "BadgeTests.moc"
