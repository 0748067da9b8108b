// The camera a .blend file's scene looks through, found from the file's own
// description of its records: both pointer sizes and byte orders, the scene
// the file was saved showing, and files that name no camera or are damaged;
// and which of the scene's objects it renders, by their layers and their
// render switch.

#include "quelt_sdk/import/blend_scene_camera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tq::quelt_sdk::blendSceneCameraOf;

// The scene's layers and list of bases: the layers it shows, each base's
// object (an index into the objects) and layers, and each object's
// restriction flags (none when shorter).
struct Layers {
    std::uint32_t shown = 1;
    std::vector<std::pair<int, std::uint32_t>> bases;
    std::vector<unsigned char> restrict;
    bool loop = false; // the last base leads back to the first
};

// Writes a .blend file of the given layout: records described by a small
// "DNA1" block (ID, Object, Scene, ListBase, Base, FileGlobal), a scene per
// entry, the objects the scenes point at, and the bases every scene lists.
class BlendWriter {
public:
    BlendWriter(int pointerSize, bool bigEndian) : pointer(pointerSize), big(bigEndian) {}

    std::string file(std::vector<std::string> const& objects, std::vector<int> const& sceneCameras, int current,
                     bool withDna = true, Layers const& layers = Layers())
    {
        std::string out = "BLENDER";
        out += pointer == 8 ? '-' : '_';
        out += big ? 'V' : 'v';
        out += "249";
        // ID: a link pointer, then the name. Object: its ID, a pad, its
        // restriction flags. Scene: its ID, a pointer before the camera, the
        // camera, the layers shown, the list of bases. Base: the next, its
        // layers, its object.
        std::size_t const idSize = pointer + 66;
        std::vector<std::uint64_t> objectAddresses;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            std::string record(idSize + 5, '\0');
            std::string const name = "OB" + objects[i];
            record.replace(pointer, name.size(), name);
            record[idSize + 4] = static_cast<char>(i < layers.restrict.size() ? layers.restrict[i] : 0);
            objectAddresses.push_back(0x1000 + 0x100 * i);
            out += block("OB", objectAddresses.back(), 1, record);
        }
        auto const baseAddress = [](std::size_t i) { return std::uint64_t(0x5000 + 0x100 * i); };
        for (std::size_t i = 0; i < layers.bases.size(); ++i) {
            bool const last = i + 1 == layers.bases.size();
            std::uint64_t const next = last ? (layers.loop ? baseAddress(0) : 0) : baseAddress(i + 1);
            int const which = layers.bases[i].first;
            out += block("DATA", baseAddress(i), 4,
                         word(next) + u32(layers.bases[i].second) +
                             word(which < 0 ? 0xdead0 : objectAddresses[std::size_t(which)]));
        }
        std::vector<std::uint64_t> sceneAddresses;
        for (std::size_t i = 0; i < sceneCameras.size(); ++i) {
            int const which = sceneCameras[i];
            std::string record = std::string(idSize + pointer, '\0') +
                                 word(which < 0 ? 0 : objectAddresses[std::size_t(which)]) + u32(layers.shown) +
                                 word(layers.bases.empty() ? 0 : baseAddress(0)) +
                                 word(layers.bases.empty() ? 0 : baseAddress(layers.bases.size() - 1));
            sceneAddresses.push_back(0x9000 + 0x100 * i);
            out += block("SC", sceneAddresses.back(), 2, record);
        }
        if (current >= 0)
            out += block("GLOB", 0x20000, 3, word(sceneAddresses[std::size_t(current)]));
        if (withDna)
            out += block("DNA1", 0x30000, 0, dna());
        out += block("ENDB", 0, 0, "");
        return out;
    }

private:
    std::string u32(std::uint64_t v) const
    {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[big ? 3 - i : i] = static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    }
    std::string u16(std::uint64_t v) const
    {
        std::string s(2, '\0');
        for (int i = 0; i < 2; ++i)
            s[big ? 1 - i : i] = static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    }
    std::string word(std::uint64_t v) const
    {
        if (pointer == 4)
            return u32(v);
        return big ? u32(v >> 32) + u32(v & 0xffffffff) : u32(v & 0xffffffff) + u32(v >> 32);
    }
    std::string block(std::string code, std::uint64_t address, int sdna, std::string const& data) const
    {
        // Blender writes a record's two-letter code as a number in the
        // machine's byte order: "\0\0SC" on a big-endian one.
        if (big && code.size() == 2)
            code = std::string(2, '\0') + code;
        code.resize(4, '\0');
        return code + u32(data.size()) + word(address) + u32(std::uint64_t(sdna)) + u32(1) + data;
    }
    static void pad(std::string& s)
    {
        while (s.size() % 4)
            s += '\0';
    }
    std::string dna() const
    {
        std::vector<std::string> const names = {"*next",  "name[66]",     "id",  "pad",  "*world",
                                                "*camera", "*curscene",    "lay", "base", "*first",
                                                "*last",   "restrictflag", "*object"};
        std::vector<std::string> const types = {"char",  "int",        "void",     "ID",  "Object",
                                                "Scene", "FileGlobal", "ListBase", "Base"};
        std::uint64_t const p = std::uint64_t(pointer);
        std::vector<std::uint64_t> const lengths = {1, 4, 0, p + 66, p + 71, p + 66 + 4 * p + 4, p, 2 * p, 2 * p + 4};
        std::string s = "SDNANAME" + u32(names.size());
        for (auto const& n : names)
            s += n + '\0';
        pad(s);
        s += "TYPE" + u32(types.size());
        for (auto const& t : types)
            s += t + '\0';
        pad(s);
        s += "TLEN";
        for (auto l : lengths)
            s += u16(l);
        pad(s);
        // (type, name) pairs: ID {void *next; char name[66]}, Object {ID id;
        // int pad; char restrictflag}, Scene {ID id; void *world; Object
        // *camera; int lay; ListBase base}, FileGlobal {Scene *curscene},
        // ListBase {void *first, *last}, Base {Base *next; int lay; Object
        // *object}.
        s += "STRC" + u32(6);
        s += u16(3) + u16(2) + u16(2) + u16(0) + u16(0) + u16(1);
        s += u16(4) + u16(3) + u16(3) + u16(2) + u16(1) + u16(3) + u16(0) + u16(11);
        s += u16(5) + u16(5) + u16(3) + u16(2) + u16(2) + u16(4) + u16(4) + u16(5) + u16(1) + u16(7) + u16(7) +
             u16(8);
        s += u16(6) + u16(1) + u16(5) + u16(6);
        s += u16(7) + u16(2) + u16(2) + u16(9) + u16(2) + u16(10);
        s += u16(8) + u16(3) + u16(8) + u16(0) + u16(1) + u16(7) + u16(4) + u16(12);
        return s;
    }

    int pointer;
    bool big;
};

TEST(BlendSceneCamera, TheScenesCameraIsNamedInEveryLayout)
{
    struct Layout {
        int pointer;
        bool big;
    };
    for (Layout const layout : {Layout{8, false}, Layout{4, false}, Layout{8, true}, Layout{4, true}}) {
        SCOPED_TRACE(std::to_string(layout.pointer) + (layout.big ? " big" : " little"));
        BlendWriter writer(layout.pointer, layout.big);
        // The camera is the second object, as in a file whose "Camera.001"
        // came first.
        auto const found = blendSceneCameraOf(writer.file({"Camera.001", "Camera"}, {1}, -1));
        EXPECT_EQ(found.name, "Camera");
        EXPECT_EQ(found.why, "");
    }
}

TEST(BlendSceneCamera, TheSceneTheFileShowsDecides)
{
    BlendWriter writer(8, false);
    EXPECT_EQ(blendSceneCameraOf(writer.file({"Front", "Top"}, {0, 1}, 1)).name, "Top");
    EXPECT_EQ(blendSceneCameraOf(writer.file({"Front", "Top"}, {0, 1}, 0)).name, "Front");
    // Without the global record, the first scene.
    EXPECT_EQ(blendSceneCameraOf(writer.file({"Front", "Top"}, {1, 0}, -1)).name, "Top");
}

TEST(BlendSceneCamera, FilesWithoutACameraOrDamagedSayWhy)
{
    BlendWriter writer(8, false);
    std::string const good = writer.file({"Camera"}, {0}, -1);
    struct Case {
        char const* what;
        std::string bytes;
        bool why; // a reason is given
    };
    Case const cases[] = {
        {"a scene without a camera", writer.file({"Camera"}, {-1}, -1), false},
        {"no scene", writer.file({"Camera"}, {}, -1), false},
        {"no description", writer.file({"Camera"}, {0}, -1, false), true},
        {"not a .blend", "GLTF" + good.substr(4), true},
        {"a header only", good.substr(0, 12), true},
        {"cut inside a block", good.substr(0, good.size() / 2), true},
        {"an unknown pointer size", good.substr(0, 7) + "x" + good.substr(8), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const found = blendSceneCameraOf(c.bytes);
        EXPECT_EQ(found.name, "");
        EXPECT_EQ(!found.why.empty(), c.why) << found.why;
    }
}

// An object renders when it lies on a layer the scene shows and its render
// switch (bit 2 of its restriction flags) is off, in every layout; the
// other bits do not hide it. Bases that cannot be read say nothing of any
// object, and a list that loops back still ends.
TEST(BlendSceneCamera, TheObjectsTheSceneRendersFollowLayersAndTheRenderSwitch)
{
    std::vector<std::string> const objects = {"body", "controls", "shared", "unrendered", "unselectable"};
    Layers layers;
    layers.shown = 0x1 | 0x4;
    layers.bases = {{0, 0x1}, {1, 0x2}, {2, 0x2 | 0x4}, {3, 0x1}, {4, 0x1}};
    layers.restrict = {0, 0, 0, 0x4, 0x2 | 0x1};
    using Shown = std::vector<std::pair<std::string, bool>>;
    auto const shownOf = [](tq::quelt_sdk::BlendSceneCamera const& found) {
        Shown out;
        for (auto const& object : found.objects)
            out.emplace_back(object.name, object.shown);
        return out;
    };
    Shown const expected = {
        {"body", true}, {"controls", false}, {"shared", true}, {"unrendered", false}, {"unselectable", true}};
    for (int pointer : {8, 4})
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::to_string(pointer) + (big ? " big" : " little"));
            BlendWriter writer(pointer, big);
            auto const found = blendSceneCameraOf(writer.file(objects, {0}, -1, true, layers));
            EXPECT_EQ(found.name, "body");
            EXPECT_EQ(shownOf(found), expected);
        }

    BlendWriter writer(8, false);
    Layers dangling = layers;
    dangling.bases[2].first = -1; // a base whose object is not in the file
    EXPECT_EQ(shownOf(blendSceneCameraOf(writer.file(objects, {0}, -1, true, dangling))), Shown());
    Layers looping = layers;
    looping.loop = true;
    EXPECT_GE(shownOf(blendSceneCameraOf(writer.file(objects, {0}, -1, true, looping))).size(), objects.size());
    EXPECT_EQ(shownOf(blendSceneCameraOf(writer.file(objects, {0}, -1))), Shown()) << "a scene of no base";
}

// A real file, gzip-compressed as Blender 2.50 wrote it: its scene looks
// through "Camera", listed after "Camera.001".
TEST(BlendSceneCamera, ACompressedFileOfBlenders)
{
    auto const found =
        tq::quelt_sdk::readBlendSceneCamera(std::string(QUELT_TEST_DATA_DIR) + "/models/two_cameras_250.blend");
    EXPECT_EQ(found.name, "Camera");
    EXPECT_EQ(found.why, "");
    ASSERT_FALSE(found.objects.empty());
    for (auto const& object : found.objects)
        EXPECT_TRUE(object.shown) << object.name;
    // Both camera objects' lenses, and no film width: the file is older than
    // Blender 2.61, whose camera records carry one.
    ASSERT_EQ(found.lenses.size(), 2u);
    for (auto const& lens : found.lenses) {
        SCOPED_TRACE(lens.name);
        EXPECT_TRUE(lens.name == "Camera" || lens.name == "Camera.001");
        EXPECT_FLOAT_EQ(lens.lens, 35.0f);
        EXPECT_EQ(lens.sensorWidth, 0.0f);
    }
}

} // namespace
