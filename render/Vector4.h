// Four single-precision floats: a point (w = 1), a ray direction, or an axis plus an angle in
// radians (w). The ray loops add and scale them per sample, so the operators stay inline.
#pragma once

struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    Vector4() = default;
    Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Vector4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }

    // Every component times k = 1 / |v| over all four components (w included), k rounded to a
    // float. No test for a zero length: the camera's directions always have w = 1.
    Vector4 normalized() const;
};
