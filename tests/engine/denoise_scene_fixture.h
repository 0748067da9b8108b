#pragma once

// A synthetic scene for the denoiser: piecewise-smooth lighting with a sharp
// shadow edge, a textured albedo (a checker with a smooth ripple), and two
// regions of different normal. Each pixel is estimated by Monte Carlo with
// jittered positions inside the pixel and a noisy light factor of mean 1,
// so a low and a high sample count give a noisy image and its reference.

#include "core/containers/quelt_arrays.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace denoise_test {

using tq::quelt::float3;

struct Pcg {
    std::uint64_t state;
    explicit Pcg(std::uint64_t seed) : state(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    float next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::uint32_t const x = std::uint32_t(((state >> 18u) ^ state) >> 27u);
        std::uint32_t const rot = std::uint32_t(state >> 59u);
        std::uint32_t const r = (x >> rot) | (x << ((32u - rot) & 31u));
        return float(r >> 8) * (1.0f / 16777216.0f);
    }
};

struct Scene {
    int width = 0;
    int height = 0;
    // "hdr": radiance up to about 4 and an exponential light factor (long
    // tail); otherwise every sample stays in [0, 1].
    bool hdr = true;

    float3 albedo(float u, float v) const
    {
        bool const odd = (int(u / 8.0f) + int(v / 8.0f)) % 2 != 0;
        float const ripple = 0.8f + 0.2f * std::sin(u * 0.35f);
        return odd ? float3{0.8f * ripple, 0.35f * ripple, 0.2f * ripple}
                   : float3{0.2f * ripple, 0.5f * ripple, 0.75f * ripple};
    }
    float3 normal(float u, float) const
    {
        return u < 0.55f * float(width) ? float3{0.0f, 0.0f, 1.0f} : float3{0.6f, 0.0f, 0.8f};
    }
    // Irradiance without the albedo.
    float light(float u, float v) const
    {
        float3 const n = normal(u, v);
        float const cosine = std::max(0.0f, n.x * 0.3f + n.y * 0.2f + n.z * 0.93f);
        float const shadow = v > 0.4f * float(height) + 0.3f * (u - 0.5f * float(width)) ? 0.2f : 1.0f;
        float const smooth = 1.0f + 0.4f * std::sin(u / float(width) * 3.0f) * std::cos(v / float(height) * 2.0f);
        float const scale = hdr ? 3.0f : 0.3f;
        return scale * cosine * shadow * smooth;
    }

    struct Images {
        std::vector<float3> color, albedo, normal;
    };

    // Mean over `spp` samples per pixel; the guides are the exact means of
    // the samples' albedo and normal.
    Images render(int spp, std::uint64_t seed) const
    {
        Images out;
        std::size_t const n = std::size_t(width) * height;
        out.color.resize(n);
        out.albedo.resize(n);
        out.normal.resize(n);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                Pcg rng(seed * 1000003ull + std::uint64_t(y) * 4099ull + std::uint64_t(x));
                float3 c{0, 0, 0}, a{0, 0, 0}, nn{0, 0, 0};
                for (int s = 0; s < spp; ++s) {
                    float const u = float(x) + rng.next();
                    float const v = float(y) + rng.next();
                    float const xi = rng.next();
                    float const factor = hdr ? -std::log(1.0f - xi) : 2.0f * xi;
                    float3 const al = albedo(u, v);
                    float3 const no = normal(u, v);
                    float const l = light(u, v) * factor;
                    c = {c.x + al.x * l, c.y + al.y * l, c.z + al.z * l};
                    a = {a.x + al.x, a.y + al.y, a.z + al.z};
                    nn = {nn.x + no.x, nn.y + no.y, nn.z + no.z};
                }
                float const inv = 1.0f / float(spp);
                std::size_t const k = std::size_t(y) * width + x;
                out.color[k] = {c.x * inv, c.y * inv, c.z * inv};
                out.albedo[k] = {a.x * inv, a.y * inv, a.z * inv};
                out.normal[k] = {nn.x * inv, nn.y * inv, nn.z * inv};
            }
        }
        return out;
    }
};

// Mean over pixels and channels of (x - ref)^2 / (ref^2 + 0.01).
inline double relMse(float3 const* x, std::vector<float3> const& ref)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        float const xs[3] = {x[i].x, x[i].y, x[i].z};
        float const rs[3] = {ref[i].x, ref[i].y, ref[i].z};
        for (int c = 0; c < 3; ++c) {
            double const d = double(xs[c]) - rs[c];
            sum += d * d / (double(rs[c]) * rs[c] + 0.01);
        }
    }
    return sum / (3.0 * double(ref.size()));
}

} // namespace denoise_test
