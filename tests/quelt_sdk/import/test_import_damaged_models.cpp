// Model files that would end the process inside Assimp are refused before
// Assimp sees them, with one line naming the file and why: FBX models
// connected in a cycle, nested past the scene's bound or with parents enough
// to make Assimp copy them without end, or FBX scopes nested past its
// parser's recursion; binary FBX records whose properties claim more than
// the file; Collada accessors that reach past the count of their array, and
// index lists Assimp's reader cannot read to their end; files Assimp's
// OpenGEX reader would take; and,
// between Assimp's read and its steps, faces with corners past their mesh's
// vertices. Files that are merely unusual still import, and
// damage Assimp refuses by itself is left to it.

#include "fbx_binary_fixture.h"
#include "import_test_support.h"

#include "quelt_sdk/import/fbx_hierarchy_check.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/import.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using import_test::binaryFbx;
using import_test::ImportTest;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Node;

using Links = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;

// The triangle's geometry (100) in model 200 below the root.
Links const rooted = {{"OO", 100, 200}, {"OO", 200, 0}};

Links plus(Links links, Links const& more)
{
    links.insert(links.end(), more.begin(), more.end());
    return links;
}

std::string asciiFbx(std::vector<std::int64_t> const& extraModels, Links const& links)
{
    std::string out = "; FBX 7.4.0 project file\n"
                      "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
                      "Objects:  {\n"
                      "\tGeometry: 100, \"Geometry::tri\", \"Mesh\" {\n"
                      "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n"
                      "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n"
                      "\tModel: 200, \"Model::tri\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n";
    for (std::int64_t id : extraModels)
        out += "\tModel: " + std::to_string(id) + ", \"Model::m\", \"Null\" {\n\t}\n";
    out += "}\nConnections:  {\n";
    // A link to a property names the property.
    for (auto const& [kind, child, parent] : links)
        out += "\tC: \"" + kind + "\"," + std::to_string(child) + "," + std::to_string(parent) +
               (kind == "OP" ? ", \"Lcl Translation\"\n" : "\n");
    return out + "}\n";
}

// A chain of n null models below model 200.
std::pair<std::vector<std::int64_t>, Links> chain(int n)
{
    std::pair<std::vector<std::int64_t>, Links> out{{}, rooted};
    for (int i = 0; i < n; ++i) {
        out.first.push_back(1000 + i);
        out.second.emplace_back("OO", 1000 + i, i == 0 ? 200 : 999 + i);
    }
    return out;
}

// Levels of two models, each below both of the level above: 2^n paths
// down to the last.
std::pair<std::vector<std::int64_t>, Links> diamonds(int levels)
{
    std::pair<std::vector<std::int64_t>, Links> out{{}, rooted};
    for (int level = 0; level < levels; ++level)
        for (int a = 0; a < 2; ++a) {
            std::int64_t const id = 1000 + 2 * level + a;
            out.first.push_back(id);
            for (int b = 0; b < 2; ++b)
                out.second.emplace_back("OO", id, level == 0 ? 200 : 1000 + 2 * (level - 1) + b);
        }
    return out;
}

constexpr char kOneTriangle[] =
    "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>";

// One triangle whose positions' array (a float_array unless named) has the
// given count attribute and values, and whose accessor the given attributes;
// its primitive element may be another.
std::string collada(std::string const& arrayCount, std::string const& accessor = "count=\"3\" stride=\"3\"",
                    std::string const& values = "0 0 0 1 0 0 0 1 0", std::string const& array = "float_array",
                    std::string const& primitives = kOneTriangle)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<library_geometries><geometry id=\"g\"><mesh>\n"
           "<source id=\"pos\"><" +
           array + " id=\"pos-array\" count=\"" + arrayCount + "\">" + values + "</" + array +
           ">\n"
           "<!-- <accessor source=\"#pos-array\" count=\"99\"/> -->\n"
           "<technique_common><accessor source=\"#pos-array\" " +
           accessor +
           "><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
           "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>\n" +
           primitives +
           "\n</mesh></geometry></library_geometries>\n"
           "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry url=\"#g\"/></node>"
           "</visual_scene></library_visual_scenes>\n"
           "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
}

class DamagedModels : public ImportTest {};

TEST_F(DamagedModels, FilesThatWouldEndTheProcessInsideAssimpAreRefused)
{
    auto const [deepModels, deepLinks] = chain(256);         // 257 levels with model 200
    auto const [boundModels, boundLinks] = chain(255);       // 256 levels: the bound itself
    auto const [diamondModels, diamondLinks] = diamonds(17); // some 260,000 nodes from 35 models
    std::string const cycle = "its FBX models are connected in a cycle (model ";
    std::string const truncated = binaryFbx(7400, {300}, plus(rooted, {{"OO", 300, 200}, {"OO", 200, 300}}));
    // Primitive elements: Assimp asserts (ending the process) that the
    // primitives its <p> lists give are the ones the count states, and
    // reserves by the count before it reads them.
    auto const withPrimitives = [](std::string const& primitives) {
        return collada("9", "count=\"3\" stride=\"3\"", "0 0 0 1 0 0 0 1 0", "float_array", primitives);
    };
    std::string const input = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";
    std::string const huge =
        withPrimitives("<polylist count=\"4000000000\">" + input + "<vcount>3</vcount><p>0 1 2</p></polylist>");
    std::string const hugeWhy = "its Collada <polylist> states 4000000000 primitives, more than its file of " +
                                std::to_string(huge.size()) + " bytes can hold";
    auto const weights = [](char const* count, char const* counts) {
        return std::string("<vertex_weights count=\"") + count + "\"><vcount>" + counts +
               "</vcount><v>0 0</v></vertex_weights>";
    };
    std::size_t const weightsBytes = withPrimitives(std::string(kOneTriangle) + weights("2000000000", "1")).size();
    std::string const weightsWhy = "its Collada <vertex_weights> states 2000000000 vertices, more than its file of " +
                                   std::to_string(weightsBytes) + " bytes can hold";
    std::size_t const sumBytes = withPrimitives(std::string(kOneTriangle) + weights("2", "1 4294967295")).size();
    std::string const sumWhy = "the <vcount> of its Collada <vertex_weights> gives 4294967296 weights, more than its "
                               "file of " + std::to_string(sumBytes) + " bytes can hold";
    std::string wrappedId = asciiFbx({300}, plus(rooted, {{"OO", 300, 987654321}, {"OO", 300, 300}}));
    wrappedId.replace(wrappedId.find("987654321"), 9, "99999999999999999999999");
    // Scopes one inside the other past the nesting Assimp's parser
    // recurses into, as text and as binary records.
    std::string deepScopes = "Deep: {\n";
    for (std::uint64_t i = 0; i < tq::quelt_sdk::maxFbxScopeNesting; ++i)
        deepScopes += "a: {";
    deepScopes += std::string(tq::quelt_sdk::maxFbxScopeNesting + 1, '}') + "\n";
    import_test::FbxRecord deep{"Deep", "", {}};
    for (std::uint64_t i = 0; i < tq::quelt_sdk::maxFbxScopeNesting; ++i)
        deep = import_test::FbxRecord{"a", "", {std::move(deep)}};
    // Records hold their ends as offsets in the file: the deep one goes
    // last, before the null record that ends the file's list.
    std::string deepRecords = binaryFbx(7400, {}, rooted);
    std::size_t const nullRecord = 13;
    deepRecords.resize(deepRecords.size() - nullRecord);
    import_test::appendRecord(deepRecords, deep, false);
    deepRecords.append(nullRecord, '\0');
    char const* const deepWhy =
        "its FBX scopes are nested more than 1024 levels deep, which would overflow the stack of Assimp's FBX reader";
    // A property length near 2^64: Assimp's tokenizer adds it to a pointer,
    // which wraps below the record, and an assertion ends the process.
    std::string overlong = binaryFbx(7500, {}, rooted);
    std::size_t const version = overlong.find(std::string("\x07Version", 8));
    std::uint64_t const wrapping = ~std::uint64_t{0} - 15;
    std::memcpy(overlong.data() + version - 8, &wrapping, 8);
    std::string const overlongWhy = "its binary FBX record \"Version\" at byte " + std::to_string(version - 24) +
                                    " states 18446744073709551600 bytes of properties, more than the file holds for "
                                    "it, which Assimp's FBX reader cannot survive";
    // A triangle whose one face has the given properties and line.
    auto const plyFace = [](char const* properties, char const* face) {
        return std::string("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                           "property float z\nelement face 1\n") +
               properties + "end_header\n0 0 0\n1 0 0\n0 1 0\n" + face;
    };
    // A Quick3D header (signature, version, mesh, material and texture
    // counts) and the chunks after it.
    auto const quick3d = [](std::int32_t meshes, std::int32_t materials, std::string const& chunks) {
        std::string bytes = "quick3Do30";
        for (std::int32_t const count : {meshes, materials, 0})
            bytes.append(reinterpret_cast<char const*>(&count), sizeof count);
        return bytes + chunks;
    };
    char const* const kQuick3dRefusal = "Quick3D files are not read: Assimp's reader of them sizes its lists by "
                                        "counts it does not check and writes a long material name past its end";
    // A text array's count ("*N") that no file of this size can hold:
    // Assimp's reader reserves that many values before it reads one.
    std::string const arrayFbx = "; FBX 7.4.0 project file\nObjects:  {\n\tGeometry: 100, \"Geometry::g\", \"Mesh\" {\n"
                                 "\t\tVertices: *1000000 {\n\t\t\ta: 0,0,0\n\t\t}\n\t}\n}\n";
    std::string const arrayWhy = "its FBX text declares an array of 1000000 values, more than its " +
                                 std::to_string(arrayFbx.size()) + " bytes can hold";
    struct Case {
        char const* name;
        std::string bytes;
        // What the refusal says after the file's name; null for a file that
        // imports, "" for one Assimp refuses by itself.
        char const* why;
        std::string cause = {};
    };
    Case const cases[] = {
        {"own_parent_7400.fbx", binaryFbx(7400, {}, plus(rooted, {{"OO", 200, 200}})), "cycle", "200"},
        {"two_models_7500.fbx", binaryFbx(7500, {300}, plus(rooted, {{"OO", 300, 200}, {"OO", 200, 300}})), "cycle",
         "200"},
        {"two_models.fbx", asciiFbx({300}, plus(rooted, {{"OO", 300, 200}, {"OO", 200, 300}})), "cycle", "200"},
        // The kind of link does not matter to Assimp's converter, unless it
        // names a property.
        {"other_kind.fbx", asciiFbx({300}, plus(rooted, {{"OO", 300, 200}, {"XY", 200, 300}})), "cycle", "200"},
        {"named.model", binaryFbx(7500, {}, plus(rooted, {{"OO", 200, 200}})), "cycle", "200"},
        // Assimp's text reader stops at a NUL: what follows cannot hide a
        // cycle before it.
        {"after_nul.fbx", asciiFbx({}, plus(rooted, {{"OO", 200, 200}})) + std::string("\0\"{{", 4), "cycle", "200"},
        // Its parser ends at a brace that closes no scope, and its tokenizer
        // drops a string the text ends in: the text before them is read.
        {"stray_brace.fbx", asciiFbx({}, plus(rooted, {{"OO", 200, 200}})) + "}\n}\n{", "cycle", "200"},
        {"open_string.fbx", asciiFbx({}, plus(rooted, {{"OO", 200, 200}})) + "\"{ Objects: {", "cycle", "200"},
        // An id past 64 bits is the root's to Assimp's text reader.
        {"wrapped_id.fbx", wrappedId, "cycle", "300"},
        {"deep_scopes.fbx", asciiFbx({}, rooted) + deepScopes, deepWhy},
        {"deep_records_7400.fbx", deepRecords, deepWhy},
        {"overlong_7500.fbx", overlong, overlongWhy.c_str()},
        {"deep.fbx", asciiFbx(deepModels, deepLinks), "its FBX models are nested 257 levels deep, deeper than 256"},
        {"copied.fbx", asciiFbx(diamondModels, diamondLinks),
         "its FBX models have so many parents that Assimp's FBX reader would make more than 65536 copies of them"},
        {"count_0.dae", collada("0"), "its Collada array 'pos-array' has a count of 0, but an accessor reads 9 of its "
                                      "values"},
        {"count_8.dae", collada("8"), "its Collada array 'pos-array' has a count of 8, but an accessor reads 9 of its "
                                      "values"},
        // Assimp keeps a Name_array's values as strings, and reads the
        // accessor's numbers through the same null pointer.
        {"names_0.dae", collada("0", "count=\"3\" stride=\"3\"", "a b c d e f g h i", "Name_array"),
         "its Collada array 'pos-array' has a count of 0, but an accessor reads 9 of its values"},
        {"reach.dae", collada("9", "count=\"3\" stride=\"3\" offset=\"&#49;\""),
         "its Collada array 'pos-array' has a count of 9, but an accessor reads 10 of its values"},
        {"negative.dae", collada("9", "count=\"-1\" stride=\"3\""),
         "its Collada array 'pos-array' has a count of 9, but an accessor reads 18446744073709551615 of its values"},
        {"no_list.dae", withPrimitives("<triangles count=\"1\">" + input + "</triangles>"),
         "its Collada <triangles> states 1 primitives but holds 0 <p> lists for them"},
        {"no_list_closed.dae", withPrimitives("<triangles count=\"2\"/>"),
         "its Collada <triangles> states 2 primitives but holds 0 <p> lists for them"},
        {"two_lists.dae", withPrimitives("<triangles count=\"1\">" + input + "<p>0 1 2</p><p>0 1 2</p></triangles>"),
         "its Collada <triangles> states 1 primitives but holds 2 <p> lists for them"},
        {"polygons.dae", withPrimitives("<polygons count=\"2\">" + input + "<p>0 1 2</p></polygons>"),
         "its Collada <polygons> states 2 primitives but holds 1 <p> lists for them"},
        {"huge_count.dae", huge, hugeWhy.c_str()},
        // Assimp reads an index list until its text ends: a character that
        // takes it no further keeps it adding indices until memory runs out.
        {"letter_in_list.dae", withPrimitives("<triangles count=\"1\">" + input + "<p>0 1 G</p></triangles>"),
         "a <p> list of its Collada <triangles> holds 'G', which is no part of an index, and Assimp's reader would "
         "fill memory on it"},
        {"tab_in_list.dae",
         withPrimitives("<polylist count=\"1\">" + input + "<vcount>3</vcount><p>0\v1 2</p></polylist>"),
         "a <p> list of its Collada <polylist> holds the character 11, which is no part of an index, and Assimp's "
         "reader would fill memory on it"},
        // Assimp sizes a skin's lists by the vertices its <vertex_weights>
        // states and the weights its <vcount> sums before it reads them.
        {"weights_count.dae", withPrimitives(std::string(kOneTriangle) + weights("2000000000", "1")), weightsWhy.c_str()},
        {"weights_sum.dae", withPrimitives(std::string(kOneTriangle) + weights("2", "1 4294967295")), sumWhy.c_str()},
        // It takes each corner's vertex from the offset of the "VERTEX" input
        // met before the list, and without one from the index before the
        // corner's: the first corner's lies before the list. A list of an
        // element that states no primitives is not read.
        {"no_vertex_input.dae",
         withPrimitives("<triangles count=\"1\"><input semantic=\"VERTEXX\" source=\"#v\" offset=\"0\"/>"
                        "<p>0 1 2</p></triangles>"),
         "its Collada <triangles> has a <p> list before any input of semantic \"VERTEX\", and Assimp's reader "
         "would read indices before the list's start"},
        {"input_after_list.dae", withPrimitives("<triangles count=\"1\"><p>0 1 2</p>" + input + "</triangles>"),
         "its Collada <triangles> has a <p> list before any input of semantic \"VERTEX\", and Assimp's reader "
         "would read indices before the list's start"},
        {"no_primitives_no_input.dae", withPrimitives("<triangles count=\"0\"><p>0 1 2</p></triangles>" +
                                                      std::string("<triangles count=\"1\">") + input +
                                                      "<p>0 1 2</p></triangles>"),
         nullptr},
        {"reference_in_list.dae", withPrimitives("<triangles count=\"1\">" + input + "<p>0 1 &#71;</p></triangles>"),
         "a <p> list of its Collada <triangles> holds 'G', which is no part of an index, and Assimp's reader would "
         "fill memory on it"},
        // Assimp's PLY reader takes any index, and making smooth normals
        // writes past the mesh's arrays.
        {"corner.ply", "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                       "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                       "0 0 0\n1 0 0\n3 0 1 2\n",
         "face 0 of its mesh 0 has a corner at vertex 2, past the mesh's 2 vertices"},
        // It sizes the mesh's arrays by the first vertex element, and
        // writes a second, larger one past their end.
        {"two_vertex_elements.ply",
         "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
         "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
         "0 0 0\n1 0 0\n0 0 0\n1 0 0\n0 1 0\n",
         "its PLY header declares 2 vertex elements, and Assimp's PLY reader writes a later one's vertices into "
         "arrays sized by the first"},
        // Past the file's end it reads what it holds again, and after it has
        // cut a skipped element's line out of its buffer, that is a remnant.
        {"cut_then_short.ply",
         "ply\nformat ascii 1.0\nelement material 1\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nend_header\nm\n0 0 0\n",
         "its PLY body ends before the elements its header declares, and Assimp's PLY reader reads the rest from "
         "what it read last"},
        // Its face array is sized by the first element of faces, and a
        // later one's faces go on past it; a strip is an element of faces
        // too, and one without instances writes none.
        {"two_face_elements.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nelement face 4\n"
         "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 2\n3 0 1 2\n"
         "3 0 1 2\n3 0 1 2\n",
         "its PLY header declares 2 elements of faces, and Assimp's PLY reader writes a later one's faces into an "
         "array sized by the first"},
        {"face_and_strip.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nelement tristrips 2\n"
         "property list int int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 2\n3 0 1 2\n",
         "its PLY header declares 2 elements of faces, and Assimp's PLY reader writes a later one's faces into an "
         "array sized by the first"},
        {"empty_face_element.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 0\nproperty list uchar int vertex_indices\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         nullptr},
        // Six to eight texture coordinates are read two to a corner, the
        // corner's vertex from the index list, past its end when it is
        // shorter; a line that ends within the list leaves it one default
        // value longer than its count.
        {"texcoords_past_indices.ply",
         plyFace("property list uchar int vertex_indices\nproperty list uchar float texcoord\n",
                 "2 0 1 6 0 0 1 0 0 1\n"),
         "a PLY face gives texture coordinates for more corners than its vertex indices name, and Assimp's PLY "
         "reader reads indices past their list's end"},
        {"seven_texcoords.ply",
         plyFace("property list uchar int vertex_indices\nproperty list uchar float texcoord\n",
                 "3 0 1 2 7 0 0 1 0 0 1 0\n"),
         "a PLY face gives texture coordinates for more corners than its vertex indices name, and Assimp's PLY "
         "reader reads indices past their list's end"},
        {"index_list_cut_short.ply",
         plyFace("property list uchar float texcoord\nproperty list uchar int vertex_indices\n",
                 "6 0 0 1 0 0 1 2 0\n"),
         nullptr},
        {"binary_texcoords_past_indices.ply",
         "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
         "property list uchar float texcoord\nend_header\n" +
             std::string(36, '\0') + std::string("\x02", 1) + std::string(8, '\0') + std::string("\x06", 1) +
             std::string(24, '\0'),
         "a PLY face gives texture coordinates for more corners than its vertex indices name, and Assimp's PLY "
         "reader reads indices past their list's end"},
        {"texcoords.ply", plyFace("property list uchar float texcoord\n", "6 0 0 1 0 0 1\n"),
         "its PLY faces give texture coordinates but no vertex indices, which Assimp's PLY reader would read "
         "through a null pointer"},
        // Assimp's OpenGEX reader steps past the end of a damaged file's
        // text and reads on through the memory after it, whether the name
        // or, where no reader claims the name, the content chooses it.
        {"geometry.ogex", "GeometryNode {", "OpenGEX files are not read: Assimp's reader of them reads past the end of "
                                            "a damaged file"},
        {"geometry.model", "geometrynode ", "OpenGEX files are not read: Assimp's reader of them reads past the end of "
                                            "a damaged file"},
        // Assimp's Quick3D reader takes its list sizes from the header
        // unchecked, and copies a material name of any length into a field
        // of 1,024 bytes: the second file writes over the heap.
        {"counts.q3o", quick3d(0x7fffffff, 0, ""), kQuick3dRefusal},
        {"name.model", quick3d(0, 1, "c" + std::string(2000, 'A') + std::string(200, '\0')), kQuick3dRefusal},
        {"array.fbx", arrayFbx, arrayWhy.c_str()},
        // The content still chooses every other reader.
        {"triangle.model", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", nullptr},
        // A cycle the converter never reaches from the root, one of
        // geometry and one through a named property are never followed.
        {"unreached.fbx", asciiFbx({300, 301}, plus(rooted, {{"OO", 300, 301}, {"OO", 301, 300}})), nullptr},
        {"geometry.fbx", binaryFbx(7400, {}, plus(rooted, {{"OO", 100, 100}})), nullptr},
        {"property.fbx", asciiFbx({300}, plus(rooted, {{"OO", 300, 200}, {"OP", 200, 300}})), nullptr},
        {"bound.fbx", asciiFbx(boundModels, boundLinks), nullptr},
        {"good_7500.fbx", binaryFbx(7500, {300}, plus(rooted, {{"OO", 300, 200}})), nullptr},
        {"good.dae", collada("9"), nullptr},
        {"polygon.dae", withPrimitives("<polygons count=\"1\">" + input + "<p>0 1 2</p></polygons>"), nullptr},
        // Signs, line ends and references to digits are what a list may hold.
        {"signed_list.dae",
         withPrimitives("<triangles count=\"1\">" + input + "<p>\n\t+0 &#49;\r\n-2 </p></triangles>"), nullptr},
        {"polylist.dae", withPrimitives("<polylist count=\"1\">" + input + "<vcount>3</vcount><p>0 1 2</p></polylist>"),
         nullptr},
        {"indexed_texcoords.ply",
         plyFace("property list uchar int vertex_indices\nproperty list uchar float texcoord\n",
                 "3 0 1 2 6 0 0 1 0 0 1\n"),
         nullptr},
        {"spare.dae", collada("9", "count=\"3\" stride=\"3\"", "0 0 0 1 0 0 0 1 0 5 5 5"), nullptr},
        // Too damaged to take apart, or short of its count: Assimp says why.
        {"truncated.fbx", truncated.substr(0, truncated.size() - 40), ""},
        {"count_10.dae", collada("10"), ""},
        {"int_array.dae", collada("0", "count=\"3\" stride=\"3\"", "0 0 0 1 0 0 0 1 0", "int_array"), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = write(c.name, c.bytes);
        std::string const canonical = tq::Path(String(path.c_str()), true).canonical().buf();
        std::string const why = c.why && std::string(c.why) == "cycle"
                                    ? cycle + c.cause + " is below itself), which would overflow the stack of "
                                                        "Assimp's FBX reader"
                                    : c.why ? c.why : "";
        tq_test::LogCapture log;
        Node slot;
        int const result = tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, true);
        EXPECT_EQ(result, c.why ? 1 : 0) << log.dump();
        EXPECT_EQ(static_cast<bool>(slot), c.why == nullptr);
        if (c.why && *c.why) {
            EXPECT_TRUE(log.has(LogType::Error, "Cannot import '" + canonical + "': " + why + ".")) << log.dump();
        } else if (c.why) {
            EXPECT_TRUE(log.hasPrefix(LogType::Error, "Assimp failed to read '" + canonical + "': ")) << log.dump();
        }
    }
}

// A model below several parents is made once below each, every copy under
// one key: the copies take the first free suffixes, and an import of the
// same file into the scene goes on after them.
TEST_F(DamagedModels, CopiesOfOneModelTakeTheFirstFreeSuffixes)
{
    auto const [models, links] = diamonds(6); // the last level's models have 64 paths each
    std::string const path = write("copies.fbx", asciiFbx(models, links));
    std::map<std::string, std::set<unsigned long long>> suffixes;
    for (int round = 0; round < 2; ++round) {
        tq_test::LogCapture log;
        Node slot;
        ASSERT_EQ(tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, true), 0) << log.dump();
    }
    for (String const& name : scene.nodeNames(String("xform"))) {
        std::string const text = name.buf();
        std::size_t const split = text.rfind('_');
        bool const numbered = split != std::string::npos && split + 1 < text.size() &&
                              text.find_first_not_of("0123456789", split + 1) == std::string::npos;
        if (numbered)
            suffixes[text.substr(0, split)].insert(std::stoull(text.substr(split + 1)));
        else
            suffixes[text].insert(1);
    }
    std::size_t copied = 0;
    for (auto const& [key, taken] : suffixes) {
        SCOPED_TRACE(key);
        // 1 stands for the key itself; the rest follow it without a gap.
        EXPECT_EQ(*taken.begin(), 1u);
        EXPECT_EQ(*taken.rbegin(), taken.size());
        copied = std::max(copied, taken.size());
    }
    // Both imports' copies of the last level's models at the least.
    EXPECT_GE(copied, 2u * 64u);
}

// Files exported by Blender keep importing, a rigged scene's among them.
TEST_F(DamagedModels, ExportedFilesStillImport)
{
    for (char const* name : {"tallbox.fbx", "rigged.fbx", "camera_only.fbx", "tallbox.dae", "rigged.dae"}) {
        SCOPED_TRACE(name);
        tq_test::LogCapture log;
        Node slot;
        std::string const path = std::string(QUELT_TEST_DATA_DIR) + "/models/" + name;
        EXPECT_EQ(tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, true), 0) << log.dump();
        EXPECT_FALSE(log.hasPrefix(LogType::Error, "Cannot import")) << log.dump();
    }
}

// What the converter would make of the links: the models it reaches, their
// deepest nesting and the nodes it builds, one for each path from the root.
TEST(FbxHierarchy, PathsFromTheRootAreCounted)
{
    using tq::quelt_sdk::FbxLinks;
    struct Case {
        char const* name;
        FbxLinks links;
        bool cycle;
        std::uint64_t models, depth, nodes;
    };
    Case const cases[] = {
        {"tree", {true, {1, 2, 3}, {{1, 0}, {2, 1}, {3, 1}}}, false, 3, 2, 3},
        {"two parents", {true, {1, 2, 3}, {{1, 0}, {2, 0}, {3, 1}, {3, 2}}}, false, 3, 2, 4},
        {"one parent twice", {true, {1, 2}, {{1, 0}, {2, 1}, {2, 1}}}, false, 2, 2, 3},
        {"unknown ends", {true, {1}, {{1, 0}, {7, 1}, {1, 8}}}, false, 1, 1, 1},
        {"model 0 is the root", {true, {0, 1}, {{1, 0}, {0, 1}}}, true, 0, 0, 0},
        {"long way round", {true, {1, 2, 3}, {{1, 0}, {2, 1}, {3, 2}, {1, 3}}}, true, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        tq::quelt_sdk::FbxHierarchy const found = tq::quelt_sdk::fbxHierarchy(c.links);
        EXPECT_EQ(found.cycle, c.cycle);
        if (c.cycle)
            continue;
        EXPECT_EQ(found.models, c.models);
        EXPECT_EQ(found.depth, c.depth);
        EXPECT_EQ(found.nodes, c.nodes);
    }
}

} // namespace
