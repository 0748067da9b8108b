#include "usd/importer_usd.h"

namespace tq::quelt_sdk {

// Both out-parameters are cleared before anything is looked up, so a caller
// reusing its record never sees a stale name or kind after a miss; callers
// tell a source from none by the connectable's validity, never by the name.
usd::UsdShadeConnectableAPI ImporterUsd::getConnectedOutput(usd::UsdShadeConnectableAPI& api, String name,
                                                            String& outputName, usd::UsdShadeAttributeType& type)
{
    outputName = String();
    type = usd::UsdShadeAttributeType::Invalid;
    usd::UsdShadeInput const input = api.GetInput(usd::TfToken(name.buf()));
    usd::UsdAttribute const attr = input.GetAttr();
    if (!attr.IsValid() || !usd::UsdShadeInput::IsInput(attr))
        return usd::UsdShadeConnectableAPI();
    if (!usd::UsdShadeConnectableAPI::HasConnectedSource(attr))
        return usd::UsdShadeConnectableAPI();
    usd::UsdShadeConnectableAPI source;
    usd::TfToken sourceName;
    if (!usd::UsdShadeConnectableAPI::GetConnectedSource(attr, &source, &sourceName, &type))
        return usd::UsdShadeConnectableAPI();
    outputName = sourceName.GetText();
    return source;
}

} // namespace tq::quelt_sdk
