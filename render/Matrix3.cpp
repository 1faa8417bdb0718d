// Axis-angle rotation and product of 3 x 3 matrices.
#include "Matrix3.h"

#include <cassert>
#include <cmath>

Matrix3 Matrix3::fromAxisAngle(float x, float y, float z, float angle) {
    // Squares and sum in single precision; only the root is taken in double and rounded.
    const float n = float(std::sqrt(double(x * x + y * y + z * z)));
    assert(n > 0.0f && "a rotation needs a nonzero axis");
    x = x / n;
    y = y / n;
    z = z / n;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    Matrix3 r;
    r.at(0, 0) = t * x * x + c;
    r.at(1, 0) = t * x * y + s * z;
    r.at(2, 0) = t * x * z - s * y;
    r.at(0, 1) = t * x * y - s * z;
    r.at(1, 1) = t * y * y + c;
    r.at(2, 1) = t * y * z + s * x;
    r.at(0, 2) = t * x * z + s * y;
    r.at(1, 2) = t * y * z - s * x;
    r.at(2, 2) = t * z * z + c;
    return r;
}

Matrix3 Matrix3::operator*(const Matrix3& b) const {
    Matrix3 r;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            r.at(row, column) = at(row, 0) * b.at(0, column) + at(row, 1) * b.at(1, column) +
                                at(row, 2) * b.at(2, column);
        }
    }
    return r;
}
