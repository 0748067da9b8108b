// Decoding a file texture's texels into linear colour once, at load.

#include "core/io/linear_texels.h"

#include <new>

namespace tq::imageio {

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
    // Each texel to the bits one colour's conversion gives it, as a lookup
    // converted its colour: a nearest lookup gives the same bits as before.
    toLinear.applyEach(texels[0].c, count, sizeof(LinearTexel));
    return std::unique_ptr<LinearTexels const>(new (std::nothrow) LinearTexels(std::move(texels), width, height));
}

} // namespace tq::imageio
