// The spectrum node's procedures. Prep copies the points it is given and
// turns them into a display colour: their CIE 1964 XYZ through a fixed
// matrix whose rows each sum to one half, so equal X, Y and Z show a grey of
// half their value. The matrix is not a colour space's (the colour is for
// display in the node graph, not for rendering) and nothing is clamped.

#include "nodes/spectral/spectrum_node.h"

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"

#include "core/containers/tq_vector.h"
#include "engine/colour/spectrum.h"
#include "engine/colour/spectrum_tools.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/node.h"

namespace {

using tq::String;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;

// XYZ to the display colour, in single precision as the colour-matching sums
// are. Row sums are 0.5 to within 1.3e-6.
constexpr float kXyzToDisplay[3][3] = {
    {1.5399781f, -0.76856923f, -0.27140763f},
    {-0.4606294f, 0.9380054f, 0.022623682f},
    {0.026443707f, -0.10201295f, 0.57556856f},
};

// The colour of the points taken as a sampled spectrum in their own order:
// black for a single point, as one sample spans no wavelengths.
Rgbad displayColor(tq::nodes::Pairs const& points)
{
    auto const n = static_cast<unsigned>(points.size());
    tq::ds::Vector<float> wavelengths(n);
    tq::ds::Vector<float> values(n);
    for (unsigned i = 0; i < n; ++i) {
        wavelengths[i] = static_cast<float>(points[i][0]);
        values[i] = static_cast<float>(points[i][1]);
    }
    tq::quelt::Xyz xyz{};
    tq::quelt::SpectrumTools::SpectrumToXYZprecise_1964(xyz, tq::quelt::Spectrum(values.data(), wavelengths.data(), n));
    float rgb[3];
    for (int row = 0; row < 3; ++row)
        rgb[row] = kXyzToDisplay[row][0] * xyz.x + kXyzToDisplay[row][1] * xyz.y + kXyzToDisplay[row][2] * xyz.z;
    return Rgbad{rgb[0], rgb[1], rgb[2], 1.0};
}

} // namespace

extern "C" {

TQ_API bool spectrumInit(INode* node, void** data)
{
    SpectrumNode* const record = tq::nodes::initRecord<SpectrumNode>(node, data);
    return record && tq::nodes::bindTexture(node, record->texture) &&
           tq::nodes::bindInputs(node, record->points, record->data) &&
           tq::nodes::bindOutputs(node, record->outPoints);
}

TQ_API bool spectrumPrep(INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto* const record = static_cast<SpectrumNode*>(data);
    if (!tq::nodes::prepTexture(record->texture) || !tq::nodes::prepInputs(record->points, record->data))
        return false;
    record->pointsHeld = tq::nodes::Pairs();
    record->color = Rgbad::grey;
    // A connected source is evaluated now, in the neutral context: a buffer
    // read evaluates a connection only when it is handed a context, where the
    // other reads make the neutral one themselves. The text of "data" is read
    // as the points are but changes nothing.
    tq::quelt_sdk::Node const handle(node);
    EvalCtx neutral;
    tq::BufRefT<Vec2d> const points = handle[String("points")].asBufferT<Vec2d>(true, &neutral);
    handle[String("data")].asString(true, nullptr);
    if (points.size() == 0)
        return true;
    for (uint64_t i = 0; i < points.size(); ++i)
        record->pointsHeld.push_back(points[i]);
    record->color = displayColor(record->pointsHeld);
    return true;
}

TQ_API bool spectrumEval(EvalCtx* ctx, void* out)
{
    SpectrumNode const* const record = tq::nodes::evalRecord<SpectrumNode>(ctx);
    if (!record)
        return false;
    if (tq::nodes::asks(ctx, record->outPoints))
        return tq::nodes::answerPairs(out, record->pointsHeld);
    return tq::quelt_sdk::evalTexture(ctx, out, record->texture, record->color);
}

TQ_API bool spectrumFree(INode*, void** data)
{
    return tq::nodes::freeRecord<SpectrumNode>(data);
}

} // extern "C"
