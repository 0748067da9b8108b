/*
 * Tells shading inputs from outputs by the prefix of the attribute name, wraps the matching
 * attributes of a prim and follows a connection to the prim at its other end.
 * UsdShadeGetBaseNameAndType decides the kind for the rest: the IsInput and IsOutput tests, the
 * listings built on them and the connection lookup go through it. No result is kept between calls.
 * A lookup that finds nothing gives an invalid object, an empty list or false.
 */
#include "usd/sdk/usd_shade/usd_shade_connectable_api.h"

#include "usd/sdk/usd_shade/usd_shade_shader.h"

#include <string>

namespace tq::usd {

std::pair<TfToken, UsdShadeAttributeType> UsdShadeGetBaseNameAndType(TfToken const& fullName)
{
    std::string_view const text = fullName.GetString();
    // Only the leading prefix is cut, so "inputs:a:b" gives "a:b". The kind comes from the name
    // alone, without a look at the prim or the value.
    if (text.starts_with(UsdShadeTokens::kInputsPrefix))
        return {TfToken(text.substr(UsdShadeTokens::kInputsPrefix.size())), UsdShadeAttributeType::Input};
    if (text.starts_with(UsdShadeTokens::kOutputsPrefix))
        return {TfToken(text.substr(UsdShadeTokens::kOutputsPrefix.size())), UsdShadeAttributeType::Output};
    return {fullName, UsdShadeAttributeType::Invalid};
}

bool UsdShadeInput::IsInput(UsdAttribute const& attr)
{
    return attr.IsValid()
        && UsdShadeGetBaseNameAndType(attr.GetName()).second == UsdShadeAttributeType::Input;
}

bool UsdShadeOutput::IsOutput(UsdAttribute const& attr)
{
    return attr.IsValid()
        && UsdShadeGetBaseNameAndType(attr.GetName()).second == UsdShadeAttributeType::Output;
}

bool UsdShadeConnectableAPI::IsConnectablePrim(UsdPrim const& prim)
{
    // Materials pass by the node graph test, since the schema table gives NodeGraph as their base.
    return prim.IsValid() && (prim.IsA<UsdShadeShader>() || prim.IsA<UsdShadeNodeGraph>());
}

UsdShadeInput UsdShadeConnectableAPI::GetInput(TfToken const& name) const
{
    if (!GetPrim().IsValid() || name.IsEmpty())
        return {};
    // The name must come without its prefix: "rgb" looks for "inputs:rgb", but "inputs:rgb" would
    // look for "inputs:inputs:rgb".
    TfToken const full(std::string(UsdShadeTokens::kInputsPrefix) + name.GetString());
    return GetPrim().HasAttribute(full) ? UsdShadeInput(GetAttr(full)) : UsdShadeInput();
}

UsdShadeOutput UsdShadeConnectableAPI::GetOutput(TfToken const& name) const
{
    if (!GetPrim().IsValid() || name.IsEmpty())
        return {};
    TfToken const full(std::string(UsdShadeTokens::kOutputsPrefix) + name.GetString());
    return GetPrim().HasAttribute(full) ? UsdShadeOutput(GetAttr(full)) : UsdShadeOutput();
}

std::vector<UsdShadeInput> UsdShadeConnectableAPI::GetInputs() const
{
    std::vector<UsdShadeInput> result;
    if (GetPrim().IsValid())
        for (UsdAttribute const& attr : GetPrim().GetAttributes())
            if (UsdShadeInput::IsInput(attr))
                result.emplace_back(attr);
    return result;
}

std::vector<UsdShadeOutput> UsdShadeConnectableAPI::GetOutputs() const
{
    std::vector<UsdShadeOutput> result;
    if (GetPrim().IsValid())
        for (UsdAttribute const& attr : GetPrim().GetAttributes())
            if (UsdShadeOutput::IsOutput(attr))
                result.emplace_back(attr);
    return result;
}

bool UsdShadeConnectableAPI::GetConnectedSource(UsdAttribute const& shadingAttr, UsdShadeConnectableAPI* source,
                                                TfToken* sourceName, UsdShadeAttributeType* sourceType)
{
    // The results are cleared ahead of the first early return, so none keeps an old value when the
    // answer is false. Each pointer may be null, which HasConnectedSource relies on.
    if (source)
        *source = UsdShadeConnectableAPI();
    if (sourceName)
        *sourceName = TfToken();
    if (sourceType)
        *sourceType = UsdShadeAttributeType::Invalid;
    SdfPathVector targets;
    if (!shadingAttr.IsValid() || !shadingAttr.GetConnections(&targets))
        return false;
    UsdStageRefPtr const stage = shadingAttr.GetStage();
    if (!stage)
        return false;
    // An unusable target is passed over and does not end the search. With targets /M.foo and
    // /M/S.outputs:rgb, where /M/S is a shader, the first drops out by its name and the second
    // gives /M/S, "rgb" and Output.
    for (SdfPath const& target : targets) {
        if (!target.IsPropertyPath())
            continue;
        auto const [baseName, type] = UsdShadeGetBaseNameAndType(target.GetNameToken());
        if (type == UsdShadeAttributeType::Invalid)
            continue;
        UsdShadeConnectableAPI const connectable(stage->GetPrimAtPath(target.GetPrimPath()));
        if (!connectable)
            continue;
        if (source)
            *source = connectable;
        if (sourceName)
            *sourceName = baseName;
        if (sourceType)
            *sourceType = type;
        return true;
    }
    return false;
}

bool UsdShadeConnectableAPI::HasConnectedSource(UsdAttribute const& shadingAttr)
{
    return GetConnectedSource(shadingAttr, nullptr, nullptr, nullptr);
}

bool UsdShadeShader::GetShaderId(TfToken* id) const
{
    UsdAttribute const attr = GetIdAttr();
    // A null id gives false before any value is read.
    return id && attr.IsValid() && attr.Get(id, UsdTimeCode::Default());
}

} // namespace tq::usd
