// The root the import hangs a stage on: its name from the file, the stage
// metadata read beside it, the Blender flag, and the root transform from up
// axis and units, element by element.

#include "importer_usd_test_support.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

#include <string>

namespace {

using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::Node;
using usd_import_test::ImporterUsdTest;

// The double-precision cosine of the double nearest a quarter turn.
constexpr double c = 6.123233995736766e-17;

// The tests expect the root transform in the first entry of steps, so only that entry is read
// back.
Mat4d transformOf(Node node)
{
    return node[String("steps")][0ull][String("xform")].asMat4(false, nullptr);
}

// Returned as std::string so that the characters are copied before the temporary String is
// destroyed.
std::string displayName(Node node)
{
    return node[String("name")].asString(false, nullptr).buf();
}

class ImportRoot : public ImporterUsdTest {};

TEST_F(ImportRoot, TheRootIsAnXformNamedAfterTheFileItWasGiven)
{
    // One stage serves every case. It is opened as any.usda, so an expected name can only come
    // from the path handed to the importer.
    tq::usd::UsdStageRefPtr const opened = stage("def Xform \"a\" {}\n", "any.usda");
    struct Case {
        char const* file;
        char const* id;
    };
    // Each byte that is not a letter or digit becomes an underscore, and a name that does not
    // begin with a letter gets one more in front. The two UTF-8 bytes of the umlaut therefore give
    // two underscores plus the leading one. Its literal is split because the b and e that follow
    // would otherwise be read as part of the hex escape.
    for (Case const c : {Case{"chair.usda", "chair_usda"}, Case{"3d scan.usdz", "_3d_scan_usdz"},
                         Case{"\xc3\x9c"
                              "bersicht.usd",
                              "___bersicht_usd"},
                         Case{"scene", "scene"}}) {
        SCOPED_TRACE(c.file);
        // A root left from earlier must be replaced by a new node, yet stay in the scene.
        Node const before = scene.createNode(String("xform"), String("previous"), String());
        root = before;
        auto const imp = importer(std::string("/scenes/") + c.file);
        imp->stage = opened;
        imp->readStageFrame();
        ASSERT_TRUE(root);
        EXPECT_NE(root, before);
        EXPECT_TRUE(scene.findNode(String("previous")));
        EXPECT_TRUE(root.isTypeOf(String("xform")));
        EXPECT_STREQ(root.id().buf(), c.id);
        EXPECT_STREQ(imp->rootId.buf(), c.id);
        EXPECT_EQ(displayName(root), std::string(c.file));
        // Both nodes go, so that the id previous is free again for the next case.
        scene.removeNodes(tq::quelt_sdk::NodeVector{root, before});
    }
}

TEST_F(ImportRoot, ATakenNameGivesTheIdTheSceneChose)
{
    scene.createNode(String("xform"), String("chair_usda"), String());
    auto const imp = importer("/scenes/chair.usda");
    imp->stage = stage("", "chair.usda");
    imp->readStageFrame();
    ASSERT_TRUE(root);
    // Which id the scene picks is left open. What counts is that rootId follows the node actually
    // made, not the name that was asked for.
    EXPECT_STRNE(root.id().buf(), "chair_usda");
    EXPECT_EQ(imp->rootId, root.id());
}

TEST_F(ImportRoot, TheStageMetadataIsReadAsStatedAfterAReset)
{
    struct Case {
        char const* metadata;
        char const* upAxis;
        double metersPerUnit;
        bool yUp;
        bool hasDefaultPrim;
    };
    // The axis is trimmed but keeps its case, and yIsUp accepts either case: " y " is stored as
    // "y" and still counts as Y up. The last case states no metersPerUnit and gets 0.01, and its
    // default prim names nothing on the stage, so defaultPrim stays invalid.
    for (Case const c : {Case{"upAxis = \"Y\"\nmetersPerUnit = 0.01\ndefaultPrim = \"a\"", "Y", 0.01, true, true},
                         Case{"upAxis = \" y \"\nmetersPerUnit = 1", "y", 1.0, true, false},
                         Case{"upAxis = \"X\"\nmetersPerUnit = 2.5", "X", 2.5, false, false},
                         Case{"upAxis = \"Z\"\ndefaultPrim = \"missing\"", "Z", 0.01, false, false}}) {
        SCOPED_TRACE(c.metadata);
        auto const imp = importer("/scenes/meta.usda");
        imp->stage = stage(std::string("(\n") + c.metadata + "\n)\ndef Xform \"a\" {}\n", "meta.usda");
        // Set beforehand because no case carries the Blender key: only a reset inside
        // readStageFrame can clear it.
        imp->blenderGenerated = true;
        imp->readStageFrame();
        EXPECT_STREQ(imp->upAxis.buf(), c.upAxis);
        EXPECT_EQ(imp->metersPerUnit, c.metersPerUnit);
        EXPECT_EQ(imp->yIsUp(), c.yUp);
        EXPECT_EQ(imp->defaultPrim.IsValid(), c.hasDefaultPrim);
        EXPECT_FALSE(imp->blenderGenerated);
        EXPECT_TRUE(imp->timeCode.IsEarliestTime());
        // The render settings were read: the stage names none.
        EXPECT_EQ(imp->materialBindingPurposes.size(), 3u);
    }
}

TEST_F(ImportRoot, TheBlenderFlagNeedsTheIntOneOnTheDefaultPrim)
{
    struct Case {
        char const* customData;
        bool generated;
    };
    // Only the value 1 counts. Another nonzero value such as 2, or a missing key, leaves the flag
    // clear.
    for (Case const c : {Case{"int \"Blender:generated\" = 1", true}, Case{"int \"Blender:generated\" = 0", false},
                         Case{"int \"Blender:generated\" = 2", false}, Case{"int other = 1", false}}) {
        SCOPED_TRACE(c.customData);
        auto const imp = importer("/scenes/blender.usda");
        imp->stage = stage(std::string("(\ndefaultPrim = \"root\"\n)\ndef Xform \"root\" (customData = {") +
                               c.customData + "}) {}\n",
                           "blender.usda");
        imp->readStageFrame();
        imp->applyRootTransform();
        EXPECT_EQ(imp->blenderGenerated, c.generated);
    }
    // Without a default prim the flag stays clear and the transform is written.
    auto const imp = importer("/scenes/blender.usda");
    // The prim carries the key with value 1, but the stage names no default prim, so the key is
    // not looked at.
    imp->stage = stage("def Xform \"root\" (customData = {int \"Blender:generated\" = 1}) {}\n", "blender.usda");
    imp->readStageFrame();
    imp->metersPerUnit = 3.0;
    imp->applyRootTransform();
    EXPECT_FALSE(imp->blenderGenerated);
    // Element 0 holds the plain scale whichever axis is up, so 3.0 shows that the matrix was
    // written with the units set just above.
    EXPECT_EQ(transformOf(root)[0], 3.0);
}

TEST_F(ImportRoot, TheRootTransformTurnsYUpToZUpAndScalesByTheUnits)
{
    struct Case {
        char const* upAxis;
        double m;
        Mat4d expected;
    };
    Mat4d const identity = Mat4d::identity;
    // Taken four elements at a time, Y goes to m times (0, c, 1) and Z to m times (0, -1, c),
    // which turns Y up into Z up. Elements 5 and 10 hold c * m rather than zero, because the
    // cosine of the rounded quarter turn is not exactly zero and the comparison below is exact.
    Mat4d yUpCentimetres{};
    for (auto const& [i, v] : {std::pair<int, double>{0, 0.01}, {5, c * 0.01}, {6, 0.01}, {9, -0.01},
                               {10, c * 0.01}, {15, 1.0}})
        yUpCentimetres[i] = v;
    Mat4d yUpMetres{};
    for (auto const& [i, v] : {std::pair<int, double>{0, 1.0}, {5, c}, {6, 1.0}, {9, -1.0}, {10, c}, {15, 1.0}})
        yUpMetres[i] = v;
    // The scale touches the first three diagonal elements only; element 15 stays 1.
    Mat4d xUpScaled = Mat4d::identity;
    xUpScaled[0] = xUpScaled[5] = xUpScaled[10] = 0.5;
    // Only Y turns the root. X and an empty axis are handled like Z, with the scale alone.
    for (Case const& k : {Case{"Y", 0.01, yUpCentimetres}, Case{"Z", 1.0, identity}, Case{"Y", 1.0, yUpMetres},
                          Case{"X", 0.5, xUpScaled}, Case{"", 1.0, identity}}) {
        SCOPED_TRACE(std::string(k.upAxis) + " " + std::to_string(k.m));
        // No stage is opened here: applyRootTransform works from the root, the axis and the units,
        // which are all set by hand.
        root = scene.createNode(String("xform"), String("root"), String());
        auto const imp = importer("/scenes/xf.usda");
        imp->upAxis = k.upAxis;
        imp->metersPerUnit = k.m;
        imp->applyRootTransform();
        Mat4d const written = transformOf(root);
        // Every element is one product at most: exact.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(written[i], k.expected[i]) << "element " << i;
        scene.removeNodes(tq::quelt_sdk::NodeVector{root});
    }
}

} // namespace
