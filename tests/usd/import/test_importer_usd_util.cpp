// The import's shared helpers that need no stage: the attribute-name match,
// asset paths as file paths, node names and node paths of USD paths, and
// the once-only debug switch.

#include "usd/importer_usd_util.h"

#include "importer_usd_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using usd_import_test::hashed;
using tq::String;
using tq::quelt_sdk::attrNameMatches;
using tq::quelt_sdk::getPrimPath;
using tq::quelt_sdk::nodeNameOf;
using tq::quelt_sdk::resolvedAssetPath;
using tq::usd::SdfAssetPath;
using tq::usd::SdfPath;

TEST(ImporterUsdUtil, AttributeNamesMatchIgnoringCaseAndAnyNamespace)
{
    struct Case {
        char const* attribute;
        char const* wanted;
        bool matches;
    };
    Case const cases[] = {
        {"radius", "radius", true},
        {"RADIUS", "radius", true},
        {"inputs:RADIUS", "radius", true},
        {"inputs:Radius", "radius", true},
        {"a:b:radius", "radius", true},
        {"xradius", "radius", false},
        {"radius:x", "radius", false},
        {"radius", "inputs:radius", false},
        {":radius", "radius", true},
        {"", "radius", false},
        {"inputs:radius", "Inputs:Radius", true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(attrNameMatches(String(c.attribute), String(c.wanted)), c.matches)
            << c.attribute << " / " << c.wanted;
}

TEST(ImporterUsdUtil, AssetPathsInsidePackagesBecomeFolderPaths)
{
    struct Case {
        char const* resolved;
        char const* expected;
    };
    Case const cases[] = {
        {"/data/a.USDZ[b/c.png]", "/data/a/b/c.png"},
        {"/data/scene.usdz[textures/wood.png]", "/data/scene/textures/wood.png"},
        // Every trailing bracket goes; doubled separators collapse.
        {"/data//a.usdz[b.png]]", "/data/a/b.png"},
        {"x/y.png", "x/y.png"},
        // Not inside a package: left exactly as resolved.
        {"/data//x.png", "/data//x.png"},
        {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(resolvedAssetPath(SdfAssetPath("authored.png", c.resolved)).buf(), c.expected) << c.resolved;
    // An asset the resolver did not find has no resolved path.
    EXPECT_STREQ(resolvedAssetPath(SdfAssetPath("missing.png")).buf(), "");
}

TEST(ImporterUsdUtil, NodeNamesKeepIdentifiersAndHashEverythingElse)
{
    EXPECT_STREQ(nodeNameOf(String("Sphere_1")).buf(), "Sphere_1");
    EXPECT_STREQ(nodeNameOf(String("_x")).buf(), "_x");
    EXPECT_EQ(std::string(nodeNameOf(String("1Sphere")).buf()), hashed("1Sphere"));
    EXPECT_EQ(std::string(nodeNameOf(String("K\xC3\xA4se")).buf()), hashed("K\xC3\xA4se"));
    // The empty name hashes to 0.
    EXPECT_STREQ(nodeNameOf(String()).buf(), "_0");
    // A hashed name is an identifier and stays what it is.
    String const once = nodeNameOf(String("9lives"));
    EXPECT_TRUE(once.isSimpleCID());
    EXPECT_STREQ(nodeNameOf(once).buf(), once.buf());
}

TEST(ImporterUsdUtil, NodePathsOfUsdPaths)
{
    struct Case {
        char const* root;
        char const* path;
        std::string expected;
    };
    Case const cases[] = {
        {"R", "/World/Car", "R/World/Car"},
        {"", "/World/Car", "/World/Car"},
        // One component that is no identifier: only it is hashed, and the
        // leading "/" stays.
        {"R", "/World/K\xC3\xA4se/Body", "R/World/" + hashed("K\xC3\xA4se") + "/Body"},
        // The pseudo-root is one byte long and not split.
        {"R", "/", "R/"},
        {"", "/", "/"},
        // A relative path of one component holds no "/" and stays as it is.
        {"R", "Car", "R/Car"},
        {"R", "K\xC3\xA4se", "R/K\xC3\xA4se"},
        {"R", "Car/Body", "R/Car/Body"},
        // A property path gives its prim's path.
        {"R", "/World/Car.visibility", "R/World/Car"},
        {"R", "/World/Mesh.primvars:st", "R/World/Mesh"},
        // The empty path gives nothing, root or not.
        {"R", "", ""},
        {"", "", ""},
    };
    for (Case const& c : cases) {
        SdfPath const path = *c.path ? SdfPath(c.path) : SdfPath();
        ASSERT_EQ(path.IsEmpty(), !*c.path) << c.path;
        EXPECT_EQ(std::string(getPrimPath(String(c.root), path).buf()), c.expected) << c.root << " " << c.path;
    }
}

// The switch is read once per process, so each answer needs a process of its
// own (a death test's child).
TEST(ImporterUsdUtilDeathTest, DebugSwitchIsFixedByItsFirstRead)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("TQ_USD_DEBUG");
            bool const first = tq::quelt_sdk::logDebugEnv();
            ::setenv("TQ_USD_DEBUG", "1", 1);
            bool const second = tq::quelt_sdk::logDebugEnv();
            std::exit(!first && !second ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    struct Case {
        char const* value;
        bool on;
    };
    Case const cases[] = {{"1", true}, {"true", false}, {"01", false}, {" 1", false}, {"1 ", false}, {"", false}};
    for (Case const& c : cases) {
        EXPECT_EXIT(
            {
                ::setenv("TQ_USD_DEBUG", c.value, 1);
                bool const first = tq::quelt_sdk::logDebugEnv();
                ::unsetenv("TQ_USD_DEBUG");
                bool const second = tq::quelt_sdk::logDebugEnv();
                std::exit(first == c.on && second == c.on ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "'" << c.value << "'";
    }
}

} // namespace
