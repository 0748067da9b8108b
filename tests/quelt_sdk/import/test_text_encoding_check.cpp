// Text model files saved as UTF-16: Assimp's OBJ reader finds no line in
// them and reports a model without meshes, its Collada reader calls them
// malformed. They are refused before Assimp reads them, with one line that
// names the encoding; the same text as UTF-8 (with or without its mark)
// imports, and a binary file whose first bytes happen to look like a mark
// is not taken for text.

#include "import_test_support.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/import.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using import_test::ImportTest;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Node;

std::string const triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// ASCII text as UTF-16 with its byte-order mark.
std::string utf16(std::string const& text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text)
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

// A binary STL of one triangle whose 80-byte header starts as a
// little-endian UTF-16 mark does.
std::string binaryStl()
{
    std::string out = "\xFF\xFE";
    out.resize(80, ' ');
    auto const u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto const f32 = [&](float f) {
        std::uint32_t v = 0;
        std::memcpy(&v, &f, sizeof v);
        u32(v);
    };
    u32(1);
    for (float f : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
        f32(f);
    out += std::string(2, '\0');
    return out;
}

class TextEncoding : public ImportTest {};

TEST_F(TextEncoding, Utf16TextIsRefusedWithItsEncoding)
{
    std::string const collada =
        "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
        "<asset/></COLLADA>\n";
    struct Case {
        char const* name;
        std::string bytes;
        char const* endian; // the refusal's word for the byte order; null for a file that imports
    };
    Case const cases[] = {
        {"big.obj", utf16(triangle, true), "big"},
        {"little.OBJ", utf16(triangle, false), "little"},
        {"little.dae", utf16(collada, false), "little"},
        {"marked_utf8.obj", "\xEF\xBB\xBF# by hand\n" + triangle, nullptr},
        {"plain.obj", triangle, nullptr},
        {"header.stl", binaryStl(), nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = write(c.name, c.bytes);
        std::string const canonical = tq::Path(String(path.c_str()), true).canonical().buf();
        tq_test::LogCapture log;
        Node slot;
        int const result = tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, true);
        EXPECT_EQ(result, c.endian ? 1 : 0) << log.dump();
        if (c.endian)
            EXPECT_TRUE(log.has(LogType::Error, "Cannot import '" + canonical + "': it is UTF-16 text (" + c.endian +
                                                    "-endian, by its byte-order mark), which Assimp's reader does "
                                                    "not decode; save it as UTF-8."))
                << log.dump();
        else
            EXPECT_FALSE(log.hasPrefix(LogType::Error, "Cannot import")) << log.dump();
    }
}

} // namespace
