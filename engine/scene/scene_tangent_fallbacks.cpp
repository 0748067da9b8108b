// Where a mesh's fallback tangents show. MikkTSpace gives up on UVs without
// area (every corner at one point, or u the same along a face), which model
// files often carry; the fallback then fills in a tangent along the UVs' u.
// Only shading that turns with the tangent (a normal or bump map, an
// anisotropic lobe) can show the difference, so the mesh is named only when
// a path puts such a material on the failed channel, once per mesh.

#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"
#include "engine/base/uv_index.h"

namespace tq::quelt {

namespace {

// The channel the hits of `material` take their tangents from on the path:
// the intersector's choice (Intersector::computeTangentUVIndex), with the
// mesh's channel count in place of the intersector's.
std::uint32_t tangentChannel(Material const& material, quelt_sdk::Path const& path, std::uint32_t channelCount)
{
    quelt_sdk::UVIndex uv = material.uvIndex;
    if (uv == quelt_sdk::uvIndexNamed)
        uv = quelt_sdk::getNamedUVIndex(material.uvSourceNode, path.parent(0));
    return uv < channelCount ? static_cast<std::uint32_t>(uv) : 0u;
}

String channelList(std::uint32_t channels, std::uint32_t& count)
{
    String list;
    count = 0;
    for (std::uint32_t ch = 0; ch < 32; ++ch)
        if (channels >> ch & 1u)
            list += String(count++ == 0 ? "" : ", ") + String::format("%u", ch);
    return list;
}

String shownName(quelt_sdk::Node const& node)
{
    String const shown = node.displayName();
    return shown.isEmpty() ? node.name() : shown;
}

} // namespace

void Scene::sayTangentFallback(quelt_sdk::Path const& path, Material const* material,
                               quelt_sdk::Node const& materialNode)
{
    if (material == nullptr)
        return;
    quelt_sdk::TangentFallbacks::Node* const entry = tangentFallbacks.findNode(path.leaf());
    if (entry == nullptr || entry->key != path.leaf() || entry->value.said)
        return;
    quelt_sdk::TangentFallback& fallback = entry->value;
    if (!(fallback.channels >> tangentChannel(*material, path, fallback.channelCount) & 1u) ||
        !material->readsTangents())
        return;
    fallback.said = true;
    // Under the names the file gave: the ids are an importer's keys.
    std::uint32_t count = 0;
    String const list = channelList(fallback.channels, count);
    quelt_sdk::Node const named = materialNode.isNull() ? material->node : materialNode;
    logWarning("MikkTSpace failed for UV channel%s %s on mesh '%s', whose material '%s' reads tangents there: they "
               "follow the direction in which u grows across its faces instead, or the mesh's x axis where the UVs "
               "give none.",
               count == 1 ? "" : "s", list.buf(), shownName(path.leaf()).buf(), shownName(named).buf());
}

} // namespace tq::quelt
