#pragma once

// The schema table: every schema type a prim can name (its type name) or
// apply (its apiSchemas), with its base type, its built-in API schemas and
// its properties. The stage reads a prim's built-in properties, their types,
// variability and fallback values from the prim definition the table builds
// for the prim's type and applied API schemas.
//
// How a family of schemas joins the table
// ---------------------------------------
// A family describes each schema as one UsdSchemaEntry, returns them from a
// function of its own source file and adds one line calling it to
// usd_schema_families.cpp (the table collects them when first used):
//
//     std::vector<UsdSchemaEntry> UsdGeomSchemaEntries()
//     {
//         return {
//             {.typeName = TfToken("Mesh"), .base = TfToken("PointBased"),
//              .kind = UsdSchemaKind::ConcreteTyped,
//              .properties = {
//                  UsdSchemaProperty::Attribute("subdivisionScheme", SdfValueTypeNames->Token,
//                                               SdfVariabilityUniform, VtValue(TfToken("catmullClark")),
//                                               {{TfToken("allowedTokens"), VtValue(...)}}),
//                  UsdSchemaProperty::Relationship("proxyPrim"),
//              }},
//         };
//     }
//
// - `typeName` is the name a layer writes ("Mesh", "MaterialBindingAPI").
// - `base` is the direct base type's name ("Typed" for the top of a typed
//   family, empty for API schemas); IsA follows it, and a prim definition
//   holds the properties of every base (a derived entry's property of the
//   same name wins).
// - `builtinAPISchemas` are API schemas every prim of the type has: their
//   properties join the definition (weaker than the type's own) and HasAPI
//   answers true for them.
// - A multiple-apply API schema names its properties with the placeholder
//   "__INSTANCE_NAME__" ("collection:__INSTANCE_NAME__:includes"); a prim
//   applying "CollectionAPI:lights" gets them with "lights" in its place.
// - Registering an entry under a name already held replaces it. Entries may
//   arrive in any order (a base after the type that names it): definitions
//   are built on first use and rebuilt after later registrations.
//
// How a schema class finds its entry
// ----------------------------------
// Every schema class T (derived from UsdSchemaBase, usd_schema_base.h)
// declares
//
//     static constexpr UsdSchemaKind schemaKind = UsdSchemaKind::ConcreteTyped;
//     static TfToken const& GetStaticSchemaName();   // TfToken("Mesh")
//
// UsdPrim::IsA<T>() asks IsA(prim's type name, T::GetStaticSchemaName());
// UsdPrim::HasAPI<T>() asks whether the prim's applied or built-in API
// schemas hold T::GetStaticSchemaName() (with ":instance" for multiple-apply
// schemas when an instance name is given).

#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/sdf/sdf_value_type_name.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/usd/usd_common.h"
#include "usd/sdk/vt/vt_value.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tq::usd {

// Metadata of a built-in property other than its type, variability and
// fallback ("allowedTokens", "interpolation", "connectability", ...).
using UsdSchemaMetadata = std::vector<std::pair<TfToken, VtValue>>;

// One built-in property of a schema.
struct UsdSchemaProperty {
    TfToken name;
    bool isRelationship = false;
    SdfValueTypeName typeName;                // invalid for relationships
    SdfVariability variability = SdfVariabilityVarying;
    VtValue fallback;                         // empty: no fallback value
    UsdSchemaMetadata metadata;

    static UsdSchemaProperty Attribute(std::string const& name, SdfValueTypeName typeName,
                                       SdfVariability variability = SdfVariabilityVarying, VtValue fallback = {},
                                       UsdSchemaMetadata metadata = {})
    {
        return {TfToken(name), false, typeName, variability, std::move(fallback), std::move(metadata)};
    }
    static UsdSchemaProperty Relationship(std::string const& name, UsdSchemaMetadata metadata = {})
    {
        return {TfToken(name), true, SdfValueTypeName(), SdfVariabilityUniform, VtValue(), std::move(metadata)};
    }
    // The value of a metadata field; null when the entry has none.
    VtValue const* FindMetadata(TfToken const& key) const;
};

struct UsdSchemaEntry {
    TfToken typeName;
    TfToken base;
    UsdSchemaKind kind = UsdSchemaKind::ConcreteTyped;
    TfTokenVector builtinAPISchemas;
    std::vector<UsdSchemaProperty> properties;
};

// The built-in properties of one prim: its type's and its API schemas',
// by name.
class UsdPrimDefinition {
public:
    // Names in dictionary order (TfDictionaryLessThan).
    TfTokenVector const& GetPropertyNames() const noexcept { return names_; }
    UsdSchemaProperty const* GetPropertyDefinition(TfToken const& name) const;
    // The type's built-in API schemas followed by the applied ones, each once.
    TfTokenVector const& GetAppliedAPISchemas() const noexcept { return apiSchemas_; }
    // The fallback of a built-in attribute; false when there is none.
    bool GetAttributeFallbackValue(TfToken const& name, VtValue* value) const;
    template <class T>
    bool GetAttributeFallbackValue(TfToken const& name, T* value) const
    {
        VtValue v;
        if (!GetAttributeFallbackValue(name, &v) || !v.IsHolding<T>())
            return false;
        *value = v.UncheckedGet<T>();
        return true;
    }

private:
    friend class UsdSchemaRegistry;
    void add(UsdSchemaProperty property, bool stronger);
    void finish();

    std::unordered_map<TfToken, UsdSchemaProperty, TfToken::HashFunctor> properties_;
    TfTokenVector names_;
    TfTokenVector apiSchemas_;
};

class UsdSchemaRegistry {
public:
    // The table of the process, holding the base entries from the start.
    static UsdSchemaRegistry& GetInstance();

    // Adds entries (replacing entries of the same name), for entries made at
    // run time (tests). Thread-safe; the definitions handed out before stay
    // valid, stages opened later see the new ones.
    void RegisterSchemas(std::vector<UsdSchemaEntry> entries);

    template <class T>
    static TfToken const& GetSchemaTypeName()
    {
        return T::GetStaticSchemaName();
    }

    // Null for a name nobody registered.
    UsdSchemaEntry const* FindSchema(TfToken const& typeName) const;
    UsdSchemaKind GetSchemaKind(TfToken const& typeName) const;
    // Is derived the type base or one of its descendants? False when either
    // is unknown.
    bool IsA(TfToken const& derived, TfToken const& base) const;
    bool IsConcrete(TfToken const& typeName) const;
    bool IsAppliedAPISchema(TfToken const& apiName) const;
    bool IsMultipleApplyAPISchema(TfToken const& apiName) const;
    // "CollectionAPI:lights" -> ("CollectionAPI", "lights"); a name without
    // an instance gives an empty instance name.
    static std::pair<TfToken, TfToken> GetTypeNameAndInstance(TfToken const& apiSchemaName);

    // The definition of a prim of typeName (empty for an untyped prim or an
    // unknown type) with the given applied API schemas: the type's
    // properties and its bases', then its built-in API schemas', then the
    // applied ones' (earlier ones stronger). Kept for the life of the
    // process; never null.
    UsdPrimDefinition const* BuildComposedPrimDefinition(TfToken const& typeName,
                                                         TfTokenVector const& appliedAPISchemas) const;
    UsdPrimDefinition const* FindConcretePrimDefinition(TfToken const& typeName) const
    {
        return BuildComposedPrimDefinition(typeName, {});
    }

    UsdSchemaRegistry(UsdSchemaRegistry const&) = delete;
    UsdSchemaRegistry& operator=(UsdSchemaRegistry const&) = delete;

private:
    UsdSchemaRegistry();
    void addTypeProperties(UsdPrimDefinition& def, TfToken const& typeName, TfTokenVector& apis) const;
    void addAPIProperties(UsdPrimDefinition& def, TfToken const& apiSchemaName) const;

    mutable std::recursive_mutex mutex_;
    std::unordered_map<TfToken, UsdSchemaEntry, TfToken::HashFunctor> entries_;
    // Built definitions by type and API list; a registration retires them
    // (into retired_, so pointers held by stages stay valid).
    mutable std::map<std::string, std::unique_ptr<UsdPrimDefinition>> definitions_;
    mutable std::vector<std::unique_ptr<UsdPrimDefinition>> retired_;
};

} // namespace tq::usd
