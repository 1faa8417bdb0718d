// The packet caster: rays in packets of four columns of neighbouring rows, in vector registers:
// eight rays (two rows) in 256-bit registers with AVX2, sixteen (four rows) in 512-bit registers
// with AVX-512.
// Included by RayCaster.cpp once per instruction-set target, with
//   TESSARON_PACKET_TARGET     the target attribute of every function here ("avx2", ...)
//   TESSARON_PACKET_NAMESPACE  a namespace of its own for the helpers of that target
//   TESSARON_PACKET_CASTER     the RayCaster member it defines (castRowPacketsAvx2, ...)
//   TESSARON_PACKET_WIDE       1 where the target has AVX-512 (sixteen lanes, 512-bit doubles)
// so that each target gets its own copy of the same code, chosen at run time.

namespace {
namespace TESSARON_PACKET_NAMESPACE {

#include "PacketLanes.inl"

// The four voxel pairs (v[i], v[i + 1]) of each lane's cell at index i (then one further along
// y, along z, along both), each pair as one 32-bit lane, by plain loads. The indices are taken as
// unsigned 32-bit numbers: the lanes' arithmetic wraps modulo 2^32, so any volume of fewer than
// 2^32 voxels (1024 x 1024 x 1024 and more) is addressed exactly.
TESSARON_LANES void loadVoxelPairs(const int16_t* samples, Ints index, size_t strideY,
                                   size_t strideZ, Ints pairs[4]) {
    alignas(64) int32_t at[kLanes];
    index.store(at);
    const size_t offsets[4] = {0, strideY, strideZ, strideY + strideZ};
    for (int j = 0; j < 4; ++j) {
        const int16_t* base = samples + offsets[j];
        pairs[j] = wordsOf([&](int k) {
            int32_t w;
            std::memcpy(&w, base + uint32_t(at[k]), sizeof w);
            return w;
        });
    }
}

// The voxel at each lane's index (unsigned, as above) as a signed 32-bit lane, by plain loads.
TESSARON_LANES Ints loadVoxels(const int16_t* samples, Ints index) {
    alignas(64) int32_t at[kLanes];
    index.store(at);
    return wordsOf([&](int k) { return int32_t(samples[uint32_t(at[k])]); });
}

// A voxel pair as two signed 32-bit lanes.
TESSARON_LANES void splitPairs(Ints pair, Ints& first, Ints& second) {
    first = shiftRight<16>(shiftLeft<16>(pair));
    second = shiftRight<16>(pair);
}

// float(high) * fx + float(low) * gx per lane, as the scalar blend along x.
template <class F, class I>
TESSARON_LANES F blendAlongX(I low, I high, F fx, F gx) {
    return toFloat(high) * fx + toFloat(low) * gx;
}

// The fractions of positions within their cells and the complements (1 - f).
template <class F>
struct CellWeights {
    F fx, fy, fz, gx, gy, gz;
};

template <class F, class I>
TESSARON_LANES CellWeights<F> cellWeights(F px, F py, F pz, I ix, I iy, I iz) {
    const F one = F::all(1.0f);
    CellWeights<F> w;
    w.fx = px - toFloat(ix);
    w.fy = py - toFloat(iy);
    w.fz = pz - toFloat(iz);
    w.gx = one - w.fx;
    w.gy = one - w.fy;
    w.gz = one - w.fz;
    return w;
}

// The scalar trilinear density per lane: the blends along x, y and z in its order, then
// int16_t(int(r)) (truncation toward zero, the low 16 bits).
TESSARON_LANES Ints densityOfCell(Ints v0, Ints v1, Ints v2, Ints v3, Ints v4, Ints v5, Ints v6,
                                  Ints v7, const CellWeights<Floats>& w) {
    const Floats c00 = blendAlongX(v0, v1, w.fx, w.gx), c10 = blendAlongX(v2, v3, w.fx, w.gx),
                 c01 = blendAlongX(v4, v5, w.fx, w.gx), c11 = blendAlongX(v6, v7, w.fx, w.gx);
    const Floats c0 = c10 * w.fy + c00 * w.gy;
    const Floats c1 = c11 * w.fy + c01 * w.gy;
    const Floats r = c0 * w.gz + c1 * w.fz;
    return shiftRight<16>(shiftLeft<16>(truncated(r)));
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

// The lanes still in their boxes. Every ray of a frame moves the same way, so a coordinate
// never decreases (on an axis of flip: never increases) from one addition to the next, and a lane
// starts inside the box it finds: it can leave only by the side ahead of it, its bound on that
// axis. Inside: p < bound, or on an axis of flip p >= bound (not p < bound).
TESSARON_LANES Mask insideBoxes(Floats px, Floats py, Floats pz, Floats aheadX, Floats aheadY,
                                Floats aheadZ, Mask flipX, Mask flipY, Mask flipZ) {
    return (lessThan(px, aheadX) ^ flipX) & (lessThan(py, aheadY) ^ flipY) &
           (lessThan(pz, aheadZ) ^ flipZ);
}

// The side ahead of a lane of the box of bricks [b - c, b + c] on one axis, cut to the grid
// (positions below limit): its start where the rays run down the axis, else its end.
TESSARON_LANES Floats boxSideAhead(Ints b, Ints c, bool negative, Floats limit) {
    if (negative) return toFloat(shiftLeft<EmptySpaceGrid::kShift>(max(b - c, Ints::all(0))));
    return min(toFloat(shiftLeft<EmptySpaceGrid::kShift>(b + c + Ints::all(1))), limit);
}

// The leap: the march's additions only, while every active lane (activeBits) goes on (remaining
// length above 0) and stays in its box (as insideBoxes, Negative for flip); returns the steps
// taken, the position and length left at the first step that fails. With Previous, qx, qy, qz
// receive the positions one step before that (first hit refines a hit toward them).
template <bool NegativeX, bool NegativeY, bool NegativeZ, bool Previous>
TESSARON_LANES int leapSteps(Floats& px, Floats& py, Floats& pz, Floats& left, Floats sx, Floats sy,
                             Floats sz, Floats step, Floats aheadX, Floats aheadY, Floats aheadZ,
                             int activeBits, Floats& qx, Floats& qy, Floats& qz) {
    const Floats zero = Floats::all(0.0f);
    int steps = 0;
    for (;;) {
        if constexpr (Previous) {
            qx = px;
            qy = py;
            qz = pz;
        }
        left = left - step;
        px = px + sx;
        py = py + sy;
        pz = pz + sz;
        const Mask inX = NegativeX ? atLeast(px, aheadX) : lessThan(px, aheadX);
        const Mask inY = NegativeY ? atLeast(py, aheadY) : lessThan(py, aheadY);
        const Mask inZ = NegativeZ ? atLeast(pz, aheadZ) : lessThan(pz, aheadZ);
        const Mask goesOn = greaterThan(left, zero) & inX & inY & inZ;
        if ((bits(goesOn) & activeBits) != activeBits) return steps;
        ++steps;
    }
}

// The stored gradients of eight voxels and of their neighbours along x (six consecutive floats
// from the voxel index first on, three floats per voxel, the index unsigned as above and scaled in
// 64 bits): one masked load of the six floats per lane (nothing beyond them is read), then the
// 8 x 8 transposition of those rows into the lanes.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline void gradientPairs8(
    const float* gradients, __m256i first, Vec8& firstGradient, Vec8& second) {
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), first);
    __m256 r[8];
    for (int k = 0; k < 8; ++k) {
        const float* g = gradients + 3 * size_t(at[k]);
#if TESSARON_PACKET_WIDE
        r[k] = _mm256_maskz_loadu_ps(0x3F, g);
#else
        r[k] = _mm256_maskload_ps(g, _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0));
#endif
    }
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    // Columns c and c + 4 of rows 0-3 (u) and of rows 4-7 (v), in the two halves.
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 v0 = _mm256_shuffle_ps(t4, t6, 0x44), v1 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 v2 = _mm256_shuffle_ps(t5, t7, 0x44), v3 = _mm256_shuffle_ps(t5, t7, 0xEE);
    firstGradient.x = _mm256_permute2f128_ps(u0, v0, 0x20);
    firstGradient.y = _mm256_permute2f128_ps(u1, v1, 0x20);
    firstGradient.z = _mm256_permute2f128_ps(u2, v2, 0x20);
    second.x = _mm256_permute2f128_ps(u3, v3, 0x20);
    second.y = _mm256_permute2f128_ps(u0, v0, 0x31);
    second.z = _mm256_permute2f128_ps(u1, v1, 0x31);
}

// Composite samples whose shading is still to be done, in the order the rays took them: the
// position, the ray's transparency before the sample, its packed table entry and its lane. The
// gradient and shading of a sample do not decide how its ray goes on (the transparency does, and
// it needs only the opacity), so the march queues them and shades them in batches, whichever
// rays they came from; the colour sums then take the shaded terms in each ray's order.
struct ShadeQueue {
    static constexpr int kCapacity = 128;
    alignas(64) float x[kCapacity + kLanes];
    alignas(64) float y[kCapacity + kLanes];
    alignas(64) float z[kCapacity + kLanes];
    alignas(64) float transparency[kCapacity + kLanes];
    alignas(64) int32_t entry[kCapacity + kLanes];
    alignas(64) int32_t lane[kCapacity + kLanes];
    int size = 0;
    // The colour sums of the packet's rays; slot kLanes takes the padding of a last part batch.
    float red[kLanes + 1], green[kLanes + 1], blue[kLanes + 1];
};

#if TESSARON_PACKET_WIDE
// Appends the lanes of mask to the queue.
TESSARON_LANES void enqueueShading(ShadeQueue& q, Mask mask, Floats px, Floats py, Floats pz,
                                   Floats transparency, Ints entry) {
    const int n = q.size;
    const __mmask16 m = mask.v;
    _mm512_storeu_ps(q.x + n, _mm512_maskz_compress_ps(m, px.v));
    _mm512_storeu_ps(q.y + n, _mm512_maskz_compress_ps(m, py.v));
    _mm512_storeu_ps(q.z + n, _mm512_maskz_compress_ps(m, pz.v));
    _mm512_storeu_ps(q.transparency + n, _mm512_maskz_compress_ps(m, transparency.v));
    _mm512_storeu_si512(q.entry + n, _mm512_maskz_compress_epi32(m, entry.v));
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm512_storeu_si512(q.lane + n, _mm512_maskz_compress_epi32(m, lanes));
    q.size = n + __builtin_popcount(unsigned(m));
}
#else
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

// Appends the lanes of mask to the queue.
TESSARON_LANES void enqueueShading(ShadeQueue& q, Mask mask, Floats px, Floats py, Floats pz,
                                   Floats transparency, Ints entry) {
    const unsigned m = unsigned(bits(mask));
    const __m256i pack = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(kLeftPacks[m])));
    const int n = q.size;
    _mm256_storeu_ps(q.x + n, _mm256_permutevar8x32_ps(px.v, pack));
    _mm256_storeu_ps(q.y + n, _mm256_permutevar8x32_ps(py.v, pack));
    _mm256_storeu_ps(q.z + n, _mm256_permutevar8x32_ps(pz.v, pack));
    _mm256_storeu_ps(q.transparency + n, _mm256_permutevar8x32_ps(transparency.v, pack));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.entry + n),
                        _mm256_permutevar8x32_epi32(entry.v, pack));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.lane + n), pack);
    q.size = n + __builtin_popcount(m);
}
#endif

// What the shading of queued samples needs of the volume and the ray direction.
struct ShadeContext {
    const float* gradients;
    __m256i strideY, strideZ;  // in voxels
    __m256 dx, dy, dz;
};

// Samples shaded at a time: groups of eight go through each stage of the shading side by side,
// so that the long chains of square roots and divisions of one overlap with those of the others
// (four groups where the target has 32 vector registers, two where it has 16).
constexpr int kShadeBatch = TESSARON_PACKET_WIDE ? 32 : 16;
static_assert(ShadeQueue::kCapacity % kShadeBatch == 0, "a queue short of full pads within it");

// The stored gradient of each of eight voxels (voxel index per lane, unsigned as above), by plain
// loads of its three floats.
__attribute__((target(TESSARON_PACKET_TARGET), always_inline)) inline Vec8 storedGradients8(
    const float* gradients, __m256i index) {
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    alignas(32) float x[8], y[8], z[8];
    for (int k = 0; k < 8; ++k) {
        const float* g = gradients + 3 * size_t(at[k]);
        x[k] = g[0];
        y[k] = g[1];
        z[k] = g[2];
    }
    return {_mm256_load_ps(x), _mm256_load_ps(y), _mm256_load_ps(z)};
}

// Shades the queued samples [0, count) (count a multiple of kShadeBatch) exactly as the scalar
// loop does each: the gradient (trilinear, or the stored one of the nearest voxel), sigma =
// |d . n|, w = alpha sigma transparency, and adds each sample's colour term to its ray's sums in
// queue order.
template <bool Trilinear, bool Light>
__attribute__((target(TESSARON_PACKET_TARGET))) void shadeQueued(ShadeQueue& q, int count,
                                                                 const ShadeContext& c) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    constexpr int kTogether = kShadeBatch / 8;
    for (int i0 = 0; i0 < count; i0 += 8 * kTogether) {
        Vec8 n[kTogether];
        if constexpr (!Trilinear) {
            for (int u = 0; u < kTogether; ++u) {
                const int i = i0 + 8 * u;
                const __m256i ix = _mm256_cvttps_epi32(_mm256_load_ps(q.x + i)),
                              iy = _mm256_cvttps_epi32(_mm256_load_ps(q.y + i)),
                              iz = _mm256_cvttps_epi32(_mm256_load_ps(q.z + i));
                n[u] = storedGradients8(
                    c.gradients, _mm256_add_epi32(ix, _mm256_add_epi32(
                                                          _mm256_mullo_epi32(iy, c.strideY),
                                                          _mm256_mullo_epi32(iz, c.strideZ))));
            }
        } else {
            CellWeights<F8> cw[kTogether];
            Vec8 g000[kTogether], g100[kTogether], g010[kTogether], g110[kTogether],
                g001[kTogether], g101[kTogether], g011[kTogether], g111[kTogether];
            for (int u = 0; u < kTogether; ++u) {
                const int i = i0 + 8 * u;
                const __m256 px = _mm256_load_ps(q.x + i), py = _mm256_load_ps(q.y + i),
                             pz = _mm256_load_ps(q.z + i);
                const __m256i ix = _mm256_cvttps_epi32(px), iy = _mm256_cvttps_epi32(py),
                              iz = _mm256_cvttps_epi32(pz);
                cw[u] = cellWeights(F8{px}, F8{py}, F8{pz}, I8{ix}, I8{iy}, I8{iz});
                const __m256i base = _mm256_add_epi32(
                    ix, _mm256_add_epi32(_mm256_mullo_epi32(iy, c.strideY),
                                         _mm256_mullo_epi32(iz, c.strideZ)));
                gradientPairs8(c.gradients, base, g000[u], g100[u]);
                const __m256i baseY = _mm256_add_epi32(base, c.strideY);
                gradientPairs8(c.gradients, baseY, g010[u], g110[u]);
                const __m256i baseZ = _mm256_add_epi32(base, c.strideZ);
                gradientPairs8(c.gradients, baseZ, g001[u], g101[u]);
                gradientPairs8(c.gradients, _mm256_add_epi32(baseY, c.strideZ), g011[u],
                               g111[u]);
            }
            Vec8 n00[kTogether], n10[kTogether], n01[kTogether], n11[kTogether];
            for (int u = 0; u < kTogether; ++u) {
                n00[u] = normalized8(blend8(g100[u], cw[u].fx.v, g000[u], cw[u].gx.v));
                n10[u] = normalized8(blend8(g110[u], cw[u].fx.v, g010[u], cw[u].gx.v));
                n01[u] = normalized8(blend8(g101[u], cw[u].fx.v, g001[u], cw[u].gx.v));
                n11[u] = normalized8(blend8(g111[u], cw[u].fx.v, g011[u], cw[u].gx.v));
            }
            Vec8 n0[kTogether], n1[kTogether];
            for (int u = 0; u < kTogether; ++u) {
                n0[u] = normalized8(blend8(n10[u], cw[u].fy.v, n00[u], cw[u].gy.v));
                n1[u] = normalized8(blend8(n11[u], cw[u].fy.v, n01[u], cw[u].gy.v));
            }
            for (int u = 0; u < kTogether; ++u) {
                n[u] = normalized8(blend8(n1[u], cw[u].fz.v, n0[u], cw[u].gz.v));
            }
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

// The trilinear gradient of Sampler::gradientTrilinear at eight positions (inside the cells),
// the same operations in the same order: the blends along x of the stored gradients normalised,
// then along y normalised, then along z normalised.
__attribute__((target(TESSARON_PACKET_TARGET))) inline Vec8 trilinearGradients8(
    const ShadeContext& c, const float* x, const float* y, const float* z) {
    const __m256 px = _mm256_load_ps(x), py = _mm256_load_ps(y), pz = _mm256_load_ps(z);
    const __m256i ix = _mm256_cvttps_epi32(px), iy = _mm256_cvttps_epi32(py),
                  iz = _mm256_cvttps_epi32(pz);
    const CellWeights<F8> cw = cellWeights(F8{px}, F8{py}, F8{pz}, I8{ix}, I8{iy}, I8{iz});
    const __m256i base = _mm256_add_epi32(
        ix, _mm256_add_epi32(_mm256_mullo_epi32(iy, c.strideY), _mm256_mullo_epi32(iz, c.strideZ)));
    Vec8 g000, g100, g010, g110, g001, g101, g011, g111;
    gradientPairs8(c.gradients, base, g000, g100);
    const __m256i baseY = _mm256_add_epi32(base, c.strideY);
    gradientPairs8(c.gradients, baseY, g010, g110);
    const __m256i baseZ = _mm256_add_epi32(base, c.strideZ);
    gradientPairs8(c.gradients, baseZ, g001, g101);
    gradientPairs8(c.gradients, _mm256_add_epi32(baseY, c.strideZ), g011, g111);
    const Vec8 n00 = normalized8(blend8(g100, cw.fx.v, g000, cw.gx.v));
    const Vec8 n10 = normalized8(blend8(g110, cw.fx.v, g010, cw.gx.v));
    const Vec8 n01 = normalized8(blend8(g101, cw.fx.v, g001, cw.gx.v));
    const Vec8 n11 = normalized8(blend8(g111, cw.fx.v, g011, cw.gx.v));
    const Vec8 n0 = normalized8(blend8(n10, cw.fy.v, n00, cw.gy.v));
    const Vec8 n1 = normalized8(blend8(n11, cw.fy.v, n01, cw.gy.v));
    return normalized8(blend8(n1, cw.fz.v, n0, cw.gz.v));
}

// Shades every queued sample: full batches, then the rest padded with copies of the
// first queued position (whose cell is known to exist), added to the spare slot kLanes.
template <bool Trilinear, bool Light>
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
        q.lane[i] = kLanes;
    }
    shadeQueued<Trilinear, Light>(q, padded, c);
    q.size = 0;
}

// Shades the full batches of a nearly full queue and keeps the rest at its front.
template <bool Trilinear, bool Light>
__attribute__((target(TESSARON_PACKET_TARGET))) void shadeFullBatches(ShadeQueue& q,
                                                                      const ShadeContext& c) {
    const int full = q.size / kShadeBatch * kShadeBatch;
    shadeQueued<Trilinear, Light>(q, full, c);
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

// A packet of rays at once, each lane performing exactly its ray's scalar operations (no fused
// multiply-add: the build turns contraction off, and nothing here asks for one): the same additions
// of the march, the same brick tests and leaps, the same sampling (nearest voxel, or trilinear
// blend and truncation). A lane inside a brick that cannot change its pixel only advances, as the
// scalar leap does; a lane in a brick it must sample samples. A lane tests a brick once, when it
// enters it (again when its maximum-intensity limit rises). First hit: a lane ends at its hit,
// and its pixel (refinement, gradient, shading) is the scalar caster's, from the hit's density
// and position and the position one step before it.
template <int Mode, bool Trilinear, bool Light>
__attribute__((target(TESSARON_PACKET_TARGET))) uint64_t RayCaster::TESSARON_PACKET_CASTER(
    int row, int rows, const Vector4* starts, const Vector4& stepX, const Vector4& direction) {
    using namespace TESSARON_PACKET_NAMESPACE;
    // A packet: four columns of each of up to kRows neighbouring rows (lanes 0-3 the first row),
    // which stay closer together in the volume than the rays of a single row. Each row's ray
    // origins advance by stepX from its start, column by column.
    constexpr int kColumns = 4, kRows = kLanes / kColumns;
    assert(rows >= 1 && rows <= kRows);
    Vector4 origin[kRows];
    uint8_t* out[kRows];
    for (int r = 0; r < rows; ++r) {
        origin[r] = starts[r];
        out[r] = image.get() + size_t(row + r) * size_t(imageWidth) * 4;
    }
    const Sampler s(*volume);
    const Vector4 d = direction.normalized();
    const float step = stepSize;
    const float sx = d.x * step, sy = d.y * step, sz = d.z * step;
    const Floats vsx = Floats::all(sx), vsy = Floats::all(sy), vsz = Floats::all(sz);
    const Floats vstep = Floats::all(step), zero = Floats::all(0.0f), one = Floats::all(1.0f),
                 minusOne = Floats::all(-1.0f);
    const Floats cellX = Floats::all(s.cellLimitX), cellY = Floats::all(s.cellLimitY),
                 cellZ = Floats::all(s.cellLimitZ);
    const Ints dimX = Ints::all(s.dimX), dimY = Ints::all(s.dimY), dimZ = Ints::all(s.dimZ);
    // Strides as 32-bit lanes; index arithmetic wraps modulo 2^32 and is read unsigned.
    const Ints strideY = Ints::all(int(uint32_t(s.strideY))),
               strideZ = Ints::all(int(uint32_t(s.strideZ)));
    const Ints maxDensity = Ints::all(kMaxDensity), zeroI = Ints::all(0), oneI = Ints::all(1),
               minusOneI = Ints::all(-1);
    const Ints hitAbove = Ints::all(hitValue);
    // Composite: a ray ends once its transparency is at most 0.01 (compared in double precision;
    // the largest float not above 0.01 gives the same test in single precision).
    float opaqueLimit = 0.01f;
    if (double(opaqueLimit) > 0.01) opaqueLimit = std::nextafter(opaqueLimit, 0.0f);
    const Floats vOpaqueLimit = Floats::all(opaqueLimit);
    // The directions in which the march moves each coordinate: down where the step is negative
    // (its sign bit set); for the leap, bit 0 for x, 1 for y, 2 for z set where it is.
    const bool negativeX = std::signbit(sx), negativeY = std::signbit(sy),
               negativeZ = std::signbit(sz);
    const int leapDirections = (negativeX ? 1 : 0) | (negativeY ? 2 : 0) | (negativeZ ? 4 : 0);
    const Mask flipX = negativeX ? Mask::all() : Mask::none(),
               flipY = negativeY ? Mask::all() : Mask::none(),
               flipZ = negativeZ ? Mask::all() : Mask::none();
    // A bound no position is inside of (positions stay far below 1e30): a lane without a box.
    const Floats noBoxX = Floats::all(negativeX ? 1e30f : -1e30f),
                 noBoxY = Floats::all(negativeY ? 1e30f : -1e30f),
                 noBoxZ = Floats::all(negativeZ ? 1e30f : -1e30f);
    const Floats gridX = Floats::all(grid.limitAlongX()), gridY = Floats::all(grid.limitAlongY()),
                 gridZ = Floats::all(grid.limitAlongZ());
    const Ints bricksX = Ints::all(grid.bricksAlongX()), bricksY = Ints::all(grid.bricksAlongY());
    const Ints visibleBit = Ints::all(EmptySpaceGrid::kVisibleBit);
    const int* brickWords = grid.words();
    const Ints beforeFirstOpaque = Ints::all(firstOpaque - 1),
               afterLastOpaque = Ints::all(lastOpaque + 1);
    const int* table = reinterpret_cast<const int*>(packedTable.data());
    ShadeQueue queue;
    const ShadeContext shading{s.gradients,
                               _mm256_set1_epi32(int(uint32_t(s.strideY))),
                               _mm256_set1_epi32(int(uint32_t(s.strideZ))),
                               _mm256_set1_ps(d.x),
                               _mm256_set1_ps(d.y),
                               _mm256_set1_ps(d.z)};
    uint64_t samples = 0;
    for (int i0 = 0; i0 < imageWidth; i0 += kColumns) {
        if (cancelRequestedNow()) return samples;
        alignas(64) float x[kLanes] = {}, y[kLanes] = {}, z[kLanes] = {}, length[kLanes] = {};
        bool used[kLanes], missed[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) {
            missed[lane] = true;
            used[lane] = lane / kColumns < rows && i0 + lane % kColumns < imageWidth;
            if (!used[lane]) continue;
            Vector4& p = origin[lane / kColumns];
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
        Floats px = Floats::load(x), py = Floats::load(y), pz = Floats::load(z);
        Floats left = Floats::load(length);
        Ints maximum = zeroI;
        Ints limit = Ints::all(Mode == 2 ? maxLimit[0] : 0);
        Floats transparency = one;
        for (int lane = 0; lane <= kLanes; ++lane) {
            queue.red[lane] = 0.0f;
            queue.green[lane] = 0.0f;
            queue.blue[lane] = 0.0f;
        }
        // First hit: the lanes that hit, their densities there, their positions there and one
        // step before; qx, qy, qz hold each lane's position one step before its current one.
        Mask hit = Mask::none();
        Ints hitDensity = zeroI;
        Floats hitX = zero, hitY = zero, hitZ = zero, beforeX = zero, beforeY = zero,
               beforeZ = zero;
        Floats qx = zero, qy = zero, qz = zero;
        // The side ahead of each lane's box, as its last brick test found it (noBox: none).
        Floats aheadX = noBoxX, aheadY = noBoxY, aheadZ = noBoxZ;
        // Lanes whose box is a brick that cannot change their pixel (the others sample in it).
        Mask skipLanes = Mask::none();
        Ints count = zeroI;
        // Per lane, the voxel index of the cell (nearest: the voxel) of its last sample (-1: none
        // yet) and the voxel pairs (nearest: the voxel, in pairs[0]) read there.
        Ints cellIndex = minusOneI;
        Ints pairs[4] = {zeroI, zeroI, zeroI, zeroI};
        for (;;) {
            Mask active = greaterThan(left, zero);
            if constexpr (Mode == 3) active = active & greaterThan(transparency, vOpaqueLimit);
            if constexpr (Mode == 1) active = without(active, hit);
            const int activeBits = bits(active);
            if (activeBits == 0) break;
            count = count + keep(active, oneI);
            const Mask lookUp = without(
                active, insideBoxes(px, py, pz, aheadX, aheadY, aheadZ, flipX, flipY, flipZ));
            if (!empty(lookUp)) {
                // Lanes outside their box: the brick test of the scalar loop (brickAt, then the
                // brick's verdict and box), on all lanes at once.
                const Mask inGrid = atLeast(px, zero) & atLeast(py, zero) & atLeast(pz, zero) &
                                    lessThan(px, gridX) & lessThan(py, gridY) & lessThan(pz, gridZ);
                const Ints bx = keep(inGrid, shiftRight<EmptySpaceGrid::kShift>(truncated(px)));
                const Ints by = keep(inGrid, shiftRight<EmptySpaceGrid::kShift>(truncated(py)));
                const Ints bz = keep(inGrid, shiftRight<EmptySpaceGrid::kShift>(truncated(pz)));
                const Ints word = gather(brickWords, bx + bricksX * (by + bricksY * bz), inGrid);
                Mask skippable;
                if constexpr (Mode == 2) {
                    const Ints brickMax = shiftRight<16>(shiftLeft<16>(word));
                    skippable = without(inGrid, greaterThan(brickMax, limit));
                } else if constexpr (Mode == 1) {
                    const Ints brickMax = shiftRight<16>(shiftLeft<16>(word));
                    skippable = without(inGrid, greaterThan(brickMax, hitAbove));
                } else {
                    skippable = inGrid & equal(word & visibleBit, zeroI);
                }
                // The box: the brick, none outside the grid. In composite and first hit, a
                // skippable brick's box is the cube of such bricks around it that its clearance
                // gives (0 for a brick that must be sampled, and outside the grid the gather
                // gives 0).
                const Ints c = Mode == 3 || Mode == 1
                                   ? shiftRightLogical<EmptySpaceGrid::kClearanceShift>(word)
                                   : zeroI;
                aheadX = select(
                    lookUp, select(inGrid, boxSideAhead(bx, c, negativeX, gridX), noBoxX), aheadX);
                aheadY = select(
                    lookUp, select(inGrid, boxSideAhead(by, c, negativeY, gridY), noBoxY), aheadY);
                aheadZ = select(
                    lookUp, select(inGrid, boxSideAhead(bz, c, negativeZ, gridZ), noBoxZ), aheadZ);
                skipLanes = select(lookUp, skippable, skipLanes);
            }
            const Mask sampling = without(active, skipLanes);
            if (empty(sampling)) {
                // Every active lane is in a brick it leaps over: only the march's additions,
                // counted, until a lane ends or leaves its brick; that position is then taken
                // from the top. Nothing else of a lane changes meanwhile.
                int steps = 0;
                switch (leapDirections) {
#define TESSARON_LEAP(n)                                                                          \
    case n:                                                                                       \
        steps = leapSteps<(n & 1) != 0, (n & 2) != 0, (n & 4) != 0, Mode == 1 && Trilinear>(      \
            px, py, pz, left, vsx, vsy, vsz, vstep, aheadX, aheadY, aheadZ, activeBits, qx, qy, \
            qz);                                                                                  \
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
                count = count + keep(active, Ints::all(steps));
                continue;
            }
            if constexpr (!Trilinear) {
                // The nearest voxel of the scalar loop (voxel): the position truncated toward
                // zero, inside the grid.
                const Ints ix = truncated(px), iy = truncated(py), iz = truncated(pz);
                const Mask inRange = greaterThan(ix, minusOneI) & greaterThan(dimX, ix) &
                                     greaterThan(iy, minusOneI) & greaterThan(dimY, iy) &
                                     greaterThan(iz, minusOneI) & greaterThan(dimZ, iz);
                const Mask take = sampling & inRange;
                if (!empty(take)) {
                    const Ints index = keep(inRange, ix + (iy * strideY + iz * strideZ));
                    if (!empty(without(take, equal(index, cellIndex)))) {
                        pairs[0] = loadVoxels(s.samples, index);
                        cellIndex = index;
                    }
                    const Ints v = pairs[0];
                    if constexpr (Mode == 2) {
                        const Mask update = take & greaterThan(v, maximum);
                        if (!empty(update)) {
                            maximum = select(update, v, maximum);
                            limit = select(update,
                                           gather(maxLimit.data(), min(maximum, maxDensity)),
                                           limit);
                            aheadX = select(update, noBoxX, aheadX);
                        }
                    } else if constexpr (Mode == 1) {
                        const Mask hits = take & greaterThan(v, hitAbove);
                        if (!empty(hits)) {
                            hit = hit | hits;
                            hitDensity = select(hits, v, hitDensity);
                            hitX = select(hits, px, hitX);
                            hitY = select(hits, py, hitY);
                            hitZ = select(hits, pz, hitZ);
                        }
                    } else {
                        const Mask mayShow = take & greaterThan(v, beforeFirstOpaque) &
                                             greaterThan(afterLastOpaque, v);
                        if (!empty(mayShow)) {
                            const Ints entry = gather(table, max(min(v, maxDensity), zeroI));
                            const Ints alphaI = shiftRightLogical<24>(entry);
                            const Mask shade = without(take, equal(alphaI, zeroI));
                            if (!empty(shade)) {
                                enqueueShading(queue, shade, px, py, pz, transparency, entry);
                                if (queue.size >= ShadeQueue::kCapacity) {
                                    shadeFullBatches<Trilinear, Light>(queue, shading);
                                }
                                const Floats alpha = toFloat(alphaI) / Floats::all(255.0f);
                                transparency =
                                    select(shade, transparency * (one - alpha), transparency);
                            }
                        }
                    }
                }
            } else {
                // The sample of the scalar loop (densityTrilinearAbove or densityTrilinear).
                const Mask inRange = greaterThan(px, minusOne) & lessThan(px, cellX) &
                                     greaterThan(py, minusOne) & lessThan(py, cellY) &
                                     greaterThan(pz, minusOne) & lessThan(pz, cellZ);
                const Mask take = sampling & inRange;
                if (!empty(take)) {
                    const Ints ix = truncated(px), iy = truncated(py), iz = truncated(pz);
                    // Every lane in range reads its own cell, also one that samples nothing now
                    // (valid reads, unused): the reads of a step then wait only for the
                    // positions, not for the opacity the step before left (which decides whether
                    // a composite ray goes on), so that steps overlap.
                    const Ints index = keep(inRange, ix + (iy * strideY + iz * strideZ));
                    // The eight voxels of each lane's cell, as four voxel pairs. A ray takes
                    // about four samples per cell at step 0.25: they are read again only when a
                    // sampling lane has entered another cell since the last read.
                    if (!empty(without(take, equal(index, cellIndex)))) {
                        // Every lane reads (the lanes out of range read cell 0).
                        loadVoxelPairs(s.samples, index, s.strideY, s.strideZ, pairs);
                        cellIndex = index;
                    }
                    Ints v0, v1, v2, v3, v4, v5, v6, v7;
                    splitPairs(pairs[0], v0, v1);
                    splitPairs(pairs[1], v2, v3);
                    splitPairs(pairs[2], v4, v5);
                    splitPairs(pairs[3], v6, v7);
                    if constexpr (Mode == 2 || Mode == 1) {
                        // Maximum intensity: only a density above the limit can change the
                        // pixel; first hit: only one above the hit value is a hit. Neither can
                        // lie above the cell's largest voxel.
                        const Ints m =
                            max(max(max(v0, v1), max(v2, v3)), max(max(v4, v5), max(v6, v7)));
                        const Mask above = take & greaterThan(m, Mode == 2 ? limit : hitAbove);
                        if (!empty(above)) {
                            const Ints v = densityOfCell(v0, v1, v2, v3, v4, v5, v6, v7,
                                                         cellWeights(px, py, pz, ix, iy, iz));
                            if constexpr (Mode == 2) {
                                const Mask update =
                                    without(above & greaterThan(v, maximum), equal(v, minusOneI));
                                if (!empty(update)) {
                                    maximum = select(update, v, maximum);
                                    limit = select(
                                        update, gather(maxLimit.data(), min(maximum, maxDensity)),
                                        limit);
                                    // A new limit may turn the lane's brick skippable: test again.
                                    aheadX = select(update, noBoxX, aheadX);
                                }
                            } else {
                                const Mask hits = above & greaterThan(v, minusOneI) &
                                                  greaterThan(v, hitAbove);
                                if (!empty(hits)) {
                                    hit = hit | hits;
                                    hitDensity = select(hits, v, hitDensity);
                                    hitX = select(hits, px, hitX);
                                    hitY = select(hits, py, hitY);
                                    hitZ = select(hits, pz, hitZ);
                                    beforeX = select(hits, qx, beforeX);
                                    beforeY = select(hits, qy, beforeY);
                                    beforeZ = select(hits, qz, beforeZ);
                                }
                            }
                        }
                    } else {
                        // A sample's table slot lies between its cell's smallest voxel less one
                        // (the truncation of a blend can fall just below it) and its largest,
                        // each clamped to the table: where that range holds no density with an
                        // opacity in any lane, the step adds nothing.
                        const Ints low =
                            min(min(min(v0, v1), min(v2, v3)), min(min(v4, v5), min(v6, v7)));
                        const Ints high =
                            max(max(max(v0, v1), max(v2, v3)), max(max(v4, v5), max(v6, v7)));
                        const Mask mayShow =
                            take & greaterThan(max(high, zeroI), beforeFirstOpaque) &
                            greaterThan(afterLastOpaque, min(low - oneI, maxDensity));
                        if (!empty(mayShow)) {
                            const Ints v = densityOfCell(v0, v1, v2, v3, v4, v5, v6, v7,
                                                         cellWeights(px, py, pz, ix, iy, iz));
                            // entry(v): the table slot of v clamped to 0..4095 (in every lane,
                            // as the reads above).
                            const Ints entry = gather(table, max(min(v, maxDensity), zeroI));
                            const Ints alphaI = shiftRightLogical<24>(entry);
                            const Mask shade =
                                without(without(take, equal(v, minusOneI)), equal(alphaI, zeroI));
                            if (!empty(shade)) {
                                // Shaded later, in queue order; the transparency goes on now.
                                enqueueShading(queue, shade, px, py, pz, transparency, entry);
                                if (queue.size >= ShadeQueue::kCapacity) {
                                    shadeFullBatches<Trilinear, Light>(queue, shading);
                                }
                                const Floats alpha = toFloat(alphaI) / Floats::all(255.0f);
                                transparency =
                                    select(shade, transparency * (one - alpha), transparency);
                            }
                        }
                    }
                }
            }
            if constexpr (Mode == 1 && Trilinear) {
                qx = px;
                qy = py;
                qz = pz;
            }
            left = left - vstep;
            px = px + vsx;
            py = py + vsy;
            pz = pz + vsz;
        }
        if constexpr (Mode == 3) shadeAll<Trilinear, Light>(queue, shading);
        alignas(64) int32_t maxima[kLanes], counts[kLanes];
        alignas(64) float hx[kLanes], hy[kLanes], hz[kLanes], bx[kLanes], by[kLanes], bz[kLanes];
        maximum.store(maxima);
        count.store(counts);
        if constexpr (Mode == 1) {
            hitDensity.store(maxima);
            hitX.store(hx);
            hitY.store(hy);
            hitZ.store(hz);
            beforeX.store(bx);
            beforeY.store(by);
            beforeZ.store(bz);
        }
        // First hit, trilinear: each hit's refined point (the scalar caster's), then the gradients
        // there eight at a time, in the order of the lanes; hitSlot gives each hit lane's place.
        [[maybe_unused]] alignas(64) float gx[kLanes + 8], gy[kLanes + 8], gz[kLanes + 8];
        [[maybe_unused]] int hitSlot[kLanes];
        if constexpr (Mode == 1 && Trilinear) {
            alignas(64) float rx[kLanes + 8], ry[kLanes + 8], rz[kLanes + 8];
            int n = 0;
            for (int lane = 0; lane < kLanes; ++lane) {
                if (!used[lane] || missed[lane] || (bits(hit) >> lane & 1) == 0) continue;
                // The density one step before the hit (none before the first sample).
                const int previous =
                    counts[lane] > 1 ? s.density<true>(bx[lane], by[lane], bz[lane]) : 0;
                float px1 = hx[lane], py1 = hy[lane], pz1 = hz[lane];
                refineHit<true>(s, maxima[lane], previous, px1, py1, pz1, sx, sy, sz, hitValue);
                rx[n] = px1;
                ry[n] = py1;
                rz[n] = pz1;
                hitSlot[lane] = n++;
            }
            if (n > 0) {
                // A last part group is padded with the first point (inside the cells).
                for (int k = n; k % 8 != 0; ++k) {
                    rx[k] = rx[0];
                    ry[k] = ry[0];
                    rz[k] = rz[0];
                }
                for (int k = 0; k < n; k += 8) {
                    const Vec8 g = trilinearGradients8(shading, rx + k, ry + k, rz + k);
                    _mm256_store_ps(gx + k, g.x);
                    _mm256_store_ps(gy + k, g.y);
                    _mm256_store_ps(gz + k, g.z);
                }
            }
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            if (!used[lane]) continue;
            PixelRGBA pixel = kMissed;
            if (!missed[lane]) {
                samples += uint64_t(counts[lane]);
                if constexpr (Mode == 2) {
                    const TransferEntry& e = s.entry(maxima[lane]);
                    const float f = float(e.alpha) * (1.0f / 255.0f);
                    pixel = {int(float(e.red) * f), int(float(e.green) * f), int(float(e.blue) * f),
                             e.alpha};
                } else if constexpr (Mode == 1) {
                    if ((bits(hit) >> lane & 1) != 0) {
                        if constexpr (Trilinear) {
                            const int k = hitSlot[lane];
                            pixel =
                                hitShade<Light>(s, maxima[lane], Vector3(gx[k], gy[k], gz[k]), d);
                        } else {
                            pixel =
                                firstHitPixel<false, Light>(s, maxima[lane], 0, hx[lane], hy[lane],
                                                            hz[lane], sx, sy, sz, d, hitValue);
                        }
                    }
                } else {
                    // The remaining transparency shows the black background: it adds nothing.
                    pixel = {int(std::min(queue.red[lane], 255.0f)),
                             int(std::min(queue.green[lane], 255.0f)),
                             int(std::min(queue.blue[lane], 255.0f)), 255};
                }
            }
            uint8_t* o = out[lane / kColumns] + size_t(i0 + lane % kColumns) * 4;
            o[0] = uint8_t(pixel.red);
            o[1] = uint8_t(pixel.green);
            o[2] = uint8_t(pixel.blue);
            o[3] = uint8_t(pixel.alpha);
        }
    }
    return samples;
}

#undef TESSARON_LANES
