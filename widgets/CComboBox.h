// The drop-down combo box over a non-editable QComboBox with fixed items: the selection is set
// and read by index, and its text is read through the list item (GetLBText).
#pragma once

#include <string>

#include "CWnd.h"

class QComboBox;

class CComboBox : public CWnd {
public:
    CComboBox();
    ~CComboBox() override;

    static constexpr int CB_ERR = -1;

    // A combo box owned by this object; height follows the font, not the list height.
    bool create(unsigned style, const WinRect& rect, QWidget* parent, int id);
    static QComboBox* createComboWidget(QWidget* parent);

    int addString(const std::string& text);
    int getCount() const;
    // CB_SETCURSEL: selects index (-1 clears the selection); CB_ERR for an index out of range.
    int setCurSel(int index);
    // CB_GETCURSEL: the selected index, or CB_ERR without a selection.
    int getCurSel() const;
    // The text of list item index; empty for an index out of range.
    std::string getLBText(int index) const;

private:
    QComboBox* combo() const;
};
