// Matrix-vector product of the view matrix.
#include "Matrix4.h"

Vector4 Matrix4::operator*(const Vector4& v) const {
    float r[4];
    for (int row = 0; row < 4; ++row) {
        r[row] = at(row, 0) * v.x + at(row, 1) * v.y + at(row, 2) * v.z + at(row, 3) * v.w;
    }
    return {r[0], r[1], r[2], r[3]};
}
