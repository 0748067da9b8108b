#pragma once

// The handles of a stage and the kinds of schema, shared by the headers of
// the stage layer.

#include <memory>

namespace tq::usd {

class UsdStage;
// A stage is held by counted references; the handles of its prims and
// properties give one back through GetStage while the stage lives.
using UsdStageRefPtr = std::shared_ptr<UsdStage>;
using UsdStagePtr = std::shared_ptr<UsdStage>;
using UsdStageWeakPtr = std::weak_ptr<UsdStage>;

class UsdObject;
class UsdPrim;
class UsdProperty;
class UsdAttribute;
class UsdRelationship;

// What a schema class is: a base of the hierarchy, a typed schema a prim's
// type name can name (abstract or concrete), or an API schema a prim lists
// in its apiSchemas (once, or once per instance name: "CollectionAPI:lights").
enum class UsdSchemaKind {
    Invalid,
    AbstractBase,
    AbstractTyped,
    ConcreteTyped,
    NonAppliedAPI,
    SingleApplyAPI,
    MultipleApplyAPI,
};

} // namespace tq::usd
