// Driving the settings panel's real controls in the program's tests: thumb drags that move a
// trackbar one position at a time, clicks beside a thumb, choosing a combo-box item in its
// dropped list, key presses, and reading back which slice the view shows.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QSlider;
class QWidget;

namespace settings {

// A cube of side voxels (side at most 12) whose density is 100 + 150 * (x + y + z), at most
// 4095: the middle of slice k shows the density 100 + 150 * (side - 1 + k) whatever the axis,
// so the view's frame tells which slice it shows.
std::vector<int16_t> rampSamples(int side);

// The slice index that a frame of the slice display shows, read from the grey in the middle of
// the view (default grey ramp); -1 when the grey does not match a slice of rampSamples.
int shownSliceIndex(const QImage& frame, int side);

// Drags the thumb from where it is to each position of path in turn (one mouse move per
// position) and lets go at the last; afterMove runs after each move while the button is down.
void dragThumb(QSlider* slider, const std::vector<int>& path,
               const std::function<void(int position)>& afterMove = {});
// Drags the thumb beyond the right (toRight) or left end of the groove and lets go there.
void dragThumbToEnd(QSlider* slider, bool toRight, const std::function<void()>& beforeRelease = {});
// Clicks into the groove beside the thumb, near the right end.
void clickBesideThumb(QSlider* slider);
// Opens the combo box's list with a click and clicks the item with that text.
bool chooseItem(QComboBox* combo, const QString& text);
// A click on a button (or a group box's title box).
void click(QAbstractButton* button);
// A key press and release delivered to widget, as the keyboard would deliver it.
void pressKey(QWidget* widget, int key, bool shift = false);

}  // namespace settings
