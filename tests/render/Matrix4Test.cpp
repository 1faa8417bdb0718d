// Matrix4: column-by-column storage and the product with a column vector.
#include "Matrix4.h"

#include <gtest/gtest.h>

TEST(Matrix4Test, DefaultIsIdentity) {
    const Matrix4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.at(r, c), r == c ? 1.0f : 0.0f);
    }
}

TEST(Matrix4Test, ProductReadsRowsOfTheColumnMajorArray) {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = float(i + 1);  // element (r, c) = 4c + r + 1
    const Vector4 v = m * Vector4(1.0f, 10.0f, 100.0f, 1000.0f);
    // Row r: (r + 1) * 1 + (r + 5) * 10 + (r + 9) * 100 + (r + 13) * 1000.
    EXPECT_EQ(v.x, 1.0f + 50.0f + 900.0f + 13000.0f);
    EXPECT_EQ(v.y, 2.0f + 60.0f + 1000.0f + 14000.0f);
    EXPECT_EQ(v.z, 3.0f + 70.0f + 1100.0f + 15000.0f);
    EXPECT_EQ(v.w, 4.0f + 80.0f + 1200.0f + 16000.0f);
}
