// The camera a .blend file's scene looks through, found from the file's own
// description of its records: both pointer sizes and byte orders, the scene
// the file was saved showing, and files that name no camera or are damaged.

#include "quelt_sdk/import/blend_scene_camera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tq::quelt_sdk::blendSceneCameraOf;

// Writes a .blend file of the given layout: records described by a small
// "DNA1" block (ID, Object, Scene, FileGlobal), a scene per entry, and the
// objects the scenes point at.
class BlendWriter {
public:
    BlendWriter(int pointerSize, bool bigEndian) : pointer(pointerSize), big(bigEndian) {}

    std::string file(std::vector<std::string> const& objects, std::vector<int> const& sceneCameras, int current,
                     bool withDna = true)
    {
        std::string out = "BLENDER";
        out += pointer == 8 ? '-' : '_';
        out += big ? 'V' : 'v';
        out += "249";
        // ID: a link pointer, then the name. Object: its ID, a pad. Scene:
        // its ID, a pointer before the camera, the camera.
        std::size_t const idSize = pointer + 66;
        std::vector<std::uint64_t> objectAddresses;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            std::string record(idSize + 4, '\0');
            std::string const name = "OB" + objects[i];
            record.replace(pointer, name.size(), name);
            objectAddresses.push_back(0x1000 + 0x100 * i);
            out += block("OB", objectAddresses.back(), 1, record);
        }
        std::vector<std::uint64_t> sceneAddresses;
        for (std::size_t i = 0; i < sceneCameras.size(); ++i) {
            std::string record(idSize + 2 * pointer, '\0');
            int const which = sceneCameras[i];
            record.replace(idSize + pointer, pointer, word(which < 0 ? 0 : objectAddresses[std::size_t(which)]));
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
        std::vector<std::string> const names = {"*next", "name[66]", "id", "pad", "*world", "*camera", "*curscene"};
        std::vector<std::string> const types = {"char", "int", "void", "ID", "Object", "Scene", "FileGlobal"};
        std::vector<std::uint64_t> const lengths = {1, 4, 0, std::uint64_t(pointer + 66), std::uint64_t(pointer + 70),
                                                    std::uint64_t(pointer + 66 + 2 * pointer),
                                                    std::uint64_t(pointer)};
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
        // int pad}, Scene {ID id; void *world; Object *camera}, FileGlobal
        // {Scene *curscene}.
        s += "STRC" + u32(4);
        s += u16(3) + u16(2) + u16(2) + u16(0) + u16(0) + u16(1);
        s += u16(4) + u16(2) + u16(3) + u16(2) + u16(1) + u16(3);
        s += u16(5) + u16(3) + u16(3) + u16(2) + u16(2) + u16(4) + u16(4) + u16(5);
        s += u16(6) + u16(1) + u16(5) + u16(6);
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

// A real file, gzip-compressed as Blender 2.50 wrote it: its scene looks
// through "Camera", listed after "Camera.001".
TEST(BlendSceneCamera, ACompressedFileOfBlenders)
{
    auto const found =
        tq::quelt_sdk::readBlendSceneCamera(std::string(QUELT_TEST_DATA_DIR) + "/models/two_cameras_250.blend");
    EXPECT_EQ(found.name, "Camera");
    EXPECT_EQ(found.why, "");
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
