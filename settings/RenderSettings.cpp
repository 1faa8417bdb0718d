// The settings values and the viewer's lists they are checked against.
#include "RenderSettings.h"

#include <charconv>
#include <cstring>

Matrix4 RenderSettings::viewMatrix() const {
    Matrix4 matrix;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) matrix.at(row, column) = view.at(row, column);
    }
    return matrix;
}

Matrix3 RenderSettings::viewBlock(const Matrix4& matrix) {
    Matrix3 block;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) block.at(row, column) = matrix.at(row, column);
    }
    return block;
}

namespace settings_lists {

const std::array<const char*, 6> kStepSizeTexts = {"0.01", "0.25", "0.50", "0.75", "1.0", "8.0"};
const std::array<int, 6> kImageSizes = {64, 128, 256, 512, 1024, 2048};

float stepSizeValue(size_t index) {
    // from_chars reads as atof does in the "C" locale, whatever the desktop's locale is.
    const char* text = kStepSizeTexts[index];
    double value = 0.0;
    std::from_chars(text, text + std::strlen(text), value);
    return float(value);
}

int stepSizeIndex(float step) {
    for (size_t i = 0; i < kStepSizeTexts.size(); ++i) {
        if (stepSizeValue(i) == step) return int(i);
    }
    return -1;
}

int imageSizeIndex(int size) {
    for (size_t i = 0; i < kImageSizes.size(); ++i) {
        if (kImageSizes[i] == size) return int(i);
    }
    return -1;
}

}  // namespace settings_lists
