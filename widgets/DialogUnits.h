// Conversion of dialog-template units to pixels through the base units of the dialog's font:
// horizontal units are a quarter of the average character width, vertical units an eighth of
// the character height, so a layout keeps its proportions with any font.
#pragma once

#include <QFont>

#include "WinRect.h"

// One line of the dialog font is 8 vertical dialog units high.
constexpr int kDialogUnitsPerLine = 8;

class DialogUnits {
public:
    DialogUnits() = default;
    DialogUnits(int baseX, int baseY);
    // Base units of a font: the average width of the 52 Latin letters (rounded) and the height.
    static DialogUnits fromFont(const QFont& font);

    int getBaseX() const { return baseX; }
    int getBaseY() const { return baseY; }
    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    // A template rectangle (x, y, width, height in dialog units) as a pixel rectangle; position
    // and size are converted separately, as the dialog manager creates the control.
    WinRect toPixels(int x, int y, int width, int height) const;

private:
    int baseX = 8;
    int baseY = 16;
};
