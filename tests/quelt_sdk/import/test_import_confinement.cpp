// What a model file may make the import read and allocate: regular files of
// its own folder only, each at most 2 GiB; PLY and OFF files whose declared
// element counts their bytes cannot hold, and PLY files whose lists count
// more entries than that, are refused before Assimp sizes its arrays by them.

#include "import_test_support.h"
#include "model_fixtures.h"

#include "quelt_sdk/import/confined_io.h"
#include "quelt_sdk/import/element_count_check.h"

#include "quelt_sdk/handles/import.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using import_test::ImportTest;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::ConfinedIOSystem;
using tq::quelt_sdk::Node;

// Holds the address space to what the process has plus 1 GiB while it
// lives, so that an import that sizes arrays by a bomb's counts fails
// instead of growing the process past the machine's memory.
class AddressSpaceHold {
public:
    AddressSpaceHold()
    {
        long const page = ::sysconf(_SC_PAGESIZE);
        unsigned long long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        if (::getrlimit(RLIMIT_AS, &saved) != 0)
            return;
        rlimit held = saved;
        rlim_t const wanted = static_cast<rlim_t>(pages * static_cast<unsigned long long>(page)) + (1ull << 30);
        held.rlim_cur = saved.rlim_max == RLIM_INFINITY || wanted < saved.rlim_max ? wanted : saved.rlim_max;
        holding = ::setrlimit(RLIMIT_AS, &held) == 0;
    }
    ~AddressSpaceHold()
    {
        if (holding)
            ::setrlimit(RLIMIT_AS, &saved);
    }
    AddressSpaceHold(AddressSpaceHold const&) = delete;
    AddressSpaceHold& operator=(AddressSpaceHold const&) = delete;

    bool holding = false;

private:
    rlimit saved{};
};

// A 32-bit value's bytes in either order, and a float's.
std::string bytes32(std::uint32_t value, bool bigEndian)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(bigEndian ? 3 - i : i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string floatBytes(float value, bool bigEndian)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bytes32(bits, bigEndian);
}

class Confinement : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        model = folder.dir("model");
        std::ofstream(folder / "outside.bin") << "secret";
        write("model/inside.bin", "0123456789");
        folder.dir("model/sub");
        write("model/sub/deeper.bin", "abc");
        folder.dir("model/folder.bin");
        ASSERT_EQ(::symlink((folder / "outside.bin").c_str(), (model + "/link.bin").c_str()), 0);
        ASSERT_EQ(::mkfifo((model + "/pipe.bin").c_str(), 0600), 0);
        // Sparse: a size past the limit without the disk space.
        ASSERT_EQ(::truncate(write("model/huge.bin", "").c_str(),
                             static_cast<off_t>(ConfinedIOSystem::maxFileBytes + 1)),
                  0);
    }
    std::string model;
};

TEST_F(Confinement, OnlyRegularFilesOfTheModelsFolderOpen)
{
    ConfinedIOSystem io(model + "/../model");
    EXPECT_EQ(io.folder(), model);
    std::string const outside = folder / "outside.bin";
    std::string const shared = write("shared.mtl", "newmtl shared\n");
    struct Case {
        std::string file;
        char const* refusal; // null: allowed; "": missing, said by nobody
        std::string shown;   // the file as the line names it: its real path
    };
    Case const cases[] = {
        {"inside.bin", nullptr, ""},
        {model + "/inside.bin", nullptr, ""},
        {"sub/deeper.bin", nullptr, ""},
        {model + "/sub/../inside.bin", nullptr, ""},
        // Material libraries are followed wherever they lie, and said once.
        {"../shared.mtl", nullptr, shared},
        {shared, nullptr, shared},
        {"../outside.bin", "it lies outside the model's folder", outside},
        {model + "/../outside.bin", "it lies outside the model's folder", outside},
        {outside, "it lies outside the model's folder", outside},
        {"/etc/passwd", "it lies outside the model's folder", "/etc/passwd"},
        {"link.bin", "it lies outside the model's folder", outside},
        {"folder.bin", "it is not a regular file", model + "/folder.bin"},
        {"pipe.bin", "it is not a regular file", model + "/pipe.bin"},
        {"huge.bin", "it is larger than 2 GiB", model + "/huge.bin"},
        {"absent.bin", "", ""},
        {"", "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case in an import of its own: a file is said once per import.
        ConfinedIOSystem fresh(model);
        tq_test::LogCapture log;
        EXPECT_EQ(fresh.Exists(c.file.c_str()), c.refusal == nullptr);
        Assimp::IOStream* const stream = fresh.Open(c.file.c_str(), "rb");
        EXPECT_EQ(stream != nullptr, c.refusal == nullptr);
        if (stream)
            fresh.Close(stream);
        if (c.refusal && *c.refusal) {
            EXPECT_TRUE(log.has(LogType::Warning,
                                "The model may not read '" + c.shown + "': " + c.refusal +
                                    (std::string(c.refusal).find("outside") != std::string::npos ? " " + model : "") +
                                    "."))
                << log.dump();
            EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();
        } else if (!c.shown.empty()) {
            EXPECT_TRUE(log.has(LogType::Warning,
                                "The model reads '" + c.shown + "', which lies outside its folder " + model + "."))
                << log.dump();
            EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();
        } else {
            EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();
        }
    }
    tq_test::LogCapture log;
    EXPECT_EQ(io.Open("inside.bin", "wb"), nullptr);
    EXPECT_EQ(io.Open("inside.bin", "r+"), nullptr);
    EXPECT_TRUE(log.has(LogType::Warning, "The model may not write 'inside.bin'."));
}

TEST_F(Confinement, AnOpenedFileReadsSeeksAndKnowsItsSize)
{
    ConfinedIOSystem io(model);
    Assimp::IOStream* const stream = io.Open("inside.bin");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->FileSize(), 10u);
    char bytes[4] = {};
    EXPECT_EQ(stream->Read(bytes, 1, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "0123");
    EXPECT_EQ(stream->Seek(8, aiOrigin_SET), aiReturn_SUCCESS);
    EXPECT_EQ(stream->Tell(), 8u);
    EXPECT_EQ(stream->Read(bytes, 2, 2), 1u) << "one whole element of two bytes is left";
    EXPECT_EQ(stream->Write("x", 1, 1), 0u);
    io.Close(stream);
}

// A glTF buffer is read only from the model's own folder: Assimp gets no
// bytes of one elsewhere (its glTF reader then goes on without them).
TEST_F(Confinement, AGltfBufferOutsideTheFolderIsRefused)
{
    std::ofstream(folder / "x.bin", std::ios::binary) << import_test::gltfTriangleBuffer();
    std::ofstream(model + "/own.bin", std::ios::binary) << import_test::gltfTriangleBuffer();
    struct Case {
        char const* name;
        std::string uri;
        unsigned int vertices;
        bool warned;
    };
    for (Case const& c : {Case{"own.gltf", "own.bin", 3, false}, Case{"up.gltf", "../x.bin", 0, true},
                          Case{"absolute.gltf", folder / "x.bin", 0, false}}) {
        SCOPED_TRACE(c.name);
        std::string const path = write(std::string("model/") + c.name, import_test::gltfTriangle(c.uri));
        tq_test::LogCapture log;
        Assimp::Importer assimp;
        assimp.SetIOHandler(new ConfinedIOSystem(model));
        aiScene const* const read = assimp.ReadFile(path, tq::quelt_sdk::import_flags::read);
        unsigned int vertices = 0;
        for (unsigned int m = 0; read && m < read->mNumMeshes; ++m)
            vertices += read->mMeshes[m]->mNumVertices;
        EXPECT_EQ(vertices, c.vertices);
        EXPECT_EQ(log.has(LogType::Warning, "The model may not read '" + (folder / "x.bin") +
                                                "': it lies outside the model's folder " + model + "."),
                  c.warned)
            << log.dump();
    }
    Node slot;
    EXPECT_EQ(tq::quelt_sdk::import(String((model + "/own.gltf").c_str()), scene, slot, nullptr, true), 0);
}

TEST(DeclaredElements, HeadersOfPlyAndOffFilesAreCounted)
{
    tq_test::TempDir folder("elements");
    struct Case {
        char const* name;
        std::string text;
        bool checked;
        unsigned long long elements;
        bool headerEnds = true;
    };
    std::string const plyTriangle = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                    "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                                    "0\n1\n2\n3 0 1 2\n";
    Case const cases[] = {
        {"tri.ply", plyTriangle, true, 4},
        {"crlf.ply", "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 2\r\nelement edge 5\r\nend_header\r\n",
         true, 7},
        {"named.xyz", "ply\nelement vertex 1000000000\nend_header\n", true, 1000000000},
        {"late.ply", "ply\nend_header\nelement vertex 99999\n", true, 0},
        {"saturated.ply", "ply\nelement v 18446744073709551615\nelement f 5\nend_header\n", true,
         18446744073709551615ull},
        {"unended.ply", "ply\nformat ascii 1.0\nelement vertex 3\nefd_header\n0 0 0\n", true, 3, false},
        {"glued.ply", "PLY{f\nelement vertex 3\nefd_header\n", true, 3, false},
        {"capital.ply", "ply\nelement vertex 3\nEnd_Header\n0 0 0\n", true, 3, false},
        {"nul.model", std::string("ply\0\0\nelement face 2\nend_header\n", 32), true, 2},
        {"longline.ply", "ply\ncomment " + std::string(5000, 'x') + "\nend_header\n", true, 0, false},
        {"cube.off", "OFF\n8 6 12\n", true, 14},
        {"comment.off", "# made by hand\n\nCOFF 3 1 0\n", true, 4},
        {"plain.off", "3 1 0\n0 0 0\n", true, 4},
        {"named.model", "# x\nNOFF\n5 2\n", true, 7},
        {"model.obj", "v 1000000000 0 0\n", false, 0},
        {"numbers.txt", "100000000 200000000\n", false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = folder / c.name;
        std::ofstream(path, std::ios::binary) << c.text;
        tq::quelt_sdk::DeclaredElements const found = tq::quelt_sdk::declaredElements(path);
        EXPECT_EQ(found.checked, c.checked);
        EXPECT_EQ(found.elements, c.elements);
        EXPECT_EQ(found.bytes, c.text.size());
        EXPECT_EQ(found.headerEnds, c.headerEnds);
    }
}

// Assimp's PLY reader seeks and reads at the end of a file whose header never
// ends, for ever; the import refuses the file before Assimp sees it.
// A material library and a texture the model names outside its folder are
// both read, as models share them between folders, and each is said in the
// same one line, once however often the model names it.
TEST_F(Confinement, AMaterialLibraryAndATextureOutsideTheFolderAreReadAndSaid)
{
    std::filesystem::copy_file(std::string(QUELT_TEST_DATA_DIR) + "/models/redtop.png", folder / "redtop.png");
    std::string const library = write("shared.mtl", "newmtl shared\nKd 0.8 0.8 0.8\nmap_Kd ../redtop.png\n");
    std::string const path =
        write("model/apart.obj", "mtllib ../shared.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                 "vt 1 1\nusemtl shared\nf 1/1 2/2 4/4\nf 1/1 4/4 3/3\n");
    tq_test::LogCapture log;
    Node slot;
    ASSERT_EQ(tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, true), 0) << log.dump();
    for (std::string const& file : {library, folder / "redtop.png"})
        EXPECT_TRUE(log.has(LogType::Warning,
                            "The model reads '" + file + "', which lies outside its folder " + model + "."))
            << log.dump();
    EXPECT_EQ(log.count(LogType::Warning), 2u) << log.dump();
    auto const materials = scene.nodes(String("quickMaterial"), false);
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_TRUE(Node(materials.front())[String("color")].connected());
}

TEST_F(Confinement, APlyHeaderWithoutItsEndIsRefused)
{
    std::string const path = write("unended.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                                  "property float y\nproperty float z\nelement face 1\n"
                                                  "property list uchar int vertex_indices\nefd_header\n"
                                                  "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    std::string const canonical = tq::Path(String(path.c_str()), true).canonical().buf();
    tq_test::LogCapture log;
    Node slot;
    EXPECT_EQ(tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, true), 1);
    EXPECT_FALSE(slot);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot import '" + canonical + "': its PLY header has no \"end_header\" line."))
        << log.dump();

    // Assimp's line reader leaves the tail of the longer line before it
    // behind "end_header" when that line ends the file: it looked for ever.
    std::string const cut = write("cut.ply", "ply\nformat ascii 1.0\nobj_info eleven chars\nend_header");
    std::string const cutCanonical = tq::Path(String(cut.c_str()), true).canonical().buf();
    EXPECT_EQ(tq::quelt_sdk::import(String(cut.c_str()), scene, slot, nullptr, true), 1);
    EXPECT_FALSE(slot);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot import '" + cutCanonical +
                                            "': its PLY header's \"end_header\" line ends the file without a line end."))
        << log.dump();

    // A line that starts at a CR takes everything up to the next LF with it
    // in Assimp's line reader, so to it "end_header" is swallowed by the CR
    // line before it, and the header never ends: it read on for ever.
    std::string const swallowed = write("swallowed.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
                                                        "comment fine\n\r\rend_header\n0\n");
    std::string const swallowedCanonical = tq::Path(String(swallowed.c_str()), true).canonical().buf();
    EXPECT_EQ(tq::quelt_sdk::import(String(swallowed.c_str()), scene, slot, nullptr, true), 1);
    EXPECT_FALSE(slot);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot import '" + swallowedCanonical +
                                            "': its PLY header's lines, as Assimp's PLY reader cuts them, end before "
                                            "its \"end_header\" line, which that reader then looks for for ever."))
        << log.dump();
    // CR LF line ends are lines all the same.
    std::string const crlf = write("crlf.ply", "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\n"
                                              "property float y\r\nproperty float z\r\nelement face 1\r\n"
                                              "property list uchar int vertex_indices\r\nend_header\r\n"
                                              "0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n");
    EXPECT_EQ(tq::quelt_sdk::import(String(crlf.c_str()), scene, slot, nullptr, true), 0) << log.dump();
    EXPECT_TRUE(slot);
}

// Assimp's PLY reader reserves its arrays by the declared count; the refusal
// comes first. The address space is held to what the process has plus 1 GiB
// while it runs: without the check the reserve fails, or grows the process
// past 11 GB where there is no limit.
TEST_F(Confinement, ElementBombsAreRefusedBeforeAssimpReads)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    std::string const ply = write("bomb.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 1000000000\n"
                                              "property float x\nproperty float y\nproperty float z\n"
                                              "element face 1\nproperty list uchar int vertex_indices\n"
                                              "end_header\n\x01\x02\x03\x04");
    // Assimp reads the count of an element it has no name for from the
    // name itself: to it this is a billion elements, not one.
    std::string const named = write("named.ply", "ply\nformat ascii 1.0\nelement 1000000000points 1\n"
                                                 "property float x\nend_header\n0\n");
    // An element line that ends at a name Assimp knows takes its count from
    // what the longer line before it left in Assimp's line buffer, past the
    // name's line end: a billion materials, which it sizes its list by.
    std::string const remnant = write("remnant.ply", "ply\nformat ascii 1.0\nobj_info xxxxxxxx1000000000 x\n"
                                                     "element material\nproperty float x\nend_header\n0\n");
    std::string const off = write("bomb.off", "OFF\n1000000000 1000000000 0\n0 0 0\n");
    // Its line reader steps over a line end the file starts with: this is
    // PLY to it all the same.
    std::string const after = write("after.model", "\r\nply\nformat ascii 1.0\nelement vertex 1000000000\n"
                                                  "property float x\nend_header\n0\n");
    long const page = ::sysconf(_SC_PAGESIZE);
    unsigned long long pages = 0;
    {
        std::ifstream statm("/proc/self/statm");
        statm >> pages;
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    rlimit held = saved;
    rlim_t const wanted = static_cast<rlim_t>(pages * static_cast<unsigned long long>(page)) + (1ull << 30);
    held.rlim_cur = saved.rlim_max == RLIM_INFINITY || wanted < saved.rlim_max ? wanted : saved.rlim_max;
    for (auto const& [path, declared] :
         {std::pair{ply, "1000000001"}, std::pair{named, "1000000001"}, std::pair{remnant, "1000000000"},
          std::pair{off, "2000000000"}, std::pair{after, "1000000000"}}) {
        SCOPED_TRACE(path);
        std::string const canonical = tq::Path(String(path.c_str()), true).canonical().buf();
        unsigned long long const bytes = static_cast<unsigned long long>(tq::Path(String(path.c_str()), true).size());
        tq_test::LogCapture log;
        Node slot;
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &held), 0);
        int const result = tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, true);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(slot);
        EXPECT_TRUE(log.has(LogType::Error, "Cannot import '" + canonical + "': it declares " + declared +
                                                " elements in " + std::to_string(bytes) + " bytes."))
            << log.dump();
    }
#endif
}

// Assimp's PLY reader sizes each list by its count before reading an entry,
// and reads the count its own way: 32-bit digits that wrap, a negative count
// of a signed type as unsigned, a binary one in the file's byte order. It
// reads a text file's last line again for every instance the file leaves
// out, a line short of values on into what its line buffer holds behind it,
// and a binary body on past the file's end into the line feeds its read
// cache was filled with. Whatever its lists count beyond the file's bytes is
// refused before Assimp reads it (under the address-space hold: without the
// check the reserve fails); honest files and lines Assimp skips unread are
// not.
TEST_F(Confinement, ListBombsAreRefusedBeforeAssimpReads)
{
    std::string const triangle = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
    std::string const corners = "0 0 0\n1 0 0\n0 1 0\n";
    auto const text = [&](char const* faceList, std::string const& faceLines, unsigned faces = 1,
                          std::string const& more = "") {
        return "ply\nformat ascii 1.0\n" + more + triangle + "element face " + std::to_string(faces) +
               "\nproperty list " + faceList + " vertex_indices\nend_header\n" + corners + faceLines;
    };
    auto const binary = [&](bool bigEndian, char const* faceList, std::string const& faces) {
        std::string body;
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
            body += floatBytes(v, bigEndian);
        return std::string("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") +
               " 1.0\n" + triangle + "element face 1\nproperty list " + faceList +
               " vertex_indices\nend_header\n" + body + faces;
    };
    std::string const sevens = "0" + std::string(116, '7') + " 0 1 2\n";
    std::string const skipped = "element 2unread 2\nproperty list uint int stuff\n";
    std::string const triangleFace = "\x03" + bytes32(0, false) + bytes32(1, false) + bytes32(2, false);
    std::string const fileEnd = "(the file's end)";
    // Assimp's header reading leaves the end of a header line longer than
    // the body's lines in its line buffer, behind each body line: here the
    // last eight of the sevens, behind a six-byte vertex line.
    std::string const marked = "property float x\nproperty float y\nproperty float z\nproperty list uchar int marks\n";
    auto const belowSevens = [&](unsigned vertices, std::string const& body) {
        return "ply\nformat ascii 1.0\nelement vertex " + std::to_string(vertices) + "\n" + marked + "obj_info " +
               std::string(16, '7') + "\nend_header\n" + body;
    };
    // Comment lines before the elements bring a file to `size` bytes.
    auto const padded = [](std::string text, std::size_t size) {
        std::string comments;
        for (std::size_t left = size - text.size(); left > 0;) {
            std::size_t const n = left <= 4000 ? left : left - 4000 < 10 ? left - 10 : 4000;
            comments += "comment " + std::string(n - 9, 'x') + "\n";
            left -= n;
        }
        return text.insert(text.find("element"), comments);
    };
    struct Case {
        char const* name;
        std::string text;
        unsigned long long entries;
        std::string passesAt; // where the count that passes the file's size starts, its last match; empty: none does
    };
    Case const cases[] = {
        // Refused.
        {"wrapped.ply", text("uchar int", sevens), 1908874353ull, "0777"},
        {"negative.ply", text("char int", "-1 0 1 2\n"), 4294967295ull, "-1 0"},
        {"little.ply", binary(false, "uint int", bytes32(0x40000000u, false) + std::string(12, '\0')),
         1073741824ull, bytes32(0x40000000u, false)},
        {"big.ply", binary(true, "int uint", bytes32(0x40000000u, true) + std::string(12, '\0')), 1073741824ull,
         bytes32(0x40000000u, true)},
        // 200 faces in a file of fewer bytes, on one line: the other 199 read
        // it again (the comment lets the header's counts pass).
        {"reread.ply", text("uchar int", "3 0 1 2\n", 200, "comment " + std::string(40, 'x') + "\n"), 600ull,
         "3 0 1 2"},
        // No face bytes at all: the count is four line feeds.
        {"cut.ply", binary(false, "uint int", ""), 168430090ull, fileEnd},
        // Vertex lines without their lists' counts: past the line feed
        // Assimp reads the count from the sevens.
        {"short_lines.ply", belowSevens(3, corners), 77777777ull, "77777777"},
        // A last line the file's end cuts short has no line feed: its count
        // "1" goes on into the sevens.
        {"cut_count.ply", belowSevens(1, "0 0 0 1"), 17777777ull, "1"},
        // 7 bytes past Assimp's 1 MiB read cache: it sizes its line buffer
        // to that last block's bytes before the vertex line, and reads on
        // past them into the sevens still in its memory.
        {"past_cache.ply", padded(belowSevens(1, "0 0 0\n"), (1u << 20) + 7), 77777777ull, "77777777"},
        // Imported.
        {"mesh.ply", text("uchar int", "3 0 1 2\n3 0 2 1\n", 2), 6ull, ""},
        {"unended.ply", text("uchar int", "3 0 1 2"), 3ull, ""},
        // Lines that hold their counts read nothing of the sevens.
        {"marked.ply", belowSevens(3, "0 0 0 0\n1 0 0 2 5 5\n0 1 0 0\n"), 2ull, ""},
        {"mesh_binary.ply", binary(false, "uchar int", triangleFace), 3ull, ""},
        // Assimp reads an unknown element's count from its name and skips its
        // lines unread, whatever their lists count.
        {"unread.ply",
         "ply\nformat ascii 1.0\n" + triangle + skipped +
             "element face 1\nproperty list uchar int vertex_indices\nend_header\n" + corners +
             "4000000000 1\n4000000000 2\n3 0 1 2\n",
         3ull, ""},
        {"long_count.ply", text("ushort int", "00000000000000000000000000000003 0 1 2\n"), 3ull, ""},
        {"real_count.ply", text("float int", "3.0 0 1 2\n"), 3ull, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = write(std::string("model/") + c.name, c.text);
        tq::quelt_sdk::DeclaredElements const found = tq::quelt_sdk::declaredElements(path);
        EXPECT_EQ(found.listEntries, c.entries);
        std::size_t const at = c.passesAt == fileEnd ? c.text.size() : c.text.rfind(c.passesAt);
        EXPECT_EQ(found.listPassAt, c.passesAt.empty() ? 0u : at);
        std::string const canonical = tq::Path(String(path.c_str()), true).canonical().buf();
        tq_test::LogCapture log;
        Node slot;
        int result = -1;
        {
#if !defined(__SANITIZE_ADDRESS__)
            AddressSpaceHold const hold;
            EXPECT_TRUE(hold.holding);
#endif
            result = tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, true);
        }
        bool const refused = !c.passesAt.empty();
        EXPECT_EQ(result, refused ? 1 : 0) << log.dump();
        EXPECT_EQ(static_cast<bool>(slot), !refused);
        if (refused) {
            EXPECT_TRUE(log.has(LogType::Error, "Cannot import '" + canonical + "': its PLY lists hold " +
                                                    std::to_string(c.entries) + " entries by their counts, more " +
                                                    "than its " + std::to_string(c.text.size()) + " bytes can hold."))
                << log.dump();
        }
    }
}

} // namespace
