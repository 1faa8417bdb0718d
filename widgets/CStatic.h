// Static controls over QLabel: text labels, frames and placeholders. A static control without
// the notify style lets mouse input through to its parent. As a ProgressSink a label takes the
// text reports of long operations and repaints at once.
#pragma once

#include "CWnd.h"
#include "ProgressSink.h"

class QLabel;

class CStatic : public CWnd, public ProgressSink {
public:
    CStatic();
    ~CStatic() override;

    // A label owned by this object with the given text and style (SS_NOTIFY, SS_WHITERECT,
    // WS_BORDER are honoured).
    bool create(const std::string& text, unsigned style, const WinRect& rect, QWidget* parent,
                int id);
    static QLabel* createStaticWidget(const std::string& text, unsigned style, QWidget* parent);

    // The text, painted with the next repaint of its window (the progress bar's range report,
    // which follows every new label, repaints at once) or when the event loop runs next. A
    // repaint of a window with OpenGL content composes the whole window, so a label that
    // repainted on its own would double the cost of every report pair.
    void setLabelText(const std::string& text) override;
    // A label has no range or position: these reports do not concern it.
    void setRange(int, int) override {}
    void setPosition(int) override {}
};
