// The OpenGL view window over QOpenGLWidget: context start state, size, idle painting through
// the view renderer, display states and drag rotation.
//
// Translation of the window's duties to Qt:
// - context and pixel format: QOpenGLWidget's own context with the default surface format;
// - WM_CREATE / WM_SIZE: initializeGL / resizeGL;
// - WM_PAINT on idle: a single-shot idle step armed when the renderer is used or asked for a
//   redraw, which makes the context current, lets the renderer draw into the widget's
//   framebuffer object and, once a frame exists, asks Qt to show it (the buffer swap);
// - paintGL draws nothing: the framebuffer object keeps the last frame for Qt's compositing;
// - WM_ERASEBKGND: nothing erases the picture (the widget paints only through GL);
// - left-button clicks stay in the window, as a child window's clicks do not reach its parent.
#include "COpenGLWnd.h"

#include <GL/gl.h>

#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <exception>
#include <string>

#include "DebugLog.h"
#include "RayCaster.h"
#include "WinDefs.h"

namespace {

// Runs a handler so that no exception escapes into Qt's event dispatch.
template <class F>
void guarded(const char* where, F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        debugLog(std::string("[Tessaron|COpenGLWnd|") + where +
                 "|Exception aufgetreten]: " + e.what());
    } catch (...) {
        debugLog(std::string("[Tessaron|COpenGLWnd|") + where + "|Exception aufgetreten]: unknown");
    }
}

class GLViewWidget : public QOpenGLWidget {
public:
    GLViewWidget(COpenGLWnd& owner, QWidget* parent) : QOpenGLWidget(parent), owner(owner) {
        // The framebuffer object must keep its picture between frames.
        setUpdateBehavior(QOpenGLWidget::PartialUpdate);
        setMouseTracking(true);
    }

protected:
    void initializeGL() override {
        guarded("OnCreate", [this] { owner.OnCreate(); });
    }
    void resizeGL(int w, int h) override {
        // A new framebuffer object holds no picture yet: it starts black and opaque.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        guarded("OnSize", [this, w, h] { owner.OnSize(w, h); });
    }
    void paintGL() override {}
    void mouseMoveEvent(QMouseEvent* event) override {
        unsigned flags = 0;
        if ((event->buttons() & Qt::LeftButton) != 0) flags |= MK_LBUTTON;
        if ((event->buttons() & Qt::RightButton) != 0) flags |= MK_RBUTTON;
        if ((event->modifiers() & Qt::ShiftModifier) != 0) flags |= MK_SHIFT;
        if ((event->modifiers() & Qt::ControlModifier) != 0) flags |= MK_CONTROL;
        const QPoint p = event->position().toPoint();
        guarded("OnMouseMove", [&] { owner.OnMouseMove(flags, WinPoint{p.x(), p.y()}); });
        // The move belongs to this window; it does not travel on to the dialog.
        event->accept();
    }
    // Left-button presses and releases (double clicks come here as presses) belong to this
    // window, which does nothing with them: Qt would otherwise hand them on to the dialog as
    // clicks of its own. Other buttons keep the default, so a right click still reaches the
    // dialog as a context-menu request.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            const QPoint p = event->position().toPoint();
            guarded("OnLButtonDown", [&] { owner.OnLButtonDown(WinPoint{p.x(), p.y()}); });
            event->accept();
        } else {
            QOpenGLWidget::mousePressEvent(event);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            event->accept();
        } else {
            QOpenGLWidget::mouseReleaseEvent(event);
        }
    }

private:
    COpenGLWnd& owner;
};

}  // namespace

COpenGLWnd::COpenGLWnd() : idlePaint([this] { OnPaint(); }) {
    // Every redraw request is drawn at the next idle moment, also one made through a renderer
    // reference kept from earlier.
    viewRenderer.setRedrawListener([this] { idlePaint.arm(); });
}

COpenGLWnd::~COpenGLWnd() {
    // A full-quality frame still being cast reads what its owners are about to free.
    viewRenderer.stopFrame();
    QOpenGLWidget* widget = getGLWidget();
    // The renderer's GL objects belong to this window's context.
    if (widget != nullptr) widget->makeCurrent();
    destroyWindow();
}

void COpenGLWnd::setDefaultSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
}

void COpenGLWnd::create(const WinRect& rect, QWidget* parent) {
    auto* widget = new GLViewWidget(*this, parent);
    setDlgCtrlID(widget, 0);
    setWindowStyle(widget, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    widget->setWindowTitle(QStringLiteral("OpenGL"));
    widget->setGeometry(rect.left, rect.top, rect.width(), rect.height());
    attach(widget);
    setOwnsWindow(true);
    // Full-quality frames are cast on a thread of their own; its end is taken up here, on the
    // window's thread, after every progress message the frame sent before it.
    viewRenderer.setFrameDoneNotifier([this, widget] {
        QMetaObject::invokeMethod(
            widget, [this] { guarded("OnFrameDone", [this] { viewRenderer.finishFrame(); }); },
            Qt::QueuedConnection);
    });
    widget->show();
}

QOpenGLWidget* COpenGLWnd::getGLWidget() const {
    return static_cast<QOpenGLWidget*>(getSafeHwnd());
}

void COpenGLWnd::hideView() {
    drawingEnabled = false;
    showWindow(SW_HIDE);
}

void COpenGLWnd::showView() {
    drawingEnabled = true;
    showWindow(SW_SHOWNORMAL);
    idlePaint.arm();
}

ViewRenderer& COpenGLWnd::getViewRenderer() {
    if (QOpenGLWidget* widget = getGLWidget()) widget->makeCurrent();
    idlePaint.arm();
    return viewRenderer;
}

void COpenGLWnd::setSliceDisplayState() {
    if (QOpenGLWidget* widget = getGLWidget()) widget->makeCurrent();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    rotationEnabled = false;
}

void COpenGLWnd::setRayCastDisplayState() {
    if (QOpenGLWidget* widget = getGLWidget()) widget->makeCurrent();
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    rotationEnabled = true;
}

void COpenGLWnd::OnCreate() {
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // Alpha stays as the first clear left it (opaque): Qt composites the framebuffer object
    // with its alpha, and blended drawing would otherwise leave see-through pixels.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

void COpenGLWnd::OnSize(int cx, int cy) {
    if (cy == 0) cy = 1;
    glViewport(0, 0, cx, cy);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    RayCaster::instance()->setWindowSize(cx, cy);
}

void COpenGLWnd::OnPaint() {
    if (!drawingEnabled) return;
    QOpenGLWidget* widget = getGLWidget();
    if (widget == nullptr || !widget->isValid()) return;
    widget->makeCurrent();
    // render() is true from the first frame on; Qt then shows the framebuffer object.
    if (viewRenderer.render()) widget->update();
}

void COpenGLWnd::OnMouseMove(unsigned flags, WinPoint point) {
    // The window's own rectangle in its client coordinates: (0, 0, width, height).
    const WinRect own = screenToClient(getWindowRect());
    // While a full-quality frame is cast the view does not turn: the frame uses the view.
    if (!rotationEnabled || viewRenderer.isFrameRunning()) return;
    if (own.ptInRect(point) && (flags & MK_LBUTTON) != 0) {
        // Only a step that really turns the view switches to first hit and asks for a preview:
        // a click without movement keeps the picture shown, also a long full-quality one.
        if (viewRenderer.mouseRotate(point.x, point.y, true)) {
            RayCaster::instance()->setMode(1);
            viewRenderer.requestRedraw(false);
        }
    } else if (own.ptInRect(point)) {
        viewRenderer.mouseRotate(point.x, point.y, false);
    }
}

void COpenGLWnd::OnLButtonDown(WinPoint point) {
    // A drag turns the view from where the button went down, not from wherever the last
    // recorded move was (the cursor may have arrived unseen, e.g. while the view was hidden).
    if (!rotationEnabled || viewRenderer.isFrameRunning()) return;
    if (screenToClient(getWindowRect()).ptInRect(point)) {
        viewRenderer.mouseRotate(point.x, point.y, false);
    }
}
