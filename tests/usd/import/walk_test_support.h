#pragma once

// What the prim-walk tests share: a stage walked from its pseudo-root below
// a root "xform" node named "R", as the import driver does, with the
// scenes embedded scene text is parsed into; and reads of the node graph
// the walk leaves.

#include "importer_usd_test_support.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd_util.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace usd_import_test {

// Stands in for the material translation through the importer's seam, so
// the binding tests see neither what the translation makes of a material
// nor when it makes nothing: each call is counted by the prim's path, and a
// material prim with a network below it gets one node of its own under its
// key, kept and handed back as readMaterial keeps its nodes. A material
// with nothing below it gets no entry.
inline void countMaterials(tq::quelt_sdk::ImporterUsd& imp, std::map<std::string, int>& calls)
{
    imp.materialReader = [&imp, &calls](bool* found, tq::usd::UsdPrim p) {
        ++calls[p.GetPath().GetString()];
        if (!p.IsA<tq::usd::UsdShadeMaterial>())
            return tq::quelt_sdk::Node();
        tq::String const key = tq::quelt_sdk::getPrimPath(imp.rootId, p);
        if (auto const* entry = imp.materials.findNode(key)) {
            if (found)
                *found = true;
            return entry->value;
        }
        if (p.GetChildren().empty())
            return tq::quelt_sdk::Node();
        tq::quelt_sdk::Node const node =
            imp.scene.createNode(tq::String("lambert"), key.toSimpleCID(tq::String("unnamed")), tq::String());
        imp.materials.set(key, node);
        return node;
    };
}

class WalkTest : public ImporterUsdTest {
protected:
    void SetUp() override
    {
        ImporterUsdTest::SetUp();
        ASSERT_TRUE(defs.loadDefs(tq::String("load-core-nodes-only")));
    }

    // An importer on the stage of the usda body, with the root node made
    // and the stage's prototypes given their nodes, but nothing walked.
    void open(std::string const& body, bool prototypes = true,
              tq::usd::UsdStage::InitialLoadSet load = tq::usd::UsdStage::LoadAll)
    {
        // Each stage from a file of its own.
        use(files.open("walk" + std::to_string(++opened) + ".usda", body, load), prototypes);
    }
    // The same for an open stage, into a fresh scene.
    void use(tq::usd::UsdStageRefPtr stage, bool prototypes = true)
    {
        s = std::move(stage);
        ASSERT_TRUE(s);
        imp.reset();
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(tq::String("load-core-nodes-only")));
        imp = importer();
        imp->materialBindingPurposes = tq::StringVector{tq::String("full"), tq::String("preview"), tq::String()};
        imp->stage = s;
        imp->defsScene = defs;
        imp->qsaScene = defs.clone();
        imp->rootId = tq::String("R");
        imp->primCount = 10.0;
        rootNode = scene.createNode(tq::String("xform"), tq::String("R"), tq::String());
        if (!prototypes)
            return;
        for (tq::usd::UsdPrim const& prototype : s->GetPrototypes()) {
            tq::quelt_sdk::Node const holder =
                scene.createNode(tq::String("xform"), tq::quelt_sdk::primName(prototype), tq::String());
            imp->traversePrim({}, holder, prototype);
        }
    }
    // open, then the walk of the pseudo-root below the root node.
    void walk(std::string const& body, bool prototypes = true,
              tq::usd::UsdStage::InitialLoadSet load = tq::usd::UsdStage::LoadAll)
    {
        open(body, prototypes, load);
        if (imp)
            imp->traversePrim({}, rootNode, s->GetPseudoRoot());
    }

    tq::usd::UsdPrim prim(char const* path) const { return s->GetPrimAtPath(tq::usd::SdfPath(path)); }
    tq::quelt_sdk::Node node(char const* name) const { return scene.findNode(tq::String(name)); }

    // The ids the node's "children" refer to, "" for an element that
    // refers to no node.
    static std::vector<std::string> children(tq::quelt_sdk::Node n)
    {
        std::vector<std::string> out;
        tq::quelt_sdk::Input list = n[tq::String("children")];
        for (unsigned long long i = 0; i < list.inputCount(); ++i) {
            tq::quelt_sdk::Node const child = list[i].asNode();
            out.emplace_back(child ? child.id().buf() : "");
        }
        return out;
    }
    static tq::quelt_sdk::Input firstStepInput(tq::quelt_sdk::Node n)
    {
        return n[tq::String("steps")][0ull][tq::String("xform")];
    }
    static tq::math::Mat4d firstStep(tq::quelt_sdk::Node n) { return firstStepInput(n).asMat4(); }
    std::size_t count(char const* type) const { return scene.nodes(tq::String(type), false).size(); }

    tq::quelt_sdk::Scene defs;
    tq::usd::UsdStageRefPtr s;
    std::unique_ptr<tq::quelt_sdk::ImporterUsd> imp;
    tq::quelt_sdk::Node rootNode;
    int opened = 0;
};

} // namespace usd_import_test
