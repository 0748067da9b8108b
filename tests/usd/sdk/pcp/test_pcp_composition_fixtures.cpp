// Composition checked against the fixture tool: each multi-layer fixture of
// tests/data/usd/composition has beside it the tool's flattening of its
// stage (*.flat.usda). Our composed stage must read as our reading of that
// flat layer: the same prims, types, specifiers, metadata, properties with
// their default and first-sample values, targets and connections. Asset
// paths are compared without the folder they were resolved in.

#include "tests/usd/sdk/diagnostics_recorder.h"
#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_relationship.h"
#include "usd/sdk/usd/usd_stage.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace tq::usd {
namespace {

std::string compositionDir()
{
    return std::string(QUELT_TEST_DATA_DIR) + "/usd/composition";
}

// The text of an asset path as the tool would write it, without the machine
// folder the stage was resolved in.
std::string strippedAsset(SdfAssetPath const& asset)
{
    std::string path = asset.GetResolvedPath().empty() ? asset.GetAssetPath() : asset.GetResolvedPath();
    std::string const ours = compositionDir() + "/";
    if (path.rfind(ours, 0) == 0)
        return path.substr(ours.size());
    // The tool's folder: "/work/dir<N>/".
    if (path.rfind("/work/dir", 0) == 0) {
        std::size_t const slash = path.find('/', 6);
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return path;
}

std::string describeValue(VtValue const& v)
{
    std::ostringstream out;
    if (v.IsEmpty())
        out << "(none)";
    else if (v.IsHolding<double>())
        out << v.UncheckedGet<double>();
    else if (v.IsHolding<float>())
        out << v.UncheckedGet<float>();
    else if (v.IsHolding<int>())
        out << v.UncheckedGet<int>();
    else if (v.IsHolding<TfToken>())
        out << v.UncheckedGet<TfToken>().GetString();
    else if (v.IsHolding<std::string>())
        out << v.UncheckedGet<std::string>();
    else if (v.IsHolding<SdfAssetPath>())
        out << "@" << strippedAsset(v.UncheckedGet<SdfAssetPath>()) << "@";
    else if (v.IsHolding<VtDictionary>()) {
        out << "{";
        for (auto const& [key, value] : v.UncheckedGet<VtDictionary>())
            out << key << "=" << describeValue(value) << ";";
        out << "}";
    } else
        out << "<" << v.GetType().name() << (v == v ? "" : "?") << ">";
    return out.str();
}

std::string describeMeta(UsdObject const& o, char const* key)
{
    VtValue v;
    o.GetMetadata(TfToken(key), &v);
    return std::string(key) + "=" + describeValue(v) + " ";
}

// One line per prim and per property, in namespace order.
void describeOwn(UsdPrim const& prim, std::ostringstream& out)
{
    out << prim.GetPath().GetString() << " " << prim.GetTypeName().GetString() << " spec=" << prim.GetSpecifier()
        << " " << describeMeta(prim, "kind") << describeMeta(prim, "active") << describeMeta(prim, "instanceable")
        << describeMeta(prim, "customData") << "\n";
    for (UsdProperty const& property : prim.GetAuthoredProperties()) {
        out << "  ." << property.GetName().GetString();
        if (prim.HasRelationship(property.GetName())) {
            SdfPathVector targets;
            prim.GetRelationship(property.GetName()).GetTargets(&targets);
            out << " targets";
            for (SdfPath const& t : targets)
                out << " " << t.GetString();
        } else {
            UsdAttribute const a = prim.GetAttribute(property.GetName());
            VtValue def, first;
            a.Get(&def, UsdTimeCode::Default());
            a.Get(&first, UsdTimeCode::EarliestTime());
            std::vector<double> times;
            a.GetTimeSamples(&times);
            out << " " << a.GetTypeName().GetAsToken().GetString() << " var=" << a.GetVariability()
                << " default=" << describeValue(def) << " first=" << describeValue(first) << " times=";
            for (double t : times)
                out << t << ",";
            SdfPathVector sources;
            a.GetConnections(&sources);
            for (SdfPath const& s : sources)
                out << " <- " << s.GetString();
        }
        out << "\n";
    }
}

void describe(UsdPrim const& prim, std::ostringstream& out)
{
    describeOwn(prim, out);
    for (UsdPrim const& child : prim.GetAllChildren())
        describe(child, out);
}

std::string describeStage(std::string const& path)
{
    UsdStageRefPtr const stage = UsdStage::Open(path);
    if (!stage)
        return "(no stage)";
    std::ostringstream out;
    describe(stage->GetPseudoRoot(), out);
    return out.str();
}

TEST(PcpCompositionFixtures, ComposedStagesReadAsTheToolsFlattening)
{
    test::DiagnosticsRecorder recorder;
    for (char const* name : {"ext_ref", "int_ref", "default_prim_ref", "payload", "ref_offset", "nested_ref",
                             "list_edits", "targets", "ancestral", "livrps", "implied_inherit", "variant_select",
                             "variant_ref_binding", "inherit_in_ref", "internal_ref_classes"}) {
        std::string const composed = describeStage(compositionDir() + "/" + name + ".usda");
        std::string const flat = describeStage(compositionDir() + "/" + name + ".flat.usda");
        EXPECT_EQ(composed, flat) << name;
    }
    for (std::string const& e : recorder.entries())
        EXPECT_EQ(e.rfind("E:", 0), std::string::npos) << e;
}

// Every prim as a renderer sees it: the active, defined, concrete ones, with
// instances through their prototypes' content under the instance's own
// path, and the tool's flattened prototypes, which only stand in for that
// content, left out.
void describeSeen(UsdPrim const& prim, std::ostringstream& out)
{
    if (prim.GetParent().IsPseudoRoot() && prim.GetName().GetString().rfind("Flattened_Prototype_", 0) == 0)
        return;
    if (!prim.IsPseudoRoot())
        describeOwn(prim, out);
    for (UsdPrim const& child : prim.GetFilteredChildren(UsdTraverseInstanceProxies()))
        describeSeen(child, out);
}

std::string describeSeenStage(std::string const& path)
{
    UsdStageRefPtr const stage = UsdStage::Open(path);
    if (!stage)
        return "(no stage)";
    std::ostringstream out;
    describeSeen(stage->GetPseudoRoot(), out);
    return out.str();
}

// Instances whose prototypes carry classes, classes overridden across a
// reference, and instances of prims below a deactivated one: what every
// instance shows must be what the tool's flattening shows there.
TEST(PcpCompositionFixtures, InstancesShowWhatTheToolsFlatteningShows)
{
    test::DiagnosticsRecorder recorder;
    for (char const* name : {"instance_inherits", "class_across_ref", "instancing"}) {
        std::string const composed = describeSeenStage(compositionDir() + "/" + name + ".usda");
        std::string const flat = describeSeenStage(compositionDir() + "/" + name + ".flat.usda");
        EXPECT_EQ(composed, flat) << name;
    }
    for (std::string const& e : recorder.entries())
        EXPECT_EQ(e.rfind("E:", 0), std::string::npos) << e;
}

// Replaces every occurrence of from by to.
std::string replaced(std::string text, std::string const& from, std::string const& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The prototype's content with its own path written as "<P>".
std::string describePrototype(UsdPrim const& prototype)
{
    std::ostringstream out;
    for (UsdPrim const& child : prototype.GetAllChildren())
        describe(child, out);
    return replaced(out.str(), prototype.GetPath().GetString() + "/", "<P>/");
}

// The flattened prototype an instance of the tool's flat layer references.
SdfPath flatPrototypeOf(SdfLayer const& layer, SdfPath const& instance)
{
    VtValue const refs = layer.GetField(instance, SdfFieldKeys->References);
    if (!refs.IsHolding<SdfReferenceListOp>())
        return {};
    std::vector<SdfReference> const items = refs.UncheckedGet<SdfReferenceListOp>().GetAppliedItems();
    return items.empty() ? SdfPath() : items.front().GetPrimPath();
}

TEST(PcpCompositionFixtures, InstancesShareThePrototypesTheToolFlattens)
{
    test::DiagnosticsRecorder recorder;
    UsdStageRefPtr const stage = UsdStage::Open(compositionDir() + "/instancing.usda");
    UsdStageRefPtr const flat = UsdStage::Open(compositionDir() + "/instancing.flat.usda");
    ASSERT_TRUE(stage && flat);
    SdfLayerRefPtr const flatLayer = flat->GetRootLayer();

    std::size_t flattenedPrototypes = 0;
    for (UsdPrim const& root : flat->GetPseudoRoot().GetAllChildren())
        flattenedPrototypes += root.GetName().GetString().rfind("Flattened_Prototype_", 0) == 0;
    std::vector<UsdPrim> const prototypes = stage->GetPrototypes();
    ASSERT_EQ(prototypes.size(), flattenedPrototypes);
    for (std::size_t i = 0; i < prototypes.size(); ++i) {
        EXPECT_EQ(prototypes[i].GetPath().GetString(), "/__Prototype_" + std::to_string(i + 1));
        EXPECT_TRUE(prototypes[i].IsPrototype());
    }

    // Instances that share a flattened prototype share ours, with its content.
    std::map<std::string, std::string> ourOfFlat;
    for (UsdPrim const& prim : stage->GetPrimAtPath(SdfPath("/Kitchen")).GetAllChildren()) {
        SdfPath const flatPrototype = flatPrototypeOf(*flatLayer, prim.GetPath());
        if (flatPrototype.IsEmpty()) {
            EXPECT_FALSE(prim.IsInstance()) << prim.GetPath().GetString();
            EXPECT_FALSE(prim.GetChildren().empty()) << prim.GetPath().GetString();
            continue;
        }
        ASSERT_TRUE(prim.IsInstance()) << prim.GetPath().GetString();
        UsdPrim const prototype = prim.GetPrototype();
        ASSERT_TRUE(prototype);
        auto const [it, added] = ourOfFlat.emplace(flatPrototype.GetString(), prototype.GetPath().GetString());
        EXPECT_EQ(it->second, prototype.GetPath().GetString()) << prim.GetPath().GetString();
        EXPECT_TRUE(prim.GetChildren().empty());
        EXPECT_EQ(prim.GetFilteredChildren(UsdTraverseInstanceProxies()).size(), prototype.GetChildren().size());
        if (added) {
            EXPECT_EQ(describePrototype(prototype), describePrototype(flat->GetPrimAtPath(flatPrototype)))
                << prim.GetPath().GetString();
        }
        // The instance's own opinions stay on it.
        EXPECT_EQ(prim.GetAuthoredPropertyNames(), flat->GetPrimAtPath(prim.GetPath()).GetAuthoredPropertyNames());
    }
    EXPECT_EQ(ourOfFlat.size(), 3u);
    // Instances inside a referenced set share the same prototype; the set's
    // own overrides below them are not seen.
    UsdPrim const chair = stage->GetPrimAtPath(SdfPath("/Kitchen/Chair_1")).GetPrototype();
    for (char const* path : {"/Kitchen/Set/SetChair_1", "/Kitchen/Set/SetChair_2"}) {
        UsdPrim const setChair = stage->GetPrimAtPath(SdfPath(path));
        EXPECT_EQ(setChair.GetPrototype(), chair) << path;
        EXPECT_EQ(flatPrototypeOf(*flatLayer, SdfPath(path)), flatPrototypeOf(*flatLayer, SdfPath("/Kitchen/Chair_1")))
            << path;
    }
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Kitchen/Set/SetChair_2/Seat")).GetAttribute(TfToken("ignored")));

    // The cup's prototype, met inside the table's, comes first.
    UsdPrim const cup = stage->GetPrimAtPath(SdfPath("/Kitchen/Table_1/Cup"));
    ASSERT_TRUE(cup);
    EXPECT_TRUE(cup.IsInstanceProxy());
    ASSERT_TRUE(cup.GetPrototype());
    UsdPrim const table = stage->GetPrimAtPath(SdfPath("/Kitchen/Table_1")).GetPrototype();
    EXPECT_LT(cup.GetPrototype().GetPath(), table.GetPath());
    EXPECT_TRUE(table.GetChild(TfToken("Cup")).IsInstance());
    EXPECT_TRUE(table.GetChild(TfToken("Top")).IsInPrototype());
    // Through two instances on the way down.
    UsdPrim const body = stage->GetPrimAtPath(SdfPath("/Kitchen/Table_2/Cup/Body"));
    ASSERT_TRUE(body);
    EXPECT_TRUE(body.IsInstanceProxy());
    EXPECT_EQ(body.GetPrimData(), cup.GetPrototype().GetChild(TfToken("Body")).GetPrimData());
    for (std::string const& e : recorder.entries())
        EXPECT_EQ(e.rfind("E:", 0), std::string::npos) << e;
}

} // namespace
} // namespace tq::usd
