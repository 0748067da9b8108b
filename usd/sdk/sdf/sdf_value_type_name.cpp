#include "usd/sdk/sdf/sdf_value_type_name.h"

#include <deque>
#include <unordered_map>

namespace tq::usd {

struct SdfValueTypeName::Entry {
    TfToken name;
    TfToken role;
    std::type_info const* type = nullptr;
    bool array = false;
    Entry const* scalar = nullptr;
    Entry const* arrayType = nullptr;
    VtValue defaultValue;
};

namespace {

struct Registry {
    std::deque<SdfValueTypeName::Entry> entries; // addresses stay put
    std::unordered_map<std::string_view, SdfValueTypeName::Entry const*> byName;
    SdfValueTypeNamesType names;

    template <class T>
    void add(SdfValueTypeName& scalarField, SdfValueTypeName& arrayField, char const* name, char const* role)
    {
        auto& scalar = entries.emplace_back();
        scalar.name = TfToken(name);
        scalar.role = TfToken(role);
        scalar.type = &typeid(T);
        scalar.defaultValue = VtValue(T{});
        auto& array = entries.emplace_back();
        array.name = TfToken(std::string(name) + "[]");
        array.role = scalar.role;
        array.type = &typeid(VtArray<T>);
        array.array = true;
        array.defaultValue = VtValue(VtArray<T>());
        scalar.scalar = array.scalar = &scalar;
        scalar.arrayType = array.arrayType = &array;
        byName.emplace(scalar.name.GetString(), &scalar);
        byName.emplace(array.name.GetString(), &array);
        scalarField = SdfValueTypeName(&scalar);
        arrayField = SdfValueTypeName(&array);
    }

    Registry()
    {
#define TQ_USD_REGISTER(field, name, type, role) add<type>(names.field, names.field##Array, name, role);
        TQ_USD_VALUE_TYPES(TQ_USD_REGISTER)
#undef TQ_USD_REGISTER
    }
};

Registry const& registry()
{
    static auto* r = new Registry;
    return *r;
}

VtValue const& emptyValue()
{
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

} // namespace tq::usd
