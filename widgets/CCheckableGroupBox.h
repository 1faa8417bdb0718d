// A group box whose caption carries a title box (a check box or radio button, or a hidden push
// button): the controls overlapping the box are enabled while the title is checked and the box
// is enabled. Radio titles with the same group number act as one radio group across boxes. The
// box answers BM_GETCHECK / BM_SETCHECK for its title and reports a title click to its parent
// as a click under its own id. The title is a real Qt button laid over the frame's caption.
#pragma once

#include <optional>

#include "CButton.h"

class CCheckableGroupBox : public CButton {
public:
    // Control id of the title box, a child of the group box.
    static constexpr int kTitleBoxId = 0xFFFF;

    CCheckableGroupBox();
    ~CCheckableGroupBox() override;

    // The box attached to a widget, if the widget is a checkable group box (run-time class test).
    static CCheckableGroupBox* fromWindow(const QWidget* widget);

    // Creates the title box over the caption for button style 1 (hidden push button), 3 (auto
    // check box) or 9 (auto radio button); any other style creates nothing. Once, after the
    // group box's window exists.
    void createTitleBox(unsigned style);
    void setGroupNumber(int number) { groupNumber = number; }
    // The group number; none for a box that was never numbered.
    std::optional<int> getGroupNumber() const { return groupNumber; }
    // The title's check state (0, 1, 2), or -1 without a title window.
    int getTitleCheck() const;
    // Sets the title's state and updates the governed controls; nothing without a title window.
    void setTitleCheck(int state);
    // Enables the controls overlapping the box when the title is checked and enabled, else
    // disables them; nested checkable boxes then apply their own titles.
    void updateChildren();
    CButton& getTitleBox() { return titleBox; }

    // BM_GETCHECK and BM_SETCHECK sent to the group box answer for the title box.
    int getCheck() const override { return getTitleCheck(); }
    void setCheck(int state) override { setTitleCheck(state); }
    bool OnCommand(int id, int notifyCode, QWidget* control) override;

protected:
    bool onEvent(QEvent* event) override;
    void OnEnable(bool enable);
    void OnSetFocus();
    void OnTitleClicked();

private:
    CButton titleBox;
    // Boxes never numbered belong to no radio group, whatever numbers the others carry.
    std::optional<int> groupNumber;
};
