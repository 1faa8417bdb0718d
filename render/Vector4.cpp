// Normalisation of the four-component vector.
#include "Vector4.h"

#include <cmath>

// Sums the squares in float, but takes root and reciprocal in double before rounding.
Vector4 Vector4::normalized() const {
    const float lengthSquared = x * x + y * y + z * z + w * w;
    const float k = float(1.0 / std::sqrt(double(lengthSquared)));
    return {x * k, y * k, z * k, w * k};
}
