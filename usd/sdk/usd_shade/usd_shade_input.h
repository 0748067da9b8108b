#pragma once

// The two kinds of shading attribute: inputs ("inputs:<name>", values or
// connections that feed a node) and outputs ("outputs:<name>", what a node
// gives).

#include "usd/sdk/usd/usd_attribute.h"

#include <string_view>

namespace tq::usd {

enum class UsdShadeAttributeType { Invalid = 0, Input = 1, Output = 2 };

namespace UsdShadeTokens {
inline constexpr std::string_view kInputsPrefix = "inputs:";
inline constexpr std::string_view kOutputsPrefix = "outputs:";
} // namespace UsdShadeTokens

// "inputs:diffuseColor" -> ("diffuseColor", Input); a name in neither
// namespace gives itself and Invalid.
std::pair<TfToken, UsdShadeAttributeType> UsdShadeGetBaseNameAndType(TfToken const& fullName);

class UsdShadeInput {
public:
    UsdShadeInput() = default;
    // Valid when the attribute is an input (IsInput).
    explicit UsdShadeInput(UsdAttribute const& attr) : attr_(IsInput(attr) ? attr : UsdAttribute()) {}

    explicit operator bool() const { return attr_.IsValid(); }
    UsdAttribute const& GetAttr() const noexcept { return attr_; }
    UsdPrim GetPrim() const { return attr_.GetPrim(); }
    TfToken GetFullName() const { return attr_.GetName(); }
    TfToken GetBaseName() const { return UsdShadeGetBaseNameAndType(GetFullName()).first; }
    SdfValueTypeName GetTypeName() const { return attr_.GetTypeName(); }
    template <class T>
    bool Get(T* value, UsdTimeCode time = UsdTimeCode::Default()) const
    {
        return attr_.Get(value, time);
    }

    // A valid attribute in the "inputs:" namespace.
    static bool IsInput(UsdAttribute const& attr);

private:
    UsdAttribute attr_;
};

class UsdShadeOutput {
public:
    UsdShadeOutput() = default;
    explicit UsdShadeOutput(UsdAttribute const& attr) : attr_(IsOutput(attr) ? attr : UsdAttribute()) {}

    explicit operator bool() const { return attr_.IsValid(); }
    UsdAttribute const& GetAttr() const noexcept { return attr_; }
    UsdPrim GetPrim() const { return attr_.GetPrim(); }
    TfToken GetFullName() const { return attr_.GetName(); }
    TfToken GetBaseName() const { return UsdShadeGetBaseNameAndType(GetFullName()).first; }

    // A valid attribute in the "outputs:" namespace.
    static bool IsOutput(UsdAttribute const& attr);

private:
    UsdAttribute attr_;
};

} // namespace tq::usd
