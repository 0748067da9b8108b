// The stage's render settings as the importer keeps them: purposes in the
// order they are tried, the products that name valid prims, and the cameras
// of the first product only.

#include "importer_usd_test_support.h"

#include <string>
#include <vector>

namespace {

using usd_import_test::ImporterUsdTest;
using usd_import_test::texts;

// A stage whose settings author the given purposes line (none when empty).
std::string settingsStage(std::string const& purposes)
{
    // The layer metadata renderSettingsPrimPath is what makes the prim the stage's settings; the
    // prim's name and place alone don't.
    return R"((
    renderSettingsPrimPath = "/Render/Settings"
)
def Scope "Render" {
    def RenderSettings "Settings" {
        )" + purposes + R"(
    }
}
)";
}

class RenderSettings : public ImporterUsdTest {
protected:
    // Reads the settings of a stage written under the given name and returns the purposes as text.
    // A stage that fails to open gives a marker no case expects, so the comparison fails readably
    // instead of the importer reading a null stage.
    std::vector<std::string> purposesOf(std::string const& body, std::string const& name)
    {
        auto imp = importer();
        imp->stage = stage(body, name);
        if (!imp->stage)
            return {"no stage"};
        imp->readRenderSettings();
        return texts(imp->materialBindingPurposes);
    }
};

TEST_F(RenderSettings, AStageWithoutSettingsTriesFullPreviewThenAll)
{
    auto imp = importer();
    // A settings prim sits at the usual path, but no metadata points to it, so it's ignored and
    // the importer's own list applies.
    imp->stage = stage("def Scope \"Render\" { def RenderSettings \"Settings\" {} }\n");
    ASSERT_TRUE(imp->stage);
    imp->readRenderSettings();
    EXPECT_FALSE(imp->renderSettings);
    EXPECT_EQ(texts(imp->materialBindingPurposes), (std::vector<std::string>{"full", "preview", ""}));
    EXPECT_TRUE(imp->renderProducts.empty());
    EXPECT_TRUE(imp->renderCameraPaths.empty());
}

// The empty purpose is added at the end unless it's already last: ["preview"] becomes preview, "",
// while ["", "full"] gains a second "". An authored empty list gives preview before full, the
// reverse of a stage without settings.
TEST_F(RenderSettings, PurposesAsAuthoredWithTheAllPurposeBindingLast)
{
    struct Case {
        char const* purposes;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        // Unauthored: the schema's fallback, whose last entry is already "".
        {"", {"full", ""}},
        {"uniform token[] materialBindingPurposes = []", {"preview", "full", ""}},
        {"uniform token[] materialBindingPurposes = [\"preview\"]", {"preview", ""}},
        {"uniform token[] materialBindingPurposes = [\"\", \"full\"]", {"", "full", ""}},
        {"uniform token[] materialBindingPurposes = [\"full\", \"\"]", {"full", ""}},
    };
    // Gives the five stages the separate file names p0.usda to p4.usda.
    int n = 0;
    for (Case const& c : cases)
        EXPECT_EQ(purposesOf(settingsStage(c.purposes), "p" + std::to_string(n++) + ".usda"), c.expected)
            << c.purposes;
}

// The missing target is dropped without stopping the rest, which makes "Product" the first valid
// product. Neither the second product's camera nor the settings' own one joins the list.
TEST_F(RenderSettings, CamerasComeFromTheFirstValidProductOnly)
{
    auto imp = importer();
    imp->stage = stage(R"((
    renderSettingsPrimPath = "/Render/Settings"
)
def Scope "Render" {
    def RenderSettings "Settings" {
        rel products = [</Render/Missing>, </Render/Product>, </Render/Second>]
        rel camera = </Cams/Own>
    }
    def RenderProduct "Product" { rel camera = [</Cams/B>, </Cams/A>] }
    def RenderProduct "Second" { rel camera = </Cams/C> }
}
def Scope "Cams" {
    def Camera "A" {}
    def Camera "B" {}
    def Camera "C" {}
    def Camera "Own" {}
}
)");
    ASSERT_TRUE(imp->stage);
    imp->readRenderSettings();
    EXPECT_TRUE(imp->renderSettings);
    ASSERT_EQ(imp->renderProducts.size(), 2u);
    EXPECT_EQ(imp->renderProducts[0].GetPath().GetString(), "/Render/Product");
    EXPECT_EQ(imp->renderProducts[1].GetPath().GetString(), "/Render/Second");
    // The cameras keep the order of the relationship, B before A, and aren't sorted. The paths
    // have no prefix because this test leaves the root id unset.
    EXPECT_EQ(texts(imp->renderCameraPaths), (std::vector<std::string>{"/Cams/B", "/Cams/A"}));
}

// The settings' own camera is what a product without one, and settings
// without products, render through.
TEST_F(RenderSettings, SettingsWithoutAProductCameraRenderThroughTheirOwn)
{
    struct Case {
        char const* what;
        char const* products;
    };
    // Both cases must reach the same camera: one has no product to ask, the other has a valid
    // product that names none.
    Case const cases[] = {
        {"no products", ""},
        {"a product without a camera", "rel products = </Product>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto imp = importer();
        imp->stage = stage(std::string(R"((
    renderSettingsPrimPath = "/Settings"
)
def RenderSettings "Settings" {
    rel camera = </Cam>
    )") + c.products + R"(
}
def RenderProduct "Product" {}
def Camera "Cam" {}
)",
                           std::string(c.what) + ".usda");
        ASSERT_TRUE(imp->stage);
        // Set before the read, because the prefix goes into the stored paths: /Cam is kept as
        // "root/Cam".
        imp->rootId = tq::String("root");
        imp->readRenderSettings();
        EXPECT_TRUE(imp->renderSettings);
        EXPECT_EQ(texts(imp->renderCameraPaths), (std::vector<std::string>{"root/Cam"}));
        // No purposes are authored, so this is the schema's fallback, unaffected by the products.
        EXPECT_EQ(texts(imp->materialBindingPurposes), (std::vector<std::string>{"full", ""}));
    }
}

} // namespace
