// The colour-space menus of the core node library, filled from the colour
// configuration in use, and the change procedure of the display node type.

#include "nodes/colorspace_enums.h"

#include "core/io/image_io.h"
#include "core/tq_export.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/attr.h"

namespace {

// Appends the first item, when there is one, then every colour space of the
// configuration, after what the list already holds.
void appendColorSpaces(tq::StringVector* values, char const* first)
{
    if (!values)
        return;
    if (first)
        values->push_back(tq::String(first));
    for (tq::String const& name : tq::quelt_sdk::ColorConfig::colorSpaces())
        values->push_back(name);
}

} // namespace

extern "C" TQ_API void settings_colorSpace_enumValues(tq::StringVector* values)
{
    appendColorSpaces(values, nullptr);
}

extern "C" TQ_API void ocioDisplay_colorSpace_enumValues(tq::StringVector* values)
{
    appendColorSpaces(values, nullptr);
}

extern "C" TQ_API void renderPass_colorSpace_enumValues(tq::StringVector* values)
{
    appendColorSpaces(values, "Auto");
}

extern "C" TQ_API void fileTexture_colorSpace_enumValues(tq::StringVector* values)
{
    appendColorSpaces(values, "Auto");
}

extern "C" TQ_API void optional_colorSpace_enumValues(tq::StringVector* values)
{
    appendColorSpaces(values, "None");
}

extern "C" TQ_API bool ocioDisplayChanged(tq::quelt_sdk::interfaces::IInput* input)
{
    if (!input || !input->node())
        return true;
    // The node stays while its display's views are gathered.
    tq::quelt_sdk::Node const held(input->node());
    if (input->name() != "display")
        return true;
    tq::String display;
    if (!input->getString(display, true, nullptr))
        return true;

    // The views of the chosen display in the default configuration, each
    // once. Nothing in the system offers them yet, so nothing of the node
    // changes.
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    if (!io)
        return true;
    tq::StringVector views;
    for (std::string const& name : io->displayViews(tq::imageio::Config::Default, display.buf())) {
        tq::String const view(name.c_str());
        if (!view.isEmpty() && !views.contains(view, false))
            views.push_back(view);
    }
    return true;
}
