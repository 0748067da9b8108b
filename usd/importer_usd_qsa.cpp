// Scene text embedded in USD prims: the nodes it declares take the place of,
// or add to, those a reader would make for the prim.
//
// In read mode the text goes straight into the import scene, so all of it
// takes effect there; in import-into mode it goes into a copy of the scratch
// scene, and only the nodes asked for (with what they depend on) are cloned
// across. Either way a second parse into a bare copy of the definitions
// tells which nodes the text itself declares, so a node of the type that was
// already in the working scene (an earlier prim's camera) is never taken for
// this prim's.

#include "usd/importer_usd.h"

#include "usd/importer_usd_util.h"

#include <iterator>

namespace tq::quelt_sdk {

Scene ImporterUsd::qsaWorkingScene() const
{
    return importIntoScene ? qsaScene.clone() : scene;
}

NodeVector ImporterUsd::pickQsaNodes(String text, NodeVector candidates, bool firstOnly)
{
    NodeVector picked;
    Scene reference = defsScene.clone();
    reference.parse(text);
    for (Node const& candidate : candidates) {
        if (!reference.findNode(candidate.id()))
            continue;
        // Each clone brings the nodes it depends on under unique names.
        picked.push_back(importIntoScene ? scene.cloneNode(candidate, true, true) : candidate);
        if (firstOnly)
            break;
    }
    return picked;
}

Node ImporterUsd::readQueltQsaNode(usd::UsdPrim prim, String type)
{
    String const text = getQueltQsaAttrText(prim);
    if (text.isEmpty())
        return Node();
    Scene working = qsaWorkingScene();
    // What a text that fails part-way made is used all the same; the reader
    // logs its own complaints.
    working.parse(text);
    NodeVector const picked = pickQsaNodes(text, working.nodes(type, false), true);
    return picked.empty() ? Node() : picked.front();
}

ImporterUsd::ReadQsaInfo ImporterUsd::readQueltQsaNodes(usd::UsdPrim prim, StringVector types)
{
    ReadQsaInfo info;
    String const text = getQueltQsaAttrText(prim);
    if (text.isEmpty())
        return info;
    info.qsaText = text;
    Scene working = qsaWorkingScene();
    working.parse(text);
    info.setNodes(pickQsaNodes(text, working.nodes(types, true), false));
    return info;
}

void ImporterUsd::ReadQsaInfo::setNodes(NodeVector nodes)
{
    // Fresh lists: a record assigned from another shares its lists, which
    // must not be emptied under the other.
    allNodes = NodeVector();
    materialNodes = NodeVector();
    Node* const exclusive[] = {&areaLightNode, &spotLightNode,  &pointLightNode,       &directionalLightNode,
                               &emitterNode,   &textureNode,    &emitterProjectorNode, &renderFlagsNode,
                               &xformNode};
    char const* const exclusiveKinds[] = {"areaLight", "spotLight",        "pointLight",  "directionalLight", "emitter",
                                          "texture",   "emitterProjector", "renderFlags", "xform"};
    static_assert(std::size(exclusive) == std::size(exclusiveKinds));
    for (Node* slot : exclusive)
        *slot = Node();
    subdivisionNode = Node();
    displacementMapNode = Node();
    grassNode = Node();

    for (Node const& node : nodes) {
        allNodes.push_back(node);
        if (node.isTypeOf(String("material")))
            materialNodes.push_back(node);
        if (node.isTypeOf(String("subdivision")))
            subdivisionNode = node;
        if (node.isTypeOf(String("displacementMap")))
            displacementMapNode = node;
        if (node.isTypeOf(String("grass")))
            grassNode = node;
        for (std::size_t k = 0; k < std::size(exclusive); ++k) {
            if (node.isTypeOf(String(exclusiveKinds[k]))) {
                *exclusive[k] = node;
                break;
            }
        }
    }
}

} // namespace tq::quelt_sdk
