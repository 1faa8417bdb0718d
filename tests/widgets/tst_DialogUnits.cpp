// Dialog units: rounding multiply-divide by the base units, position and size converted
// separately, and the base units of a font.
#include <QFontMetrics>
#include <QTest>

#include "DialogUnits.h"
#include "TestRegistry.h"

Q_DECLARE_METATYPE(WinRect)

class TestDialogUnits : public QObject {
    Q_OBJECT

private slots:
    void conversion_data() {
        QTest::addColumn<int>("baseX");
        QTest::addColumn<int>("baseY");
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("pixelsX");
        QTest::addColumn<int>("pixelsY");
        // x = units * baseX / 4, y = units * baseY / 8, rounded half up.
        QTest::newRow("dialog width 598 at 6/13") << 6 << 13 << 598 << 897 << 972;
        QTest::newRow("dialog height 370 at 6/13") << 6 << 13 << 370 << 555 << 601;
        QTest::newRow("one unit rounds up at 6/13") << 6 << 13 << 1 << 2 << 2;
        QTest::newRow("one unit at 7/16") << 7 << 16 << 1 << 2 << 2;
        QTest::newRow("three units at 5/12") << 5 << 12 << 3 << 4 << 5;
        QTest::newRow("zero") << 6 << 13 << 0 << 0 << 0;
        QTest::newRow("negative rounds away from zero") << 6 << 13 << -1 << -2 << -2;
    }

    void conversion() {
        QFETCH(int, baseX);
        QFETCH(int, baseY);
        QFETCH(int, units);
        QFETCH(int, pixelsX);
        QFETCH(int, pixelsY);
        const DialogUnits du(baseX, baseY);
        QCOMPARE(du.toPixelsX(units), pixelsX);
        QCOMPARE(du.toPixelsY(units), pixelsY);
    }

    void rectangleConvertsPositionAndSizeSeparately() {
        const DialogUnits du(6, 13);
        // Left 1.5 -> 2, width 1.5 -> 2: right 4 (converting the right edge would give 3).
        QCOMPARE(du.toPixels(1, 1, 1, 1), (WinRect{2, 2, 4, 4}));
        QCOMPARE(du.toPixels(438, 30, 24, 12), (WinRect{657, 49, 693, 69}));
    }

    void baseUnitsOfAFont() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        const DialogUnits du = DialogUnits::fromFont(font);
        const QFontMetrics metrics(font);
        QCOMPARE(du.getBaseY(), metrics.height());
        // The average letter width lies between the narrowest and the widest letter.
        QVERIFY(du.getBaseX() >= metrics.horizontalAdvance(QLatin1Char('i')));
        QVERIFY(du.getBaseX() <= metrics.horizontalAdvance(QLatin1Char('W')));
        // Four horizontal units are one average character, eight vertical ones a line.
        QCOMPARE(du.toPixelsX(4), du.getBaseX());
        QCOMPARE(du.toPixelsY(8), metrics.height());
    }
};

TESSARON_REGISTER_TEST(DialogUnits, TestDialogUnits);

#include "tst_DialogUnits.moc"
