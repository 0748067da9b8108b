/*
 * Builds the property descriptions and fallback values that the schema tables list, so that a
 * table row needs to name just the property, its type and its fallback.
 */
#pragma once

// Short spellings for the schema tables of the families.

#include "usd/sdk/usd/usd_schema_registry.h"

#include <utility>

namespace tq::usd::schema_table {

// An omitted fallback stays an empty VtValue, and an omitted variability means varying.
inline UsdSchemaProperty attr(char const* name, SdfValueTypeName type, VtValue fallback = {},
                              SdfVariability variability = SdfVariabilityVarying)
{
    return UsdSchemaProperty::Attribute(name, type, variability, std::move(fallback));
}

inline UsdSchemaProperty uniform(char const* name, SdfValueTypeName type, VtValue fallback = {})
{
    return attr(name, type, std::move(fallback), SdfVariabilityUniform);
}

inline UsdSchemaProperty rel(char const* name)
{
    return UsdSchemaProperty::Relationship(name);
}

inline VtValue token(char const* text)
{
    return VtValue(TfToken(text));
}

// Keeps the order given and holds the list as one VtArray<TfToken>, the value form for a
// TokenArray property.
inline VtValue tokens(std::initializer_list<char const*> texts)
{
    VtArray<TfToken> out;
    for (char const* t : texts)
        out.push_back(TfToken(t));
    return VtValue(out);
}

// Unwraps the global's pointer once, so a table can bind a reference and write t.Float.
inline SdfValueTypeNamesType const& types()
{
    return *SdfValueTypeNames.operator->();
}

} // namespace tq::usd::schema_table

// Defines cls::GetStaticSchemaName() as the token of `text`.
#define TQ_USD_SCHEMA_NAME(cls, text)                   \
    ::tq::usd::TfToken const& cls::GetStaticSchemaName() \
    {                                                    \
        static ::tq::usd::TfToken const n(text);         \
        return n;                                        \
    }
