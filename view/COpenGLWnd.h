// The OpenGL view window of the main dialog: a QOpenGLWidget child (compatibility-profile
// context) that sets the GL state of the slice and ray-cast displays, keeps the viewport and the
// ray caster's window size in step with its size, draws through its ViewRenderer in an idle
// paint step armed whenever the renderer is used or asked for a redraw, and turns left-button drags into rotations.
// It renders into Qt's framebuffer object: framebuffer 0 is never bound, and alpha writes stay
// masked so the composited picture keeps its colours.
#pragma once

#include <QPointer>
#include <memory>

#include "CWnd.h"
#include "IdlePaintStep.h"
#include "ViewRenderer.h"

class QOpenGLWidget;

class COpenGLWnd : public CWnd {
public:
    COpenGLWnd();
    ~COpenGLWnd() override;

    // Requests a 2.1 compatibility-profile, double-buffered RGBA format with a 16-bit depth
    // buffer and no stencil as the default surface format. Call in main() before QApplication.
    static void setDefaultSurfaceFormat();

    // Creates the child window over rect (parent client coordinates), visible, with the window
    // text "OpenGL". The context comes into being when the window is first shown with its
    // top-level window; the start state and the first size then follow at once.
    void create(const WinRect& rect, QWidget* parent);
    // Clears drawingEnabled, then hides the window.
    void hideView();
    // Sets drawingEnabled, then shows the window; the next idle step paints.
    void showView();
    // The renderer, with this window's context current for the caller's GL work; using it arms
    // the idle paint step, which draws whatever the caller requested.
    ViewRenderer& getViewRenderer();
    // GL state of the slice display (texturing, alpha blending, linear mipmap filtering of the
    // bound texture); rotation off.
    void setSliceDisplayState();
    // GL state of the ray-cast display (no blending); rotation on.
    void setRayCastDisplayState();

    // The full-quality frame cast on its own thread (see ViewRenderer): whether one runs, a
    // request to stop it, and a stop that waits for its thread without telling anybody.
    bool isFrameRunning() const { return viewRenderer.isFrameRunning(); }
    void cancelFrame() { viewRenderer.cancelFrame(); }
    void stopFrame() { viewRenderer.stopFrame(); }

    bool isDrawingEnabled() const { return drawingEnabled; }
    bool isRotationEnabled() const { return rotationEnabled; }
    QOpenGLWidget* getGLWidget() const;
    const IdlePaintStep& getIdlePaintStep() const { return idlePaint; }

    // The window's handlers: context created, size changed, idle paint step, mouse moved
    // (key-state flags and position in client coordinates).
    void OnCreate();
    void OnSize(int cx, int cy);
    void OnPaint();
    void OnMouseMove(unsigned flags, WinPoint point);
    // Left button pressed: with rotation on, records the position a drag starts from.
    void OnLButtonDown(WinPoint point);

private:
    bool drawingEnabled = true;
    bool rotationEnabled = false;
    ViewRenderer viewRenderer;
    IdlePaintStep idlePaint;
};
