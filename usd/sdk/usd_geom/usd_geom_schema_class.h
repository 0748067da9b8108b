#pragma once

// The common members of schema classes, spelled once: the schema's kind and
// name, construction on a prim or another schema object, Get from a stage
// path, and the getters of built-in properties by their names.

#include "usd/sdk/usd/usd_schema_base.h"
#include "usd/sdk/usd/usd_stage.h"

// Inside the class body of `cls`, derived from `base`; the name itself is
// defined in the family's table source.
#define TQ_USD_SCHEMA_CLASS(cls, base, kind)                                                            \
public:                                                                                                 \
    static constexpr ::tq::usd::UsdSchemaKind schemaKind = ::tq::usd::UsdSchemaKind::kind;              \
    static ::tq::usd::TfToken const& GetStaticSchemaName();                                             \
    cls() = default;                                                                                    \
    explicit cls(::tq::usd::UsdPrim const& prim) : base(prim) {}                                        \
    explicit cls(::tq::usd::UsdSchemaBase const& schema) : base(schema.GetPrim()) {}                    \
    static cls Get(::tq::usd::UsdStagePtr const& stage, ::tq::usd::SdfPath const& path)                 \
    {                                                                                                   \
        return cls(stage ? stage->GetPrimAtPath(path) : ::tq::usd::UsdPrim());                          \
    }                                                                                                   \
    ::tq::usd::TfToken const& GetSchemaTypeName() const override { return GetStaticSchemaName(); }

// A getter of a built-in attribute (relationship) named `text`; the name's
// token is made once.
#define TQ_USD_SCHEMA_ATTR(getter, text)                                                                \
    ::tq::usd::UsdAttribute getter() const                                                              \
    {                                                                                                   \
        static ::tq::usd::TfToken const name(text);                                                     \
        return GetAttr(name);                                                                           \
    }
#define TQ_USD_SCHEMA_REL(getter, text)                                                                 \
    ::tq::usd::UsdRelationship getter() const                                                           \
    {                                                                                                   \
        static ::tq::usd::TfToken const name(text);                                                     \
        return GetRel(name);                                                                            \
    }
