// The scene's colour configuration: the settings node names the OpenColorIO
// configuration and the working colour space, and applying the configuration
// loads it for the whole process and refills the colour-space menu of every
// node type from it.
//
// The configuration belongs to the process, so scenes applying theirs replace
// each other's and the last one wins; m_ocioMutex only keeps two applications
// on one scene from interleaving their menu refills. The menus live in the
// definitions' attribute information (for shared definitions, in the scene's
// twins of it), which the scene's nodes share, so nodes already made see the
// new items at once; their values stay as they are, even a value no longer
// among the items.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_dl.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/enum_values.h"
#include "quelt_sdk/scene/node_reads.h"

#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::IAttrInfo;
using interfaces::IInput;
using interfaces::INode;

namespace {

// The menu a definition's "colorSpace" input takes: the first type of the
// table it is or derives from, so a beauty pass gets the render passes' menu.
char const* menuFunctionFor(INode* definition)
{
    if (definition->isTypeOf(String("settings")))
        return "settings_colorSpace_enumValues";
    if (definition->isTypeOf(String("fileTexture")))
        return "fileTexture_colorSpace_enumValues";
    if (definition->isTypeOf(String("renderPass")))
        return "renderPass_colorSpace_enumValues";
    return "ocioDisplay_colorSpace_enumValues";
}

// Items numbered from 0 in list order, each labelled by its own text.
void refill(AttrInfo& info, StringVector const& texts)
{
    info.clearEnumItems();
    for (unsigned long long k = 0; k < texts.size(); ++k) {
        auto const n = static_cast<long long>(k);
        info.addEnumItem(n, static_cast<double>(n), texts[k], String(), String(), String("auto"));
    }
}

// A settings text: absent settings give the default; an input the settings
// lack reads as empty, like an input that holds no text.
String settingsText(INode* settings, char const* name, bool evaluate, char const* fallback)
{
    if (!settings)
        return String(fallback);
    IInput* input = existingInput(settings, name);
    String text;
    return input && input->getString(text, evaluate, nullptr) ? text : String();
}

} // namespace

String Scene::ocioConfig() const
{
    return settingsText(settings(false), "ocioConfig", true, "OCIO");
}

String Scene::colorSpace() const
{
    return settingsText(settings(false), "colorSpace", false, "sRGB");
}

String Scene::applyOcioConfig() const
{
    std::lock_guard<std::mutex> lock(m_ocioMutex);
    String const status = ColorConfig::loadOcioConfig(ocioConfig());

    // The menus are looked up the way the definition reader finds them: by
    // name, among every symbol of the running process.
    void* const process = os::dlOpen(String(), StringVector());
    auto const refillMenus = [process](INode* definition, auto&& metadataOf) {
        for (unsigned long long i = 0, n = definition->inputCount(); i < n; ++i) {
            IInput* input = definition->inputAt(i);
            if (!input || input->name() != "colorSpace")
                continue;
            auto* info = dynamic_cast<AttrInfo*>(metadataOf(input->info()));
            if (!info)
                continue;
            EnumValuesFunction const fill = g_enumValuesLookup(String(menuFunctionFor(definition)), process);
            if (!fill) {
                logWarning("Failed to find color space enum values function for %s.", input->path().buf());
                continue;
            }
            StringVector texts;
            fill(&texts);
            refill(*info, texts);
        }
    };

    DataLock defsLock(m_defsMutex);
    // A shared prototype keeps its menu: the items go into this scene's twin
    // of its metadata, which the scene's nodes of the type hold already or
    // take when made, as do its own copies of the definitions should it make
    // them (see scene_shared_defs.cpp). So applying a configuration, which
    // every render does, copies no definition. Shared types come first, as
    // in the scene's list of them.
    if (Scene const* const source = m_shared.source.get()) {
        MetadataTwins& twins = const_cast<Scene*>(this)->m_shared.metadata; // logically const, as the copies would be
        for (INode* prototype : source->m_defs)
            refillMenus(prototype, [&twins](IAttrInfo* shared) { return shared ? twins.twinOf(shared) : nullptr; });
    }
    for (INode* definition : m_defs)
        refillMenus(definition, [](IAttrInfo* own) { return own; });
    os::dlClose(process);
    return status;
}

} // namespace tq::quelt_sdk::impl
