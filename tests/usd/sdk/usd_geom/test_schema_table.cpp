// The schema tables of the geometry, light, shading and render families
// against the fixture tool's dump: every built-in property of every type the
// tool knows, with its value type, variability and fallback.

#include "usd/sdk/usd/usd_collection_api.h"
#include "usd/sdk/usd/usd_schema_registry.h"
#include "usd/sdk/usd_geom/usd_geom_camera.h"
#include "usd/sdk/usd_geom/usd_geom_gprim.h"
#include "usd/sdk/usd_lux/usd_lux_lights.h"
#include "usd/sdk/usd_render/usd_render_settings.h"
#include "usd/sdk/usd_shade/usd_shade_material_binding_api.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <set>

namespace tq::usd {
namespace {

using nlohmann::json;

// Our own entries: the tool's build lacks these types.
std::set<std::string> const kOwnEntries{"Plane", "RenderSettings", "RenderProduct"};

// Widens n components to doubles. The pointer carries no length, so n must not exceed the size of
// the vector it came from. Widening a float is exact: 0.1f becomes about 0.10000000149, and it
// equals a number in the dump only if that number parses to the same double.
template <class T>
json components(T const* v, std::size_t n)
{
    json out = json::array();
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<double>(v[i]));
    return out;
}

// A fallback as the dump writes it: numbers as doubles, vectors as arrays.
json toJson(VtValue const& v)
{
    // No fallback at all turns into null, which is different from an empty array, written as [].
    if (v.IsEmpty())
        return nullptr;
    // Booleans stay booleans, so true does not compare equal to the number 1.
    if (v.IsHolding<bool>())
        return v.UncheckedGet<bool>();
    if (v.IsHolding<int>())
        return static_cast<double>(v.UncheckedGet<int>());
    if (v.IsHolding<float>())
        return static_cast<double>(v.UncheckedGet<float>());
    if (v.IsHolding<double>())
        return v.UncheckedGet<double>();
    if (v.IsHolding<TfToken>())
        return v.UncheckedGet<TfToken>().GetString();
    if (v.IsHolding<GfVec2f>())
        return components(v.UncheckedGet<GfVec2f>().data(), 2);
    if (v.IsHolding<GfVec2i>())
        return components(v.UncheckedGet<GfVec2i>().data(), 2);
    if (v.IsHolding<GfVec3f>())
        return components(v.UncheckedGet<GfVec3f>().data(), 3);
    // Shared by the array branches below. A value holds a single type, so at most one of them
    // fills it.
    json out = json::array();
    if (v.IsHolding<VtArray<GfVec3f>>()) {
        for (GfVec3f const& x : v.UncheckedGet<VtArray<GfVec3f>>())
            out.push_back(components(x.data(), 3));
        return out;
    }
    if (v.IsHolding<VtArray<GfVec4f>>()) {
        for (GfVec4f const& x : v.UncheckedGet<VtArray<GfVec4f>>())
            out.push_back(components(x.data(), 4));
        return out;
    }
    if (v.IsHolding<VtArray<int>>()) {
        for (int x : v.UncheckedGet<VtArray<int>>())
            out.push_back(static_cast<double>(x));
        return out;
    }
    if (v.IsHolding<VtArray<float>>()) {
        for (float x : v.UncheckedGet<VtArray<float>>())
            out.push_back(static_cast<double>(x));
        return out;
    }
    // A double holds integers exactly up to 2 to the 53rd, so 64-bit values beyond that could lose
    // digits here.
    if (v.IsHolding<VtArray<std::int64_t>>()) {
        for (std::int64_t x : v.UncheckedGet<VtArray<std::int64_t>>())
            out.push_back(static_cast<double>(x));
        return out;
    }
    if (v.IsHolding<VtArray<TfToken>>()) {
        for (TfToken const& x : v.UncheckedGet<VtArray<TfToken>>())
            out.push_back(x.GetString());
        return out;
    }
    // A type with no branch above turns into a string that names it, so the failed comparison
    // shows which conversion is absent. A new fallback type in the tables needs a branch here.
    return "<unconverted " + std::string(v.GetType().name()) + ">";
}

// Numbers in the dump are doubles parsed from text; compare them as such.
json normalised(json const& j)
{
    // Integers and floating numbers both become doubles, at any depth, because arrays are handled
    // by recursion. Strings, booleans and null pass through unchanged.
    if (j.is_number())
        return j.get<double>();
    if (j.is_array()) {
        json out = json::array();
        for (json const& x : j)
            out.push_back(normalised(x));
        return out;
    }
    return j;
}

// Typed schemas are looked up directly by name. Any other kind is treated as an applied API
// schema, which has no prim type of its own, so a definition is composed from an empty type name
// and that one schema. The caller checks the result for null.
UsdPrimDefinition const* definitionOf(json const& schema)
{
    UsdSchemaRegistry const& registry = UsdSchemaRegistry::GetInstance();
    TfToken const name(schema["schema"].get<std::string>());
    if (schema["kind"] == "typed")
        return registry.FindConcretePrimDefinition(name);
    return registry.BuildComposedPrimDefinition(TfToken(), {name});
}

// Walks the dump schema by schema: first the set of property names, then each property's kind,
// type, variability and fallback. SCOPED_TRACE adds the schema and property names to the failure
// messages from inside the loops.
TEST(UsdSchemaTable, MatchesTheFixtureToolsDump)
{
    // Using the classes links the families' tables.
    EXPECT_EQ(UsdGeomMesh::GetStaticSchemaName(), TfToken("Mesh"));
    EXPECT_EQ(UsdLuxLightAPI::GetStaticSchemaName(), TfToken("LightAPI"));
    EXPECT_EQ(UsdShadeMaterial::GetStaticSchemaName(), TfToken("Material"));
    EXPECT_EQ(UsdRenderSettings::GetStaticSchemaName(), TfToken("RenderSettings"));
    EXPECT_EQ(UsdCollectionAPI::GetStaticSchemaName(), TfToken("CollectionAPI"));

    std::ifstream in(std::string(QUELT_TEST_DATA_DIR) + "/usd/schemas/oracle_schemas.json");
    // Stops here when the file cannot be opened, before the parser is handed an unreadable stream.
    ASSERT_TRUE(in) << "the committed schema dump is missing";
    json const dump = json::parse(in);
    std::size_t checked = 0;
    for (json const& schema : dump["schemas"]) {
        std::string const name = schema["schema"].get<std::string>();
        // These names are passed over even if the dump lists them; the test below covers them
        // instead.
        if (kOwnEntries.count(name))
            continue;
        SCOPED_TRACE(name);
        UsdPrimDefinition const* def = definitionOf(schema);
        // A fatal check, because the definition is dereferenced next. One unknown schema therefore
        // ends the test, and the schemas after it are not compared.
        ASSERT_NE(def, nullptr);
        std::set<std::string> expectedNames, ourNames;
        for (json const& p : schema["properties"])
            expectedNames.insert(p["name"].get<std::string>());
        for (TfToken const& n : def->GetPropertyNames())
            ourNames.insert(n.GetString());
        // Comparing whole sets reports missing and extra properties alike, and the order of the
        // names does not matter.
        EXPECT_EQ(ourNames, expectedNames);
        for (json const& p : schema["properties"]) {
            std::string const propName = p["name"].get<std::string>();
            SCOPED_TRACE(propName);
            UsdSchemaProperty const* ours = def->GetPropertyDefinition(TfToken(propName));
            if (!ours)
                continue; // reported by the name comparison
            bool const relationship = p["kind"] == "relationship";
            EXPECT_EQ(ours->isRelationship, relationship);
            // A relationship has no value type or fallback to compare, so it also does not count
            // towards the total below.
            if (relationship)
                continue;
            // A null type name in the dump skips the type and variability checks, but the fallback
            // is still compared.
            if (!p["typeName"].is_null()) {
                EXPECT_EQ(ours->typeName.GetAsToken().GetString(), p["typeName"].get<std::string>());
                // Compares two yes or no answers: both sides must be uniform, or neither.
                EXPECT_EQ(ours->variability == SdfVariabilityUniform, p["variability"] == "uniform");
            }
            EXPECT_EQ(toJson(ours->fallback), normalised(p["fallback"]));
            ++checked;
        }
    }
    // Without a minimum, a dump with few or no schemas would pass after comparing next to nothing.
    // Only attributes whose fallback was compared are counted.
    EXPECT_GT(checked, 200u);
}

// These types are skipped by the comparison with the dump, so their expected values are written
// out here. A deliberate change to one of these fallbacks has to be made in this test too.
TEST(UsdSchemaTable, OurOwnEntriesKeepTheirFallbacks)
{
    UsdSchemaRegistry const& registry = UsdSchemaRegistry::GetInstance();
    EXPECT_EQ(UsdGeomPlane::GetStaticSchemaName(), TfToken("Plane"));
    UsdPrimDefinition const* plane = registry.FindConcretePrimDefinition(TfToken("Plane"));
    double width = 0.0;
    TfToken axis;
    EXPECT_TRUE(plane->GetAttributeFallbackValue(TfToken("width"), &width));
    EXPECT_EQ(width, 2.0);
    EXPECT_TRUE(plane->GetAttributeFallbackValue(TfToken("axis"), &axis));
    EXPECT_EQ(axis, TfToken("Z"));
    // This checks that the property exists, not what its fallback is.
    EXPECT_NE(plane->GetPropertyDefinition(TfToken("orientation")), nullptr);

    UsdPrimDefinition const* settings = registry.FindConcretePrimDefinition(TfToken("RenderSettings"));
    GfVec2i resolution;
    EXPECT_TRUE(settings->GetAttributeFallbackValue(TfToken("resolution"), &resolution));
    EXPECT_EQ(resolution, GfVec2i(2048, 1080));
    VtArray<TfToken> purposes;
    EXPECT_TRUE(settings->GetAttributeFallbackValue(TfToken("materialBindingPurposes"), &purposes));
    // Array equality includes the order, so "full" has to come first.
    EXPECT_EQ(purposes, (VtArray<TfToken>{TfToken("full"), TfToken("")}));
    EXPECT_NE(registry.FindConcretePrimDefinition(TfToken("RenderProduct"))->GetPropertyDefinition(TfToken("camera")),
              nullptr);
}

} // namespace
} // namespace tq::usd
