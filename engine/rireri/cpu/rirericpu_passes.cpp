// The extra passes: their creation from the scene's pass nodes, what each
// records per camera hit and how each turns its accumulation into a value.

#include "engine/rireri/cpu/rirericpu_passes.h"

#include "quelt_sdk/handles/handle_vectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tq::quelt::rireri::cpu {

namespace {

// Below this a sum counts as empty, which keeps it from being used as a divisor.
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr float kLargestFloat = 3.4028235e38f;

// The passes add to what a pixel already holds, so a new image has to start at zero.
template <class T>
bool createZeroed(Vector2d<T, true>& image, uint2 size)
{
    if (!image.create(size))
        return false;
    if (image.count != 0)
        std::memset(static_cast<void*>(image.data), 0, std::size_t(image.count) * sizeof(T));
    return true;
}

template <class T>
void zero(Vector2d<T, true>& image)
{
    if (image.data != nullptr && image.count != 0)
        std::memset(static_cast<void*>(image.data), 0, std::size_t(image.count) * sizeof(T));
}

// Null for a pixel outside the image; callers test for it and skip the record or return a fixed
// value.
template <class T>
T* at(Vector2d<T, true>& image, uint2 pixel)
{
    if (pixel.x >= image.width || pixel.y >= image.height)
        return nullptr;
    return image.data + std::size_t(pixel.y) * image.width + pixel.x;
}

template <class T>
T const* at(Vector2d<T, true> const& image, uint2 pixel)
{
    if (pixel.x >= image.width || pixel.y >= image.height)
        return nullptr;
    return image.data + std::size_t(pixel.y) * image.width + pixel.x;
}

float clamp01(float v)
{
    // The argument order matters: a NaN passes through min, and max then returns its first
    // argument, so NaN becomes 0.
    return std::max(0.f, std::min(v, 1.f));
}

} // namespace

// ---- summatory bases

bool Passes::PassSummatoryF1::onCreate(uint2 size)
{
    return createZeroed(image, size);
}

// Divides by the samples taken, not by the hits, so samples that recorded nothing count as 0: a
// sum of 3 over 4 samples gives 0.75.
float3 Passes::PassSummatoryF1::onValue(uint2 pixel, unsigned int count) const
{
    float const* s = at(image, pixel);
    if (count == 0 || s == nullptr)
        return {0.f, 0.f, 0.f};
    float const a = clamp01(*s / float(count));
    return {a, a, a};
}

void Passes::PassSummatoryF1::onClear()
{
    zero(image);
}

bool Passes::PassSummatoryF2::onCreate(uint2 size)
{
    return createZeroed(image, size);
}

void Passes::PassSummatoryF2::onClear()
{
    zero(image);
}

bool Passes::PassSummatoryF3::onCreate(uint2 size)
{
    return createZeroed(image, size);
}

float3 Passes::PassSummatoryF3::onValue(uint2 pixel, unsigned int count) const
{
    float3 const* s = at(image, pixel);
    if (count == 0 || s == nullptr)
        return {0.f, 0.f, 0.f};
    float const r = 1.f / float(count);
    return {clamp01(s->x * r), clamp01(s->y * r), clamp01(s->z * r)};
}

void Passes::PassSummatoryF3::onClear()
{
    zero(image);
}

// ---- depth

void Passes::Z::onHit(Context const& context)
{
    float2* s = at(image, context.pixel);
    if (s == nullptr)
        return;
    float const d = context.hitDistance;
    s->x += d;
    s->y += 1.f;
    if (context.threadIndex < threadRanges.size) {
        float2& r = threadRanges[context.threadIndex];
        if (!(d >= r.x))
            r.x = d;
        if (d > r.y)
            r.y = d;
    }
}

// Maps the mean distance into the merged range and blends toward 1 by the share of samples that
// missed. With a range of 2 to 10, a mean of 4 gives 0.25; if half the samples hit, the result is
// 0.25 + 0.75 * 0.5 = 0.625. A pixel without a hit is 1.
float3 Passes::Z::onValue(uint2 pixel, unsigned int count) const
{
    float2 const* s = at(image, pixel);
    if (s == nullptr || s->y < kSmallestNormal)
        return {1.f, 1.f, 1.f};
    float const d = s->x / s->y;
    float const q = (d - range.x) / (range.y - range.x);
    // When nearest and farthest are equal, 0 / 0 gives NaN, which is shown as the far value.
    float const t = std::isnan(q) ? 1.f : std::max(0.f, std::min(q, 1.f));
    float const c = s->y / float(count);
    float const v = t + (1.f - t) * (1.f - c);
    return {v, v, v};
}

void Passes::Z::onInitializeThreads(unsigned int threads)
{
    // A failed allocation leaves no ranges, so the loop below does nothing and onHit skips its
    // range update.
    if (threadRanges.size != threads && !threadRanges.create(threads))
        threadRanges.free();
    for (float2& r : threadRanges)
        r = {kLargestFloat, 0.f};
    // An inverted, empty range: the first ordinary distance replaces the minimum, and a positive
    // one the maximum too.
    range = {kLargestFloat, 0.f};
}

// onValue reads only the merged range, so this has to run before it. Until then the range is empty
// and ordinary distances map to about 1.
void Passes::Z::onEndedThreads()
{
    range = {kLargestFloat, 0.f};
    for (float2 const& r : threadRanges) {
        if (r.x < range.x)
            range.x = r.x;
        if (r.y > range.y)
            range.y = r.y;
    }
}

void Passes::Z::onClear()
{
    PassSummatoryF2::onClear();
    for (float2& r : threadRanges)
        r = {kLargestFloat, 0.f};
    range = {kLargestFloat, 0.f};
}

// ---- normal and tangent

bool Passes::Normal::onCreate(uint2 size)
{
    return createZeroed(image, size) && createZeroed(hits, size);
}

// Keeps a running mean over the hits, with the weight of the old mean in a second image. After a
// 1, a 0 gives (1 * 1 + 0) * 0.5 = 0.5.
void Passes::Normal::record(Context const& context, float3 value)
{
    float3* m = at(image, context.pixel);
    unsigned int* k = at(hits, context.pixel);
    if (m == nullptr || k == nullptr)
        return;
    unsigned int const n = *k;
    if (n == 0) {
        *m = value;
    } else {
        float const r = 1.f / float(n + 1);
        float const f = float(n);
        *m = {(m->x * f + value.x) * r, (m->y * f + value.y) * r, (m->z * f + value.z) * r};
    }
    *k = n + 1;
}

void Passes::Normal::onHit(Context const& context)
{
    if (context.frame != nullptr)
        record(context, context.frame[0]);
}

// The image already holds a mean, so count serves only as a test for no samples. Components go
// from -1..1 to 0..1, and a pixel that was never hit therefore reads 0.5 grey, not black.
float3 Passes::Normal::onValue(uint2 pixel, unsigned int count) const
{
    float3 const* m = at(image, pixel);
    if (count == 0 || m == nullptr)
        return {0.f, 0.f, 0.f};
    auto const map = [](float v) { return clamp01(0.5f * std::max(-1.f, std::min(v, 1.f)) + 0.5f); };
    return {map(m->x), map(m->y), map(m->z)};
}

void Passes::Normal::onClear()
{
    // Both images must be cleared together: with 3 old hits left over a zeroed mean, a new value
    // of 1 would be stored as 0.25.
    zero(image);
    zero(hits);
}

// Uses the same running mean as the normal, fed with the second vector of the frame.
void Passes::Tangent::onHit(Context const& context)
{
    if (context.frame != nullptr)
        record(context, context.frame[1]);
}

// ---- colours, coverage, coordinates

void Passes::Material::onHit(Context const& context)
{
    if (float3* s = at(image, context.pixel))
        *s = {s->x + context.materialColor.x, s->y + context.materialColor.y, s->z + context.materialColor.z};
}

void Passes::Object::onHit(Context const& context)
{
    if (float3* s = at(image, context.pixel))
        *s = {s->x + context.objectColor.x, s->y + context.objectColor.y, s->z + context.objectColor.z};
}

void Passes::Albedo::onHit(Context const& context)
{
    if (float3* s = at(image, context.pixel))
        *s = {s->x + context.albedo.x, s->y + context.albedo.y, s->z + context.albedo.z};
}

// A miss adds nothing, so the sum over the sample count is the share of samples that hit
// something.
void Passes::Alpha::onHit(Context const& context)
{
    if (float* s = at(image, context.pixel))
        *s += 1.f;
}

void Passes::UV::onHit(Context const& context)
{
    if (float2* s = at(image, context.pixel))
        *s = {s->x + context.uv.x, s->y + context.uv.y};
}

float3 Passes::UV::onValue(uint2 pixel, unsigned int count) const
{
    float2 const* s = at(image, pixel);
    if (count == 0 || s == nullptr)
        return {0.f, 0.f, 0.f};
    float const r = 1.f / float(count);
    return {clamp01(s->x * r), clamp01(s->y * r), 0.f};
}

// ---- shadow

void Passes::Shadow::add(uint2 pixel, float light, float visibility)
{
    float3* s = at(image, pixel);
    if (s == nullptr)
        return;
    float const v = visibility < 1e-9f ? 0.f : visibility;
    *s = {s->x + light, s->y + light * v, s->z + 1.f};
}

// The ratio y / x weights visibility by light strength, and samples without a record count as
// unshadowed. With 4 samples and two lights of strength 1 at visibility 0.5 and 0, t is 0.5 and
// the result is 0.5 + 0.5 * 0.5 / 2 = 0.625.
float3 Passes::Shadow::onValue(uint2 pixel, unsigned int count) const
{
    float3 const* s = at(image, pixel);
    if (count == 0 || s == nullptr)
        return {0.f, 0.f, 1.f};
    // No light was summed: white if the two sums agree, otherwise red as a marker. Blue above
    // marks a pixel without samples.
    if (s->x < kSmallestNormal)
        return s->y == s->x ? float3{1.f, 1.f, 1.f} : float3{1.f, 0.f, 0.f};
    float const t = s->z / float(count);
    float const v = 1.f - t + t * s->y / s->x;
    return {v, v, v};
}

// ---- the set

namespace {

// Sets shadow so that create can store the pass under its own type. Null stands for a node without
// a record as well as for failed memory, and create skips the node in both cases.
Passes::Pass* makePass(quelt_sdk::Node const& node, bool& shadow)
{
    shadow = false;
    if (node.isTypeOf("zPass"))
        return new (std::nothrow) Passes::Z;
    if (node.isTypeOf("normalPass"))
        return new (std::nothrow) Passes::Normal;
    if (node.isTypeOf("tangentPass"))
        return new (std::nothrow) Passes::Tangent;
    if (node.isTypeOf("materialPass"))
        return new (std::nothrow) Passes::Material;
    if (node.isTypeOf("objectPass"))
        return new (std::nothrow) Passes::Object;
    if (node.isTypeOf("albedoPass"))
        return new (std::nothrow) Passes::Albedo;
    if (node.isTypeOf("alphaPass"))
        return new (std::nothrow) Passes::Alpha;
    if (node.isTypeOf("uvPass"))
        return new (std::nothrow) Passes::UV;
    if (node.isTypeOf("shadowPass")) {
        shadow = true;
        return new (std::nothrow) Passes::Shadow;
    }
    // False passes and beauty passes have no record here.
    return nullptr;
}

} // namespace

// The two typed lists own the passes. The list of all passes repeats the same pointers, so
// deleting through it as well would free each one twice.
void Passes::free()
{
    for (Pass* p : hitPasses)
        delete p;
    for (Shadow* p : shadowPasses)
        delete p;
    hitPasses.free();
    shadowPasses.free();
    all.free();
    nodes.free();
}

// Starts from an empty set, so it can be called again. A missing scene gives an empty set and
// counts as success; a failure returns false with everything released.
bool Passes::create(quelt_sdk::Scene scene, uint2 size)
{
    free();
    if (!scene)
        return true;

    quelt_sdk::NodeVector const extra = scene.extraPasses();
    for (std::uint64_t i = 0; i < extra.size(); ++i)
        if (quelt_sdk::Node* slot = nodes.add())
            *slot = extra[i];

    quelt_sdk::NodeVector const passNodes = scene.allPasses();
    for (std::uint64_t i = 0; i < passNodes.size(); ++i) {
        quelt_sdk::Node const node = passNodes[i];
        bool shadow = false;
        Pass* const pass = makePass(node, shadow);
        if (pass == nullptr)
            continue;
        pass->node = node;
        pass->outputPath = scene.outputPath(node);
        bool stored = false;
        if (shadow) {
            if (Shadow** slot = shadowPasses.add()) {
                *slot = static_cast<Shadow*>(pass);
                stored = true;
            }
        } else if (Pass** slot = hitPasses.add()) {
            *slot = pass;
            stored = true;
        }
        // The pass is in no list yet, so free would not reach it and it is deleted here.
        if (!stored) {
            delete pass;
            free();
            return false;
        }
        Pass** entry = all.add();
        // From here on a typed list owns the pass, so free releases it too. The new entry may
        // still be unset at that point, which is harmless because free does not read the entries
        // of this list.
        if (entry == nullptr || !pass->onCreate(size)) {
            free();
            return false;
        }
        *entry = pass;
    }
    return true;
}

} // namespace tq::quelt::rireri::cpu
