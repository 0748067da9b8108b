// The mesh hit's four-wide arithmetic against the float3 formulas it stands
// in for: every lane must hold the scalar value bit for bit, signed zeros
// included, or images would change.

#include "engine/geometry/mesh_lanes.h"

#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

namespace {

using namespace tq::quelt;
namespace L = tq::quelt::impl::lanes;

void expectSameBits(float3 expected, L::Lanes got, char const* what)
{
    float3 const g = L::toFloat3(got);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(expected.x), std::bit_cast<std::uint32_t>(g.x)) << what << " x";
    EXPECT_EQ(std::bit_cast<std::uint32_t>(expected.y), std::bit_cast<std::uint32_t>(g.y)) << what << " y";
    EXPECT_EQ(std::bit_cast<std::uint32_t>(expected.z), std::bit_cast<std::uint32_t>(g.z)) << what << " z";
}

// Values whose sums are sensitive to order and whose zeros carry a sign:
// wide magnitudes, exact zeros of both signs and a subnormal.
float pick(std::mt19937& rng)
{
    static constexpr float special[] = {0.f, -0.f, 1.f, -1.f, 1e-40f, 3e7f, -2.5e-8f};
    std::uniform_int_distribution<int> kind(0, 9);
    int const k = kind(rng);
    if (k < 7 && k >= 4)
        return special[std::uniform_int_distribution<int>(0, 6)(rng)];
    float const mantissa = std::uniform_real_distribution<float>(-1.f, 1.f)(rng);
    float const exponent = std::uniform_real_distribution<float>(-12.f, 12.f)(rng);
    return mantissa * std::exp2(exponent);
}

float3 pick3(std::mt19937& rng)
{
    return {pick(rng), pick(rng), pick(rng)};
}

// The hit's scalar transforms, as the float3 code wrote them.
float3 normalToWorld(Matrix4f const& inverse, float3 n)
{
    auto const& m = inverse.m;
    return {n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0], n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1],
            n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2]};
}

float3 vectorToWorld(Matrix4f const& matrix, float3 v)
{
    auto const& m = matrix.m;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

float3 pointToWorld(Matrix4f const& matrix, float3 p)
{
    auto const& m = matrix.m;
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

TEST(MeshLanes, TransformsMatchTheScalarFormsBitForBit)
{
    std::mt19937 rng(29);
    for (int trial = 0; trial < 2000; ++trial) {
        Instance instance;
        Matrix4d m = Matrix4d::identity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                m.m[i][j] = pick(rng);
        instance.updateMatrixes(m, true);
        float3 const v = pick3(rng);
        expectSameBits(normalToWorld(instance.inverseMatrixF, v),
                       L::rowTimes(instance.inverseMatrixF, L::load(v)), "normal");
        expectSameBits(vectorToWorld(instance.matrixF, v), L::linearTimes(instance.matrixColumnsF, L::load(v)),
                       "vector");
        expectSameBits(pointToWorld(instance.matrixF, v), L::pointTimes(instance.matrixColumnsF, L::load(v)),
                       "point");
        if (HasFailure())
            return;
    }
}

TEST(MeshLanes, DotsBlendsAndOffsetsMatchTheScalarFormsBitForBit)
{
    std::mt19937 rng(31);
    for (int trial = 0; trial < 2000; ++trial) {
        float3 const a = pick3(rng), b = pick3(rng), c = pick3(rng), w = pick3(rng);
        float const s = pick(rng);
        float const d = dot(a, b);
        float const got = L::dot(L::load(a), L::load(b));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(d), std::bit_cast<std::uint32_t>(got)) << "dot";
        float3 const blended{a.x * w.x + b.x * w.y + c.x * w.z, a.y * w.x + b.y * w.y + c.y * w.z,
                             a.z * w.x + b.z * w.y + c.z * w.z};
        expectSameBits(blended,
                       L::blend(L::load(a), L::load(b), L::load(c), L::broadcast(w.x), L::broadcast(w.y),
                                L::broadcast(w.z)),
                       "blend");
        expectSameBits(madd(a, b, s), L::madd(L::load(a), L::load(b), s), "madd");
        expectSameBits(neg(a), L::negate(L::load(a)), "negate");
        expectSameBits(sub(a, mul(b, s)), L::sub(L::load(a), L::mul(L::load(b), L::broadcast(s))), "sub");
        if (HasFailure())
            return;
    }
}

// The frame the hit builds against the class's own constructor, for unit
// and odd normals, tangents along them, zero tangents and both signs.
TEST(MeshLanes, FramesMatchTheTangentFrameConstructorBitForBit)
{
    std::mt19937 rng(37);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    for (int trial = 0; trial < 4000; ++trial) {
        float3 n = normalize(float3{unit(rng), unit(rng), unit(rng)});
        if (trial % 5 == 0)
            n = pick3(rng);
        float3 t = float3{unit(rng), unit(rng), unit(rng)};
        switch (trial % 7) {
        case 1: t = n; break;                          // parallel: the normal-only frame
        case 2: t = float3{0.f, 0.f, 0.f}; break;      // zero
        case 3: t = mul(n, -2.f); break;               // antiparallel
        case 4: t = add(n, float3{1e-7f, 0.f, 0.f}); break; // nearly parallel
        default: break;
        }
        float const w = trial % 3 == 0 ? -1.f : (trial % 11 == 0 ? 0.f : 1.f);
        TangentFrame const expected(n, float4{t.x, t.y, t.z, w});
        TangentFrame got;
        L::setFrame(got, L::load(n), L::load(t), w);
        expectSameBits(expected.normal, L::load(got.normal), "normal");
        expectSameBits(expected.tangent, L::load(got.tangent), "tangent");
        expectSameBits(expected.bitangent, L::load(got.bitangent), "bitangent");
        if (HasFailure())
            return;
    }
}

// The loads and stores move exactly three floats: a vector at the very end
// of an array is read without its neighbour, and a store leaves the word
// after the vector alone.
TEST(MeshLanes, LoadsAndStoresTouchOnlyTheVector)
{
    struct Padded {
        float3 v;
        float after;
    };
    Padded p{{1.f, -0.f, 3.f}, 7.f};
    L::Lanes const lanes = L::load(p.v);
    EXPECT_EQ(L::lane3(lanes), 0.f);
    Padded out{{0.f, 0.f, 0.f}, 9.f};
    L::store(out.v, lanes);
    EXPECT_EQ(out.after, 9.f);
    expectSameBits(p.v, L::load(out.v), "round trip");
    float4 const t{1.f, 2.f, 3.f, -4.f};
    EXPECT_EQ(L::lane3(L::load(t)), -4.f);
}

} // namespace
