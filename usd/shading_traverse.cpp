// The frame every shader of a network shares: its names, the search of a
// node graph's children, the dispatch on the shader id, and the guard that
// cuts a network leading back into a shader under translation (or nesting
// past what the stack should hold) instead of recursing without end.

#include "usd/importer_usd.h"

#include "core/system/tq_logging.h"
#include "usd/importer_usd_util.h"
#include "usd/shading_call.h"

#include <algorithm>
#include <cstddef>

namespace tq::quelt_sdk {

namespace {

// Deeper chains than this are cut: real networks are a few shaders deep,
// and every level costs a few frames of stack.
constexpr std::size_t maxNestedShaders = 256;

enum class Branch { None, PreviewSurface, Texture, Transform };

Branch branchOf(String const& id)
{
    if (id == "UsdPreviewSurface")
        return Branch::PreviewSurface;
    if (id == "UsdUVTexture")
        return Branch::Texture;
    if (id == "UsdTransform2d")
        return Branch::Transform;
    return Branch::None;
}

String shaderId(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    usd::UsdAttribute const attr = prim.GetAttribute(usd::TfToken("info:id"));
    usd::TfToken id;
    if (!attr.IsValid() || !attr.Get(&id, time))
        return String();
    return String(id.GetText());
}

bool inTranslation(std::vector<usd::SdfPath> const& paths, usd::SdfPath const& path)
{
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Keeps the shader on the importer's list for exactly as long as its
// translation runs, however it ends.
class TranslationScope {
public:
    TranslationScope(std::vector<usd::SdfPath>& paths, usd::SdfPath const& path) : m_paths(paths)
    {
        m_paths.push_back(path);
    }
    ~TranslationScope() { m_paths.pop_back(); }
    TranslationScope(TranslationScope const&) = delete;
    TranslationScope& operator=(TranslationScope const&) = delete;

private:
    std::vector<usd::SdfPath>& m_paths;
};

} // namespace

void ImporterUsd::warnUnknownShaderId(ShadingCall const& call, String id)
{
    // Coordinate readers become no node by design: the texture reading them
    // takes its own coordinates.
    if (!call.prim.IsA<usd::UsdShadeShader>() || id.startsWith(String("UsdPrimvarReader_")))
        return;
    if (unknownShaderIdsWarned.findNode(id))
        return;
    unknownShaderIdsWarned.set(id, true);
    logWarning("USD: Shader %s has the unknown id '%s'; material %s is translated without it.",
               call.prim.GetPath().GetText(), id.buf(), call.material.GetPath().GetText());
}

Node ImporterUsd::traverseConnectableAPI(usd::UsdPrim material, usd::UsdPrim parent,
                                         usd::UsdShadeConnectableAPI& shader, String input)
{
    usd::UsdPrim const prim = shader.GetPrim();
    String const id = shaderId(prim, timeCode);
    Branch const branch = branchOf(id);
    bool const search = !parent.IsValid() && prim.IsA<usd::UsdShadeNodeGraph>();
    ShadingCall const call{material,
                           parent,
                           shader,
                           prim,
                           input,
                           getPrimPath(rootId, prim).toSimpleCID(String("unnamed")) + materialVariant,
                           primDisplayName(material)};
    if (!search && branch == Branch::None) {
        warnUnknownShaderId(call, id);
        return Node();
    }

    usd::SdfPath const& path = prim.GetPath();
    if (inTranslation(shadersInTranslation, path)) {
        logWarning("USD: Shading network of material %s loops through %s; that connection is left out.",
                   material.GetPath().GetText(), path.GetText());
        return Node();
    }
    if (shadersInTranslation.size() >= maxNestedShaders) {
        logWarning("USD: Shading network of material %s is nested deeper than %zu shaders at %s; that connection "
                   "is left out.",
                   material.GetPath().GetText(), maxNestedShaders, path.GetText());
        return Node();
    }
    TranslationScope const scope(shadersInTranslation, path);

    if (search) {
        for (usd::UsdPrim const& child : prim.GetChildren()) {
            // A child under translation already is the shader whose input
            // led here (an interface input of its own material): trying it
            // again would be the search meeting its caller, not a loop of
            // the network.
            if (inTranslation(shadersInTranslation, child.GetPath()))
                continue;
            usd::UsdShadeConnectableAPI childApi(child);
            if (Node node = traverseConnectableAPI(material, prim, childApi, input))
                return node;
        }
    }

    switch (branch) {
    case Branch::PreviewSurface:
        return readPreviewSurface(call);
    case Branch::Texture:
        return readUvTexture(call);
    case Branch::Transform:
        return readTransform2d(call);
    case Branch::None:
        break;
    }
    warnUnknownShaderId(call, id);
    return Node();
}

} // namespace tq::quelt_sdk
