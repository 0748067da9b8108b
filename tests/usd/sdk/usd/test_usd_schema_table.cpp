// The schema table: IsA along bases, built-in and applied API schemas, the
// properties a definition holds, and the order GetAttributes lists them in.

#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_schema_base.h"
#include "usd/sdk/usd/usd_schema_registry.h"
#include "usd/sdk/usd/usd_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tq::usd {
namespace {

// Schema classes as a family would write them.
class TestXform : public UsdTyped {
public:
    // The kind is a compile-time constant beside the static name, so templates such as IsA<T> and
    // HasAPI<T> can read both without an object.
    static constexpr UsdSchemaKind schemaKind = UsdSchemaKind::ConcreteTyped;
    static TfToken const& GetStaticSchemaName()
    {
        // A function-local static is built once, on first use, and lives on, so the reference
        // returned stays valid for callers that keep it.
        static TfToken const name("Xform");
        return name;
    }
    // The default argument allows a schema object on an invalid prim; such an object tests false.
    explicit TestXform(UsdPrim const& prim = UsdPrim()) : UsdTyped(prim) {}
    TfToken const& GetSchemaTypeName() const override { return GetStaticSchemaName(); }
};

// An abstract type: no prim below is written as Imageable, yet Xform and Scope prims both answer
// to it through their bases.
class TestImageable : public UsdTyped {
public:
    static constexpr UsdSchemaKind schemaKind = UsdSchemaKind::AbstractTyped;
    static TfToken const& GetStaticSchemaName()
    {
        static TfToken const name("Imageable");
        return name;
    }
    explicit TestImageable(UsdPrim const& prim = UsdPrim()) : UsdTyped(prim) {}
    TfToken const& GetSchemaTypeName() const override { return GetStaticSchemaName(); }
};

// Derives from the API base and not from UsdTyped, so the object's validity does not hang on the
// prim's type name or on whether the schema was applied.
class TestOrderAPI : public UsdAPISchemaBase {
public:
    static constexpr UsdSchemaKind schemaKind = UsdSchemaKind::SingleApplyAPI;
    static TfToken const& GetStaticSchemaName()
    {
        static TfToken const name("TestOrderAPI");
        return name;
    }
    explicit TestOrderAPI(UsdPrim const& prim = UsdPrim()) : UsdAPISchemaBase(prim) {}
    TfToken const& GetSchemaTypeName() const override { return GetStaticSchemaName(); }
};

// Both tests that use these entries call this first, so each can run alone; when both run in one
// process the same names are registered a second time, which must leave the table as it was.
void registerTestEntries()
{
    // TestOrderType derives from Xform and has TestOrderAPI built in, so its prims get properties
    // from three places: their own entry, the Xform bases and the API schema. In TestMultiAPI the
    // __INSTANCE_NAME__ part is replaced for each applied instance, so "one" yields multi:one:on.
    UsdSchemaRegistry::GetInstance().RegisterSchemas({
        {TfToken("TestOrderType"), TfToken("Xform"), UsdSchemaKind::ConcreteTyped, {TfToken("TestOrderAPI")},
         {UsdSchemaProperty::Attribute("a5", SdfValueTypeNames->Float, SdfVariabilityVarying, VtValue(0.5f)),
          UsdSchemaProperty::Attribute("b", SdfValueTypeNames->Float, SdfVariabilityVarying, VtValue(9.0f))}},
        {TfToken("TestOrderAPI"), TfToken(), UsdSchemaKind::SingleApplyAPI, {},
         {UsdSchemaProperty::Attribute("c", SdfValueTypeNames->Int, SdfVariabilityUniform, VtValue(3)),
          UsdSchemaProperty::Relationship("rel")}},
        {TfToken("TestMultiAPI"), TfToken(), UsdSchemaKind::MultipleApplyAPI, {},
         {UsdSchemaProperty::Attribute("multi:__INSTANCE_NAME__:on", SdfValueTypeNames->Bool, SdfVariabilityUniform,
                                       VtValue(true))}},
    });
}

// Keeps the order GetAttributes gives, so comparing the result with a list checks the order as
// well as the names.
std::vector<std::string> attributeNames(UsdPrim const& prim)
{
    std::vector<std::string> out;
    for (UsdAttribute const& a : prim.GetAttributes())
        out.push_back(a.GetName().GetString());
    return out;
}

TEST(UsdSchemaTable, IsAFollowsBasesAndSchemaObjectsTestTheirPrim)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("types.usda", R"(
def Xform "X" {}
def Scope "S" {}
def "Untyped" {}
def Unknown "U" {}
)");
    ASSERT_TRUE(stage);
    UsdPrim const x = stage->GetPrimAtPath(SdfPath("/X"));
    UsdPrim const s = stage->GetPrimAtPath(SdfPath("/S"));
    UsdPrim const untyped = stage->GetPrimAtPath(SdfPath("/Untyped"));
    UsdPrim const unknown = stage->GetPrimAtPath(SdfPath("/U"));
    EXPECT_TRUE(x.IsA<TestXform>());
    EXPECT_TRUE(x.IsA<TestImageable>());
    EXPECT_TRUE(x.IsA<UsdTyped>());
    EXPECT_TRUE(x.IsA(TfToken("Xformable")));
    EXPECT_FALSE(s.IsA<TestXform>());
    EXPECT_TRUE(s.IsA<TestImageable>());
    EXPECT_FALSE(s.IsA(TfToken("Xformable")));
    // No type name, or one the table does not know, matches no schema; the unknown name can still
    // be read back from the prim.
    EXPECT_FALSE(untyped.IsA<UsdTyped>());
    EXPECT_FALSE(unknown.IsA<TestImageable>());
    EXPECT_EQ(unknown.GetTypeName(), "Unknown");

    // The object's truth value is the IsA test of its prim: a Scope held in a TestXform is false,
    // while the same Scope in a TestImageable is true.
    EXPECT_TRUE(TestXform(x));
    EXPECT_FALSE(TestXform(s));
    EXPECT_TRUE(TestImageable(s));
    EXPECT_FALSE(TestXform(UsdPrim()));
    EXPECT_EQ(TestXform(x).GetPath(), SdfPath("/X"));
    EXPECT_EQ(TestXform(x).GetPrim(), x);
    EXPECT_TRUE(TestXform(x).IsConcrete());
    EXPECT_TRUE(UsdTyped::Get(stage, SdfPath("/S")));
    EXPECT_FALSE(UsdTyped::Get(stage, SdfPath("/Untyped")));
}

// Runs of digits compare as numbers, so a5, a9, a10 come in that order, where plain character
// order would put a10 first. The layer writes its attributes out of order, so the authored order
// cannot pass by chance.
TEST(UsdSchemaTable, AttributesListInDictionaryOrderWithTheBuiltInsInPlace)
{
    registerTestEntries();
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("order.usda", R"(
def TestOrderType "P" {
    float b = 1
    float a10 = 1
    float A = 1
    float _x = 1
    float a9 = 1
}
)");
    ASSERT_TRUE(stage);
    UsdPrim const p = stage->GetPrimAtPath(SdfPath("/P"));
    // Built-ins of the type, its bases and its built-in API schema join the
    // authored ones; "b" is both.
    EXPECT_EQ(attributeNames(p), (std::vector<std::string>{"_x", "A", "a5", "a9", "a10", "b", "c", "purpose",
                                                           "visibility", "xformOpOrder"}));
    EXPECT_TRUE(p.HasAPI<TestOrderAPI>());
    EXPECT_TRUE(p.HasRelationship(TfToken("rel")));
    // Nothing is authored for a5, so the read gives the registered 0.5. For b the authored 1 wins
    // over the registered 9, and c gets its 3 from the built-in API schema.
    float a5 = 0.0f;
    EXPECT_TRUE(p.GetAttribute(TfToken("a5")).Get(&a5));
    EXPECT_EQ(a5, 0.5f);
    float b = 0.0f;
    EXPECT_TRUE(p.GetAttribute(TfToken("b")).Get(&b));
    EXPECT_EQ(b, 1.0f);
    int c = 0;
    EXPECT_TRUE(p.GetAttribute(TfToken("c")).Get(&c));
    EXPECT_EQ(c, 3);
    // Counts only what the layer wrote: b, a10, A, _x and a9. The built-ins listed above do not
    // add to it.
    EXPECT_EQ(p.GetAuthoredPropertyNames().size(), 5u);
}

TEST(UsdSchemaTable, AppliedAPISchemasAddTheirPropertiesPerInstance)
{
    registerTestEntries();
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("apis.usda", R"(
def Xform "P" ( prepend apiSchemas = ["TestOrderAPI", "TestMultiAPI:one"] ) {}
def Xform "Q" {}
)");
    ASSERT_TRUE(stage);
    UsdPrim const p = stage->GetPrimAtPath(SdfPath("/P"));
    UsdPrim const q = stage->GetPrimAtPath(SdfPath("/Q"));
    EXPECT_TRUE(p.HasAPI<TestOrderAPI>());
    // Without an instance name, one applied instance is enough; with a name, that very instance
    // must be applied.
    EXPECT_TRUE(p.HasAPI(TfToken("TestMultiAPI")));
    EXPECT_TRUE(p.HasAPI(TfToken("TestMultiAPI"), TfToken("one")));
    EXPECT_FALSE(p.HasAPI(TfToken("TestMultiAPI"), TfToken("two")));
    EXPECT_FALSE(q.HasAPI<TestOrderAPI>());
    bool on = false;
    EXPECT_TRUE(p.GetAttribute(TfToken("multi:one:on")).Get(&on));
    EXPECT_TRUE(on);
    int c = 0;
    EXPECT_TRUE(p.GetAttribute(TfToken("c")).Get(&c));
    // Q has the same type as P but no applied schemas, which shows that the properties come from
    // the prim's own apiSchemas and do not leak to other Xform prims.
    EXPECT_FALSE(q.GetAttribute(TfToken("c")).Get(&c));
    // An API schema object suits any valid prim.
    EXPECT_TRUE(TestOrderAPI(q));
    EXPECT_TRUE(TestOrderAPI(q).IsAPISchema());
}

} // namespace
} // namespace tq::usd
