// The shared view pieces: named colours and the bundled symbols.

#include "Icons.h"
#include "NamedColors.h"

#include <QApplication>
#include <QtTest>

using namespace Qt::StringLiterals;

class UiTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySymbolDraws();
    void unknownSymbolIsNull();
    void opacityScalesAlphaOnly();
};

void UiTests::everySymbolDraws()
{
    const QStringList names = Icons::knownSymbols();
    QVERIFY(names.contains(u"server.rack"_s));
    for (const QString &name : names) {
        const QIcon icon = Icons::symbol(name);
        QVERIFY2(!icon.isNull(), qPrintable(name));
        const QImage image = icon.pixmap(32, 32).toImage();
        QVERIFY2(!image.isNull(), qPrintable(name));
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y)
            for (int x = 0; x < image.width() && !painted; ++x)
                painted = image.pixelColor(x, y).alpha() > 0;
        QVERIFY2(painted, qPrintable(name + u" renders nothing (is the SVG plugin installed?)"_s));
    }
}

void UiTests::unknownSymbolIsNull()
{
    QVERIFY(Icons::symbol(u"no.such.symbol"_s).isNull());
}

void UiTests::opacityScalesAlphaOnly()
{
    const QColor tint = NamedColors::withOpacity(NamedColors::red(), 0.13);
    QCOMPARE(tint.rgb(), NamedColors::red().rgb());
    QVERIFY(qAbs(tint.alphaF() - 0.13) < 0.01);
    QCOMPARE(NamedColors::blue().name(), u"#007aff"_s);
}

QTEST_MAIN(UiTests)
#include "UiTests.moc"
