// The window adapter: window and client rectangles with screen/client conversion, enable and
// show results, window texts of the different kinds, text extent, the immediate redraw, child
// order and the permanent map from widgets to objects.
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <memory>

#include "CWnd.h"
#include "PaintCounter.h"
#include "TestRegistry.h"
#include "WinDefs.h"

// The cases build small widget trees, attach children to CWnd objects and compare the adapter's
// answers with Qt's own values or with fixed numbers. Each top widget is declared before its
// adapters, so C++ destroys the adapters first, while the tree still exists. The adapter does not
// own its widget: the last case destroys one side at a time and looks at what the other side and
// the permanent map then report.
class TestWnd : public QObject {
    Q_OBJECT

private slots:
    void geometryAndConversions() {
        QWidget top;
        top.resize(300, 200);
        auto* child = new QWidget(&top);
        child->setGeometry(30, 40, 100, 50);
        top.show();
        CWnd wnd;
        wnd.attach(child);
        // The window rectangle is in screen coordinates, which is why its corner is compared with
        // mapToGlobal and not with the child's position (30, 40) in its parent.
        const WinRect window = wnd.getWindowRect();
        QCOMPARE(window.width(), 100);
        QCOMPARE(window.height(), 50);
        const QPoint origin = child->mapToGlobal(QPoint(0, 0));
        QCOMPARE(window.left, origin.x());
        QCOMPARE(window.top, origin.y());
        // A borderless child's window rectangle in its own client coordinates.
        QCOMPARE(wnd.screenToClient(window), (WinRect{0, 0, 100, 50}));
        QCOMPARE(wnd.getClientRect(), (WinRect{0, 0, 100, 50}));
        // The conversion adds the client origin: client point (5, 6) lies 5 pixels right of and 6
        // below the child's global corner.
        QCOMPARE(wnd.clientToScreen(WinPoint{5, 6}), (WinPoint{origin.x() + 5, origin.y() + 6}));
        // moveWindow takes edges in the parent's coordinates, while QRect takes a size: 60 - 10
        // gives width 50 and 30 - 10 gives height 20.
        wnd.moveWindow(WinRect{10, 10, 60, 30});
        QCOMPARE(child->geometry(), QRect(10, 10, 50, 20));
    }

    void enableAndShowReportThePreviousState() {
        QWidget top;
        auto* child = new QCheckBox(QStringLiteral("x"), &top);
        CWnd wnd;
        wnd.attach(child);
        // The two results have opposite senses: enableWindow returns true if the window was
        // disabled before, showWindow returns true if it was shown before.
        QCOMPARE(wnd.enableWindow(false), false);  // was enabled
        QVERIFY(!wnd.isWindowEnabled());
        QVERIFY((wnd.getStyle() & WS_DISABLED) != 0);
        QCOMPARE(wnd.enableWindow(true), true);  // was disabled
        // The parent is never shown, so isVisible() would be false for the child here. The
        // expected true has to come from the child's own show state.
        QCOMPARE(wnd.showWindow(SW_HIDE), true);
        QVERIFY((wnd.getStyle() & WS_VISIBLE) == 0);
        QCOMPARE(wnd.showWindow(SW_SHOW), false);
        QVERIFY((wnd.getStyle() & WS_VISIBLE) != 0);
    }

    void windowTextOfEachKind() {
        QWidget top;
        CWnd label;
        label.attach(new QLabel(&top));
        CWnd check;
        check.attach(new QCheckBox(&top));
        CWnd box;
        box.attach(new QGroupBox(&top));
        // The line breaks and the trailing blank have to survive the round trip unchanged in all
        // three widget kinds.
        for (CWnd* wnd : {&label, &check, &box}) {
            wnd->setWindowText("Density (0 - 4095)\nAlpha: \nDensity: ");
            QCOMPARE(wnd->getWindowText(), std::string("Density (0 - 4095)\nAlpha: \nDensity: "));
        }
        // The round trip alone would also pass if the text were kept elsewhere, so the title that
        // the group box really displays is checked as well.
        QCOMPARE(static_cast<QGroupBox*>(box.getSafeHwnd())->title(),
                 QStringLiteral("Density (0 - 4095)\nAlpha: \nDensity: "));
    }

    void textExtentUsesTheWindowFont() {
        QWidget top;
        auto* label = new QLabel(&top);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(20);
        CWnd wnd;
        wnd.attach(label);
        wnd.setFont(font);
        // Both sides measure with the same QFont, so the comparison holds even where Qt
        // substitutes another family.
        const QFontMetrics metrics(font);
        QCOMPARE(wnd.getTextExtent("Rendering"),
                 QSize(metrics.horizontalAdvance(QStringLiteral("Rendering")), metrics.height()));
    }

    void redrawWindowPaintsBeforeReturning() {
        QWidget top;
        top.resize(100, 100);
        auto* child = new QLabel(QStringLiteral("x"), &top);
        top.show();
        // Counting starts once the first expose has been painted, or its paint would count too.
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QCoreApplication::processEvents();
        PaintCounter counter;
        child->installEventFilter(&counter);
        CWnd wnd;
        wnd.attach(child);
        wnd.redrawWindow();
        // No events are processed between the call and this check, so an update that was merely
        // posted would still leave the count at 0.
        QCOMPARE(counter.paints, 1);
    }

    void childOrderAndPermanentMap() {
        QWidget top;
        auto* first = new QLabel(&top);
        auto* second = new QLabel(&top);
        auto* third = new QLabel(&top);
        // The expected order is the order of creation, first child first.
        QCOMPARE(CWnd::childWindows(&top), (std::vector<QWidget*>{first, second, third}));
        {
            // The inner scope ends the adapter's life before the checks that follow it.
            CWnd wnd;
            wnd.attach(second);
            QCOMPARE(CWnd::fromHandlePermanent(second), &wnd);
            QVERIFY(CWnd::fromHandlePermanent(first) == nullptr);
        }
        // A detached object leaves no trace; its widget lives on.
        QVERIFY(CWnd::fromHandlePermanent(second) == nullptr);
        QCOMPARE(CWnd::childWindows(&top).size(), size_t{3});
        auto wnd = std::make_unique<CWnd>();
        wnd->attach(third);
        // Here the widget goes first and the adapter has to notice. Afterwards the pointer serves
        // purely as a lookup key and must not be dereferenced.
        delete third;
        QVERIFY(!wnd->isWindow());
        QVERIFY(CWnd::fromHandlePermanent(third) == nullptr);
    }
};

TESSARON_REGISTER_TEST(CWnd, TestWnd);

#include "tst_CWnd.moc"
