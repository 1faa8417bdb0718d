// Turns raw samples of any integer or floating-point type into floats, with an optional
// linear scaling (value * slope + intercept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// Each enumerator needs a case in both functions below: for a value without one, sampleSize
// returns 0 and convertSamples leaves out untouched.
enum class SampleType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64 };

inline size_t sampleSize(SampleType type) {
    switch (type) {
    case SampleType::Int8:
    case SampleType::UInt8: return 1;
    case SampleType::Int16:
    case SampleType::UInt16: return 2;
    case SampleType::Int32:
    case SampleType::UInt32:
    case SampleType::Float32: return 4;
    case SampleType::Int64:
    case SampleType::UInt64:
    case SampleType::Float64: return 8;
    }
    return 0;
}

// raw must hold count * sizeof(T) bytes and out must have room for count floats; a count of 0
// touches neither. With T = int16_t, slope 2 and intercept -1024, a raw 100 becomes 100 * 2 - 1024
// = -824.
template <typename T>
void convertSamplesAs(const unsigned char* raw, size_t count, double slope, double intercept,
                      float* out) {
    for (size_t i = 0; i < count; ++i) {
        T value;
        // raw may start at any address, so the bytes are copied; reading through a T pointer would
        // require T's alignment.
        std::memcpy(&value, raw + i * sizeof(T), sizeof(T));
        // The arithmetic runs in double, which holds integers of up to 32 bits exactly; 64-bit
        // ones beyond 2^53 may already be rounded by this conversion.
        const double real = double(value) * slope + intercept;
        // Beyond float's range the value is an infinity (it clamps later), never undefined.
        constexpr double kLargest = std::numeric_limits<float>::max();
        // A NaN fails both comparisons and reaches the plain cast, which keeps it a NaN.
        out[i] = real > kLargest    ? std::numeric_limits<float>::infinity()
                 : real < -kLargest ? -std::numeric_limits<float>::infinity()
                                    : float(real);
    }
}

// raw holds count samples in the machine's byte order.
inline void convertSamples(const void* raw, SampleType type, size_t count, double slope,
                           double intercept, float* out) {
    const auto* bytes = static_cast<const unsigned char*>(raw);
    switch (type) {
    case SampleType::Int8: convertSamplesAs<int8_t>(bytes, count, slope, intercept, out); break;
    case SampleType::UInt8: convertSamplesAs<uint8_t>(bytes, count, slope, intercept, out); break;
    case SampleType::Int16: convertSamplesAs<int16_t>(bytes, count, slope, intercept, out); break;
    case SampleType::UInt16:
        convertSamplesAs<uint16_t>(bytes, count, slope, intercept, out);
        break;
    case SampleType::Int32: convertSamplesAs<int32_t>(bytes, count, slope, intercept, out); break;
    case SampleType::UInt32:
        convertSamplesAs<uint32_t>(bytes, count, slope, intercept, out);
        break;
    case SampleType::Int64: convertSamplesAs<int64_t>(bytes, count, slope, intercept, out); break;
    case SampleType::UInt64:
        convertSamplesAs<uint64_t>(bytes, count, slope, intercept, out);
        break;
    case SampleType::Float32: convertSamplesAs<float>(bytes, count, slope, intercept, out); break;
    case SampleType::Float64: convertSamplesAs<double>(bytes, count, slope, intercept, out); break;
    }
}
