#pragma once

// What the USD import tests share: a scene holding the core node types, an
// importer on it, and usda stages written on the fly.

#include "usd/importer_usd.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "tests/usd/sdk/usd/usd_stage_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace usd_import_test {

// The node name a text that is no identifier gets: "_" and its hash.
inline std::string hashed(char const* text)
{
    return "_" + std::to_string(tq::String(text).hash());
}

// The texts of a list, for comparing with a plain vector.
template <class List>
std::vector<std::string> texts(List const& list)
{
    std::vector<std::string> out;
    for (tq::String const& s : list)
        out.emplace_back(s.buf());
    return out;
}

class ImporterUsdTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scene.loadDefs(tq::String("load-core-nodes-only"))); }

    // An importer of the given file on the test's scene.
    std::unique_ptr<tq::quelt_sdk::ImporterUsd> importer(std::string const& path = "/nowhere/scene.usda",
                                                         bool importIntoScene = false)
    {
        return std::make_unique<tq::quelt_sdk::ImporterUsd>(tq::String(path.c_str()), scene, root, nullptr,
                                                             importIntoScene);
    }

    // Opens a stage of the usda body (the text after "#usda 1.0").
    tq::usd::UsdStageRefPtr stage(std::string const& body, std::string const& name = "stage.usda")
    {
        return files.open(name, body);
    }

    tq::usd::test::StageFiles files;
    tq::quelt_sdk::Scene scene;
    tq::quelt_sdk::Node root;
};

} // namespace usd_import_test
