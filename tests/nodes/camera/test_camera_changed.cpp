// The camera's preset and resolution reactions on the real core
// definitions: the camera type binds cameraChanged by name, so every edit
// below runs it from the node's own change handling, as a host's edit does.

#include "nodes/camera/camera_changed.h"

#include "core/math/tq_math_vec.h"
#include "tests/nodes/values/core_nodes_fixture.h"

#include <optional>
#include <string>
#include <variant>

extern "C" bool queltCoreNodesLinked();

namespace {

using namespace core_nodes_test;
using tq::math::Vec2d;

struct State {
    std::string preset;
    double width, height;

    bool operator==(State const&) const = default;
};

std::ostream& operator<<(std::ostream& os, State const& s)
{
    return os << "{" << s.preset << ", " << s.width << " x " << s.height << "}";
}

class CameraChanged : public CoreNodes {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queltCoreNodesLinked());
        CoreNodes::SetUp();
        scene->enableUndo();
    }

    impl::Node* camera(char const* name)
    {
        impl::Node* node = make("camera", name);
        EXPECT_EQ(node->fnNodeChanged(), &cameraChanged); // bound by name
        return node;
    }

    static State state(ifc::INode* node)
    {
        String preset;
        Vec2d resolution{};
        EXPECT_TRUE(in(node, "preset")->getString(preset, false, nullptr));
        EXPECT_TRUE(in(node, "resolution")->getVec2(resolution, false, nullptr));
        return State{str(preset), resolution.c[0], resolution.c[1]};
    }
};

TEST_F(CameraChanged, PresetsWriteTheirSizeAndHandEditsSelectCustom)
{
    using Value = std::variant<char const*, Vec2d, double>;
    struct Edit {
        char const* input;
        Value value;
        State expected;
        // What undoing the edit restores, when not the state before it.
        std::optional<State> undone = std::nullopt;
    };
    struct Scenario {
        char const* name;
        std::vector<Edit> edits;
    };
    Vec2d const vga{800, 600};
    Scenario const scenarios[] = {
        {"a preset writes its size", {{"preset", "1080p", {"1080p", 1920, 1080}}}},
        {"case is ignored in the table", {{"preset", "square4k", {"square4k", 4096, 4096}}}},
        {"the last preset of the table", {{"preset", "TargaPAL", {"TargaPAL", 512, 576}}}},
        {"an unknown name and custom write nothing",
         {{"preset", "Paris", {"Paris", 500, 500}}, {"preset", "custom", {"custom", 500, 500}}}},
        {"a hand edit selects custom",
         {{"preset", "720p", {"720p", 1280, 720}}, {"resolution", vga, {"custom", 800, 600}}}},
        {"with custom, an edit changes nothing else", {{"resolution", Vec2d{640, 480}, {"custom", 640, 480}}}},
        {"other inputs change neither",
         {{"preset", "HD1080", {"HD1080", 1920, 1080}}, {"zoom", 2.0, {"HD1080", 1920, 1080}}}},
        // Only "custom" exactly ends a reaction at once; "Custom" is no
        // preset of the table either, so it writes nothing, and a later edit
        // of the resolution still selects custom.
        // Undoing that edit replays the resolution, which is a change of the
        // resolution under a preset other than "custom" again.
        {"Custom with a capital C",
         {{"preset", "Custom", {"Custom", 500, 500}},
          {"resolution", vga, {"custom", 800, 600}, State{"custom", 500, 500}}}},
    };
    int cameras = 0;
    for (Scenario const& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        impl::Node* node = camera(("camera" + std::to_string(cameras++)).c_str());
        for (Edit const& edit : scenario.edits) {
            SCOPED_TRACE(edit.input);
            State const before = state(node);
            std::size_t const steps = scene->undoList().size();
            ifc::IInput* input = in(node, edit.input);
            ASSERT_NE(input, nullptr);
            if (auto const* text = std::get_if<char const*>(&edit.value))
                input->setString(String(*text));
            else if (auto const* size = std::get_if<Vec2d>(&edit.value))
                input->setVec2(*size);
            else
                input->setReal(std::get<double>(edit.value));
            EXPECT_EQ(state(node), edit.expected);

            // The edit and what it set off are one undo step, and replaying
            // it (which runs the reaction again) restores either side.
            EXPECT_EQ(scene->undoList().size(), steps + 1);
            ASSERT_TRUE(scene->undo(1));
            EXPECT_EQ(state(node), edit.undone.value_or(before));
            ASSERT_TRUE(scene->redo(1));
            EXPECT_EQ(state(node), edit.expected);
        }
    }
}

TEST_F(CameraChanged, ItsOwnWritesAreNotTakenForEdits)
{
    // A host may call the procedure itself. Its write of the size raises a
    // change of "resolution" that reaches it again through the node; the
    // mark of the node it is modifying keeps that from selecting custom.
    impl::Node* node = camera("cam");
    auto const bound = node->m_nodeChangedProc;
    node->m_nodeChangedProc = nullptr;
    in(node, "preset")->setString(String("1080p"));
    node->m_nodeChangedProc = bound;
    ASSERT_EQ(state(node), (State{"1080p", 500, 500}));

    EXPECT_TRUE(cameraChanged(in(node, "preset")));
    EXPECT_EQ(state(node), (State{"1080p", 1920, 1080}));
    // The mark is gone with the reaction: the next hand edit is one.
    in(node, "resolution")->setVec2(Vec2d{1000, 1000});
    EXPECT_EQ(state(node), (State{"custom", 1000, 1000}));

    EXPECT_TRUE(cameraChanged(nullptr));
}

} // namespace
