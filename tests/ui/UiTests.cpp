// The shared view pieces: named colours, the bundled symbols, the size rule
// and the system's errors as text.

#include "ByteSize.h"
#include "Icons.h"
#include "NamedColors.h"
#include "SystemErrorText.h"

#include <QApplication>
#include <QtTest>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

class UiTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySymbolDraws();
    void unknownSymbolIsNull();
    void opacityScalesAlphaOnly();
    void byteSizes_data();
    void byteSizes();
    void systemErrors_data();
    void systemErrors();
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

// One rule for files and memory: binary units, named as such, so a size
// beside the 2 MiB edit limit reads in the limit's own unit.
void UiTests::byteSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << u"0 字节"_s;
    QTest::newRow("below a KiB") << qint64(1023) << u"1023 字节"_s;
    QTest::newRow("one KiB") << qint64(1024) << u"1.0 KiB"_s;
    QTest::newRow("rounds up into the next unit") << qint64(1024 * 1024 - 1) << u"1.0 MiB"_s;
    QTest::newRow("just below the edit limit") << qint64(2'097'142) << u"2.0 MiB"_s;
    QTest::newRow("the edit limit") << qint64(2'097'152) << u"2.0 MiB"_s;
    QTest::newRow("just above the edit limit") << qint64(2'097'153) << u"2.0 MiB"_s;
    QTest::newRow("a hundred and more") << qint64(150) * 1024 * 1024 << u"150 MiB"_s;
    QTest::newRow("server memory") << qint64(25'274'490'880) << u"23.5 GiB"_s;
    QTest::newRow("16 GiB") << qint64(16) * 1024 * 1024 * 1024 << u"16.0 GiB"_s;
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << u"8.0 EiB"_s;
    QTest::newRow("negative") << qint64(-2048) << u"-2.0 KiB"_s;
}

void UiTests::byteSizes()
{
    QFETCH(qint64, bytes);
    QTEST(ByteSize::text(bytes), "text");
}

// The sentence stands alone; the reason goes into a caller's brackets, so it
// holds no full stop and no brackets of its own.
void UiTests::systemErrors_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk") << ENOSPC << u"磁盘空间不足。"_s << u"磁盘空间不足"_s;
    QTest::newRow("quota as full disk") << EDQUOT << u"磁盘空间不足。"_s << u"磁盘空间不足"_s;
    QTest::newRow("refused") << EACCES << u"没有访问权限。"_s << u"没有访问权限"_s;
    const QString wording = QString::fromLocal8Bit(std::strerror(EIO));
    QTest::newRow("any other by number") << EIO << u"系统错误 %1（%2）。"_s.arg(EIO).arg(wording)
                                         << u"系统错误 %1：%2"_s.arg(EIO).arg(wording);
}

void UiTests::systemErrors()
{
    QFETCH(int, code);
    QTEST(systemErrorText(code), "sentence");
    QTEST(systemErrorReason(code), "reason");
}

QTEST_MAIN(UiTests)
#include "UiTests.moc"
