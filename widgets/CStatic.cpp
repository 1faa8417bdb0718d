// Static labels with mouse transparency and immediate text updates.
#include "CStatic.h"

#include <QLabel>
#include <QPalette>

#include "WinDefs.h"

// Builds a QLabel from text and style bits, hands it to attachNewControl, which makes it this
// object's own window, and later replaces its text through setWindowText with a queued repaint.
// createStaticWidget leaves id, geometry and stored style to its caller.
CStatic::CStatic() = default;

CStatic::~CStatic() = default;

bool CStatic::create(const std::string& text, unsigned style, const WinRect& rect, QWidget* parent,
                     int id) {
    QLabel* widget = createStaticWidget(text, style, parent);
    attachNewControl(widget, style, rect, id);
    return true;
}

QLabel* CStatic::createStaticWidget(const std::string& text, unsigned style, QWidget* parent) {
    auto* widget = new QLabel(QString::fromStdString(text), parent);
    widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    widget->setWordWrap(true);
    widget->setTextFormat(Qt::PlainText);
    // The low five bits hold one number for the kind of static, not separate flags, so they are
    // compared as a whole.
    if ((style & 0x1Fu) == SS_WHITERECT) {
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, Qt::white);
        widget->setPalette(palette);
    }
    if ((style & WS_BORDER) != 0) widget->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Without SS_NOTIFY the static is transparent: mouse input goes to the parent.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, (style & SS_NOTIFY) == 0);
    return widget;
}

void CStatic::setLabelText(const std::string& text) {
    setWindowText(text);
    if (QWidget* widget = getSafeHwnd()) widget->update();
}
