// The status dot: one colour and one spoken label per connection kind.

#include "NamedColors.h"
#include "StatusDot.h"

#include <QApplication>
#include <QtTest>

using namespace Qt::StringLiterals;

class StatusDotTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paintsItsKind_data();
    void paintsItsKind();
};

void StatusDotTests::paintsItsKind_data()
{
    QTest::addColumn<StatusDot::Kind>("kind");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("label");
    QTest::newRow("connecting") << StatusDot::Kind::connecting << NamedColors::orange() << u"连接中"_s;
    QTest::newRow("connected") << StatusDot::Kind::connected << NamedColors::green() << u"已连接"_s;
    QTest::newRow("disconnected") << StatusDot::Kind::disconnected << NamedColors::gray() << u"已断开"_s;
    QTest::newRow("failed") << StatusDot::Kind::failed << NamedColors::red() << u"连接失败"_s;
}

void StatusDotTests::paintsItsKind()
{
    QFETCH(StatusDot::Kind, kind);
    QFETCH(QColor, colour);
    QFETCH(QString, label);

    // Start from another kind, so the change itself is what is checked.
    StatusDot dot(kind == StatusDot::Kind::failed ? StatusDot::Kind::connected : StatusDot::Kind::failed);
    dot.setKind(kind);
    QCOMPARE(dot.size(), QSize(8, 8));
    QCOMPARE(dot.accessibleName(), label);
    const QImage image = dot.grab().toImage();
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), colour.rgb());
    // A circle: the corners stay unpainted.
    QCOMPARE(image.pixelColor(0, 0).alpha() == 255 && image.pixelColor(0, 0).rgb() == colour.rgb(), false);
}

QTEST_MAIN(StatusDotTests)
#include "StatusDotTests.moc"
