// Buttons: push, default push, auto check box, auto radio button and group box, over
// QPushButton, QCheckBox, QRadioButton and QGroupBox. An auto button changes its own state
// before its owner hears of the click (BN_CLICKED in a command with the button's id).
#pragma once

#include <string>

#include "CWnd.h"

class QAbstractButton;

class CButton : public CWnd {
public:
    CButton();
    ~CButton() override;

    // Makes the button widget for a style (its low byte selects the kind), owned by this
    // object, with the parent's font, the given id and rectangle (parent client coordinates).
    bool create(const std::string& text, unsigned style, const WinRect& rect, QWidget* parent,
                int id);
    // The widget for a button style, not yet placed; clicks notify the widget's parent.
    static QWidget* createButtonWidget(const std::string& text, unsigned style, QWidget* parent);
    // Clicks of a button widget become BN_CLICKED commands to the object of its parent.
    static void connectClicked(QAbstractButton* button);
    // Sets a button's check state as BM_SETCHECK does: only this button changes, also in an
    // exclusive radio group, and a checked radio button can be unchecked.
    static void setButtonCheck(QWidget* button, int state);
    // BM_GETCHECK of a button widget: 0 unchecked, 1 checked, 2 indeterminate; 0 for others.
    static int getButtonCheck(const QWidget* button);

    // BM_GETCHECK and BM_SETCHECK sent to this window.
    virtual int getCheck() const;
    virtual void setCheck(int state);
    // The button kind: the low byte of the window style.
    unsigned getButtonStyle() const { return getStyle() & 0xFFu; }
};
