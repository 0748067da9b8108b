// Which prims of a material are its preview surfaces, in which order the
// search meets them, which it never reaches, and which one is translated.

#include "importer_usd_test_support.h"

#include "tests/support/log_capture.h"
#include "usd/material_search.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tq::quelt_sdk::choosePreviewSurface;
using tq::quelt_sdk::findPreviewSurfaces;
using tq::usd::SdfPath;
using tq::usd::UsdPrim;
using tq::usd::UsdStage;
using tq::usd::UsdTimeCode;
using usd_import_test::ImporterUsdTest;

// Flattens prims to their path strings without sorting them, so comparing two lists checks the
// order the search met the prims in as well as which ones it found.
std::vector<std::string> paths(std::vector<UsdPrim> const& prims)
{
    std::vector<std::string> out;
    for (UsdPrim const& p : prims)
        out.push_back(p.GetPath().GetString());
    return out;
}

// One root prim per rule, so a failing row names the rule that broke. Prim names and sibling order
// are part of the test: the expected lists spell out full paths in traversal order, so reordering
// children here changes the results.
char const searchStage[] = R"(
def Material "M" {
    def NodeGraph "A" {
        def Shader "S1" {
            uniform token info:id = "UsdPreviewSurface"
            def Shader "Inner" { uniform token info:id = "UsdPreviewSurface" }
        }
    }
    def Shader "S2" { uniform token info:id = "UsdPreviewSurface" }
}
def Material "Self" {
    uniform token info:id = "UsdPreviewSurface"
    def Shader "S" { uniform token info:id = "UsdPreviewSurface" }
}
def Material "Near" {
    def Shader "Case" { uniform token info:id = "usdPreviewSurface" }
    def Shader "Blank" { uniform token info:id = "UsdPreviewSurface " }
    def Shader "Longer" { uniform token info:id = "UsdPreviewSurface2" }
    def Shader "AsString" { string info:id = "UsdPreviewSurface" }
    def Scope "NoId" {
        def Shader "Below" { uniform token info:id = "UsdPreviewSurface" }
    }
}
def Material "Hidden" {
    def Shader "Off" ( active = false ) {
        uniform token info:id = "UsdPreviewSurface"
        def Shader "Under" { uniform token info:id = "UsdPreviewSurface" }
    }
    class Shader "Abstract" { uniform token info:id = "UsdPreviewSurface" }
    over "Over" { uniform token info:id = "UsdPreviewSurface" }
    def Scope "Unloaded" ( payload = @./payload.usda@</P> ) {}
    def Xform "Inst" ( instanceable = true references = </Proto> ) {}
    def Shader "Kept" { uniform token info:id = "UsdPreviewSurface" }
}
def Xform "Proto" {
    def Shader "ProtoSurface" { uniform token info:id = "UsdPreviewSurface" }
}
def Xform "Holder" ( instanceable = true references = </LookProto> ) {}
def Xform "LookProto" {
    def Material "Look" {
        def Shader "Deep" { uniform token info:id = "UsdPreviewSurface" }
    }
}
def Material "InstancedLook" ( instanceable = true references = </LookProto/Look> ) {}
def Shader "Outside" { uniform token info:id = "UsdPreviewSurface" }
def Material "Wired" {
    token outputs:surface.connect = </Outside.outputs:surface>
    def Shader "Loose" { uniform token info:id = "UsdPreviewSurface" }
}
def Material "Sampled" {
    def Shader "Timed" {
        uniform token info:id = "Other"
        uniform token info:id.timeSamples = { 0: "UsdPreviewSurface" }
    }
}
def Material "Empty" {}
)";

class MaterialSearch : public ImporterUsdTest {
protected:
    // The payload file is written before the stage is opened, so /Hidden/Unloaded names a target
    // that exists. It is then absent from the results because it is not loaded, and not because
    // its file could not be found.
    void SetUp() override
    {
        ImporterUsdTest::SetUp();
        files.write("payload.usda", "def Scope \"P\" { def Shader \"S\" { uniform token info:id = \"UsdPreviewSurface\" } }\n");
        // LoadNone is what keeps the payload of /Hidden/Unloaded out. With payloads loaded,
        // /Hidden/Unloaded/S would be composed and carry a matching id, and the "/Hidden" row
        // would no longer hold with /Hidden/Kept alone.
        s = files.open("search.usda", searchStage, UsdStage::LoadNone);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so found() never runs on a
        // null stage.
        ASSERT_TRUE(s);
    }
    // Runs the search at the earliest time. A path without a prim, such as /Missing, gives an
    // invalid UsdPrim that is handed on unchecked, so the search itself has to answer it with an
    // empty list.
    std::vector<std::string> found(char const* path) const
    {
        return paths(findPreviewSurfaces(s->GetPrimAtPath(SdfPath(path)), UsdTimeCode::EarliestTime()));
    }

    // Holds the stage open for the whole test; a UsdPrim does not keep its stage alive.
    tq::usd::UsdStageRefPtr s;
};

TEST_F(MaterialSearch, FindsSurfacesByIdInPreOrderWithinTheDefaultListing)
{
    using V = std::vector<std::string>;
    struct Case {
        char const* material;
        // Expected paths in the order the search meets them; an empty list means that nothing may
        // be found.
        V surfaces;
    };
    // In /Sampled/Timed the default value is "Other" and the sample at 0 is "UsdPreviewSurface".
    // The earliest time reads the sample and finds the prim, while the check after the loop reads
    // the default and finds nothing. In /Holder/Look the instance is the parent, so Look is a
    // proxy already; in /InstancedLook the material is itself the instance and its children are
    // the proxies.
    Case const cases[] = {
        // A's whole subtree before its sibling S2; a surface below a surface too.
        {"/M", V{"/M/A/S1", "/M/A/S1/Inner", "/M/S2"}},
        // The material's own id counts, and comes first.
        {"/Self", V{"/Self", "/Self/S"}},
        // Only the exact token; a prim without an id is walked into.
        {"/Near", V{"/Near/NoId/Below"}},
        // Inactive, class, over, unloaded and instance children are skipped,
        // with all below them.
        {"/Hidden", V{"/Hidden/Kept"}},
        // Below a material that is itself a proxy, proxies are walked.
        {"/Holder/Look", V{"/Holder/Look/Deep"}},
        // An instanceable one is walked through its proxies.
        {"/InstancedLook", V{"/InstancedLook/Deep"}},
        // The hierarchy decides, not the connection.
        {"/Wired", V{"/Wired/Loose"}},
        // Read at the importer's time, not at the default time.
        {"/Sampled", V{"/Sampled/Timed"}},
        {"/Empty", V{}},
        {"/Missing", V{}},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed path tells which row
    // it was.
    for (Case const& c : cases)
        EXPECT_EQ(found(c.material), c.surfaces) << c.material;
    // The search reads the id at the time it is given.
    EXPECT_TRUE(findPreviewSurfaces(s->GetPrimAtPath(SdfPath("/Sampled")), UsdTimeCode::Default()).empty());
}

// Pins the choice among several surfaces. A lone surface is taken whatever its name; otherwise
// PBRShader goes before material_shader, wherever the two stand, and without either name the first
// surface found is taken. Names are compared with their case.
TEST_F(ImporterUsdTest, ChoosesTheSurfaceByCountAndName)
{
    auto const st = stage(R"(
def Material "One" { def Shader "anything" { uniform token info:id = "UsdPreviewSurface" } }
def Material "Both" {
    def Shader "material_shader" { uniform token info:id = "UsdPreviewSurface" }
    def Shader "PBRShader" { uniform token info:id = "UsdPreviewSurface" }
    def Shader "first" { uniform token info:id = "UsdPreviewSurface" }
}
def Material "PbrFirst" {
    def Shader "PBRShader" { uniform token info:id = "UsdPreviewSurface" }
    def Shader "material_shader" { uniform token info:id = "UsdPreviewSurface" }
}
def Material "TwoPbr" {
    def NodeGraph "G" { def Shader "PBRShader" { uniform token info:id = "UsdPreviewSurface" } }
    def Shader "PBRShader" { uniform token info:id = "UsdPreviewSurface" }
}
def Material "TwoNamed" {
    def Shader "other" { uniform token info:id = "UsdPreviewSurface" }
    def Shader "material_shader" { uniform token info:id = "UsdPreviewSurface" }
    def NodeGraph "G" { def Shader "material_shader" { uniform token info:id = "UsdPreviewSurface" } }
}
def Material "Others" {
    def Shader "pbrshader" { uniform token info:id = "UsdPreviewSurface" }
    def Shader "Material_Shader" { uniform token info:id = "UsdPreviewSurface" }
}
def Material "None" {}
)");
    ASSERT_TRUE(st);
    struct Case {
        char const* material;
        // Path of the prim that has to be chosen.
        char const* chosen; // "" for none
    };
    // Where a name occurs twice, the later one in search order wins. /TwoPbr lists G/PBRShader and
    // then PBRShader, so the direct child is chosen; /TwoNamed lists other, material_shader and
    // G/material_shader, so the nested one is. In /Others both names differ from the preferred
    // ones by case, which leaves the first, pbrshader.
    Case const cases[] = {
        {"/One", "/One/anything"},
        {"/Both", "/Both/PBRShader"},
        {"/PbrFirst", "/PbrFirst/PBRShader"},
        {"/TwoPbr", "/TwoPbr/PBRShader"},
        {"/TwoNamed", "/TwoNamed/G/material_shader"},
        {"/Others", "/Others/pbrshader"},
        {"/None", ""},
    };
    for (Case const& c : cases) {
        UsdPrim const material = st->GetPrimAtPath(SdfPath(c.material));
        // The list goes in just as the search returned it, because position settles both repeated
        // names and the fallback to the first surface.
        UsdPrim const chosen = choosePreviewSurface(material, findPreviewSurfaces(material, UsdTimeCode::EarliestTime()));
        // Validity is checked before the path is asked for; an invalid prim becomes an empty
        // string, which is what the "/None" row compares with.
        EXPECT_EQ(chosen.IsValid() ? chosen.GetPath().GetString() : std::string(), c.chosen) << c.material;
    }
}

// The debug lines hang on a switch read once per process, so each answer
// runs in a child of its own.
TEST(MaterialSearchDeathTest, DebugLinesCountEverySurfaceFound)
{
    // The threadsafe style starts the test binary afresh for the child, instead of carrying on in
    // a forked copy where an earlier test may already have caused the switch to be read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both answers are set explicitly, so the result does not depend on the environment the tests
    // were started in, and "0" has to silence the lines although the variable exists.
    for (char const* value : {"1", "0"}) {
        bool const on = std::string(value) == "1";
        // The parent sees just the exit code: 0 for the expected log, 1 for a wrong one, 2 when
        // the stage did not open. The variable has to be set before anything reads the switch.
        // Commas inside the block must sit within parentheses, or the preprocessor would split the
        // macro's arguments there.
        EXPECT_EXIT(
            {
                ::setenv("TQ_USD_DEBUG", value, 1);
                tq::usd::test::StageFiles files;
                auto const st = files.open("debug.usda", R"(
def Material "Mat" {
    def Shader "a" { uniform token info:id = "UsdPreviewSurface" }
    def NodeGraph "G" { def Shader "b" { uniform token info:id = "UsdPreviewSurface" } }
    def Shader "c" { uniform token info:id = "UsdPreviewSurface" }
}
def Material "Bare" {}
def Material "Single" { def Shader "s" { uniform token info:id = "UsdPreviewSurface" } }
)");
                if (!st)
                    std::exit(2);
                tq_test::LogCapture log;
                for (char const* path : {"/Mat", "/Bare", "/Single"}) {
                    // Two lines are due for three materials. Mat has a, G/b and c, so its count of
                    // 3 includes the nested one; Bare has none; Single has one surface, which is
                    // no reason for a line.
                    UsdPrim const m = st->GetPrimAtPath(SdfPath(path));
                    // The chosen prim is dropped, as the log is what is being tested. The capture
                    // begins after the stage is open, so lines logged while opening it are not
                    // counted.
                    choosePreviewSurface(m, findPreviewSurfaces(m, UsdTimeCode::EarliestTime()));
                }
                bool const lines = log.count() == 2 && log.contains("there are 3 UsdPreviewSurface Shaders for material Mat.")
                                   && log.contains("no UsdPreviewSurface found for material Bare.");
                std::exit(on ? (lines ? 0 : 1) : (log.count() == 0 ? 0 : 1));
            },
            ::testing::ExitedWithCode(0), "")
            << value;
    }
}

} // namespace
