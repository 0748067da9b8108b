// Decoding a file texture's texels into linear colour once, at load.

#include "core/io/linear_texels.h"

#include <cstring>
#include <new>

namespace tq::imageio {

namespace {

// The largest code of a channel of eight bits.
constexpr float kCodeMax = float(LinearLevels::kLevels - 1);

// The byte an encoded value in [0, 1] came from, as a reader of eight bits
// a channel divides it by 255; false for anything else (NaN included).
bool codeOf(float encoded, std::uint8_t& code) noexcept
{
    if (!(encoded >= 0.0f && encoded <= 1.0f))
        return false;
    code = std::uint8_t(encoded * kCodeMax + 0.5f);
    return true;
}

// The bytes the encoded texels came from; null where a value is not one of
// 256 levels in [0, 1] (a deeper or a float image) or no room is had.
std::unique_ptr<LinearTexelCodes[]> codesOf(LinearTexel const* texels, std::uint64_t count)
{
    std::unique_ptr<LinearTexelCodes[]> codes(new (std::nothrow) LinearTexelCodes[std::size_t(count)]);
    if (!codes)
        return nullptr;
    for (std::uint64_t i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            if (!codeOf(texels[i].c[c], codes[i].c[c]))
                return nullptr;
    return codes;
}

// The linear value each code of each channel converted to, where every
// texel of that code converted to the same bits; null where two did not
// (a conversion that mixes the channels, or two encoded values that share
// a byte). Checking every texel makes the compact copy's values the float
// copy's by construction, whatever the conversion.
std::unique_ptr<LinearLevels> levelsOf(LinearTexel const* texels, LinearTexelCodes const* codes, std::uint64_t count)
{
    std::unique_ptr<LinearLevels> levels(new (std::nothrow) LinearLevels);
    if (!levels)
        return nullptr;
    bool seen[4][LinearLevels::kLevels] = {};
    for (std::uint64_t i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            std::uint8_t const code = codes[i].c[c];
            float& level = levels->of[c][code];
            if (!seen[c][code]) {
                seen[c][code] = true;
                level = texels[i].c[c];
            } else if (std::memcmp(&level, &texels[i].c[c], sizeof(float)) != 0) {
                return nullptr;
            }
        }
    }
    // Codes no texel holds are never read; zero keeps the table defined.
    for (int c = 0; c < 4; ++c)
        for (int code = 0; code < LinearLevels::kLevels; ++code)
            if (!seen[c][code])
                levels->of[c][code] = 0.0f;
    return levels;
}

} // namespace

std::unique_ptr<LinearTexel[]> LinearTexels::room(std::uint32_t width, std::uint32_t height, std::uint64_t maxBytes)
{
    std::uint64_t const count = std::uint64_t(width) * height;
    if (count == 0 || count > maxBytes / sizeof(LinearTexel))
        return nullptr;
    return std::unique_ptr<LinearTexel[]>(new (std::nothrow) LinearTexel[std::size_t(count)]);
}

std::unique_ptr<LinearTexels const> LinearTexels::convert(std::unique_ptr<LinearTexel[]> texels, std::uint32_t width,
                                                          std::uint32_t height, imageio::Processor const& toLinear)
{
    std::uint64_t const count = std::uint64_t(width) * height;
    if (!texels || count == 0)
        return nullptr;
    std::unique_ptr<LinearTexelCodes[]> codes = codesOf(texels.get(), count);
    // Each texel to the bits one colour's conversion gives it, as a lookup
    // converted its colour: a nearest lookup gives the same bits as before.
    toLinear.applyEach(texels[0].c, count, sizeof(LinearTexel));
    std::unique_ptr<LinearLevels> levels = codes ? levelsOf(texels.get(), codes.get(), count) : nullptr;
    if (levels) {
        texels.reset();
        return std::unique_ptr<LinearTexels const>(
            new (std::nothrow) LinearTexels(nullptr, std::move(codes), std::move(levels), width, height));
    }
    return std::unique_ptr<LinearTexels const>(
        new (std::nothrow) LinearTexels(std::move(texels), nullptr, nullptr, width, height));
}

} // namespace tq::imageio
