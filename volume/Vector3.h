// Three single-precision floats: gradients and points of the volume.
#pragma once

#include <cmath>

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vector3() = default;
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator*(float f) const { return {x * f, y * f, z * f}; }

    // Divided by its length (formed in double precision); the zero vector when the length is
    // not greater than 0.
    Vector3 normalized() const {
        const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        if (!(length > 0.0)) return {};
        const double inv = 1.0 / length;
        return {float(x * inv), float(y * inv), float(z * inv)};
    }
};
