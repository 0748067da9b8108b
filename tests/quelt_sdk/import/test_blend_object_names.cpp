// Parented objects of a .blend scene whose names Assimp's reader takes for
// one: a name that begins another ("Cube", "Cube.001") when both objects
// have a parent. Files are written in memory (little-endian, 8-byte
// pointers, a small description of their records) with the scene's objects
// and their parents; and the real file of Blender 2.48 that loses three
// cubes so is refused before Assimp reads it.

#include "quelt_sdk/import/blend_object_names.h"
#include "quelt_sdk/import/model_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tq::quelt_sdk::blendParentedNamesProblem;

struct Object {
    std::string name;
    int parent = -1; // an index into the scene's objects, -1 for none
};

std::string u16(std::uint32_t v)
{
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

std::string u32(std::uint64_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

std::string word(std::uint64_t v)
{
    return u32(v & 0xffffffff) + u32(v >> 32);
}

std::string block(std::string code, std::uint64_t address, std::string const& data)
{
    code.resize(4, '\0');
    return code + u32(data.size()) + word(address) + u32(0) + u32(1) + data;
}

void pad(std::string& s)
{
    while (s.size() % 4)
        s += '\0';
}

// ID {void *next; char name[66]}, Object {ID id; Object *parent},
// ListBase {void *first, *last}, Scene {ID id; ListBase base},
// Base {Base *next; Object *object}.
std::string dna()
{
    std::vector<std::string> const names = {"*next", "name[66]", "id", "*parent", "*first", "*last", "base", "*object"};
    std::vector<std::string> const types = {"char", "void", "ID", "Object", "ListBase", "Scene", "Base"};
    std::vector<std::uint32_t> const lengths = {1, 0, 74, 82, 16, 90, 16};
    std::vector<std::vector<std::uint32_t>> const structs = {
        {2, 1, 0, 0, 1}, {3, 2, 2, 3, 3}, {4, 1, 4, 1, 5}, {5, 2, 2, 4, 6}, {6, 6, 0, 3, 7}};
    std::string out = "SDNANAME" + u32(names.size());
    for (std::string const& n : names)
        out += n + '\0';
    pad(out);
    out += "TYPE" + u32(types.size());
    for (std::string const& t : types)
        out += t + '\0';
    pad(out);
    out += "TLEN";
    for (std::uint32_t l : lengths)
        out += u16(l);
    pad(out);
    out += "STRC" + u32(structs.size());
    for (auto const& s : structs) {
        out += u16(s[0]) + u16((s.size() - 1) / 2);
        for (std::size_t i = 1; i < s.size(); ++i)
            out += u16(s[i]);
    }
    return out;
}

// A file whose one scene lists the objects in order.
std::string blendFile(std::vector<Object> const& objects)
{
    std::string out = "BLENDER-v249";
    auto const objectAt = [](std::size_t i) { return std::uint64_t(0x1000 + 0x100 * i); };
    auto const baseAt = [](std::size_t i) { return std::uint64_t(0x8000 + 0x100 * i); };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::string id = word(0) + "OB" + objects[i].name;
        id.resize(74, '\0');
        int const parent = objects[i].parent;
        out += block("OB", objectAt(i), id + word(parent < 0 ? 0 : objectAt(std::size_t(parent))));
        out += block("DATA", baseAt(i), word(i + 1 < objects.size() ? baseAt(i + 1) : 0) + word(objectAt(i)));
    }
    std::string scene = word(0) + "SCScene";
    scene.resize(74, '\0');
    scene += word(objects.empty() ? 0 : baseAt(0)) + word(objects.empty() ? 0 : baseAt(objects.size() - 1));
    out += block("SC", 0x20000, scene);
    out += block("DNA1", 0x30000, dna());
    out += block("ENDB", 0, "");
    return out;
}

TEST(BlendObjectNames, ParentedNamesThatBeginOthersAreNamed)
{
    struct Case {
        char const* what;
        std::vector<Object> objects;
        std::string named; // the two names the problem gives, empty for none
    };
    Case const cases[] = {
        {"Blender's copy of a parented object", {{"Root"}, {"Cube", 0}, {"Cube.001", 0}}, "\"Cube\" and \"Cube.001\""},
        {"any name that begins a longer one", {{"Root"}, {"Armature", 0}, {"Arm", 1}}, "\"Arm\" and \"Armature\""},
        {"the shorter one without a parent", {{"Cube"}, {"Cube.001", 0}}, ""},
        {"copies that begin no other", {{"Root"}, {"Cube.001", 0}, {"Cube.002", 0}, {"Cube1", 0}}, ""},
        {"no objects", {}, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const problem = blendParentedNamesProblem(blendFile(c.objects));
        if (c.named.empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    }
    // Bytes that are no .blend file say nothing.
    EXPECT_EQ(blendParentedNamesProblem("BLENDER-v249"), "");
    EXPECT_EQ(blendParentedNamesProblem(""), "");
}

// Blender 2.48's hierarchy of cubes: Assimp's reader drops "Cube" (a child of
// "Cube.001") and the two cubes below it, and reports success.
TEST(BlendObjectNames, ARealFileThatWouldLoseObjectsIsRefused)
{
    std::string const path = std::string(QUELT_TEST_DATA_DIR) + "/models/CubeHierarchy_248.blend";
    std::string const problem = tq::quelt_sdk::preReadProblem(path, tq::String(".blend"));
    EXPECT_NE(problem.find("Cannot import '" + path + "': its objects \"Cube\" and \"Cube.001\""), std::string::npos)
        << problem;
    EXPECT_EQ(tq::quelt_sdk::preReadProblem(std::string(QUELT_TEST_DATA_DIR) + "/models/SmoothVsSolidCube_248.blend",
                                            tq::String(".blend")),
              "");
}

} // namespace
