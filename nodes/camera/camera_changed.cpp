#include "nodes/camera/camera_changed.h"

#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/interfaces/attr.h"

namespace tq::nodes {

namespace {

char const* const kCustom = "custom";

struct ResolutionPreset {
    char const* name;
    double width;
    double height;
};

// Compared in this order, case ignored. "HD540", "HD720" and "HD1080" repeat
// sizes under the names some hosts know them by.
constexpr ResolutionPreset kPresets[] = {
    {"240p", 426, 240},
    {"360p", 640, 360},
    {"480p", 854, 480},
    {"540p", 960, 540},
    {"720p", 1280, 720},
    {"1080p", 1920, 1080},
    {"1440p", 2560, 1440},
    {"2160p", 3840, 2160},
    {"4kDCI", 4096, 2160},
    {"8kUHDTV", 7680, 4320},
    {"Res320", 320, 240},
    {"Res640", 640, 480},
    {"Square1k", 1024, 1024},
    {"Square2k", 2048, 2048},
    {"Square3k", 3072, 3072},
    {"Square4k", 4096, 4096},
    {"CCIRQuantelPAL", 720, 576},
    {"CCIRQuantelNTSC", 720, 486},
    {"Full1024", 1024, 768},
    {"Full1280", 1280, 1024},
    {"HD540", 960, 540},
    {"HD720", 1280, 720},
    {"HD1080", 1920, 1080},
    {"NTSC4d", 646, 485},
    {"PAL768", 768, 576},
    {"PAL780", 780, 576},
    {"Targa486", 512, 486},
    {"TargaNTSC", 512, 482},
    {"TargaPAL", 512, 576},
};

// The id of the camera whose preset or resolution this thread is writing,
// empty when none. Its own writes raise changes too; without the mark, a
// preset's size would switch the preset straight back to "custom". Per
// thread, so edits of cameras on different threads never block each other.
thread_local String cameraChangedNodeName;

class ModifyNodeScope {
public:
    explicit ModifyNodeScope(quelt_sdk::Node const& node) { cameraChangedNodeName = node.id(); }
    // Empty again, not the mark before: reactions do not nest.
    ~ModifyNodeScope() { cameraChangedNodeName = String(); }
    ModifyNodeScope(ModifyNodeScope const&) = delete;
    ModifyNodeScope& operator=(ModifyNodeScope const&) = delete;
};

ResolutionPreset const* findPreset(String const& name)
{
    for (ResolutionPreset const& preset : kPresets) {
        if (name.compareNoCase(String(preset.name)) == 0)
            return &preset;
    }
    return nullptr;
}

void reactToCameraChange(quelt_sdk::interfaces::IInput* changed)
{
    if (!changed || !changed->node())
        return;
    quelt_sdk::Node node(changed->node());
    String const preset = node[String("preset")].asString(false, nullptr);
    if (preset == kCustom)
        return;
    String const name = changed->name();
    bool const presetChosen = name == "preset";
    if (!presetChosen && name != "resolution")
        return;
    if (node.id() == cameraChangedNodeName)
        return;
    ModifyNodeScope const marking(node);
    quelt_sdk::Scene::UndoScope const group(node.scene(false), String(), String());
    if (presetChosen) {
        // An unknown name writes nothing: the group then closes empty and
        // leaves no undo step.
        if (ResolutionPreset const* const size = findPreset(preset))
            node[String("resolution")] = math::Vec2d{size->width, size->height};
    } else {
        node[String("preset")] = kCustom;
    }
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool cameraChanged(tq::quelt_sdk::interfaces::IInput* input)
{
    tq::nodes::reactToCameraChange(input);
    return true;
}
