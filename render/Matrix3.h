// A 3 x 3 float matrix stored column by column (element (r, c) is entry 3c + r): the rotation
// block of the view matrix.
#pragma once

struct Matrix3 {
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    float at(int row, int column) const { return m[3 * column + row]; }
    float& at(int row, int column) { return m[3 * column + row]; }

    // Right-handed rotation by angle (radians) about the axis (x, y, z), for column vectors.
    // The axis must not be the zero vector.
    static Matrix3 fromAxisAngle(float x, float y, float z, float angle);

    // Ordinary matrix product, this matrix on the left.
    Matrix3 operator*(const Matrix3& b) const;
};
