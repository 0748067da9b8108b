#pragma once

// What the light reader tests share: an importer ready to read embedded
// scene text, a prim's transform node to hang the light under, and reads of
// what a light input is connected to.

#include "importer_usd_test_support.h"

#include "core/math/tq_math_mat.h"

#include <memory>
#include <string>

namespace usd_import_test {

class LightsTest : public ImporterUsdTest {
protected:
    void SetUp() override
    {
        ImporterUsdTest::SetUp();
        // The core transform has no render flags of its own yet; the
        // readers set them on the prim's transform node all the same.
        ASSERT_TRUE(scene.parseDefs(tq::String(R"({ "lightXform": { "bases": [ "xform" ], "inputs": {
            "renderFlags": { "type": "node", "accepts": [ "renderFlags" ] } } } })")));
        ASSERT_TRUE(defs.loadDefs(tq::String("load-core-nodes-only")));
    }

    // An importer of the test's scene in read mode, with the scenes that
    // embedded scene text is parsed into.
    std::unique_ptr<tq::quelt_sdk::ImporterUsd> prepared(bool importIntoScene = false)
    {
        auto imp = importer("/nowhere/scene.usda", importIntoScene);
        imp->defsScene = defs;
        imp->qsaScene = defs.clone();
        return imp;
    }

    // The prim's transform node as the walk makes it, its first step holding
    // the given matrix.
    tq::quelt_sdk::Node parentXform(std::string const& name,
                                    tq::math::Mat4d const& m = tq::math::Mat4d::identity)
    {
        tq::quelt_sdk::Node xf =
            scene.createNode(tq::String("lightXform"), tq::String((name + "_xf").c_str()), tq::String());
        // A transform node starts with its one step.
        xf[tq::String("steps")][0ull][tq::String("xform")] = m;
        return xf;
    }

    tq::usd::UsdPrim prim(std::string const& path) const
    {
        return s->GetPrimAtPath(tq::usd::SdfPath(path));
    }

    // "node.output" of what feeds the input, "" when nothing does.
    static std::string source(tq::quelt_sdk::Input input)
    {
        tq::quelt_sdk::Output const out = input.output();
        if (!out)
            return "";
        return std::string(out.node().id().buf()) + "." + out.name().buf();
    }

    static double real(tq::quelt_sdk::Node const& node, char const* input)
    {
        return node[tq::String(input)].asReal();
    }

    static tq::math::Mat4d firstStep(tq::quelt_sdk::Node const& xf)
    {
        return xf.findInput(tq::String("steps[0].xform")).asMat4();
    }

    tq::usd::UsdStageRefPtr s;
    tq::quelt_sdk::Scene defs;
};

} // namespace usd_import_test
