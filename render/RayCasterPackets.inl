// The packet caster: eight rays at a time (four of each of two rows) in 256-bit vector registers.
// Included by RayCaster.cpp once per instruction-set target, with
//   TESSARON_PACKET_TARGET     the target attribute of every function here ("avx2", ...)
//   TESSARON_PACKET_NAMESPACE  a namespace of its own for the helpers of that target
//   TESSARON_PACKET_CASTER     the RayCaster member it defines (castRowPacketsAvx2, ...)
//   TESSARON_PACKET_WIDE       1 where the target has AVX-512 (512-bit double registers)
// so that each target gets its own copy of the same code, chosen at run time.

namespace {
namespace TESSARON_PACKET_NAMESPACE {

// The four voxel pairs (v[i], v[i + 1]) of each lane's cell at index i (then one further along
// y, along z, along both), each pair as one 32-bit lane. Plain loads: on the processors we run
// on, eight plain loads with inserts cost about half of one eight-lane gather.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline void loadVoxelPairs(
    const int16_t* samples, const __m256i& index, size_t strideY, size_t strideZ,
    __m256i pairs[4]) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    const size_t offsets[4] = {0, strideY, strideZ, strideY + strideZ};
    for (int j = 0; j < 4; ++j) {
        const int16_t* base = samples + offsets[j];
        const auto word = [&](int k) {
            int32_t w;
            std::memcpy(&w, base + at[k], sizeof w);
            return w;
        };
        pairs[j] = _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6),
                                     word(7));
    }
}

// A voxel pair as two signed 32-bit lanes.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline void splitPairs(
    const __m256i& pair, __m256i& first, __m256i& second) {
    first = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
    second = _mm256_srai_epi32(pair, 16);
}

// float(high) * fx + float(low) * gx on eight lanes, as the scalar blend along x.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline __m256 blendAlongX(
    const __m256i& low, const __m256i& high, const __m256& fx, const __m256& gx) {
    return _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(high), fx),
                         _mm256_mul_ps(_mm256_cvtepi32_ps(low), gx));
}

// The fractions of eight positions within their cells and the complements (1 - f).
struct CellWeights {
    __m256 fx, fy, fz, gx, gy, gz;
};

__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline CellWeights cellWeights(
    __m256 px, __m256 py, __m256 pz, __m256i ix, __m256i iy, __m256i iz) {
    const __m256 one = _mm256_set1_ps(1.0f);
    CellWeights w;
    w.fx = _mm256_sub_ps(px, _mm256_cvtepi32_ps(ix));
    w.fy = _mm256_sub_ps(py, _mm256_cvtepi32_ps(iy));
    w.fz = _mm256_sub_ps(pz, _mm256_cvtepi32_ps(iz));
    w.gx = _mm256_sub_ps(one, w.fx);
    w.gy = _mm256_sub_ps(one, w.fy);
    w.gz = _mm256_sub_ps(one, w.fz);
    return w;
}

// The scalar trilinear density on eight lanes: the blends along x, y and z in its order, then
// int16_t(int(r)) (truncation toward zero, the low 16 bits).
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline __m256i densityOfCell(
    const __m256i& v0, const __m256i& v1, const __m256i& v2, const __m256i& v3, const __m256i& v4,
    const __m256i& v5, const __m256i& v6, const __m256i& v7, const CellWeights& w) {
    const __m256 c00 = blendAlongX(v0, v1, w.fx, w.gx), c10 = blendAlongX(v2, v3, w.fx, w.gx),
                 c01 = blendAlongX(v4, v5, w.fx, w.gx), c11 = blendAlongX(v6, v7, w.fx, w.gx);
    const __m256 c0 = _mm256_add_ps(_mm256_mul_ps(c10, w.fy), _mm256_mul_ps(c00, w.gy));
    const __m256 c1 = _mm256_add_ps(_mm256_mul_ps(c11, w.fy), _mm256_mul_ps(c01, w.gy));
    const __m256 r = _mm256_add_ps(_mm256_mul_ps(c0, w.gz), _mm256_mul_ps(c1, w.fz));
    return _mm256_srai_epi32(_mm256_slli_epi32(_mm256_cvttps_epi32(r), 16), 16);
}

// Vector3::normalized on eight lanes: in double precision four lanes at a time, the same
// operations in the same order (sum of squares, square root, reciprocal, products, rounding to
// float; zero for a length not above 0).
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline void normalizedHalf(
    __m256d x, __m256d y, __m256d z, __m128& rx, __m128& ry, __m128& rz) {
    const __m256d squares =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)), _mm256_mul_pd(z, z));
    const __m256d length = _mm256_sqrt_pd(squares);
    const __m256d positive = _mm256_cmp_pd(length, _mm256_setzero_pd(), _CMP_GT_OQ);
    const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), length);
    rx = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(x, inv), positive));
    ry = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(y, inv), positive));
    rz = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(z, inv), positive));
}

struct Vec8 {
    __m256 x, y, z;
};

__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline Vec8 normalized8(
    const Vec8& v) {
#if TESSARON_PACKET_WIDE
    // All eight lanes in one 512-bit register of doubles.
    const __m512d x = _mm512_cvtps_pd(v.x), y = _mm512_cvtps_pd(v.y), z = _mm512_cvtps_pd(v.z);
    const __m512d squares =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(x, x), _mm512_mul_pd(y, y)), _mm512_mul_pd(z, z));
    const __m512d length = _mm512_sqrt_pd(squares);
    const __mmask8 positive = _mm512_cmp_pd_mask(length, _mm512_setzero_pd(), _CMP_GT_OQ);
    const __m512d inv = _mm512_div_pd(_mm512_set1_pd(1.0), length);
    return {_mm512_cvtpd_ps(_mm512_maskz_mul_pd(positive, x, inv)),
            _mm512_cvtpd_ps(_mm512_maskz_mul_pd(positive, y, inv)),
            _mm512_cvtpd_ps(_mm512_maskz_mul_pd(positive, z, inv))};
#else
    __m128 lx, ly, lz, hx, hy, hz;
    normalizedHalf(_mm256_cvtps_pd(_mm256_castps256_ps128(v.x)),
                   _mm256_cvtps_pd(_mm256_castps256_ps128(v.y)),
                   _mm256_cvtps_pd(_mm256_castps256_ps128(v.z)), lx, ly, lz);
    normalizedHalf(_mm256_cvtps_pd(_mm256_extractf128_ps(v.x, 1)),
                   _mm256_cvtps_pd(_mm256_extractf128_ps(v.y, 1)),
                   _mm256_cvtps_pd(_mm256_extractf128_ps(v.z, 1)), hx, hy, hz);
    return {_mm256_set_m128(hx, lx), _mm256_set_m128(hy, ly), _mm256_set_m128(hz, lz)};
#endif
}

// a * fa + b * fb per component, as Vector3's operators form it.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline Vec8 blend8(const Vec8& a,
                                                                                  __m256 fa,
                                                                                  const Vec8& b,
                                                                                  __m256 fb) {
    return {_mm256_add_ps(_mm256_mul_ps(a.x, fa), _mm256_mul_ps(b.x, fb)),
            _mm256_add_ps(_mm256_mul_ps(a.y, fa), _mm256_mul_ps(b.y, fb)),
            _mm256_add_ps(_mm256_mul_ps(a.z, fa), _mm256_mul_ps(b.z, fb))};
}

// The lit composite term (entry + highlight) * w of one half of the lanes, in double precision.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline __m256d litTerm(
    __m256i colour, int half, __m256d highlight, __m256d w) {
    const __m128i part =
        half == 0 ? _mm256_castsi256_si128(colour) : _mm256_extracti128_si256(colour, 1);
    return _mm256_mul_pd(_mm256_add_pd(_mm256_cvtepi32_pd(part), highlight), w);
}

// The lanes whose position lies in their box [low, high) on every axis.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline __m256 insideBoxes(
    __m256 px, __m256 py, __m256 pz, __m256 lowX, __m256 lowY, __m256 lowZ, __m256 highX,
    __m256 highY, __m256 highZ) {
    return _mm256_and_ps(
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(px, lowX, _CMP_GE_OQ),
                                    _mm256_cmp_ps(px, highX, _CMP_LT_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(py, lowY, _CMP_GE_OQ),
                                    _mm256_cmp_ps(py, highY, _CMP_LT_OQ))),
        _mm256_and_ps(_mm256_cmp_ps(pz, lowZ, _CMP_GE_OQ), _mm256_cmp_ps(pz, highZ, _CMP_LT_OQ)));
}

// The float pairs (from[at[k]], from[at[k] + 1]) for k = 0..3, by plain loads (cheaper than a
// gather here, as for the voxel pairs).
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline __m256 floatPairs(
    const float* from, const int32_t* at) {
    const auto pair = [&](int k) {
        long long bits;
        std::memcpy(&bits, from + at[k], sizeof bits);
        return bits;
    };
    return _mm256_castsi256_ps(_mm256_setr_epi64x(pair(0), pair(1), pair(2), pair(3)));
}

// The leap: the march's additions only, while every active lane (activeBits) goes on (remaining
// length above 0) and stays in its box; returns the steps taken, the position and length left at
// the first step that fails. Every ray of a frame moves the same way, so a coordinate never
// decreases (Negative: never increases) from one addition to the next, and only the side of the
// box ahead of it can be crossed: one comparison per axis (the lanes start inside their boxes).
template <bool NegativeX, bool NegativeY, bool NegativeZ>
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline int leapSteps(
    __m256& px, __m256& py, __m256& pz, __m256& left, __m256 sx, __m256 sy, __m256 sz, __m256 step,
    __m256 lowX, __m256 lowY, __m256 lowZ, __m256 highX, __m256 highY, __m256 highZ,
    int activeBits) {
    const __m256 zero = _mm256_setzero_ps();
    int steps = 0;
    for (;;) {
        left = _mm256_sub_ps(left, step);
        px = _mm256_add_ps(px, sx);
        py = _mm256_add_ps(py, sy);
        pz = _mm256_add_ps(pz, sz);
        const __m256 inX =
            NegativeX ? _mm256_cmp_ps(px, lowX, _CMP_GE_OQ) : _mm256_cmp_ps(px, highX, _CMP_LT_OQ);
        const __m256 inY =
            NegativeY ? _mm256_cmp_ps(py, lowY, _CMP_GE_OQ) : _mm256_cmp_ps(py, highY, _CMP_LT_OQ);
        const __m256 inZ =
            NegativeZ ? _mm256_cmp_ps(pz, lowZ, _CMP_GE_OQ) : _mm256_cmp_ps(pz, highZ, _CMP_LT_OQ);
        const __m256 goesOn = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(left, zero, _CMP_GT_OQ), inX), _mm256_and_ps(inY, inZ));
        if ((_mm256_movemask_ps(goesOn) & activeBits) != activeBits) return steps;
        ++steps;
    }
}

// The stored gradients of eight voxels and of their neighbours along x (six consecutive floats
// from float index first3 on): three float pairs per lane, taken in the order 0, 1, 4, 5 |
// 2, 3, 6, 7 so that the even/odd shuffles give the lanes in order.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline void gradientPairs8(
    const float* gradients, __m256i first3, Vec8& first, Vec8& second) {
    const __m256i order =
        _mm256_permutevar8x32_epi32(first3, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), order);
    const __m256 aLow = floatPairs(gradients, at), aHigh = floatPairs(gradients, at + 4);
    const __m256 bLow = floatPairs(gradients + 2, at), bHigh = floatPairs(gradients + 2, at + 4);
    const __m256 cLow = floatPairs(gradients + 4, at), cHigh = floatPairs(gradients + 4, at + 4);
    first.x = _mm256_shuffle_ps(aLow, aHigh, 0x88);
    first.y = _mm256_shuffle_ps(aLow, aHigh, 0xDD);
    first.z = _mm256_shuffle_ps(bLow, bHigh, 0x88);
    second.x = _mm256_shuffle_ps(bLow, bHigh, 0xDD);
    second.y = _mm256_shuffle_ps(cLow, cHigh, 0x88);
    second.z = _mm256_shuffle_ps(cLow, cHigh, 0xDD);
}

// Composite samples whose shading is still to be done, in the order the rays took them: the
// position, the ray's transparency before the sample, its packed table entry and its lane. The
// gradient and shading of a sample do not decide how its ray goes on (the transparency does, and
// it needs only the opacity), so the march queues them and shades them in batches, whichever
// rays they came from; the colour sums then take the shaded terms in each ray's order.
struct ShadeQueue {
    static constexpr int kCapacity = 128;
    alignas(32) float x[kCapacity + 8];
    alignas(32) float y[kCapacity + 8];
    alignas(32) float z[kCapacity + 8];
    alignas(32) float transparency[kCapacity + 8];
    alignas(32) int32_t entry[kCapacity + 8];
    alignas(32) int32_t lane[kCapacity + 8];
    int size = 0;
    // The colour sums of the packet's eight rays; slot 8 takes the padding of a last part batch.
    float red[9], green[9], blue[9];
};

// For each 8-bit lane mask, the lanes it selects, packed to the front (as bytes).
constexpr std::array<uint64_t, 256> makeLeftPacks() {
    std::array<uint64_t, 256> packs{};
    for (int mask = 0; mask < 256; ++mask) {
        uint64_t pack = 0;
        int n = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1) != 0) pack |= uint64_t(lane) << (8 * n++);
        }
        packs[size_t(mask)] = pack;
    }
    return packs;
}
constexpr std::array<uint64_t, 256> kLeftPacks = makeLeftPacks();

// Appends the lanes of mask (as from movemask) to the queue.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline void enqueueShading(
    ShadeQueue& q, int mask, __m256 px, __m256 py, __m256 pz, __m256 transparency, __m256i entry) {
    const __m256i pack = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(kLeftPacks[size_t(mask)])));
    const int n = q.size;
    _mm256_storeu_ps(q.x + n, _mm256_permutevar8x32_ps(px, pack));
    _mm256_storeu_ps(q.y + n, _mm256_permutevar8x32_ps(py, pack));
    _mm256_storeu_ps(q.z + n, _mm256_permutevar8x32_ps(pz, pack));
    _mm256_storeu_ps(q.transparency + n, _mm256_permutevar8x32_ps(transparency, pack));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.entry + n),
                        _mm256_permutevar8x32_epi32(entry, pack));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.lane + n), pack);
    q.size = n + __builtin_popcount(unsigned(mask));
}

// What the shading of queued samples needs of the volume and the ray direction.
struct ShadeContext {
    const float* gradients;
    __m256i strideY3, strideZ3;
    __m256 dx, dy, dz;
};

// Samples shaded at a time: groups of eight go through each stage of the shading side by side,
// so that the long chains of square roots and divisions of one overlap with those of the others
// (four groups where the target has 32 vector registers, two where it has 16).
constexpr int kShadeBatch = TESSARON_PACKET_WIDE ? 32 : 16;
static_assert(ShadeQueue::kCapacity % kShadeBatch == 0, "a queue short of full pads within it");

// Shades the queued samples [0, count) (count a multiple of kShadeBatch) exactly as the scalar
// loop does each: trilinear gradient, sigma = |d . n|, w = alpha sigma transparency, and adds
// each sample's colour term to its ray's sums in queue order.
template <bool Light>
__attribute__((target(TESSARON_PACKET_TARGET))) void shadeQueued(ShadeQueue& q, int count,
                                                                 const ShadeContext& c) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    constexpr int kTogether = kShadeBatch / 8;
    for (int i0 = 0; i0 < count; i0 += 8 * kTogether) {
        CellWeights cw[kTogether];
        Vec8 g000[kTogether], g100[kTogether], g010[kTogether], g110[kTogether], g001[kTogether],
            g101[kTogether], g011[kTogether], g111[kTogether];
        for (int u = 0; u < kTogether; ++u) {
            const int i = i0 + 8 * u;
            const __m256 px = _mm256_load_ps(q.x + i), py = _mm256_load_ps(q.y + i),
                         pz = _mm256_load_ps(q.z + i);
            const __m256i ix = _mm256_cvttps_epi32(px), iy = _mm256_cvttps_epi32(py),
                          iz = _mm256_cvttps_epi32(pz);
            cw[u] = cellWeights(px, py, pz, ix, iy, iz);
            // Three floats per voxel.
            const __m256i base =
                _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(ix, _mm256_add_epi32(ix, ix)),
                                                  _mm256_mullo_epi32(iy, c.strideY3)),
                                 _mm256_mullo_epi32(iz, c.strideZ3));
            gradientPairs8(c.gradients, base, g000[u], g100[u]);
            const __m256i baseY = _mm256_add_epi32(base, c.strideY3);
            gradientPairs8(c.gradients, baseY, g010[u], g110[u]);
            const __m256i baseZ = _mm256_add_epi32(base, c.strideZ3);
            gradientPairs8(c.gradients, baseZ, g001[u], g101[u]);
            gradientPairs8(c.gradients, _mm256_add_epi32(baseY, c.strideZ3), g011[u], g111[u]);
        }
        Vec8 n00[kTogether], n10[kTogether], n01[kTogether], n11[kTogether];
        for (int u = 0; u < kTogether; ++u) {
            n00[u] = normalized8(blend8(g100[u], cw[u].fx, g000[u], cw[u].gx));
            n10[u] = normalized8(blend8(g110[u], cw[u].fx, g010[u], cw[u].gx));
            n01[u] = normalized8(blend8(g101[u], cw[u].fx, g001[u], cw[u].gx));
            n11[u] = normalized8(blend8(g111[u], cw[u].fx, g011[u], cw[u].gx));
        }
        Vec8 n0[kTogether], n1[kTogether];
        for (int u = 0; u < kTogether; ++u) {
            n0[u] = normalized8(blend8(n10[u], cw[u].fy, n00[u], cw[u].gy));
            n1[u] = normalized8(blend8(n11[u], cw[u].fy, n01[u], cw[u].gy));
        }
        Vec8 n[kTogether];
        for (int u = 0; u < kTogether; ++u) {
            n[u] = normalized8(blend8(n1[u], cw[u].fz, n0[u], cw[u].gz));
        }
        for (int u = 0; u < kTogether; ++u) {
            const int i = i0 + 8 * u;
            const __m256 sigma =
                _mm256_and_ps(absMask, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c.dx, n[u].x),
                                                                   _mm256_mul_ps(c.dy, n[u].y)),
                                                     _mm256_mul_ps(c.dz, n[u].z)));
            const __m256i entry = _mm256_load_si256(reinterpret_cast<const __m256i*>(q.entry + i));
            const __m256 alpha = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(entry, 24)),
                                               _mm256_set1_ps(255.0f));
            const __m256 w =
                _mm256_mul_ps(_mm256_mul_ps(alpha, sigma), _mm256_load_ps(q.transparency + i));
            const __m256i redI = _mm256_and_si256(entry, lowByte);
            const __m256i greenI = _mm256_and_si256(_mm256_srli_epi32(entry, 8), lowByte);
            const __m256i blueI = _mm256_and_si256(_mm256_srli_epi32(entry, 16), lowByte);
            const int32_t* lanes = q.lane + i;
            if constexpr (Light) {
                // colour = float(colour + (entry + 255 sigma^16) w), the term in double precision.
                alignas(32) double r[8], g[8], b[8];
                for (int half = 0; half < 2; ++half) {
                    const __m128 sigmaHalf =
                        half == 0 ? _mm256_castps256_ps128(sigma) : _mm256_extractf128_ps(sigma, 1);
                    const __m128 wHalf =
                        half == 0 ? _mm256_castps256_ps128(w) : _mm256_extractf128_ps(w, 1);
                    const __m256d s1 = _mm256_cvtps_pd(sigmaHalf);
                    const __m256d s2 = _mm256_mul_pd(s1, s1);
                    const __m256d s4 = _mm256_mul_pd(s2, s2);
                    const __m256d s8 = _mm256_mul_pd(s4, s4);
                    const __m256d highlight =
                        _mm256_mul_pd(_mm256_set1_pd(255.0), _mm256_mul_pd(s8, s8));
                    const __m256d wd = _mm256_cvtps_pd(wHalf);
                    _mm256_store_pd(r + 4 * half, litTerm(redI, half, highlight, wd));
                    _mm256_store_pd(g + 4 * half, litTerm(greenI, half, highlight, wd));
                    _mm256_store_pd(b + 4 * half, litTerm(blueI, half, highlight, wd));
                }
                for (int k = 0; k < 8; ++k) {
                    const int lane = lanes[k];
                    q.red[lane] = float(double(q.red[lane]) + r[k]);
                    q.green[lane] = float(double(q.green[lane]) + g[k]);
                    q.blue[lane] = float(double(q.blue[lane]) + b[k]);
                }
            } else {
                alignas(32) float r[8], g[8], b[8];
                _mm256_store_ps(r, _mm256_mul_ps(_mm256_cvtepi32_ps(redI), w));
                _mm256_store_ps(g, _mm256_mul_ps(_mm256_cvtepi32_ps(greenI), w));
                _mm256_store_ps(b, _mm256_mul_ps(_mm256_cvtepi32_ps(blueI), w));
                for (int k = 0; k < 8; ++k) {
                    const int lane = lanes[k];
                    q.red[lane] = q.red[lane] + r[k];
                    q.green[lane] = q.green[lane] + g[k];
                    q.blue[lane] = q.blue[lane] + b[k];
                }
            }
        }
    }
}

// Shades every queued sample: full batches, then the rest padded with copies of the
// first queued position (whose cell is known to exist), added to the spare slot 8.
template <bool Light>
__attribute__((target(TESSARON_PACKET_TARGET))) void shadeAll(ShadeQueue& q,
                                                              const ShadeContext& c) {
    const int n = q.size;
    if (n == 0) return;
    const int padded = (n + kShadeBatch - 1) / kShadeBatch * kShadeBatch;
    for (int i = n; i < padded; ++i) {
        q.x[i] = q.x[0];
        q.y[i] = q.y[0];
        q.z[i] = q.z[0];
        q.transparency[i] = 0.0f;
        q.entry[i] = 0;
        q.lane[i] = 8;
    }
    shadeQueued<Light>(q, padded, c);
    q.size = 0;
}

// Shades the full batches of a nearly full queue and keeps the rest at its front.
template <bool Light>
__attribute__((target(TESSARON_PACKET_TARGET))) void shadeFullBatches(ShadeQueue& q,
                                                                      const ShadeContext& c) {
    const int full = q.size / kShadeBatch * kShadeBatch;
    shadeQueued<Light>(q, full, c);
    const int rest = q.size - full;
    for (int i = 0; i < rest; ++i) {
        q.x[i] = q.x[full + i];
        q.y[i] = q.y[full + i];
        q.z[i] = q.z[full + i];
        q.transparency[i] = q.transparency[full + i];
        q.entry[i] = q.entry[full + i];
        q.lane[i] = q.lane[full + i];
    }
    q.size = rest;
}

}  // namespace TESSARON_PACKET_NAMESPACE
}  // namespace

// Eight rays at once, each lane performing exactly its ray's scalar operations (no fused
// multiply-add: the build turns contraction off, and nothing here asks for one): the same additions
// of the march, the same brick tests and leaps, the same trilinear blend and truncation. A lane
// inside a brick that cannot change its pixel only advances, as the scalar leap does; a lane in a
// brick it must sample samples. A lane tests a brick once, when it enters it (again when its
// maximum-intensity limit rises).
template <int Mode, bool Light>
__attribute__((target(TESSARON_PACKET_TARGET))) uint64_t RayCaster::TESSARON_PACKET_CASTER(
    int row, int rows, const Vector4* starts, const Vector4& stepX, const Vector4& direction) {
    using namespace TESSARON_PACKET_NAMESPACE;
    assert(rows == 1 || rows == 2);
    // A packet: four columns of each of two rows (lanes 0-3 the first row), or eight columns of
    // a single row. Each row's ray origins advance by stepX from its start, column by column.
    const int columns = rows == 2 ? 4 : 8;
    Vector4 origin[2] = {starts[0], starts[rows - 1]};
    uint8_t* out[2] = {image.get() + size_t(row) * size_t(imageWidth) * 4,
                       image.get() + size_t(row + rows - 1) * size_t(imageWidth) * 4};
    const Sampler s(*volume);
    const Vector4 d = direction.normalized();
    const float step = stepSize;
    const float sx = d.x * step, sy = d.y * step, sz = d.z * step;
    const __m256 vsx = _mm256_set1_ps(sx), vsy = _mm256_set1_ps(sy), vsz = _mm256_set1_ps(sz);
    const __m256 vstep = _mm256_set1_ps(step), zero = _mm256_setzero_ps(),
                 one = _mm256_set1_ps(1.0f), minusOne = _mm256_set1_ps(-1.0f);
    const __m256 cellX = _mm256_set1_ps(s.cellLimitX), cellY = _mm256_set1_ps(s.cellLimitY),
                 cellZ = _mm256_set1_ps(s.cellLimitZ);
    const __m256i strideY = _mm256_set1_epi32(int(s.strideY)),
                  strideZ = _mm256_set1_epi32(int(s.strideZ));
    const __m256i maxDensity = _mm256_set1_epi32(kMaxDensity);
    // Composite: a ray ends once its transparency is at most 0.01 (compared in double precision;
    // the largest float not above 0.01 gives the same test in single precision).
    float opaqueLimit = 0.01f;
    if (double(opaqueLimit) > 0.01) opaqueLimit = std::nextafter(opaqueLimit, 0.0f);
    const __m256 vOpaqueLimit = _mm256_set1_ps(opaqueLimit);
    const __m256 dx = _mm256_set1_ps(d.x), dy = _mm256_set1_ps(d.y), dz = _mm256_set1_ps(d.z);
    const __m256i three = _mm256_set1_epi32(3);
    // The directions in which the march moves each coordinate: bit 0 for x, 1 for y, 2 for z set
    // where the step is negative (its sign bit set).
    const int leapDirections =
        (std::signbit(sx) ? 1 : 0) | (std::signbit(sy) ? 2 : 0) | (std::signbit(sz) ? 4 : 0);
    const __m256 gridX = _mm256_set1_ps(grid.limitAlongX()),
                 gridY = _mm256_set1_ps(grid.limitAlongY()),
                 gridZ = _mm256_set1_ps(grid.limitAlongZ());
    const __m256 brickSide = _mm256_set1_ps(float(EmptySpaceGrid::kSide));
    const __m256i bricksX = _mm256_set1_epi32(grid.bricksAlongX()),
                  bricksY = _mm256_set1_epi32(grid.bricksAlongY());
    const __m256i visibleBit = _mm256_set1_epi32(EmptySpaceGrid::kVisibleBit);
    const int* brickWords = grid.words();
    const __m256i beforeFirstOpaque = _mm256_set1_epi32(firstOpaque - 1),
                  afterLastOpaque = _mm256_set1_epi32(lastOpaque + 1);
    const int* table = reinterpret_cast<const int*>(packedTable.data());
    ShadeQueue queue;
    const ShadeContext shading{
        s.gradients, _mm256_mullo_epi32(strideY, three), _mm256_mullo_epi32(strideZ, three), dx, dy,
        dz};
    uint64_t samples = 0;
    for (int i0 = 0; i0 < imageWidth; i0 += columns) {
        alignas(32) float x[8] = {}, y[8] = {}, z[8] = {}, length[8] = {};
        bool used[8], missed[8];
        for (int lane = 0; lane < 8; ++lane) {
            missed[lane] = true;
            used[lane] = i0 + lane % columns < imageWidth;
            if (!used[lane]) continue;
            Vector4& p = origin[lane / columns];
            Vector3 entry;
            float len = 0.0f;
            if (marchStart(p, direction, entry, len)) {
                missed[lane] = false;
                x[lane] = entry.x;
                y[lane] = entry.y;
                z[lane] = entry.z;
                length[lane] = len;
            }
            p = p + stepX;
        }
        __m256 px = _mm256_load_ps(x), py = _mm256_load_ps(y), pz = _mm256_load_ps(z);
        __m256 left = _mm256_load_ps(length);
        __m256i maximum = _mm256_setzero_si256();
        __m256i limit = _mm256_set1_epi32(Mode == 2 ? maxLimit[0] : 0);
        __m256 transparency = one;
        for (int lane = 0; lane < 9; ++lane) {
            queue.red[lane] = 0.0f;
            queue.green[lane] = 0.0f;
            queue.blue[lane] = 0.0f;
        }
        // The box of the brick each lane is in, as its last brick test found it (empty: none).
        __m256 lowX = one, lowY = one, lowZ = one;
        __m256 highX = zero, highY = zero, highZ = zero;
        // Lanes whose box is a brick that cannot change their pixel (the others sample in it).
        __m256 skipLanes = zero;
        __m256i count = _mm256_setzero_si256();
        // Per lane, the voxel index of the cell of its last sample (-1: none yet) and the voxel
        // pairs read there.
        __m256i cellIndex = _mm256_set1_epi32(-1);
        __m256i pairs[4] = {};
        for (;;) {
            __m256 active = _mm256_cmp_ps(left, zero, _CMP_GT_OQ);
            if constexpr (Mode == 3) {
                active =
                    _mm256_and_ps(active, _mm256_cmp_ps(transparency, vOpaqueLimit, _CMP_GT_OQ));
            }
            const int activeBits = _mm256_movemask_ps(active);
            if (activeBits == 0) break;
            count = _mm256_sub_epi32(count, _mm256_castps_si256(active));
            const __m256 inBox = insideBoxes(px, py, pz, lowX, lowY, lowZ, highX, highY, highZ);
            const __m256 lookUp = _mm256_andnot_ps(inBox, active);
            if (_mm256_movemask_ps(lookUp) != 0) {
                // Lanes outside their box: the brick test of the scalar loop (brickAt, then the
                // brick's verdict and box), on all lanes at once.
                const __m256 inGrid = _mm256_and_ps(
                    _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(px, zero, _CMP_GE_OQ),
                                                _mm256_cmp_ps(py, zero, _CMP_GE_OQ)),
                                  _mm256_and_ps(_mm256_cmp_ps(pz, zero, _CMP_GE_OQ),
                                                _mm256_cmp_ps(px, gridX, _CMP_LT_OQ))),
                    _mm256_and_ps(_mm256_cmp_ps(py, gridY, _CMP_LT_OQ),
                                  _mm256_cmp_ps(pz, gridZ, _CMP_LT_OQ)));
                const __m256i found = _mm256_castps_si256(inGrid);
                const __m256i bx = _mm256_and_si256(
                    found, _mm256_srai_epi32(_mm256_cvttps_epi32(px), EmptySpaceGrid::kShift));
                const __m256i by = _mm256_and_si256(
                    found, _mm256_srai_epi32(_mm256_cvttps_epi32(py), EmptySpaceGrid::kShift));
                const __m256i bz = _mm256_and_si256(
                    found, _mm256_srai_epi32(_mm256_cvttps_epi32(pz), EmptySpaceGrid::kShift));
                const __m256i brick = _mm256_add_epi32(
                    bx, _mm256_mullo_epi32(bricksX,
                                           _mm256_add_epi32(by, _mm256_mullo_epi32(bricksY, bz))));
                const __m256i word = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), brickWords,
                                                                 brick, found, 4);
                __m256i skippable;
                if constexpr (Mode == 2) {
                    const __m256i brickMax = _mm256_srai_epi32(_mm256_slli_epi32(word, 16), 16);
                    skippable = _mm256_andnot_si256(_mm256_cmpgt_epi32(brickMax, limit), found);
                } else {
                    skippable = _mm256_and_si256(
                        found, _mm256_cmpeq_epi32(_mm256_and_si256(word, visibleBit),
                                                  _mm256_setzero_si256()));
                }
                // The box: [8b, min(8b + 8, limit)) per axis; empty outside the grid.
                const __m256 boxX =
                    _mm256_cvtepi32_ps(_mm256_slli_epi32(bx, EmptySpaceGrid::kShift));
                const __m256 boxY =
                    _mm256_cvtepi32_ps(_mm256_slli_epi32(by, EmptySpaceGrid::kShift));
                const __m256 boxZ =
                    _mm256_cvtepi32_ps(_mm256_slli_epi32(bz, EmptySpaceGrid::kShift));
                const __m256 newLowX = _mm256_blendv_ps(one, boxX, inGrid);
                const __m256 newLowY = _mm256_blendv_ps(one, boxY, inGrid);
                const __m256 newLowZ = _mm256_blendv_ps(one, boxZ, inGrid);
                const __m256 newHighX =
                    _mm256_and_ps(inGrid, _mm256_min_ps(_mm256_add_ps(boxX, brickSide), gridX));
                const __m256 newHighY =
                    _mm256_and_ps(inGrid, _mm256_min_ps(_mm256_add_ps(boxY, brickSide), gridY));
                const __m256 newHighZ =
                    _mm256_and_ps(inGrid, _mm256_min_ps(_mm256_add_ps(boxZ, brickSide), gridZ));
                lowX = _mm256_blendv_ps(lowX, newLowX, lookUp);
                lowY = _mm256_blendv_ps(lowY, newLowY, lookUp);
                lowZ = _mm256_blendv_ps(lowZ, newLowZ, lookUp);
                highX = _mm256_blendv_ps(highX, newHighX, lookUp);
                highY = _mm256_blendv_ps(highY, newHighY, lookUp);
                highZ = _mm256_blendv_ps(highZ, newHighZ, lookUp);
                skipLanes = _mm256_blendv_ps(skipLanes, _mm256_castsi256_ps(skippable), lookUp);
            }
            const __m256 samplingLanes = _mm256_andnot_ps(skipLanes, active);
            if (_mm256_movemask_ps(samplingLanes) == 0) {
                // Every active lane is in a brick it leaps over: only the march's additions,
                // counted, until a lane ends or leaves its brick; that position is then taken
                // from the top. Nothing else of a lane changes meanwhile.
                int steps = 0;
                switch (leapDirections) {
#define TESSARON_LEAP(n)                                                                   \
    case n:                                                                                \
        steps = leapSteps<(n & 1) != 0, (n & 2) != 0, (n & 4) != 0>(                       \
            px, py, pz, left, vsx, vsy, vsz, vstep, lowX, lowY, lowZ, highX, highY, highZ, \
            activeBits);                                                                   \
        break;
                    TESSARON_LEAP(0)
                    TESSARON_LEAP(1)
                    TESSARON_LEAP(2)
                    TESSARON_LEAP(3)
                    TESSARON_LEAP(4)
                    TESSARON_LEAP(5)
                    TESSARON_LEAP(6)
                    TESSARON_LEAP(7)
#undef TESSARON_LEAP
                }
                count = _mm256_add_epi32(
                    count, _mm256_and_si256(_mm256_castps_si256(active), _mm256_set1_epi32(steps)));
                continue;
            }
            {
                // The sample of the scalar loop (densityTrilinearAbove or densityTrilinear).
                const __m256i sampling = _mm256_castps_si256(samplingLanes);
                const __m256 inRange = _mm256_and_ps(
                    _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(px, minusOne, _CMP_GT_OQ),
                                                _mm256_cmp_ps(px, cellX, _CMP_LT_OQ)),
                                  _mm256_and_ps(_mm256_cmp_ps(py, minusOne, _CMP_GT_OQ),
                                                _mm256_cmp_ps(py, cellY, _CMP_LT_OQ))),
                    _mm256_and_ps(_mm256_cmp_ps(pz, minusOne, _CMP_GT_OQ),
                                  _mm256_cmp_ps(pz, cellZ, _CMP_LT_OQ)));
                const __m256i take = _mm256_and_si256(sampling, _mm256_castps_si256(inRange));
                if (!_mm256_testz_si256(take, take)) {
                    const __m256i ix = _mm256_cvttps_epi32(px), iy = _mm256_cvttps_epi32(py),
                                  iz = _mm256_cvttps_epi32(pz);
                    const __m256i index = _mm256_and_si256(
                        take,
                        _mm256_add_epi32(ix, _mm256_add_epi32(_mm256_mullo_epi32(iy, strideY),
                                                              _mm256_mullo_epi32(iz, strideZ))));
                    // The eight voxels of each lane's cell, as four voxel pairs. A ray takes
                    // about four samples per cell at step 0.25: they are read again only when a
                    // sampling lane has entered another cell since the last read.
                    const __m256i fresh =
                        _mm256_andnot_si256(_mm256_cmpeq_epi32(index, cellIndex), take);
                    if (!_mm256_testz_si256(fresh, fresh)) {
                        // Every lane reads (the lanes that sample nothing read cell 0).
                        loadVoxelPairs(s.samples, index, s.strideY, s.strideZ, pairs);
                        cellIndex = index;
                    }
                    __m256i v0, v1, v2, v3, v4, v5, v6, v7;
                    splitPairs(pairs[0], v0, v1);
                    splitPairs(pairs[1], v2, v3);
                    splitPairs(pairs[2], v4, v5);
                    splitPairs(pairs[3], v6, v7);
                    if constexpr (Mode == 2) {
                        const __m256i m = _mm256_max_epi32(
                            _mm256_max_epi32(_mm256_max_epi32(v0, v1), _mm256_max_epi32(v2, v3)),
                            _mm256_max_epi32(_mm256_max_epi32(v4, v5), _mm256_max_epi32(v6, v7)));
                        const __m256i above = _mm256_and_si256(take, _mm256_cmpgt_epi32(m, limit));
                        if (!_mm256_testz_si256(above, above)) {
                            const __m256i v = densityOfCell(v0, v1, v2, v3, v4, v5, v6, v7,
                                                            cellWeights(px, py, pz, ix, iy, iz));
                            const __m256i update = _mm256_and_si256(
                                above,
                                _mm256_and_si256(
                                    _mm256_cmpgt_epi32(v, maximum),
                                    _mm256_xor_si256(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(-1)),
                                                     _mm256_set1_epi32(-1))));
                            if (!_mm256_testz_si256(update, update)) {
                                maximum = _mm256_blendv_epi8(maximum, v, update);
                                const __m256i newLimit = _mm256_i32gather_epi32(
                                    maxLimit.data(), _mm256_min_epi32(maximum, maxDensity), 4);
                                limit = _mm256_blendv_epi8(limit, newLimit, update);
                                // A new limit may turn the lane's brick skippable: test again.
                                const __m256 renew = _mm256_castsi256_ps(update);
                                lowX = _mm256_blendv_ps(lowX, one, renew);
                                highX = _mm256_blendv_ps(highX, zero, renew);
                            }
                        }
                    } else {
                        // A sample's table slot lies between its cell's smallest voxel less one
                        // (the truncation of a blend can fall just below it) and its largest,
                        // each clamped to the table: where that range holds no density with an
                        // opacity in any lane, the step adds nothing.
                        const __m256i low = _mm256_min_epi32(
                            _mm256_min_epi32(_mm256_min_epi32(v0, v1), _mm256_min_epi32(v2, v3)),
                            _mm256_min_epi32(_mm256_min_epi32(v4, v5), _mm256_min_epi32(v6, v7)));
                        const __m256i high = _mm256_max_epi32(
                            _mm256_max_epi32(_mm256_max_epi32(v0, v1), _mm256_max_epi32(v2, v3)),
                            _mm256_max_epi32(_mm256_max_epi32(v4, v5), _mm256_max_epi32(v6, v7)));
                        const __m256i mayShow = _mm256_and_si256(
                            take,
                            _mm256_and_si256(
                                _mm256_cmpgt_epi32(_mm256_max_epi32(high, _mm256_setzero_si256()),
                                                   beforeFirstOpaque),
                                _mm256_cmpgt_epi32(
                                    afterLastOpaque,
                                    _mm256_min_epi32(_mm256_sub_epi32(low, _mm256_set1_epi32(1)),
                                                     maxDensity))));
                        if (!_mm256_testz_si256(mayShow, mayShow)) {
                            const CellWeights cw = cellWeights(px, py, pz, ix, iy, iz);
                            const __m256i v = densityOfCell(v0, v1, v2, v3, v4, v5, v6, v7, cw);
                            // entry(v): the table slot of v clamped to 0..4095.
                            const __m256i slot = _mm256_and_si256(
                                take, _mm256_max_epi32(_mm256_min_epi32(v, maxDensity),
                                                       _mm256_setzero_si256()));
                            const __m256i entry = _mm256_i32gather_epi32(table, slot, 4);
                            const __m256i alphaI = _mm256_srli_epi32(entry, 24);
                            const __m256i notMinusOne =
                                _mm256_xor_si256(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(-1)),
                                                 _mm256_set1_epi32(-1));
                            const __m256i notZero =
                                _mm256_xor_si256(_mm256_cmpeq_epi32(alphaI, _mm256_setzero_si256()),
                                                 _mm256_set1_epi32(-1));
                            const __m256i shade =
                                _mm256_and_si256(take, _mm256_and_si256(notMinusOne, notZero));
                            const int shadeBits = _mm256_movemask_ps(_mm256_castsi256_ps(shade));
                            if (shadeBits != 0) {
                                // Shaded later, in queue order; the transparency goes on now.
                                enqueueShading(queue, shadeBits, px, py, pz, transparency, entry);
                                if (queue.size >= ShadeQueue::kCapacity) {
                                    shadeFullBatches<Light>(queue, shading);
                                }
                                const __m256 alpha = _mm256_div_ps(_mm256_cvtepi32_ps(alphaI),
                                                                   _mm256_set1_ps(255.0f));
                                transparency = _mm256_blendv_ps(
                                    transparency,
                                    _mm256_mul_ps(transparency, _mm256_sub_ps(one, alpha)),
                                    _mm256_castsi256_ps(shade));
                            }
                        }
                    }
                }
            }
            left = _mm256_sub_ps(left, vstep);
            px = _mm256_add_ps(px, vsx);
            py = _mm256_add_ps(py, vsy);
            pz = _mm256_add_ps(pz, vsz);
        }
        if constexpr (Mode == 3) shadeAll<Light>(queue, shading);
        alignas(32) int32_t maxima[8], counts[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(maxima), maximum);
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), count);
        for (int lane = 0; lane < 8; ++lane) {
            if (!used[lane]) continue;
            PixelRGBA pixel = kMissed;
            if (!missed[lane]) {
                samples += uint64_t(counts[lane]);
                if constexpr (Mode == 2) {
                    const TransferEntry& e = s.entry(maxima[lane]);
                    const float f = float(e.alpha) * (1.0f / 255.0f);
                    pixel = {int(float(e.red) * f), int(float(e.green) * f), int(float(e.blue) * f),
                             e.alpha};
                } else {
                    // The remaining transparency shows the black background: it adds nothing.
                    pixel = {int(std::min(queue.red[lane], 255.0f)),
                             int(std::min(queue.green[lane], 255.0f)),
                             int(std::min(queue.blue[lane], 255.0f)), 255};
                }
            }
            uint8_t* o = out[lane / columns] + size_t(i0 + lane % columns) * 4;
            o[0] = uint8_t(pixel.red);
            o[1] = uint8_t(pixel.green);
            o[2] = uint8_t(pixel.blue);
            o[3] = uint8_t(pixel.alpha);
        }
    }
    return samples;
}
