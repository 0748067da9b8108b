// The file texture's colour as a material reads it without evaluating the
// node: the linear copy's lookup, bound at Prep. The read through the node
// comes to exactly that lookup when the copy serves the colour output (no
// inversion or variation, which act on encoded values), the image has no
// alpha to blend with the border, nothing projects the coordinate and the
// coordinate input follows the point (nothing connected to it). Then Eval
// converts nothing, and what remains of it (the outputs compared, the value
// widened to double, clamped, narrowed again) changes no bits.

#include "nodes/textures/file_texture.h"
#include "nodes/textures/image_textures.h"

#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"

namespace tq::nodes {

using quelt_sdk::DirectColour;

namespace {

// The projection kind of a texture that uses the point's own UVs.
constexpr std::uint32_t kSurfaceProjection = 0;

// Whether the coordinate input reads the point's first UV set: nothing is
// connected to it and its stored value reads as a coordinate (a failed read
// would give the Prep snapshot instead of the point's UVs).
bool followsThePoint(FileTexture const& texture)
{
    quelt_sdk::interfaces::IInput const* const input = texture.uvCoord.input;
    if (!input || input->connected())
        return false;
    quelt_sdk::EvalCtx noPoint;
    math::Vec2d stored{};
    return input->getVec2(stored, true, &noPoint);
}

} // namespace

void refreshDirectColour(FileTexture& texture)
{
    FileTexture::Data const& data = texture.data;
    bool const serves = data.loaded && texture.image.image && texture.linear && texture.toLinear && !data.invert &&
                        !data.hasVariation && !data.hasAlpha && texture.projectionKind == kSurfaceProjection;
    DirectColour direct;
    if (serves) {
        direct.texels = texture.linear.get();
        direct.filter = data.filter == 2 ? DirectColour::bicubic
                        : data.filter == 1 ? DirectColour::bilinear
                                           : DirectColour::nearest;
        direct.orientation = data.exifOrientation;
    }
    texture.directColour = direct;
}

} // namespace tq::nodes

extern "C" TQ_API tq::quelt_sdk::DirectColour const* fileTextureDirect(void const* data,
                                                                       tq::quelt_sdk::interfaces::IOutput const* output)
{
    auto const* const texture = static_cast<FileTexture const*>(data);
    if (!texture || !output || output != texture->outColor.output || !tq::nodes::followsThePoint(*texture))
        return nullptr;
    return &texture->directColour;
}
