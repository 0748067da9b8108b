/*
 * Checks the lookup of value type names as layers spell them. FindType turns a text into a type
 * name object, which the tests compare by value type, role, array form and the names it answers
 * to. Two type names are equal only when both value type and role agree, so point3f and float3
 * differ although both hold a GfVec3f. The second test applies the same rule to legacy spellings.
 */
#include "usd/sdk/sdf/sdf_value_type_name.h"

#include <gtest/gtest.h>

namespace tq::usd {
namespace {

TEST(SdfValueTypeName, TheTypeNamesOfLayers)
{
    struct TypeCase {
        char const* name;
        // A reference is enough here, since the objects typeid yields live until the program ends.
        std::type_info const& type;
        char const* role;
        bool array;
    };
    TypeCase const cases[] = {
        {"bool", typeid(bool), "", false},
        {"int64", typeid(std::int64_t), "", false},
        {"half", typeid(GfHalf), "", false},
        {"token[]", typeid(VtArray<TfToken>), "", true},
        {"asset", typeid(SdfAssetPath), "", false},
        {"timecode", typeid(SdfTimeCode), "", false},
        {"float3", typeid(GfVec3f), "", false},
        {"point3f[]", typeid(VtArray<GfVec3f>), "Point", true},
        {"normal3f[]", typeid(VtArray<GfVec3f>), "Normal", true},
        {"color3f", typeid(GfVec3f), "Color", false},
        {"color4d[]", typeid(VtArray<GfVec4d>), "Color", true},
        {"texCoord2f[]", typeid(VtArray<GfVec2f>), "TextureCoordinate", true},
        {"quath", typeid(GfQuath), "", false},
        {"matrix4d", typeid(GfMatrix4d), "", false},
        {"frame4d", typeid(GfMatrix4d), "Frame", false},
    };
    // Each name is looked up once, and the object found is then checked from several sides.
    for (TypeCase const& c : cases) {
        SCOPED_TRACE(c.name);
        SdfValueTypeName const t = SdfSchema::GetInstance().FindType(c.name);
        // An unknown name gives a false object, so the row stops the test before its fields are
        // read.
        ASSERT_TRUE(t);
        EXPECT_TRUE(t == std::string(c.name));
        EXPECT_EQ(t.GetType(), c.type);
        EXPECT_EQ(t.GetRole(), c.role);
        EXPECT_EQ(t.IsArray(), c.array);
        // The default value must hold the very type the name stands for, an array type for names
        // with brackets.
        EXPECT_EQ(t.GetDefaultValue().GetType(), c.type);
        EXPECT_EQ(t.GetScalarType().IsArray(), false);
        // Going to the array form and back must end at the same scalar type, whether the row
        // started from a scalar such as color3f or from an array such as token[].
        EXPECT_EQ(t.GetArrayType().GetScalarType(), t.GetScalarType());
    }
    EXPECT_EQ(SdfValueTypeNames->Point3fArray, SdfSchema::GetInstance().FindType("point3f[]"));
    EXPECT_FALSE(SdfValueTypeNames->Point3f == SdfValueTypeNames->Float3); // one type, two roles
    EXPECT_FALSE(SdfSchema::GetInstance().FindType("float5"));
    // Names are case-sensitive: float3 exists, Float3 does not.
    EXPECT_FALSE(SdfSchema::GetInstance().FindType("Float3"));
    // A default-constructed name stands for no type and reports void.
    EXPECT_EQ(SdfValueTypeName().GetType(), typeid(void));
}

// Older layers spell types by their legacy names: each is the type of the
// same value type and role, equal to it and compared by any of its names,
// while the canonical name stays the one written today.
TEST(SdfValueTypeName, LegacyNamesAreTheTypesOfTheirValueAndRole)
{
    // A row with a canonical name is an alias and must equal that type. A row with null has a role
    // of its own, such as FaceIndex on a plain int, and so no modern name to match.
    struct AliasCase {
        char const* legacy;
        char const* canonical; // null: a type of its own
        std::type_info const& type;
        char const* role;
    };
    AliasCase const cases[] = {
        {"Vec2f[]", "float2[]", typeid(VtArray<GfVec2f>), ""},
        {"Vec3f", "float3", typeid(GfVec3f), ""},
        {"Vec3d[]", "double3[]", typeid(VtArray<GfVec3d>), ""},
        {"Vec4i", "int4", typeid(GfVec4i), ""},
        {"PointFloat[]", "point3f[]", typeid(VtArray<GfVec3f>), "Point"},
        {"Point", "point3d", typeid(GfVec3d), "Point"},
        {"NormalFloat[]", "normal3f[]", typeid(VtArray<GfVec3f>), "Normal"},
        {"ColorFloat", "color3f", typeid(GfVec3f), "Color"},
        {"Quatf", "quatf", typeid(GfQuatf), ""},
        {"Matrix4d", "matrix4d", typeid(GfMatrix4d), ""},
        {"Frame", "frame4d", typeid(GfMatrix4d), "Frame"},
        {"PointIndex[]", nullptr, typeid(VtArray<int>), "PointIndex"},
        {"FaceIndex", nullptr, typeid(int), "FaceIndex"},
        {"Transform", nullptr, typeid(GfMatrix4d), "Transform"},
    };
    for (AliasCase const& c : cases) {
        SCOPED_TRACE(c.legacy);
        SdfValueTypeName const legacy = SdfSchema::GetInstance().FindType(c.legacy);
        ASSERT_TRUE(legacy);
        EXPECT_EQ(legacy.GetType(), c.type);
        EXPECT_EQ(legacy.GetRole(), c.role);
        EXPECT_TRUE(legacy == std::string(c.legacy));
        // Rows without a canonical name end here: the legacy spelling is the name they are written
        // by, and there is no second type to look up.
        if (!c.canonical) {
            EXPECT_EQ(legacy.GetAsToken(), c.legacy);
            continue;
        }
        SdfValueTypeName const canonical = SdfSchema::GetInstance().FindType(c.canonical);
        EXPECT_EQ(legacy, canonical);
        // An alias gives up its own spelling when turned into a token: "Vec3f" comes back as
        // "float3".
        EXPECT_EQ(legacy.GetAsToken(), c.canonical);
        // The comparison also works from the other side, with the canonical type accepting the
        // legacy text.
        EXPECT_TRUE(canonical == c.legacy);
        EXPECT_EQ(legacy.GetArrayType(), canonical.GetArrayType());
    }
    // A role keeps types apart even under a legacy name.
    EXPECT_FALSE(SdfSchema::GetInstance().FindType("Vec3f") == SdfValueTypeNames->Point3f);
    // Both are arrays of GfVec2f, but the texture coordinate role keeps the type from answering to
    // the name without a role.
    EXPECT_FALSE(SdfValueTypeNames->TexCoord2fArray == "Vec2f[]");
}

} // namespace
} // namespace tq::usd
