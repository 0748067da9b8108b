// The material a USD material prim brings as embedded scene text. The text
// may declare several materials (a blend and the materials it blends, or
// unrelated ones), and in read mode it lands in a scene that already holds
// the import's other materials, so the answer is chosen among the materials
// the parse made: nodes the scene held before are never new, since the
// reader reuses a node whose name the text declares.

#include "usd/importer_usd.h"

#include "core/system/tq_logging.h"
#include "usd/importer_usd_util.h"

namespace tq::quelt_sdk {

namespace {

// Among the parsed materials (in dependency order) that earlier lacks: the
// first, unless a blend material follows it, in which case the last such
// blend. A blend comes after the materials it blends, so it wins over them.
Node chooseNewMaterial(NodeVector const& parsed, NodeVector const& earlier)
{
    Node candidate;
    for (Node const& node : parsed) {
        if (earlier.contains(node))
            continue;
        if (!candidate || node.isTypeOf(String("blendMaterial")))
            candidate = node;
    }
    return candidate;
}

} // namespace

Node ImporterUsd::readQsaMaterial(bool* found, usd::UsdPrim prim, String key)
{
    String const text = getQueltQsaAttrText(prim);
    if (text.isEmpty())
        return Node();
    Node result;
    {
        // In import-into mode the copy, with all the text made besides the
        // chosen network, is released at the end of this block.
        Scene working = qsaWorkingScene();
        NodeVector const earlier = working.nodes(String("material"), false);
        // A text that stops part-way keeps what it made; the reader logs why.
        working.parse(text);
        Node const candidate = chooseNewMaterial(working.nodes(String("material"), true), earlier);
        if (candidate)
            result = importIntoScene ? scene.cloneNode(candidate, true, true) : candidate;
    }
    if (!result) {
        logWarning("USD: Failed to find material in QSA text: %s", text.buf());
        return Node();
    }
    if (found)
        *found = true;
    materials.find(key) = result;
    return result;
}

} // namespace tq::quelt_sdk
