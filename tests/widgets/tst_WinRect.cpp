// Rectangle geometry: the point test with left/top inside and right/bottom outside,
// intersection and equality.
#include <QTest>

#include "TestRegistry.h"
#include "WinRect.h"

// The data-driven cases check point and intersection results against rectangles written as left,
// top, right, bottom. Registering WinRect as a meta type lets QTest carry it in a data column and
// QFETCH read it back. Right and bottom are exclusive throughout, which decides the rows on and
// next to an edge.
Q_DECLARE_METATYPE(WinRect)

class TestWinRect : public QObject {
    Q_OBJECT

private slots:
    void pointTest_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("inside");
        // Rectangle (10, 20, 30, 50).
        QTest::newRow("left top corner") << 10 << 20 << true;
        // The right edge 30 and bottom edge 50 are exclusive, so (29, 49) is the furthest point
        // inside.
        QTest::newRow("last pixel") << 29 << 49 << true;
        // This row and the three after it each break a single bound while the other coordinate
        // stays in range, so a failure names the faulty comparison.
        QTest::newRow("right edge") << 30 << 25 << false;
        QTest::newRow("bottom edge") << 15 << 50 << false;
        QTest::newRow("left of it") << 9 << 25 << false;
        QTest::newRow("above it") << 15 << 19 << false;
    }

    void pointTest() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, inside);
        QCOMPARE((WinRect{10, 20, 30, 50}.ptInRect(WinPoint{x, y})), inside);
    }

    void intersection_data() {
        QTest::addColumn<WinRect>("b");
        QTest::addColumn<WinRect>("expected");
        // a = (0, 0, 100, 50).
        QTest::newRow("half overlap") << WinRect{80, 10, 120, 30} << WinRect{80, 10, 100, 30};
        QTest::newRow("contained") << WinRect{10, 10, 20, 20} << WinRect{10, 10, 20, 20};
        QTest::newRow("enclosing") << WinRect{-5, -5, 200, 200} << WinRect{0, 0, 100, 50};
        // The overlap would run from x = 100 to x = 100 and has no width. The result must be the
        // all-zero rectangle, not (100, 0, 100, 50).
        QTest::newRow("touching edge") << WinRect{100, 0, 150, 50} << WinRect{};
        QTest::newRow("apart") << WinRect{200, 200, 300, 300} << WinRect{};
    }

    void intersection() {
        QFETCH(WinRect, b);
        QFETCH(WinRect, expected);
        const WinRect a{0, 0, 100, 50};
        QCOMPARE(WinRect::intersectRect(a, b), expected);
        // Swapping the operands must not change the result.
        QCOMPARE(WinRect::intersectRect(b, a), expected);
        QCOMPARE(WinRect::intersectRect(a, b).isEmpty(), expected == WinRect{});
    }
};

TESSARON_REGISTER_TEST(WinRect, TestWinRect);

#include "tst_WinRect.moc"
