// The colour dialog over QColorDialog: an initial colour and the chosen colour as COLORREF
// values (red in the lowest byte, then green, then blue).
#pragma once

#include <cstdint>

class QColorDialog;
class QWidget;

class CColorDialog {
public:
    explicit CColorDialog(uint32_t initialColour = 0, unsigned flags = 0,
                          QWidget* parent = nullptr);
    ~CColorDialog();
    CColorDialog(const CColorDialog&) = delete;
    CColorDialog& operator=(const CColorDialog&) = delete;

    // Runs the dialog modally: IDOK when a colour was chosen, else IDCANCEL.
    int doModal();
    // The chosen colour after IDOK, else the initial one.
    uint32_t getColor() const { return colour; }
    // The dialog while it runs, so that tests and scripted runs can drive it.
    QColorDialog* getQColorDialog() const { return dialog; }

private:
    QColorDialog* dialog = nullptr;
    uint32_t colour = 0;
};
