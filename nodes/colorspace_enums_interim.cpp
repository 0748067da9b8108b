// Stand-in for the colour-space menus of the core node library: the lists
// come straight from the colour configuration's list of colour spaces.
//
// Not done yet: the rest of the core node library (its initialisation and the
// nodes whose inputs these menus serve) is not here, so nothing beyond the
// four lists is offered.

#include "nodes/colorspace_enums.h"

#include "quelt_sdk/colour/colorconfig.h"

namespace {

void appendColorSpaces(tq::StringVector* values, bool withAuto)
{
    if (!values)
        return;
    if (withAuto)
        values->push_back(tq::String("Auto"));
    for (tq::String const& name : tq::quelt_sdk::ColorConfig::colorSpaces())
        values->push_back(name);
}

} // namespace

extern "C" TQ_API void settings_colorSpace_enumValues(tq::StringVector* values)
{
    appendColorSpaces(values, false);
}

extern "C" TQ_API void ocioDisplay_colorSpace_enumValues(tq::StringVector* values)
{
    appendColorSpaces(values, false);
}

extern "C" TQ_API void renderPass_colorSpace_enumValues(tq::StringVector* values)
{
    appendColorSpaces(values, true);
}

extern "C" TQ_API void fileTexture_colorSpace_enumValues(tq::StringVector* values)
{
    appendColorSpaces(values, true);
}
