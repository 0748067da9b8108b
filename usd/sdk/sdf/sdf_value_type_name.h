/*
 * Gives each value type a handle that holds one pointer, and two ways to get it: by field through
 * SdfValueTypeNames, or by name through SdfSchema. Both lead to the same shared entries, so a type
 * found by name equals the field of that type. TQ_USD_VALUE_TYPES is the one list behind the
 * fields: it is expanded here to declare them and again in the registry to fill them. Legacy names
 * are not in that list; they are either further names of a listed type or types without a field.
 */
#pragma once

// The value types of attributes, by their names in layers ("float3",
// "point3f[]", "texCoord2f", "token"): each names a C++ type (the element
// type for a scalar, VtArray of it for an array), a role that tells how the
// numbers are meant (Point, Vector, Normal, Color, TextureCoordinate, Frame,
// or none) and a default value.

#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/gf/gf_quat.h"
#include "usd/sdk/gf/gf_vec.h"
#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/vt/vt_value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

namespace tq::usd {

// Field, name in layers, C++ type, role.
#define TQ_USD_VALUE_TYPES(X)                                                                                  \
    X(Bool, "bool", bool, "")                                                                                  \
    X(UChar, "uchar", unsigned char, "")                                                                       \
    X(Int, "int", int, "")                                                                                     \
    X(UInt, "uint", unsigned int, "")                                                                          \
    X(Int64, "int64", std::int64_t, "")                                                                        \
    X(UInt64, "uint64", std::uint64_t, "")                                                                     \
    X(Half, "half", GfHalf, "")                                                                                \
    X(Float, "float", float, "")                                                                               \
    X(Double, "double", double, "")                                                                            \
    X(TimeCode, "timecode", SdfTimeCode, "")                                                                   \
    X(String, "string", std::string, "")                                                                       \
    X(Token, "token", TfToken, "")                                                                             \
    X(Asset, "asset", SdfAssetPath, "")                                                                        \
    X(Int2, "int2", GfVec2i, "")                                                                               \
    X(Int3, "int3", GfVec3i, "")                                                                               \
    X(Int4, "int4", GfVec4i, "")                                                                               \
    X(Half2, "half2", GfVec2h, "")                                                                             \
    X(Half3, "half3", GfVec3h, "")                                                                             \
    X(Half4, "half4", GfVec4h, "")                                                                             \
    X(Float2, "float2", GfVec2f, "")                                                                           \
    X(Float3, "float3", GfVec3f, "")                                                                           \
    X(Float4, "float4", GfVec4f, "")                                                                           \
    X(Double2, "double2", GfVec2d, "")                                                                         \
    X(Double3, "double3", GfVec3d, "")                                                                         \
    X(Double4, "double4", GfVec4d, "")                                                                         \
    X(Point3h, "point3h", GfVec3h, "Point")                                                                    \
    X(Point3f, "point3f", GfVec3f, "Point")                                                                    \
    X(Point3d, "point3d", GfVec3d, "Point")                                                                    \
    X(Vector3h, "vector3h", GfVec3h, "Vector")                                                                 \
    X(Vector3f, "vector3f", GfVec3f, "Vector")                                                                 \
    X(Vector3d, "vector3d", GfVec3d, "Vector")                                                                 \
    X(Normal3h, "normal3h", GfVec3h, "Normal")                                                                 \
    X(Normal3f, "normal3f", GfVec3f, "Normal")                                                                 \
    X(Normal3d, "normal3d", GfVec3d, "Normal")                                                                 \
    X(Color3h, "color3h", GfVec3h, "Color")                                                                    \
    X(Color3f, "color3f", GfVec3f, "Color")                                                                    \
    X(Color3d, "color3d", GfVec3d, "Color")                                                                    \
    X(Color4h, "color4h", GfVec4h, "Color")                                                                    \
    X(Color4f, "color4f", GfVec4f, "Color")                                                                    \
    X(Color4d, "color4d", GfVec4d, "Color")                                                                    \
    X(Quath, "quath", GfQuath, "")                                                                             \
    X(Quatf, "quatf", GfQuatf, "")                                                                             \
    X(Quatd, "quatd", GfQuatd, "")                                                                             \
    X(Matrix2d, "matrix2d", GfMatrix2d, "")                                                                    \
    X(Matrix3d, "matrix3d", GfMatrix3d, "")                                                                    \
    X(Matrix4d, "matrix4d", GfMatrix4d, "")                                                                    \
    X(Frame4d, "frame4d", GfMatrix4d, "Frame")                                                                 \
    X(TexCoord2h, "texCoord2h", GfVec2h, "TextureCoordinate")                                                  \
    X(TexCoord2f, "texCoord2f", GfVec2f, "TextureCoordinate")                                                  \
    X(TexCoord2d, "texCoord2d", GfVec2d, "TextureCoordinate")                                                  \
    X(TexCoord3h, "texCoord3h", GfVec3h, "TextureCoordinate")                                                  \
    X(TexCoord3f, "texCoord3f", GfVec3f, "TextureCoordinate")                                                  \
    X(TexCoord3d, "texCoord3d", GfVec3d, "TextureCoordinate")

// A handle to an entry that lives until the process ends, so it is cheap to copy and owns nothing.
// The queries accept the invalid handle too and answer with an empty token, false, typeid(void),
// an empty value or another invalid handle.
class SdfValueTypeName {
public:
    // The invalid type name (what an unknown name finds).
    SdfValueTypeName() noexcept = default;

    // Test this after a lookup: an unknown name is reported only by the invalid handle, not by an
    // error.
    explicit operator bool() const noexcept { return entry_ != nullptr; }
    // The type's own name, whichever spelling found it: a lookup of "Vec2f[]" gives "float2[]"
    // here. The legacy spelling is not remembered.
    TfToken GetAsToken() const noexcept;
    // typeid(void) for the invalid type name.
    std::type_info const& GetType() const noexcept;
    // Empty both for a type without a role and for the invalid handle, so it cannot tell the two
    // apart. An array has the role of its element type.
    TfToken GetRole() const noexcept;
    bool IsArray() const noexcept;
    // Not simply the opposite of IsArray: both are false for the invalid handle.
    bool IsScalar() const noexcept { return entry_ && !IsArray(); }
    // A scalar type returns itself, as an array type does from GetArrayType, so callers can
    // convert without first asking which one they hold. There are no arrays of arrays.
    SdfValueTypeName GetScalarType() const noexcept;
    SdfValueTypeName GetArrayType() const noexcept;
    // A value-initialized element for a scalar type, such as 0 for int or an empty text for
    // string, and an array without elements for an array type. The reference stays valid after the
    // handle is gone, since the value belongs to the shared entry.
    VtValue const& GetDefaultValue() const noexcept;

    friend bool operator==(SdfValueTypeName const& a, SdfValueTypeName const& b) noexcept
    {
        // Comparing addresses is enough because all names of one type share an entry. Float3 and
        // Color3f differ although both hold GfVec3f, since their roles gave them separate entries;
        // two invalid handles are equal.
        return a.entry_ == b.entry_;
    }
    // True when the name is one of the type's names in layers ("float2[]",
    // or its legacy name "Vec2f[]").
    bool HasAlias(std::string_view name) const noexcept;
    // Comparing with text accepts legacy names, which comparing GetAsToken() with the same text
    // would not: Float2Array equals "Vec2f[]" as well as "float2[]". Case counts, and the invalid
    // handle equals no text, not even an empty one.
    friend bool operator==(SdfValueTypeName const& a, std::string const& name) noexcept { return a.HasAlias(name); }
    // The name must not be null, since a string_view is made from it.
    friend bool operator==(SdfValueTypeName const& a, char const* name) noexcept { return a.HasAlias(name); }

    struct Entry;
    // For the registry and the lookups, which alone have entries to wrap; a null entry makes the
    // invalid handle. Entry is declared public so that the registry can name it.
    explicit SdfValueTypeName(Entry const* entry) noexcept : entry_(entry) {}

private:
    Entry const* entry_ = nullptr;
};

// One pair of fields for each row of the list, such as Float3 and Float3Array. They start out
// invalid and are filled when the registry is built, so an instance made elsewhere would hold
// invalid handles only.
struct SdfValueTypeNamesType {
// No two rows should share both C++ type and role: a legacy name is matched by that pair and joins
// the first entry that has it.
#define TQ_USD_FIELD(field, name, type, role) SdfValueTypeName field, field##Array;
    TQ_USD_VALUE_TYPES(TQ_USD_FIELD)
#undef TQ_USD_FIELD
};

// SdfValueTypeNames->Float3 and the like.
struct SdfValueTypeNamesAccess {
    // Builds the registry on first use, which lets the constant below be constexpr and empty while
    // the fields behind it are made at run time.
    SdfValueTypeNamesType const* operator->() const;
};
inline constexpr SdfValueTypeNamesAccess SdfValueTypeNames{};

// Has no state of its own; its lookups read the same registry as SdfValueTypeNames, so
// FindType("float3") == SdfValueTypeNames->Float3.
class SdfSchema {
public:
    static SdfSchema const& GetInstance();
    // The type of a name in layers ("float3", "color3f[]"); the invalid type
    // name when there is none.
    SdfValueTypeName FindType(std::string_view name) const;
    // Looks up by the token's text, so the result is the same as for a plain string.
    SdfValueTypeName FindType(TfToken const& name) const { return FindType(std::string_view(name.GetString())); }
    // The same, with ASCII case ignored when the exact name is not known
    // ("vec3f[]" as "Vec3f[]"), as layers written by hand spell them.
    SdfValueTypeName FindTypeIgnoringCase(std::string_view name) const;
};

} // namespace tq::usd
