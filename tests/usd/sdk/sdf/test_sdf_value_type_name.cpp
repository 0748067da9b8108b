#include "usd/sdk/sdf/sdf_value_type_name.h"

#include <gtest/gtest.h>

namespace tq::usd {
namespace {

TEST(SdfValueTypeName, TheTypeNamesOfLayers)
{
    struct TypeCase {
        char const* name;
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
    for (TypeCase const& c : cases) {
        SCOPED_TRACE(c.name);
        SdfValueTypeName const t = SdfSchema::GetInstance().FindType(c.name);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t == std::string(c.name));
        EXPECT_EQ(t.GetType(), c.type);
        EXPECT_EQ(t.GetRole(), c.role);
        EXPECT_EQ(t.IsArray(), c.array);
        EXPECT_EQ(t.GetDefaultValue().GetType(), c.type);
        EXPECT_EQ(t.GetScalarType().IsArray(), false);
        EXPECT_EQ(t.GetArrayType().GetScalarType(), t.GetScalarType());
    }
    EXPECT_EQ(SdfValueTypeNames->Point3fArray, SdfSchema::GetInstance().FindType("point3f[]"));
    EXPECT_FALSE(SdfValueTypeNames->Point3f == SdfValueTypeNames->Float3); // one type, two roles
    EXPECT_FALSE(SdfSchema::GetInstance().FindType("float5"));
    EXPECT_FALSE(SdfSchema::GetInstance().FindType("Float3"));
    EXPECT_EQ(SdfValueTypeName().GetType(), typeid(void));
}

} // namespace
} // namespace tq::usd
