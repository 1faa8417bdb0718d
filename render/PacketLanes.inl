// The lanes of a ray packet as small value types with the float and integer operations the packet
// caster needs, so that one body of code serves eight lanes in 256-bit registers (AVX2) and
// sixteen in 512-bit registers (AVX-512). Every operation is the single exactly rounded IEEE or
// two's-complement operation of its scalar counterpart; nothing here fuses or reorders.
// Included by RayCasterPackets.inl inside its per-target namespace (TESSARON_PACKET_TARGET,
// TESSARON_PACKET_WIDE as there).

#define TESSARON_LANES __attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline

// Eight lanes: floats, 32-bit integers, and lane masks (all bits set or clear per lane).
struct F8 {
    __m256 v;
    static TESSARON_LANES F8 all(float x) { return {_mm256_set1_ps(x)}; }
    static TESSARON_LANES F8 load(const float* p) { return {_mm256_load_ps(p)}; }
    TESSARON_LANES void store(float* p) const { _mm256_store_ps(p, v); }
};
struct I8 {
    __m256i v;
    static TESSARON_LANES I8 all(int x) { return {_mm256_set1_epi32(x)}; }
    TESSARON_LANES void store(int32_t* p) const {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    }
};
struct M8 {
    __m256i v;
    static TESSARON_LANES M8 none() { return {_mm256_setzero_si256()}; }
    static TESSARON_LANES M8 all() { return {_mm256_set1_epi32(-1)}; }
};

TESSARON_LANES F8 operator+(F8 a, F8 b) {
    return {_mm256_add_ps(a.v, b.v)};
}
TESSARON_LANES F8 operator-(F8 a, F8 b) {
    return {_mm256_sub_ps(a.v, b.v)};
}
TESSARON_LANES F8 operator*(F8 a, F8 b) {
    return {_mm256_mul_ps(a.v, b.v)};
}
TESSARON_LANES F8 operator/(F8 a, F8 b) {
    return {_mm256_div_ps(a.v, b.v)};
}
TESSARON_LANES F8 min(F8 a, F8 b) {
    return {_mm256_min_ps(a.v, b.v)};
}
TESSARON_LANES M8 lessThan(F8 a, F8 b) {
    return {_mm256_castps_si256(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ))};
}
TESSARON_LANES M8 atLeast(F8 a, F8 b) {
    return {_mm256_castps_si256(_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ))};
}
TESSARON_LANES M8 greaterThan(F8 a, F8 b) {
    return {_mm256_castps_si256(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ))};
}
TESSARON_LANES I8 truncated(F8 a) {
    return {_mm256_cvttps_epi32(a.v)};
}
TESSARON_LANES F8 toFloat(I8 a) {
    return {_mm256_cvtepi32_ps(a.v)};
}

TESSARON_LANES I8 operator+(I8 a, I8 b) {
    return {_mm256_add_epi32(a.v, b.v)};
}
TESSARON_LANES I8 operator-(I8 a, I8 b) {
    return {_mm256_sub_epi32(a.v, b.v)};
}
TESSARON_LANES I8 operator*(I8 a, I8 b) {
    return {_mm256_mullo_epi32(a.v, b.v)};
}
TESSARON_LANES I8 operator&(I8 a, I8 b) {
    return {_mm256_and_si256(a.v, b.v)};
}
TESSARON_LANES I8 min(I8 a, I8 b) {
    return {_mm256_min_epi32(a.v, b.v)};
}
TESSARON_LANES I8 max(I8 a, I8 b) {
    return {_mm256_max_epi32(a.v, b.v)};
}
template <int n>
TESSARON_LANES I8 shiftLeft(I8 a) {
    return {_mm256_slli_epi32(a.v, n)};
}
template <int n>
TESSARON_LANES I8 shiftRight(I8 a) {  // arithmetic: the sign bit comes in
    return {_mm256_srai_epi32(a.v, n)};
}
template <int n>
TESSARON_LANES I8 shiftRightLogical(I8 a) {
    return {_mm256_srli_epi32(a.v, n)};
}
TESSARON_LANES M8 greaterThan(I8 a, I8 b) {
    return {_mm256_cmpgt_epi32(a.v, b.v)};
}
TESSARON_LANES M8 equal(I8 a, I8 b) {
    return {_mm256_cmpeq_epi32(a.v, b.v)};
}

// The lanes in exactly one of a and b.
TESSARON_LANES M8 operator^(M8 a, M8 b) {
    return {_mm256_xor_si256(a.v, b.v)};
}
TESSARON_LANES M8 operator&(M8 a, M8 b) {
    return {_mm256_and_si256(a.v, b.v)};
}
TESSARON_LANES M8 operator|(M8 a, M8 b) {
    return {_mm256_or_si256(a.v, b.v)};
}
// The lanes of a that are not in b.
TESSARON_LANES M8 without(M8 a, M8 b) {
    return {_mm256_andnot_si256(b.v, a.v)};
}
TESSARON_LANES int bits(M8 m) {
    return _mm256_movemask_ps(_mm256_castsi256_ps(m.v));
}
TESSARON_LANES bool empty(M8 m) {
    return _mm256_testz_si256(m.v, m.v) != 0;
}
// Where m: a, elsewhere b.
TESSARON_LANES F8 select(M8 m, F8 a, F8 b) {
    return {_mm256_blendv_ps(b.v, a.v, _mm256_castsi256_ps(m.v))};
}
TESSARON_LANES I8 select(M8 m, I8 a, I8 b) {
    return {_mm256_blendv_epi8(b.v, a.v, m.v)};
}
TESSARON_LANES M8 select(M8 m, M8 a, M8 b) {
    return {_mm256_blendv_epi8(b.v, a.v, m.v)};
}
// Where m: a, elsewhere 0.
TESSARON_LANES F8 keep(M8 m, F8 a) {
    return {_mm256_and_ps(_mm256_castsi256_ps(m.v), a.v)};
}
TESSARON_LANES I8 keep(M8 m, I8 a) {
    return {_mm256_and_si256(m.v, a.v)};
}

// base[index] per lane; with a mask, only for its lanes (0 elsewhere, nothing read there).
TESSARON_LANES I8 gather(const int* base, I8 index) {
    return {_mm256_i32gather_epi32(base, index.v, 4)};
}
TESSARON_LANES I8 gather(const int* base, I8 index, M8 m) {
    return {_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index.v, m.v, 4)};
}

// Eight 32-bit words, one per lane, by plain loads (on the processors we run on, eight plain loads
// with inserts cost about half of one eight-lane gather): word(k) for lane k.
template <class Word>
TESSARON_LANES I8 wordsOf8(const Word& word, int first = 0) {
    return {_mm256_setr_epi32(word(first), word(first + 1), word(first + 2), word(first + 3),
                              word(first + 4), word(first + 5), word(first + 6), word(first + 7))};
}

#if TESSARON_PACKET_WIDE
// Sixteen lanes; masks are mask registers.
struct F16 {
    __m512 v;
    static TESSARON_LANES F16 all(float x) { return {_mm512_set1_ps(x)}; }
    static TESSARON_LANES F16 load(const float* p) { return {_mm512_load_ps(p)}; }
    TESSARON_LANES void store(float* p) const { _mm512_store_ps(p, v); }
};
struct I16 {
    __m512i v;
    static TESSARON_LANES I16 all(int x) { return {_mm512_set1_epi32(x)}; }
    TESSARON_LANES void store(int32_t* p) const { _mm512_store_si512(p, v); }
};
struct M16 {
    __mmask16 v;
    static TESSARON_LANES M16 none() { return {0}; }
    static TESSARON_LANES M16 all() { return {0xFFFF}; }
};

TESSARON_LANES F16 operator+(F16 a, F16 b) {
    return {_mm512_add_ps(a.v, b.v)};
}
TESSARON_LANES F16 operator-(F16 a, F16 b) {
    return {_mm512_sub_ps(a.v, b.v)};
}
TESSARON_LANES F16 operator*(F16 a, F16 b) {
    return {_mm512_mul_ps(a.v, b.v)};
}
TESSARON_LANES F16 operator/(F16 a, F16 b) {
    return {_mm512_div_ps(a.v, b.v)};
}
TESSARON_LANES F16 min(F16 a, F16 b) {
    return {_mm512_min_ps(a.v, b.v)};
}
TESSARON_LANES M16 lessThan(F16 a, F16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ)};
}
TESSARON_LANES M16 atLeast(F16 a, F16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GE_OQ)};
}
TESSARON_LANES M16 greaterThan(F16 a, F16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ)};
}
TESSARON_LANES I16 truncated(F16 a) {
    return {_mm512_cvttps_epi32(a.v)};
}
TESSARON_LANES F16 toFloat(I16 a) {
    return {_mm512_cvtepi32_ps(a.v)};
}

TESSARON_LANES I16 operator+(I16 a, I16 b) {
    return {_mm512_add_epi32(a.v, b.v)};
}
TESSARON_LANES I16 operator-(I16 a, I16 b) {
    return {_mm512_sub_epi32(a.v, b.v)};
}
TESSARON_LANES I16 operator*(I16 a, I16 b) {
    return {_mm512_mullo_epi32(a.v, b.v)};
}
TESSARON_LANES I16 operator&(I16 a, I16 b) {
    return {_mm512_and_si512(a.v, b.v)};
}
TESSARON_LANES I16 min(I16 a, I16 b) {
    return {_mm512_min_epi32(a.v, b.v)};
}
TESSARON_LANES I16 max(I16 a, I16 b) {
    return {_mm512_max_epi32(a.v, b.v)};
}
template <int n>
TESSARON_LANES I16 shiftLeft(I16 a) {
    return {_mm512_slli_epi32(a.v, n)};
}
template <int n>
TESSARON_LANES I16 shiftRight(I16 a) {
    return {_mm512_srai_epi32(a.v, n)};
}
template <int n>
TESSARON_LANES I16 shiftRightLogical(I16 a) {
    return {_mm512_srli_epi32(a.v, n)};
}
TESSARON_LANES M16 greaterThan(I16 a, I16 b) {
    return {_mm512_cmpgt_epi32_mask(a.v, b.v)};
}
TESSARON_LANES M16 equal(I16 a, I16 b) {
    return {_mm512_cmpeq_epi32_mask(a.v, b.v)};
}

TESSARON_LANES M16 operator^(M16 a, M16 b) {
    return {__mmask16(a.v ^ b.v)};
}
TESSARON_LANES M16 operator&(M16 a, M16 b) {
    return {__mmask16(a.v & b.v)};
}
TESSARON_LANES M16 operator|(M16 a, M16 b) {
    return {__mmask16(a.v | b.v)};
}
TESSARON_LANES M16 without(M16 a, M16 b) {
    return {__mmask16(a.v & ~b.v)};
}
TESSARON_LANES int bits(M16 m) {
    return int(m.v);
}
TESSARON_LANES bool empty(M16 m) {
    return m.v == 0;
}
TESSARON_LANES F16 select(M16 m, F16 a, F16 b) {
    return {_mm512_mask_blend_ps(m.v, b.v, a.v)};
}
TESSARON_LANES I16 select(M16 m, I16 a, I16 b) {
    return {_mm512_mask_blend_epi32(m.v, b.v, a.v)};
}
TESSARON_LANES M16 select(M16 m, M16 a, M16 b) {
    return {__mmask16((m.v & a.v) | (~m.v & b.v))};
}
TESSARON_LANES F16 keep(M16 m, F16 a) {
    return {_mm512_maskz_mov_ps(m.v, a.v)};
}
TESSARON_LANES I16 keep(M16 m, I16 a) {
    return {_mm512_maskz_mov_epi32(m.v, a.v)};
}

TESSARON_LANES I16 gather(const int* base, I16 index) {
    return {_mm512_i32gather_epi32(index.v, base, 4)};
}
TESSARON_LANES I16 gather(const int* base, I16 index, M16 m) {
    return {_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m.v, index.v, base, 4)};
}

// Sixteen rays per packet, in 512-bit registers.
constexpr int kLanes = 16;
using Floats = F16;
using Ints = I16;
using Mask = M16;

// word(k) for lane k, by plain loads, eight at a time.
template <class Word>
TESSARON_LANES Ints wordsOf(const Word& word) {
    return {_mm512_inserti64x4(_mm512_castsi256_si512(wordsOf8(word).v), wordsOf8(word, 8).v, 1)};
}
#else
constexpr int kLanes = 8;
using Floats = F8;
using Ints = I8;
using Mask = M8;

template <class Word>
TESSARON_LANES Ints wordsOf(const Word& word) {
    return wordsOf8(word);
}
#endif
