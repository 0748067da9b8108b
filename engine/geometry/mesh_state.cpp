// The mesh's settings snapshot: dirty flags, render-as tests and the
// subdivision level.

#include "engine/geometry/mesh.h"

#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt {

namespace {

// Identity is the pointer alone: sizes and contents play no part, and two null pointers count as
// the same buffer.
bool sameAddress(BufRef const& a, BufRef const& b) noexcept
{
    return a.ptr == b.ptr;
}

// Case is ignored, so "Box" and "BOX" both match "box".
bool isNamed(String const& value, char const* name)
{
    return value.compareNoCase(String(name)) == 0;
}

} // namespace

// Looked up without making it: a render must not add inputs to the scene.
quelt_sdk::Input subdivisionAttribute(quelt_sdk::Input const& subdivision, char const* name)
{
    // A non-null node is searched directly and its answer is final, found or not; a null node
    // falls through to the handle's own inputs below.
    if (subdivision.isNode()) {
        quelt_sdk::Node const holder = subdivision.asNode();
        if (!holder.isNull())
            return holder.findInput(String(name));
    }
    return subdivision.hasInput(String(name)) ? subdivision[String(name)] : quelt_sdk::Input();
}

// The flags cascade, so the order of assignment matters: buffers and render-as feed geometry,
// geometry feeds subdivision, subdivision feeds displacement. A change of flipNormals alone
// therefore sets the last three and leaves buffersChanged false.
void MeshState::updateDirtyState(MeshState const& previous)
{
    buffersChanged = !sameAddress(polygonsBuffer, previous.polygonsBuffer) ||
                     !sameAddress(pointsBuffer, previous.pointsBuffer) ||
                     !sameAddress(normalsBuffer, previous.normalsBuffer) ||
                     !sameAddress(uvsBuffer, previous.uvsBuffer) ||
                     !sameAddress(tangentsBuffer, previous.tangentsBuffer);
    renderAsChanged = renderAs != previous.renderAs;
    geometryChanged = geometryHash != previous.geometryHash || buffersChanged ||
                      flipNormals != previous.flipNormals || renderAsChanged;
    subdivisionChanged = subdivisionHash != previous.subdivisionHash || subdivide != previous.subdivide ||
                         subdivLevel != previous.subdivLevel || geometryChanged;
    displacementChanged =
        displace != previous.displace || displacementHash != previous.displacementHash || subdivisionChanged;
}

bool MeshState::renderAsBox() const
{
    return isNamed(renderAs, "box") || isNamed(renderAs, "infinityCove");
}

// Decided by exclusion: a name that matches none of the known shapes counts as a mesh.
bool MeshState::renderAsMesh() const
{
    if (renderAsBox())
        return false;
    for (char const* shape : {"sphere", "cylinder", "plane", "disk"})
        if (isNamed(renderAs, shape))
            return false;
    return true;
}

std::int64_t GetSubdLevel(quelt_sdk::Input subdivision, bool ipr)
{
    quelt_sdk::Node const settings = subdivision.node().scene(false).settings(true);
    auto const settingsLevel = static_cast<std::int64_t>(settings.findInput(String("subdivLevel")).asUInt());
    std::int64_t const settingsIprLevel = settings.findInput(String("iprSubdivLevel")).asInt();
    auto const maxLevel = static_cast<std::int64_t>(settings.findInput(String("maxSubdivLevel")).asUInt());
    std::int64_t const level = subdivisionAttribute(subdivision, "level").asInt();
    std::int64_t const iprLevel = subdivisionAttribute(subdivision, "iprLevel").asInt();

    // A negative level on the mesh defers to the settings, while 0 is a real choice and is kept.
    // With ipr false, level -1, settingsLevel 3 and maxLevel 2, this gives 3 and the cap below
    // makes it 2.
    std::int64_t result = ipr ? (iprLevel >= 0 ? iprLevel : settingsIprLevel) : (level >= 0 ? level : settingsLevel);
    if (maxLevel < result)
        result = maxLevel;
    // The IPR fallback is read as signed, so with both IPR values at -1 the result is still
    // negative here and becomes 0.
    return result < 0 ? 0 : result;
}

Mesh::Mesh()
{
    valid = false;
    emissionAnyScale = true;
}

Mesh::~Mesh() = default;

} // namespace tq::quelt
