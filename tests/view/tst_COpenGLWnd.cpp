// The OpenGL view window with real GL on an X display: a frame drawn after a request and kept
// across idle paints, drags rotating the view only while rotation is on and only inside the
// window (right and bottom edges outside), no drawing while hidden, and a zero height counted
// as one; left-button clicks that stay in the window; every redraw request drawn at the next
// idle moment.
#include <GL/gl.h>
#include <GL/glext.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <memory>

#include "COpenGLWnd.h"
#include "CProgressCtrl.h"
#include "CStatic.h"
#include "Phantom.h"
#include "RayCaster.h"
#include "VolData.h"
#include "WinDefs.h"

namespace {

constexpr int kSide = 32;

// Counts the paint events a watched widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The idle paint step runs when the event queue is idle: process events until it has run.
void runIdle(COpenGLWnd& wnd) {
    for (int i = 0; i < 1000 && wnd.getIdlePaintStep().isArmed(); ++i) {
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

// A full-quality frame is cast on a thread of its own: process events until it has ended and
// its picture is drawn.
void waitForFrame(COpenGLWnd& wnd) {
    for (int i = 0; i < 6000 && wnd.isFrameRunning(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    runIdle(wnd);
}

// A move with no button held. Qt Test moves the real pointer for that, which on X arrives
// later; the event is sent directly instead.
void hover(QWidget* widget, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

int countNonBlack(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) > 0) ++count;
        }
    }
    return count;
}

// Counts the left-button presses, releases and double clicks that reach a widget (directly or
// handed on from a child that left them unaccepted), and the context-menu requests.
class ButtonRecorder : public QObject {
public:
    int leftButtonEvents = 0;
    int contextMenus = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    ++leftButtonEvents;
                }
                break;
            case QEvent::ContextMenu:
                ++contextMenus;
                break;
            default:
                break;
        }
        return false;
    }
};

struct Window {
    QWidget top;
    COpenGLWnd wnd;

    Window() {
        top.resize(220, 180);
        wnd.create(WinRect{10, 10, 138, 138}, &top);
        top.show();
    }
    ~Window() { wnd.destroyWindow(); }
    QOpenGLWidget* gl() const { return wnd.getGLWidget(); }
    QImage grab() const { return gl()->grabFramebuffer(); }

    void showSlice(VolData& volume, int index) {
        ViewRenderer& r = wnd.getViewRenderer();
        r.setVolume(&volume);
        r.allocateSliceImages();
        r.setShowSlices(true);
        r.setRayCastEnabled(false);
        wnd.setSliceDisplayState();
        r.setSlice(index, 1);
        r.updateSliceTexture();
        r.requestRedraw(false);
    }

    void showRayCast(VolData& volume) {
        ViewRenderer& r = wnd.getViewRenderer();
        r.setVolume(&volume);
        r.allocateSliceImages();
        r.setShowSlices(false);
        r.setRayCastEnabled(true);
        wnd.setRayCastDisplayState();
        r.requestRedraw(false);
    }
};

}  // namespace

class TestOpenGLWnd : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    VolData volume;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        const std::string path = dir.filePath(QStringLiteral("head.dat")).toStdString();
        QVERIFY(writeVolumeFile(path, kSide, kSide, kSide, generatePhantom(kSide, kSide, kSide)));
        QVERIFY(volume.loadFile(path));
    }

    void createdWithItsStartState() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        QVERIFY(w.gl()->isValid());
        QCOMPARE(w.gl()->geometry(), QRect(10, 10, 128, 128));
        QCOMPARE(w.wnd.getWindowText(), std::string("OpenGL"));
        QVERIFY(w.wnd.isDrawingEnabled());
        QVERIFY(!w.wnd.isRotationEnabled());
        QCOMPARE(RayCaster::instance()->getWindowWidth(), 128);
        QCOMPARE(RayCaster::instance()->getWindowHeight(), 128);
        const QSurfaceFormat format = w.gl()->context()->format();
        QVERIFY(format.profile() != QSurfaceFormat::CoreProfile);
        // Nothing drawn yet: an opaque black window.
        const QImage empty = w.grab();
        QCOMPARE(countNonBlack(empty), 0);
        QCOMPARE(qAlpha(empty.pixel(64, 64)), 255);
    }

    void frameDrawnAfterARequestIsKept() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        w.showSlice(volume, kSide / 2);
        QVERIFY(w.wnd.getIdlePaintStep().isArmed());
        runIdle(w.wnd);
        QVERIFY(!w.wnd.getViewRenderer().getRedrawPending());
        const QImage frame = w.grab();
        // The head fills the middle of the slice.
        QVERIFY(countNonBlack(frame) > frame.width() * frame.height() / 10);
        QVERIFY(qGray(frame.pixel(64, 64)) > 0);
        QCOMPARE(qAlpha(frame.pixel(64, 64)), 255);
        if (!qEnvironmentVariableIsEmpty("TESSARON_SCREENSHOT")) {
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"),
                               qEnvironmentVariable("TESSARON_SCREENSHOT")});
        }

        // Idle paints and repaints with nothing new keep the picture.
        const long runs = w.wnd.getIdlePaintStep().getRunCount();
        for (int i = 0; i < 3; ++i) {
            w.wnd.getViewRenderer();
            runIdle(w.wnd);
            w.gl()->update();
            QCoreApplication::processEvents();
        }
        QCOMPARE(w.wnd.getIdlePaintStep().getRunCount(), runs + 3);
        QCOMPARE(w.grab(), frame);
    }

    void dragRotatesTheView() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        w.showRayCast(volume);
        runIdle(w.wnd);
        const QImage before = w.grab();
        QVERIFY(countNonBlack(before) > 0);
        RayCaster::instance()->setMode(3);

        hover(w.gl(), QPoint(20, 20));
        QCOMPARE(RayCaster::instance()->getMode(), 3);  // button up: position only
        QCOMPARE(w.wnd.getViewRenderer().getLastMouseX(), 20);
        runIdle(w.wnd);
        QVERIFY(!w.wnd.getViewRenderer().getRedrawPending());

        QTest::mousePress(w.gl(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTest::mouseMove(w.gl(), QPoint(50, 35));
        QCOMPARE(RayCaster::instance()->getMode(), 1);
        QCOMPARE(w.wnd.getViewRenderer().getLastMouseX(), 50);
        QCOMPARE(w.wnd.getViewRenderer().getLastMouseY(), 35);
        QVERIFY(w.wnd.getViewRenderer().getRedrawPending());
        QVERIFY(!w.wnd.getViewRenderer().getHighQuality());
        runIdle(w.wnd);
        QTest::mouseRelease(w.gl(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 35));
        QVERIFY(!w.wnd.getViewRenderer().getRedrawPending());
        QVERIFY(w.grab() != before);
    }

    void clickWithoutMovementKeepsThePicture_data() {
        QTest::addColumn<QPoint>("lastMove");
        QTest::addColumn<QPoint>("click");
        // The cursor arrived at the click unseen (no move was recorded there), or the last
        // move recorded was at the click itself.
        QTest::newRow("arrived unseen") << QPoint(20, 20) << QPoint(70, 60);
        QTest::newRow("last move at the click") << QPoint(70, 60) << QPoint(70, 60);
    }

    // A finished full-quality picture stays after a click in the view that does not move: no
    // rotation, no first-hit switch, no preview request.
    void clickWithoutMovementKeepsThePicture() {
        QFETCH(QPoint, lastMove);
        QFETCH(QPoint, click);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        w.showRayCast(volume);
        runIdle(w.wnd);
        RayCaster* caster = RayCaster::instance();
        caster->setImageSize(96, 96);
        caster->setStepSize(0.5f);
        caster->setMode(2);
        w.wnd.getViewRenderer().requestRedraw(true);
        runIdle(w.wnd);
        QVERIFY(w.wnd.isFrameRunning() || w.wnd.getViewRenderer().getRedrawPending() == false);
        waitForFrame(w.wnd);
        QVERIFY(!w.wnd.isFrameRunning());
        const QImage finished = w.grab();
        QVERIFY(countNonBlack(finished) > 0);
        const Matrix4 view = caster->getViewMatrix();

        hover(w.gl(), lastMove);
        QTest::mousePress(w.gl(), Qt::LeftButton, Qt::NoModifier, click);
        QTest::mouseMove(w.gl(), click);
        QTest::mouseRelease(w.gl(), Qt::LeftButton, Qt::NoModifier, click);
        runIdle(w.wnd);
        QCOMPARE(caster->getMode(), 2);
        QVERIFY(!w.wnd.getViewRenderer().getRedrawPending());
        QVERIFY(std::memcmp(&caster->getViewMatrix(), &view, sizeof view) == 0);
        QCOMPARE(caster->getImageWidth(), 96);
        QCOMPARE(w.grab(), finished);

        // A press that does move still turns the view and previews, from where it went down.
        QTest::mousePress(w.gl(), Qt::LeftButton, Qt::NoModifier, click);
        QTest::mouseMove(w.gl(), click + QPoint(3, 4));
        QCOMPARE(caster->getMode(), 1);
        QVERIFY(w.wnd.getViewRenderer().getRedrawPending());
        QCOMPARE(w.wnd.getViewRenderer().getLastMouseX(), click.x() + 3);
        QTest::mouseRelease(w.gl(), Qt::LeftButton, Qt::NoModifier, click + QPoint(3, 4));
        runIdle(w.wnd);
        QCOMPARE(caster->getImageWidth(), 128);
    }

    void dragIgnoredWhileRotationIsOff() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        w.showSlice(volume, kSide / 2);
        runIdle(w.wnd);
        RayCaster::instance()->setMode(3);
        const int lastX = w.wnd.getViewRenderer().getLastMouseX();
        const int lastY = w.wnd.getViewRenderer().getLastMouseY();
        QTest::mousePress(w.gl(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QTest::mouseMove(w.gl(), QPoint(60, 70));
        QTest::mouseRelease(w.gl(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 70));
        QCOMPARE(RayCaster::instance()->getMode(), 3);
        QCOMPARE(w.wnd.getViewRenderer().getLastMouseX(), lastX);
        QCOMPARE(w.wnd.getViewRenderer().getLastMouseY(), lastY);
        QVERIFY(!w.wnd.getViewRenderer().getRedrawPending());
    }

    void rightAndBottomEdgesAreOutside_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("inside");
        QTest::newRow("right edge") << QPoint(128, 40) << false;
        QTest::newRow("bottom edge") << QPoint(40, 128) << false;
        QTest::newRow("last column") << QPoint(127, 40) << true;
        QTest::newRow("last row") << QPoint(40, 127) << true;
        QTest::newRow("left column") << QPoint(0, 1) << true;
    }

    void rightAndBottomEdgesAreOutside() {
        QFETCH(QPoint, point);
        QFETCH(bool, inside);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        w.showRayCast(volume);
        runIdle(w.wnd);
        QTest::mousePress(w.gl(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseMove(w.gl(), QPoint(10, 12));
        QCOMPARE(w.wnd.getViewRenderer().getLastMouseY(), 12);
        RayCaster::instance()->setMode(3);
        QTest::mouseMove(w.gl(), point);
        QCOMPARE(RayCaster::instance()->getMode(), inside ? 1 : 3);
        QCOMPARE(w.wnd.getViewRenderer().getLastMouseX(), inside ? point.x() : 10);
        QCOMPARE(w.wnd.getViewRenderer().getLastMouseY(), inside ? point.y() : 12);
        QTest::mouseRelease(w.gl(), Qt::LeftButton, Qt::NoModifier, point);
    }

    // A click on the view belongs to the view: the dialog behind it must not take it for a
    // click of its own (its release handler rebuilds the slice and requests a preview, which
    // would replace a full-quality picture). A right click still asks the dialog for its
    // context menu.
    void leftButtonStaysInTheView_data() {
        QTest::addColumn<bool>("rayCast");
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("slice display, click") << false << false;
        QTest::newRow("slice display, double click") << false << true;
        QTest::newRow("ray-cast display, click") << true << false;
        QTest::newRow("ray-cast display, double click") << true << true;
    }

    void leftButtonStaysInTheView() {
        QFETCH(bool, rayCast);
        QFETCH(bool, doubleClick);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        if (rayCast) {
            w.showRayCast(volume);
        } else {
            w.showSlice(volume, kSide / 2);
        }
        runIdle(w.wnd);
        ButtonRecorder recorder;
        w.top.installEventFilter(&recorder);
        if (doubleClick) {
            QTest::mouseDClick(w.gl(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 50));
        } else {
            QTest::mouseClick(w.gl(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 50));
        }
        QCOMPARE(recorder.leftButtonEvents, 0);
        QVERIFY(!w.wnd.getViewRenderer().getRedrawPending());

        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(40, 50),
                               w.gl()->mapToGlobal(QPoint(40, 50)));
        QApplication::sendEvent(w.gl(), &menu);
        QCOMPARE(recorder.contextMenus, 1);
        w.top.removeEventFilter(&recorder);
    }

    // A request made through a renderer reference kept from earlier (not fetched again through
    // getViewRenderer) is drawn at the next idle moment; with nothing requested the step stays
    // unarmed, so an idle window runs no paint step.
    void requestThroughAKeptReferenceIsDrawn() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        ViewRenderer& kept = w.wnd.getViewRenderer();
        w.showSlice(volume, 0);
        runIdle(w.wnd);
        QVERIFY(!kept.getRedrawPending());
        const QImage before = w.grab();
        const long runs = w.wnd.getIdlePaintStep().getRunCount();
        QCoreApplication::processEvents();
        QVERIFY(!w.wnd.getIdlePaintStep().isArmed());
        QCOMPARE(w.wnd.getIdlePaintStep().getRunCount(), runs);

        kept.setSlice(kSide / 2, 1);
        kept.updateSliceTexture();
        kept.requestRedraw(false);
        QVERIFY(w.wnd.getIdlePaintStep().isArmed());
        runIdle(w.wnd);
        QVERIFY(!kept.getRedrawPending());
        QCOMPARE(w.wnd.getIdlePaintStep().getRunCount(), runs + 1);
        QVERIFY(w.grab() != before);
    }

    void nothingIsDrawnWhileHidden() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        w.showSlice(volume, kSide / 2);
        runIdle(w.wnd);
        const QImage middle = w.grab();

        w.wnd.hideView();
        QVERIFY(!w.wnd.isDrawingEnabled());
        QVERIFY(w.gl()->isHidden());
        ViewRenderer& r = w.wnd.getViewRenderer();
        r.setSlice(1, 1);
        r.updateSliceTexture();
        r.requestRedraw(false);
        runIdle(w.wnd);
        w.wnd.OnPaint();
        QVERIFY(w.wnd.getViewRenderer().getRedrawPending());

        w.wnd.showView();
        QVERIFY(w.wnd.isDrawingEnabled());
        runIdle(w.wnd);
        QVERIFY(!w.wnd.getViewRenderer().getRedrawPending());
        QVERIFY(w.grab() != middle);
    }

    void progressRepaintKeepsTheContextCurrent() {
        Window w;
        CProgressCtrl bar;
        bar.create(WS_CHILD | WS_VISIBLE, WinRect{10, 150, 138, 165}, &w.top, 1037);
        CStatic label;
        label.create("Progress", WS_CHILD | WS_VISIBLE, WinRect{150, 10, 210, 30}, &w.top, 1039);
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        PaintCounter barPaints;
        bar.getSafeHwnd()->installEventFilter(&barPaints);
        // A full-quality frame reports its progress from inside the paint step, between GL
        // calls; the repaints must leave the window's context current. Qt composes a window
        // with GL content at most once per screen refresh and defers repaints in between, so
        // each report comes a while after the last one, as in a long frame.
        w.gl()->makeCurrent();
        QOpenGLContext* context = w.gl()->context();
        ProgressSink* barSink = &bar;
        ProgressSink* labelSink = &label;
        QThread::msleep(CProgressCtrl::kRepaintInterval + 10);
        labelSink->setLabelText("Generating image...");
        QCOMPARE(QOpenGLContext::currentContext(), context);
        barSink->setRange(0, 3);
        for (int row = 1; row <= 3; ++row) {
            QThread::msleep(CProgressCtrl::kRepaintInterval + 10);
            const int before = barPaints.paints;
            barSink->setPosition(row);
            QVERIFY(barPaints.paints > before);
            QCOMPARE(QOpenGLContext::currentContext(), context);
        }
        GLint framebuffer = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        QCOMPARE(framebuffer, GLint(w.gl()->defaultFramebufferObject()));
        bar.getSafeHwnd()->removeEventFilter(&barPaints);
    }

    void zeroHeightCountsAsOne() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        w.gl()->makeCurrent();
        w.wnd.OnSize(100, 0);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        QCOMPARE(viewport[2], 100);
        QCOMPARE(viewport[3], 1);
        QCOMPARE(RayCaster::instance()->getWindowWidth(), 100);
        QCOMPARE(RayCaster::instance()->getWindowHeight(), 1);
        w.wnd.OnSize(128, 128);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "tst_COpenGLWnd needs an X display (DISPLAY is not set)\n");
        return 1;
    }
    COpenGLWnd::setDefaultSurfaceFormat();
    QApplication app(argc, argv);
    TestOpenGLWnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_COpenGLWnd.moc"
