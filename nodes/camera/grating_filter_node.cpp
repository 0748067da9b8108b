#include "nodes/camera/grating_filter_node.h"

#include "nodes/camera/grating_patterns.h"
#include "nodes/core/records.h"

#include "core/containers/tq_bufref.h"
#include "core/system/tq_logging.h"

#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

namespace grating = quelt::gratingFilters;

// Twice the largest side the node offers (8192). The input is unbounded in
// the interface, and a side of 60000 would ask for 10.8 GB of pixels.
constexpr unsigned long long kMaxResolution = 16384;

// Opacity in percent; 100 draws black lines, 0 white (invisible) ones.
constexpr double kMaxOpacity = 100.0;
constexpr double kClearGrey = 255.0;
constexpr double kGreyPerPercent = 0.01 * 255.0;

enum class Pattern { parallel, star4, star6, star8, random };

struct PatternName {
    char const* name;
    Pattern pattern;
};

// Matched exactly, case included.
constexpr PatternName kPatterns[] = {
    {"parallel", Pattern::parallel}, {"4star", Pattern::star4}, {"6star", Pattern::star6},
    {"8star", Pattern::star8},       {"random", Pattern::random},
};

struct GratingFilterNode {
    InputInfo<String> type{String("type")};
    InputInfo<unsigned long long> resolution{String("resolution")};
    // Snapshotted with the rest, but the lens-effect stage turns the image
    // by it: it never enters the pattern.
    InputInfo<double> rotation{String("rotation")};
    InputInfo<double> opacity{String("opacity")};
    InputInfo<unsigned long long> lineThickness{String("lineThickness")};
    InputInfo<unsigned long long> lineSpacing{String("lineSpacing")};
    InputInfo<unsigned long long> randomLines{String("randomLines")};
    OutputInfo outBuffer{String("outBuffer")};
    // Empty until the first Prep that builds one.
    grating::Image image;
};

Pattern const* findPattern(String const& type)
{
    for (PatternName const& entry : kPatterns) {
        if (type == entry.name)
            return &entry.pattern;
    }
    return nullptr;
}

// Out-of-range opacities are clamped first (NaN counts as fully opaque), so
// the truncation always lands on 0 to 255.
std::uint8_t lineGrey(double opacity)
{
    double const clamped = std::fmax(0.0, std::fmin(kMaxOpacity, opacity));
    return static_cast<std::uint8_t>(static_cast<int>(kClearGrey - kGreyPerPercent * clamped) & 0xFF);
}

std::uint32_t low32(unsigned long long value)
{
    return static_cast<std::uint32_t>(value);
}

void build(GratingFilterNode& record, Pattern pattern)
{
    std::uint32_t const side = low32(record.resolution.value);
    quelt::uint2 const size{side, side};
    unsigned const thickness = low32(record.lineThickness.value);
    unsigned const spacing = low32(record.lineSpacing.value);
    std::uint8_t const grey = lineGrey(record.opacity.value);
    switch (pattern) {
    case Pattern::parallel: grating::createParallel(record.image, size, thickness, spacing, grey); break;
    case Pattern::star4: grating::create4star(record.image, size, thickness, spacing, grey); break;
    case Pattern::star6: grating::create6star(record.image, size, thickness, spacing, grey); break;
    case Pattern::star8: grating::create8star(record.image, size, thickness, spacing, grey); break;
    case Pattern::random: grating::createRandom(record.image, size, low32(record.randomLines.value)); break;
    }
}

bool initGrating(INode* node, void** data)
{
    GratingFilterNode* const record = initRecord<GratingFilterNode>(node, data);
    return record &&
           bindInputs(node, record->type, record->resolution, record->rotation, record->opacity,
                      record->lineThickness, record->lineSpacing, record->randomLines) &&
           bindOutputs(node, record->outBuffer);
}

// An unknown type keeps the image of the last Prep; a refused size or
// spacing leaves none. Either way Prep succeeds: the node is usable, it
// just hands out what it holds.
bool prepGrating(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<GratingFilterNode*>(data);
    if (!prepInputs(record->type, record->resolution, record->rotation, record->opacity, record->lineThickness,
                    record->lineSpacing, record->randomLines))
        return false;
    Pattern const* const pattern = findPattern(record->type.value);
    if (!pattern) {
        logError("Invalid gratingFilter type: %s", record->type.value.buf());
        return true;
    }
    if (record->resolution.value > kMaxResolution) {
        logError("Invalid gratingFilter resolution: %llu", record->resolution.value);
        record->image.free();
        return true;
    }
    if (*pattern != Pattern::random && low32(record->lineSpacing.value) == 0) {
        logError("Invalid gratingFilter lineSpacing: %u", low32(record->lineSpacing.value));
        record->image.free();
        return true;
    }
    build(*record, *pattern);
    return true;
}

// A view, not a copy: the pixels stay in the record.
bool evalGrating(EvalCtx* ctx, void* out)
{
    GratingFilterNode const* const record = evalRecord<GratingFilterNode>(ctx);
    if (!record || !asks(ctx, record->outBuffer) || !out)
        return false;
    BufRef view;
    view.ptr = record->image.data;
    view.type = DataType::Rgb8;
    view.count = std::uint64_t(record->image.width) * record->image.height;
    view.stride = sizeof(quelt::Rgb8);
    *static_cast<BufRef*>(out) = view;
    return true;
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool gratingFilterInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initGrating(node, data);
}

extern "C" TQ_API bool gratingFilterPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepGrating(node, data);
}

extern "C" TQ_API bool gratingFilterEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalGrating(ctx, out);
}

// Free releases the image with the record.
extern "C" TQ_API bool gratingFilterFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::GratingFilterNode>(data);
}
