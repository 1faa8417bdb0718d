// A 4 x 4 float matrix stored column by column (OpenGL order: element (r, c) is entry 4c + r),
// acting on column vectors: the view rotation of the ray caster.
#pragma once

#include "Vector4.h"

struct Matrix4 {
    float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                   0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    float at(int row, int column) const { return m[4 * column + row]; }
    float& at(int row, int column) { return m[4 * column + row]; }

    // M * v: component r is M(r,0) v.x + M(r,1) v.y + M(r,2) v.z + M(r,3) v.w.
    Vector4 operator*(const Vector4& v) const;
};
