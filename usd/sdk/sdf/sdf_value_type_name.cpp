/*
 * Keeps one process-wide table of value types and answers lookups and queries from it. The first
 * use builds the table: each row of TQ_USD_VALUE_TYPES becomes a scalar entry and an array entry
 * linked to each other, then the legacy names are attached to those entries or get entries of
 * their own. A type name is only a pointer to an entry, so entries must keep their addresses and
 * are never freed. Once built, the table is only read.
 */
#include "usd/sdk/sdf/sdf_value_type_name.h"

#include <deque>
#include <vector>
#include <unordered_map>

namespace tq::usd {

struct SdfValueTypeName::Entry {
    TfToken name;
    // Every name in layers that means this type: the name first, then the
    // legacy names with the same value type and role.
    std::vector<TfToken> aliases;
    TfToken role;
    std::type_info const* type = nullptr;
    bool array = false;
    // Neither link is null once registered: a scalar entry is its own scalar and an array entry
    // its own arrayType, so asking twice for the array of float3 still gives "float3[]".
    Entry const* scalar = nullptr;
    Entry const* arrayType = nullptr;
    VtValue defaultValue;
};

namespace {

struct Registry {
    std::deque<SdfValueTypeName::Entry> entries; // addresses stay put
    // The keys are views, so each must refer to the text of a token kept in an entry, not to a
    // passing string.
    std::unordered_map<std::string_view, SdfValueTypeName::Entry const*> byName;
    SdfValueTypeNamesType names;

    template <class T>
    void add(SdfValueTypeName& scalarField, SdfValueTypeName& arrayField, char const* name, char const* role)
    {
        // A deque keeps references to its elements valid while it grows at the end; with a vector
        // the second emplace_back could leave this one dangling.
        auto& scalar = entries.emplace_back();
        scalar.name = TfToken(name);
        scalar.aliases.push_back(scalar.name);
        scalar.role = TfToken(role);
        scalar.type = &typeid(T);
        scalar.defaultValue = VtValue(T{});
        auto& array = entries.emplace_back();
        array.name = TfToken(std::string(name) + "[]");
        array.aliases.push_back(array.name);
        array.role = scalar.role;
        array.type = &typeid(VtArray<T>);
        array.array = true;
        array.defaultValue = VtValue(VtArray<T>());
        scalar.scalar = array.scalar = &scalar;
        scalar.arrayType = array.arrayType = &array;
        // emplace keeps a key that is already there, so a name registered twice would go on
        // finding its first entry.
        byName.emplace(scalar.name.GetString(), &scalar);
        byName.emplace(array.name.GetString(), &array);
        scalarField = SdfValueTypeName(&scalar);
        arrayField = SdfValueTypeName(&array);
    }

    // A legacy name with the value type and role of a type already known is
    // another name of that type, so that comparisons and schema checks treat
    // "Vec2f[]" and "float2[]" alike; one with a role of its own (the index
    // roles, "Transform") is a type of its own.
    template <class T>
    void addLegacy(char const* name, char const* role)
    {
        TfToken const roleToken(role);
        // Type and role must both match: "Vec3f" (GfVec3f, no role) joins float3 and not color3f,
        // which has the same C++ type, while "Point" (GfVec3d, Point) joins point3d.
        for (auto& entry : entries) {
            if (entry.array || *entry.type != typeid(T) || entry.role != roleToken)
                continue;
            // The link is a pointer to const, but the entry it points to is not a const object, so
            // writing through the cast is allowed.
            auto& array = const_cast<SdfValueTypeName::Entry&>(*entry.arrayType);
            entry.aliases.emplace_back(name);
            array.aliases.emplace_back(std::string(name) + "[]");
            byName.emplace(entry.aliases.back().GetString(), &entry);
            // The key comes from the stored token because the joined name with "[]" is a
            // temporary, gone after its own statement.
            byName.emplace(array.aliases.back().GetString(), &array);
            return;
        }
        // Such a type has no field in names: both handles are dropped here, and its entries are
        // reached by name alone, as with "PointIndex".
        SdfValueTypeName scalarField;
        SdfValueTypeName arrayField;
        add<T>(scalarField, arrayField, name, role);
    }

    Registry()
    {
// These rows must be registered before the legacy names, which search the entries made here;
// otherwise "Vec3f" would become a type distinct from float3.
#define TQ_USD_REGISTER(field, name, type, role) add<type>(names.field, names.field##Array, name, role);
        TQ_USD_VALUE_TYPES(TQ_USD_REGISTER)
#undef TQ_USD_REGISTER
        addLegacy<GfVec2i>("Vec2i", "");
        addLegacy<GfVec2h>("Vec2h", "");
        addLegacy<GfVec2f>("Vec2f", "");
        addLegacy<GfVec2d>("Vec2d", "");
        addLegacy<GfVec3i>("Vec3i", "");
        addLegacy<GfVec3h>("Vec3h", "");
        addLegacy<GfVec3f>("Vec3f", "");
        addLegacy<GfVec3d>("Vec3d", "");
        addLegacy<GfVec4i>("Vec4i", "");
        addLegacy<GfVec4h>("Vec4h", "");
        addLegacy<GfVec4f>("Vec4f", "");
        addLegacy<GfVec4d>("Vec4d", "");
        addLegacy<GfVec3d>("Point", "Point");
        addLegacy<GfVec3f>("PointFloat", "Point");
        addLegacy<GfVec3d>("Normal", "Normal");
        addLegacy<GfVec3f>("NormalFloat", "Normal");
        addLegacy<GfVec3d>("Vector", "Vector");
        addLegacy<GfVec3f>("VectorFloat", "Vector");
        addLegacy<GfVec3d>("Color", "Color");
        addLegacy<GfVec3f>("ColorFloat", "Color");
        addLegacy<GfQuath>("Quath", "");
        addLegacy<GfQuatf>("Quatf", "");
        addLegacy<GfQuatd>("Quatd", "");
        addLegacy<GfMatrix2d>("Matrix2d", "");
        addLegacy<GfMatrix3d>("Matrix3d", "");
        addLegacy<GfMatrix4d>("Matrix4d", "");
        addLegacy<GfMatrix4d>("Frame", "Frame");
        addLegacy<GfMatrix4d>("Transform", "Transform");
        addLegacy<int>("PointIndex", "PointIndex");
        addLegacy<int>("EdgeIndex", "EdgeIndex");
        addLegacy<int>("FaceIndex", "FaceIndex");
    }
};

Registry const& registry()
{
    // Built once, even when several threads arrive together, and handed out const, so lookups need
    // no lock. It is never deleted, so type names held by other statics stay usable during exit.
    static auto* r = new Registry;
    return *r;
}

VtValue const& emptyValue()
{
    // GetDefaultValue returns a reference, so the invalid type name needs a value that outlives
    // the call.
    static auto* v = new VtValue;
    return *v;
}

} // namespace

TfToken SdfValueTypeName::GetAsToken() const noexcept { return entry_ ? entry_->name : TfToken(); }
std::type_info const& SdfValueTypeName::GetType() const noexcept { return entry_ ? *entry_->type : typeid(void); }
TfToken SdfValueTypeName::GetRole() const noexcept { return entry_ ? entry_->role : TfToken(); }
bool SdfValueTypeName::IsArray() const noexcept { return entry_ && entry_->array; }
SdfValueTypeName SdfValueTypeName::GetScalarType() const noexcept
{
    return SdfValueTypeName(entry_ ? entry_->scalar : nullptr);
}
SdfValueTypeName SdfValueTypeName::GetArrayType() const noexcept
{
    return SdfValueTypeName(entry_ ? entry_->arrayType : nullptr);
}
VtValue const& SdfValueTypeName::GetDefaultValue() const noexcept
{
    return entry_ ? entry_->defaultValue : emptyValue();
}

bool SdfValueTypeName::HasAlias(std::string_view name) const noexcept
{
    if (!entry_)
        return false;
    for (TfToken const& alias : entry_->aliases)
        if (alias.GetString() == name)
            return true;
    return false;
}

SdfValueTypeNamesType const* SdfValueTypeNamesAccess::operator->() const { return &registry().names; }

SdfSchema const& SdfSchema::GetInstance()
{
    static SdfSchema const schema;
    return schema;
}

SdfValueTypeName SdfSchema::FindType(std::string_view name) const
{
    auto const& byName = registry().byName;
    auto const it = byName.find(name);
    return SdfValueTypeName(it == byName.end() ? nullptr : it->second);
}

SdfValueTypeName SdfSchema::FindTypeIgnoringCase(std::string_view name) const
{
    // The hash lookup settles names spelled exactly; other names cost a walk over the whole table
    // at worst.
    if (SdfValueTypeName const exact = FindType(name))
        return exact;
    // Folds A to Z only, whatever the locale: 'V' (86) becomes 86 - 65 + 97 = 118, 'v'. Other
    // bytes compare as they are.
    auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Every name and alias of one type leads to the same entry, so the first
    // match is the answer whichever spelling it is.
    for (auto const& [known, entry] : registry().byName) {
        if (known.size() != name.size())
            continue;
        // "vec3f[]" has the seven characters of "Vec3f[]" and differs in case alone, so it gives
        // the entry whose own name is "float3[]".
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = lower(known[i]) == lower(name[i]);
        if (same)
            return SdfValueTypeName(entry);
    }
    return SdfValueTypeName();
}

} // namespace tq::usd
