/*
 * Subtracts densities to order points; within 0..4095 the difference cannot overflow.
 */
#include "ControlPoint.h"

int compareControlPoints(const void* a, const void* b) {
    return static_cast<const ControlPoint*>(a)->density -
           static_cast<const ControlPoint*>(b)->density;
}
