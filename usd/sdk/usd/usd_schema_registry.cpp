/*
 * Holds the table of schema entries and builds prim definitions from it on demand. A definition
 * gathers the properties of a type and its bases, then those of built-in and applied API schemas,
 * each step adding only names not yet held. Finished definitions are cached by type and API list
 * and handed out as raw pointers that the registry owns. One mutex guards entries, cache and
 * retired definitions; the add helpers do not take it, so their caller must hold it.
 */
#include "usd/sdk/usd/usd_schema_registry.h"

#include "usd/sdk/usd/usd_schema_families.h"

#include <algorithm>

namespace tq::usd {

namespace {

constexpr std::string_view kInstanceNamePlaceholder = "__INSTANCE_NAME__";

// Guards against a table whose bases loop (a registration error).
constexpr std::size_t kMaxSchemaDepth = 64;

// Registers the entries the stage layer itself relies on.
std::vector<UsdSchemaEntry> baseEntries();

} // namespace

VtValue const* UsdSchemaProperty::FindMetadata(TfToken const& key) const
{
    for (auto const& [name, value] : metadata)
        if (name == key)
            return &value;
    return nullptr;
}

UsdSchemaProperty const* UsdPrimDefinition::GetPropertyDefinition(TfToken const& name) const
{
    auto const it = properties_.find(name);
    return it == properties_.end() ? nullptr : &it->second;
}

bool UsdPrimDefinition::GetAttributeFallbackValue(TfToken const& name, VtValue* value) const
{
    UsdSchemaProperty const* const property = GetPropertyDefinition(name);
    // *value stays untouched for an unknown name, a relationship or a property without a fallback,
    // so callers must look at the result.
    if (!property || property->isRelationship || property->fallback.IsEmpty())
        return false;
    if (value)
        *value = property->fallback;
    return true;
}

// The registry's builders below pass false for stronger, so there the first definition added under
// a name wins and the order of the calls sets the strength.
void UsdPrimDefinition::add(UsdSchemaProperty property, bool stronger)
{
    auto const it = properties_.find(property.name);
    if (it == properties_.end())
        properties_.emplace(property.name, std::move(property));
    else if (stronger)
        it->second = std::move(property);
}

// Must run after the last add: names_ is a sorted snapshot of the keys and does not follow later
// changes.
void UsdPrimDefinition::finish()
{
    names_.clear();
    names_.reserve(properties_.size());
    for (auto const& entry : properties_)
        names_.push_back(entry.first);
    std::sort(names_.begin(), names_.end(), TfDictionaryLessThan());
}

UsdSchemaRegistry& UsdSchemaRegistry::GetInstance()
{
    // Never deleted, so entries and definitions stay usable while other statics are being
    // destroyed.
    static UsdSchemaRegistry* const registry = new UsdSchemaRegistry;
    return *registry;
}

UsdSchemaRegistry::UsdSchemaRegistry()
{
    RegisterSchemas(baseEntries());
    // Comes second so that a family's entry replaces a base entry of the same name. This runs
    // while GetInstance's static is being initialised, so the family functions must not call
    // GetInstance themselves.
    RegisterSchemas(UsdCollectSchemaFamilies());
}

void UsdSchemaRegistry::RegisterSchemas(std::vector<UsdSchemaEntry> entries)
{
    std::lock_guard lock(mutex_);
    for (UsdSchemaEntry& entry : entries) {
        TfToken const name = entry.typeName;
        if (!name.IsEmpty())
            entries_[name] = std::move(entry);
    }
    // New entries can change what a cached definition should contain, so the cache is emptied. The
    // old objects move to retired_ because callers may still hold raw pointers to them.
    for (auto& [key, definition] : definitions_)
        retired_.push_back(std::move(definition));
    definitions_.clear();
}

UsdSchemaEntry const* UsdSchemaRegistry::FindSchema(TfToken const& typeName) const
{
    std::lock_guard lock(mutex_);
    auto const it = entries_.find(typeName);
    return it == entries_.end() ? nullptr : &it->second;
}

UsdSchemaKind UsdSchemaRegistry::GetSchemaKind(TfToken const& typeName) const
{
    UsdSchemaEntry const* const entry = FindSchema(typeName);
    return entry ? entry->kind : UsdSchemaKind::Invalid;
}

bool UsdSchemaRegistry::IsA(TfToken const& derived, TfToken const& base) const
{
    if (derived.IsEmpty() || base.IsEmpty())
        return false;
    // The walk reads entries_ directly under one lock; FindSchema would take the mutex again at
    // each step.
    std::lock_guard lock(mutex_);
    if (!entries_.count(base))
        return false;
    TfToken type = derived;
    // "Xform" against "Imageable" visits Xform, Xformable and Imageable and returns true on the
    // third pass. A registered type is its own base, and an unregistered type along the way ends
    // the search.
    for (std::size_t depth = 0; depth < kMaxSchemaDepth && !type.IsEmpty(); ++depth) {
        if (type == base)
            return true;
        auto const it = entries_.find(type);
        if (it == entries_.end())
            return false;
        type = it->second.base;
    }
    return false;
}

bool UsdSchemaRegistry::IsConcrete(TfToken const& typeName) const
{
    return GetSchemaKind(typeName) == UsdSchemaKind::ConcreteTyped;
}

bool UsdSchemaRegistry::IsAppliedAPISchema(TfToken const& apiName) const
{
    UsdSchemaKind const kind = GetSchemaKind(GetTypeNameAndInstance(apiName).first);
    return kind == UsdSchemaKind::SingleApplyAPI || kind == UsdSchemaKind::MultipleApplyAPI;
}

bool UsdSchemaRegistry::IsMultipleApplyAPISchema(TfToken const& apiName) const
{
    return GetSchemaKind(GetTypeNameAndInstance(apiName).first) == UsdSchemaKind::MultipleApplyAPI;
}

std::pair<TfToken, TfToken> UsdSchemaRegistry::GetTypeNameAndInstance(TfToken const& apiSchemaName)
{
    std::string const& text = apiSchemaName.GetString();
    std::size_t const colon = text.find(':');
    if (colon == std::string::npos)
        return {apiSchemaName, TfToken()};
    // Only the first colon splits, so "X:a:b" gives type "X" and instance "a:b".
    return {TfToken(text.substr(0, colon)), TfToken(text.substr(colon + 1))};
}

void UsdSchemaRegistry::addAPIProperties(UsdPrimDefinition& def, TfToken const& apiSchemaName) const
{
    auto const [type, instance] = GetTypeNameAndInstance(apiSchemaName);
    auto const it = entries_.find(type);
    if (it == entries_.end())
        return;
    bool const multiple = it->second.kind == UsdSchemaKind::MultipleApplyAPI;
    if (multiple && instance.IsEmpty())
        return;
    // Copied by value because the name is rewritten for the instance while the table entry stays a
    // template.
    for (UsdSchemaProperty property : it->second.properties) {
        if (multiple) {
            std::string name = property.name.GetString();
            // With instance "lights", "c:__INSTANCE_NAME__:x" becomes "c:lights:x". The search
            // resumes after the inserted text, so an instance name that itself contains the
            // placeholder cannot loop forever.
            for (std::size_t at = name.find(kInstanceNamePlaceholder); at != std::string::npos;
                 at = name.find(kInstanceNamePlaceholder, at + instance.size()))
                name.replace(at, kInstanceNamePlaceholder.size(), instance.GetString());
            property.name = TfToken(name);
        }
        def.add(std::move(property), false);
    }
}

void UsdSchemaRegistry::addTypeProperties(UsdPrimDefinition& def, TfToken const& typeName, TfTokenVector& apis) const
{
    // The type's own properties are stronger than its bases', so the walk
    // goes from the type up and adds only names not yet held.
    TfToken type = typeName;
    for (std::size_t depth = 0; depth < kMaxSchemaDepth && !type.IsEmpty(); ++depth) {
        auto const it = entries_.find(type);
        if (it == entries_.end())
            break;
        for (UsdSchemaProperty const& property : it->second.properties)
            def.add(property, false);
        // API names are only collected here, so that all of the type's properties are in place
        // before any API adds its own. A nearer type's APIs come before those of its bases and win
        // a shared name.
        for (TfToken const& api : it->second.builtinAPISchemas)
            if (std::find(apis.begin(), apis.end(), api) == apis.end())
                apis.push_back(api);
        type = it->second.base;
    }
}

UsdPrimDefinition const* UsdSchemaRegistry::BuildComposedPrimDefinition(TfToken const& typeName,
                                                                        TfTokenVector const& appliedAPISchemas) const
{
    // Xform with CollectionAPI:lights gives the key "Xform;CollectionAPI:lights". Order is part of
    // the key because it decides which API wins a shared name.
    std::string key = typeName.GetString();
    for (TfToken const& api : appliedAPISchemas)
        key += ";" + api.GetString();
    std::lock_guard lock(mutex_);
    auto const found = definitions_.find(key);
    if (found != definitions_.end())
        return found->second.get();
    auto def = std::make_unique<UsdPrimDefinition>();
    TfTokenVector apis;
    addTypeProperties(*def, typeName, apis);
    // Applied schemas follow the type's built-in ones, so a built-in API wins a clash and a
    // repeated name is dropped.
    for (TfToken const& api : appliedAPISchemas)
        if (std::find(apis.begin(), apis.end(), api) == apis.end())
            apis.push_back(api);
    for (TfToken const& api : apis) {
        addAPIProperties(*def, api);
        // An API schema's own built-ins come along with it.
        auto const entry = entries_.find(GetTypeNameAndInstance(api).first);
        if (entry != entries_.end())
            for (TfToken const& inner : entry->second.builtinAPISchemas)
                addAPIProperties(*def, inner);
    }
    def->apiSchemas_ = std::move(apis);
    def->finish();
    // Taken before the move below empties def; the object's address does not change when ownership
    // passes to the cache.
    UsdPrimDefinition const* const result = def.get();
    definitions_.emplace(std::move(key), std::move(def));
    return result;
}

namespace {

// Entries link to their base by name alone, so Xform and Scope list no properties and get theirs
// through addTypeProperties: an unauthored visibility on an Xform falls back to "inherited".
std::vector<UsdSchemaEntry> baseEntries()
{
    auto const tokens = [](std::initializer_list<char const*> names) {
        VtArray<TfToken> out;
        for (char const* n : names)
            out.push_back(TfToken(n));
        return VtValue(out);
    };
    TfToken const allowed("allowedTokens");
    std::vector<UsdSchemaEntry> entries;
    entries.push_back({TfToken("Typed"), TfToken(), UsdSchemaKind::AbstractBase, {}, {}});
    entries.push_back({TfToken("Imageable"), TfToken("Typed"), UsdSchemaKind::AbstractTyped, {},
                       {
                           UsdSchemaProperty::Attribute("visibility", SdfValueTypeNames->Token, SdfVariabilityVarying,
                                                        VtValue(TfToken("inherited")),
                                                        {{allowed, tokens({"inherited", "invisible"})}}),
                           UsdSchemaProperty::Attribute("purpose", SdfValueTypeNames->Token, SdfVariabilityUniform,
                                                        VtValue(TfToken("default")),
                                                        {{allowed, tokens({"default", "render", "proxy", "guide"})}}),
                           UsdSchemaProperty::Relationship("proxyPrim"),
                       }});
    entries.push_back({TfToken("Xformable"), TfToken("Imageable"), UsdSchemaKind::AbstractTyped, {},
                       {UsdSchemaProperty::Attribute("xformOpOrder", SdfValueTypeNames->TokenArray,
                                                     SdfVariabilityUniform)}});
    entries.push_back({TfToken("Xform"), TfToken("Xformable"), UsdSchemaKind::ConcreteTyped, {}, {}});
    entries.push_back({TfToken("Scope"), TfToken("Imageable"), UsdSchemaKind::ConcreteTyped, {}, {}});
    return entries;
}

} // namespace

} // namespace tq::usd
