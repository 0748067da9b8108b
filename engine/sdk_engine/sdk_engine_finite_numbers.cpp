// The start's look at numbers that are not finite. A scene file keeps them as
// written (so that a scene saved and read back is the same scene), and a host
// may set one, but no render can use them: an infinite light fills the image
// with infinities, a NaN in a camera's transform or exposure turns every
// pixel into NaN, and a mesh point at infinity breaks its bounds. The render
// copy takes each such input's default in its place (a mesh whose points
// hold one is taken out of it), named once per start; the host's scene
// keeps what it holds.

#include "engine/sdk_engine/sdk_engine.h"

#include "core/containers/tq_datatype.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/model/attrkinds.h"
#include "quelt_sdk/model/finite_values.h"
#include "quelt_sdk/model/input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tq::quelt_sdk::impl {

// The host's handle; Input alone is the model's input class here.
using InputHandle = quelt_sdk::Input;

namespace {

// The stored value of a plain number, vector or matrix input; null for any
// other kind of input.
AttrData const* numbers(InputHandle const& input)
{
    auto const* stored = dynamic_cast<impl::Input const*>(input.get());
    if (!stored)
        return nullptr;
    AttrData const* value = stored->data();
    return value && componentCount(value->tag) > 0 ? value : nullptr;
}

// Sets the input to its default, or to the neutral value of its type (zero,
// the identity) where it has none or that is not finite either.
template <class T>
void takeDefault(InputHandle& input, T neutral)
{
    input.set(input.defaultVal<T>(neutral));
    AttrData const* now = numbers(input);
    if (now && !finiteComponents(*now))
        input.set(neutral);
}

void takeDefault(InputHandle& input)
{
    InputHandle const none;
    switch (input.type()) {
    case AttrType::Real: takeDefault(input, none.asReal()); break;
    case AttrType::Vec2: takeDefault(input, none.asVec2()); break;
    case AttrType::Vec3: takeDefault(input, none.asVec3()); break;
    case AttrType::Vec4: takeDefault(input, none.asVec4()); break;
    case AttrType::Pos2: takeDefault(input, none.asPos2()); break;
    case AttrType::Pos3: takeDefault(input, none.asPos3()); break;
    case AttrType::Quat: takeDefault(input, none.asQuat()); break;
    case AttrType::Rgba: takeDefault(input, none.asRgba()); break;
    case AttrType::Mat3: takeDefault(input, none.asMat3()); break;
    case AttrType::Mat4: takeDefault(input, none.asMat4()); break;
    default: break;
    }
}

// An empty buffer of the input's element type in its place.
void empty(InputHandle input)
{
    BufRef none;
    none.type = input.bufferType();
    input.set(none);
}

// The buffer again with 0 for each component that is not finite.
void zeroed(InputHandle input)
{
    BufRef const stored = input.asBuffer(false);
    std::uint64_t const size = dataTypeSize(stored.type);
    std::uint64_t const stride = stored.stride ? stored.stride : size;
    std::vector<unsigned char> packed(stored.count * size);
    for (std::uint64_t e = 0; e < stored.count; ++e)
        std::memcpy(packed.data() + e * size, static_cast<unsigned char const*>(stored.ptr) + e * stride, size);
    zeroNonFiniteComponents(packed.data(), stored.type, stored.count);
    BufRef fixed;
    fixed.ptr = packed.data();
    fixed.type = stored.type;
    fixed.count = stored.count;
    input.set(fixed);
}

// A mesh cannot lose its points alone: its faces would index past them (a
// mesh without faces fails the render), and a point moved elsewhere draws
// a face that is not there.
bool holdsMeshPoints(InputHandle const& input)
{
    return input.name() == "points" && input.node().isTypeOf(String("mesh"));
}

// Warns of a buffer's components that are not finite, ending the line with
// what the render does; false when there are none.
bool warnNonFinite(InputHandle const& input, String const& outcome)
{
    BufRef const stored = input.asBuffer(false);
    NonFinite const bad = nonFiniteComponents(stored.ptr, stored.type, stored.count, stored.stride);
    if (!bad.count)
        return false;
    auto const first = static_cast<unsigned long long>(bad.first);
    if (bad.count == 1)
        logWarning("Input '%s' holds a number that is not finite (component %llu): %s.", input.path().buf(), first,
                   outcome.buf());
    else
        logWarning("Input '%s' holds %llu numbers that are not finite (the first is component %llu): %s.",
                   input.path().buf(), static_cast<unsigned long long>(bad.count), first, outcome.buf());
    return true;
}

void keepValueFinite(InputHandle input)
{
    AttrData const* value = numbers(input);
    if (!value || finiteComponents(*value))
        return;
    String const was = input.valueToString();
    takeDefault(input);
    logWarning("Input '%s' is not finite (%s): the render takes %s instead.", input.path().buf(), was.buf(),
               input.valueToString().buf());
}

// What a render reads: not a connected input's stored value, nor the
// library's own bookkeeping.
bool rendered(InputHandle const& input)
{
    return !input.isNull() && !input.isMeta() && !input.connected();
}

// The start's walk below one input. Any buffer but a mesh's points takes
// its default, no data, which the engine fills in or goes without; a mesh
// whose points are not finite is collected, to be left out whole.
void keepFiniteTree(InputHandle input, std::vector<Node>& leftOut)
{
    AttrType const type = input.type();
    if (type == AttrType::Object || type == AttrType::Array) {
        for (unsigned long long i = 0; i < input.inputCount(); ++i)
            keepFiniteTree(input.input(i), leftOut);
        return;
    }
    if (!rendered(input))
        return;
    if (type != AttrType::Buffer) {
        keepValueFinite(input);
        return;
    }
    if (!holdsMeshPoints(input)) {
        if (warnNonFinite(input, String("the render takes no data in its place")))
            empty(input);
        return;
    }
    Node const mesh = input.node();
    if (std::find(leftOut.begin(), leftOut.end(), mesh) != leftOut.end())
        return;
    if (warnNonFinite(input, String::format("the render leaves mesh '%s' out", mesh.name().buf())))
        leftOut.push_back(mesh);
}

} // namespace

void keepNumbersFinite(InputHandle input)
{
    if (!rendered(input))
        return;
    if (input.type() != AttrType::Buffer) {
        keepValueFinite(input);
        return;
    }
    // A running render cannot take a mesh out of its copy, whose surfaces it
    // holds: the points that are not finite are read as 0 instead.
    bool const meshPoints = holdsMeshPoints(input);
    if (!warnNonFinite(input, String(meshPoints ? "the render reads them as 0" : "the render takes no data in its place")))
        return;
    if (meshPoints)
        zeroed(input);
    else
        empty(input);
}

void keepNumbersFinite(Scene scene)
{
    std::vector<Node> leftOut;
    NodeVector const nodes = scene.nodes(String(), false);
    for (unsigned long long n = 0; n < nodes.size(); ++n) {
        Node const node = nodes[n];
        for (unsigned long long i = 0; i < node.inputCount(); ++i) {
            InputHandle const input = node.input(i);
            // The library's own bookkeeping ("_meta" and its kin) is no value
            // a render reads.
            if (!input.isNull() && input.name().buf()[0] != '_')
                keepFiniteTree(input, leftOut);
        }
    }
    // Taken out of the copy, a mesh leaves an empty place in its parents'
    // children, which the render passes over.
    for (Node const& mesh : leftOut)
        scene.removeNode(mesh);
}

} // namespace tq::quelt_sdk::impl
