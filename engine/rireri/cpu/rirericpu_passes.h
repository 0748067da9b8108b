#pragma once

// The extra output passes of a render of the path tracer: one record per
// extra-pass node of the scene, each with its own accumulation image at the
// film's resolution. Camera hits feed them through `Pass::onHit`; the shadow
// passes are fed by the direct-light stage; `onValue` turns a pixel's
// accumulation into a displayable RGB value.

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt::rireri::cpu {

class Passes {
public:
    // One camera hit as the hit-material stage hands it to the passes.
    struct Context {
        // The hit's shading frame: normal (float3) followed by tangent (float3).
        float3 const* frame = nullptr;
        float hitDistance = 0.f;
        float3 materialColor{0.f, 0.f, 0.f};
        float3 objectColor{0.f, 0.f, 0.f};
        float3 albedo{1.f, 1.f, 1.f};
        float2 uv{0.f, 0.f};
        uint2 pixel{0, 0};
        std::uint32_t sampleCount = 0;
        std::uint32_t threadIndex = 0;
    };

    class Pass {
    public:
        Pass() = default;
        Pass(Pass const&) = delete;
        Pass& operator=(Pass const&) = delete;
        virtual ~Pass() = default;

        // Creates the accumulation image of `size`, zeroed.
        virtual bool onCreate(uint2 size) = 0;
        // Records one camera hit.
        virtual void onHit(Context const& context) = 0;
        // The displayable value of `pixel` after `count` samples in it.
        virtual float3 onValue(uint2 pixel, unsigned int count) const = 0;
        virtual void onInitializeThreads(unsigned int) {}
        virtual void onEndedThreads() {}
        virtual void onClear() {}

        void clear() { onClear(); }

        String outputPath;
        quelt_sdk::Node node;
    };

    // Sums of one float per pixel. Kept in 32-bit floats: a half-float sum
    // stops growing at 2048, so a fully covered pixel would fade.
    class PassSummatoryF1 : public Pass {
    public:
        bool onCreate(uint2 size) override;
        float3 onValue(uint2 pixel, unsigned int count) const override;
        void onClear() override;
        Vector2d<float, true> image;
    };

    class PassSummatoryF2 : public Pass {
    public:
        bool onCreate(uint2 size) override;
        void onClear() override;
        Vector2d<float2, true> image;
    };

    class PassSummatoryF3 : public Pass {
    public:
        bool onCreate(uint2 size) override;
        float3 onValue(uint2 pixel, unsigned int count) const override;
        void onClear() override;
        Vector2d<float3, true> image;
    };

    // Depth: (sum of distances, hits) per pixel, shown between the nearest and
    // farthest depth recorded; white is far and uncovered.
    class Z : public PassSummatoryF2 {
    public:
        void onHit(Context const& context) override;
        float3 onValue(uint2 pixel, unsigned int count) const override;
        void onInitializeThreads(unsigned int threads) override;
        void onEndedThreads() override;
        void onClear() override;
        // Per path thread (minimum, maximum), written only by that thread.
        Vector<float2, true> threadRanges;
        float2 range{3.4028235e38f, 0.f};
    };

    // Running mean of the shading normal. The mean divides by the pixel's own
    // count of recorded hits, so pixels where some samples missed still give
    // unit-length means.
    class Normal : public Pass {
    public:
        bool onCreate(uint2 size) override;
        void onHit(Context const& context) override;
        float3 onValue(uint2 pixel, unsigned int count) const override;
        void onClear() override;
        Vector2d<float3, true> image;
        Vector2d<unsigned int, true> hits;

    protected:
        void record(Context const& context, float3 value);
    };

    class Tangent : public Normal {
    public:
        void onHit(Context const& context) override;
    };

    class Material : public PassSummatoryF3 {
    public:
        void onHit(Context const& context) override;
    };

    class Object : public PassSummatoryF3 {
    public:
        void onHit(Context const& context) override;
    };

    class Albedo : public PassSummatoryF3 {
    public:
        void onHit(Context const& context) override;
    };

    class Alpha : public PassSummatoryF1 {
    public:
        void onHit(Context const& context) override;
    };

    class UV : public PassSummatoryF2 {
    public:
        void onHit(Context const& context) override;
        float3 onValue(uint2 pixel, unsigned int count) const override;
    };

    // (light, visible light, evaluations) per pixel, added by the
    // direct-light stage; white means no shadow.
    class Shadow : public PassSummatoryF3 {
    public:
        void onHit(Context const&) override {}
        float3 onValue(uint2 pixel, unsigned int count) const override;
        // Adds one light evaluation at a film pixel; visibility below 1e-9
        // counts as none.
        void add(uint2 pixel, float light, float visibility);
    };

    Passes() = default;
    Passes(Passes const&) = delete;
    Passes& operator=(Passes const&) = delete;
    ~Passes() { free(); }

    // Rebuilds the passes for the pass nodes of `scene` at `size`. False when
    // an accumulation image cannot be allocated; no pass is kept then.
    bool create(quelt_sdk::Scene scene, uint2 size);
    // Deletes every pass.
    void free();

    // Every pass in creation order (not owning).
    Vector<Pass*, true> all;
    // The passes fed by camera hits (owning).
    Vector<Pass*, true> hitPasses;
    // The shadow passes, fed by the direct-light stage (owning).
    Vector<Shadow*, true> shadowPasses;

    // The scene's extra-pass nodes the passes were made for, in order; the
    // creation step compares them to notice a changed pass list.
    Vector<quelt_sdk::Node, false> nodes;
};

} // namespace tq::quelt::rireri::cpu
