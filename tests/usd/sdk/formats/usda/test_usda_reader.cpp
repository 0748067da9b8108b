// The usda reader's literals, its error positions and its conduct on hostile
// text.

#include "tests/support/temp_dir.h"
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/formats/usda/sdf_usda_file_format.h"
#include "usd/sdk/sdf/sdf_value_type_name.h"
#include "usd/sdk/vt/vt_dictionary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>

namespace tq::usd {
namespace {

// The default of /P.v after reading "def "P" { <declaration> }".
VtValue readDefault(std::string const& declaration, std::string* error = nullptr)
{
    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    bool const ok = layer->ImportFromString("#usda 1.0\ndef \"P\" {\n    " + declaration + "\n}\n");
    // Only the first diagnostic is passed on, and the caller's string is left alone when there was
    // none.
    if (error && !recorder.entries().empty())
        *error = recorder.entries().front();
    // An empty value stands for a failed import, and it is also what a missing property gives.
    return ok ? layer->GetField(SdfPath("/P.v"), SdfFieldKeys->Default) : VtValue();
}

TEST(UsdaReader, LiteralForms)
{
    struct Literal {
        char const* declaration;
        // Holds the type as well as the number, so 1 read as a float has to compare with 1.0f and
        // not with an int or a double.
        VtValue expected;
    };
    Literal const literals[] = {
        {"int v = 42", VtValue(42)},
        {"int v = -7", VtValue(-7)},
        {"int v = +7", VtValue(7)},
        {"int64 v = 9223372036854775807", VtValue(std::numeric_limits<std::int64_t>::max())},
        {"uint64 v = 18446744073709551615", VtValue(std::numeric_limits<std::uint64_t>::max())},
        {"uchar v = 255", VtValue(static_cast<unsigned char>(255))},
        {"float v = 1", VtValue(1.0f)}, // an integer literal for a float is a float
        {"float v = 0.1", VtValue(0.1f)}, // rounded once, to float
        {"double v = 0.1", VtValue(0.1)},
        {"double v = 1e-3", VtValue(0.001)},
        {"double v = -2.5E+2", VtValue(-250.0)},
        {"double v = .5", VtValue(0.5)},
        {"double v = inf", VtValue(std::numeric_limits<double>::infinity())},
        {"double v = -inf", VtValue(-std::numeric_limits<double>::infinity())},
        {"half v = 65504", VtValue(GfHalf(65504.0f))},
        {"bool v = true", VtValue(true)},
        {"bool v = 0", VtValue(false)},
        {"timecode v = 12", VtValue(SdfTimeCode(12.0))},
        {"string v = \"double\"", VtValue(std::string("double"))},
        {"string v = 'single \"inner\"'", VtValue(std::string("single \"inner\""))},
        {"string v = \"\"\"triple\nlines\"\"\"", VtValue(std::string("triple\nlines"))},
        {"string v = '''it's'''", VtValue(std::string("it's"))},
        {"string v = \"esc \\t\\\\\\\"\\x41\\101\\u\"", VtValue(std::string("esc \t\\\"AAu"))},
        {"string v = \"\"", VtValue(std::string())},
        {"string v = \"ünï\"", VtValue(std::string("ünï"))},
        {"token v = \"t\"", VtValue(TfToken("t"))},
        {"asset v = @a/b.png@", VtValue(SdfAssetPath("a/b.png"))},
        {"asset v = @@@a@b\\@@@c@@@", VtValue(SdfAssetPath("a@b@@@c"))},
        {"asset v = @@", VtValue(SdfAssetPath())},
        {"int2 v = (1, -2)", VtValue(GfVec2i(1, -2))},
        {"double4 v = (1, 2, 3, 4,)", VtValue(GfVec4d(1, 2, 3, 4))},
        {"float[] v = [1, 2.5, -3]", VtValue(VtArray<float>{1.0f, 2.5f, -3.0f})},
        {"string[] v = [\"a\", 'b']", VtValue(VtArray<std::string>{"a", "b"})},
        {"asset[] v = [@a@, @b@]", VtValue(VtArray<SdfAssetPath>{SdfAssetPath("a"), SdfAssetPath("b")})},
        {"int[] v = []", VtValue(VtArray<int>())},
        {"float v = None", VtValue(SdfValueBlock())},
    };
    for (Literal const& l : literals) {
        SCOPED_TRACE(l.declaration);
        std::string error;
        // The error is fetched only to explain a mismatch in the next line's message.
        VtValue const v = readDefault(l.declaration, &error);
        EXPECT_EQ(v, l.expected) << error;
    }
    // NaN doesn't equal itself, so these two can't be rows of the table.
    EXPECT_TRUE(std::isnan(readDefault("double v = nan").Get<double>()));
    EXPECT_TRUE(std::isnan(readDefault("float v = -nan").Get<float>()));

    // Paths, tuples in dictionaries and nested dictionaries, through metadata.
    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    // The text mixes separators on purpose: entries are parted by a semicolon in one place and by
    // nothing but a space in another. The relative path ../Q is resolved against /P and becomes
    // /Q, and the empty <> is kept as an empty path.
    ASSERT_TRUE(layer->ImportFromString("#usda 1.0\ndef \"P\" (\n"
                                        "    customData = { dictionary d = { float2 t = (1, 2); } ; string[] e = [] }\n"
                                        "    inherits = [<../Q>, </R.p>, <>]\n)\n{\n}\n"));
    auto const data = layer->GetField(SdfPath("/P"), SdfFieldKeys->CustomData).Get<VtDictionary>();
    EXPECT_EQ(data.GetValueAtPath("d:t")->Get<GfVec2f>(), GfVec2f(1, 2));
    EXPECT_TRUE(data.GetValueAtPath("e")->Get<VtArray<std::string>>().empty());
    auto const inherits = layer->GetField(SdfPath("/P"), SdfFieldKeys->InheritPaths).Get<SdfPathListOp>();
    EXPECT_EQ(inherits.GetExplicitItems(), (SdfPathVector{SdfPath("/Q"), SdfPath("/R.p"), SdfPath()}));
}

TEST(UsdaReader, FaultsAreReportedWithTheirLineAndColumn)
{
    // A text that must be refused, and the full message without the E: that the recorder puts in
    // front.
    struct Bad {
        char const* text;
        char const* error;
    };
    // Lines and columns start at 1 and point at the offending token. In "    float3 a = 1" the
    // value is the 16th character, hence 3:16. Columns count characters, not bytes: the Ä before
    // the control character takes two bytes but one column, which gives 2:10. Where the text ends
    // too early, the position is just after its last character.
    Bad const cases[] = {
        {"def \"A\" {}\n", "<string>:1:1: not a usda 1.0 layer: the text must begin with \"#usda 1.0\""},
        {"#usda 1.0\ndef Xform \"A\" {\n    float3 a = 1\n}\n", "<string>:3:16: expected \"(\""},
        {"#usda 1.0\ndef \"A\" {}\ndef \"A\" {}\n", "<string>:3:5: duplicate prim /A"},
        {"#usda 1.0\n(\n  doc = \"abc\n)\n", "<string>:3:9: unterminated string"},
        {"#usda 1.0\ndef \"1A\" {}\n", "<string>:2:5: invalid prim name \"1A\""},
        {"#usda 1.0\ndef \"A\" {\n  rel r = </A//B>\n}\n", "<string>:3:11: invalid path </A//B>: empty name"},
        {"#usda 1.0\ndef \"A\" {\n  int i = 1 (elementSize = 1.5)\n}\n",
         "<string>:3:28: a real number where an integer is declared"},
        {"#usda 1.0\ndef \"A\" {\n  int i = 99999999999\n}\n", "<string>:3:11: integer out of range"},
        {"#usda 1.0\ndef \"A\" {\n", "<string>:3:1: expected \"}\" before the end of the text"},
        {"#usda 1.0\n(\n  doc = \"a\xff\"\n)\n", "<string>:3:11: invalid UTF-8"},
        {"#usda 1.0\ndef \"Ä\" {\x01}\n", "<string>:2:10: expected a property, a prim or \"}\""},
        {"#usda 1.0\ndef \"A\" (\n  active = maybe\n)\n{\n}\n", "<string>:3:12: expected an integer"},
        {"#usda 1.0\ndef \"A\" (\n  prepend kind = \"x\"\n)\n{\n}\n", "<string>:3:3: \"kind\" takes no list edit"},
        // A relative path that climbs above the root, or leaves a property
        // on the root: the reader's error alone, not the path's own as well.
        {"#usda 1.0\ndef \"M\" {\n  token o.connect = <../../o>\n}\n",
         "<string>:3:21: path <../../o> leads outside the layer"},
        {"#usda 1.0\ndef \"M\" {\n  token o.connect = <../.o>\n}\n",
         "<string>:3:21: path <../.o> leads outside the layer"},
    };
    for (Bad const& c : cases) {
        SCOPED_TRACE(c.text);
        test::DiagnosticsRecorder recorder;
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        EXPECT_FALSE(layer->ImportFromString(c.text));
        // Exactly one diagnostic of any kind: a fault must not set off further errors or come with
        // a warning.
        ASSERT_EQ(recorder.entries().size(), 1u);
        EXPECT_EQ(recorder.entries()[0], std::string("E:") + c.error);
    }
}

// Forms that other writers put in their layers and OpenUSD opens: read as
// OpenUSD reads them, or, where this reader has nothing to hold, the one
// property left out with a warning; the layer always opens.
TEST(UsdaReader, FormsOtherWritersUseOpenTheLayer)
{
    // One accepted form: the body of the prim /P, what /P.v must hold afterwards, and the warning
    // it may cause.
    struct Form {
        char const* name;
        char const* body;
        VtValue expected; // the default of /P.v; empty: none
        char const* typeName; // of /P.v; "": no such property
        char const* warning; // part of the one warning, "" for none
    };
    // With two statements for one attribute, a later value and its type win, but a later statement
    // without a value keeps the earlier 2. A connection declared with another type is dropped, and
    // the value and type already read stay.
    Form const forms[] = {
        {"semicolons", "float v = 1;\n    int w = 2;;", VtValue(1.0f), "float", ""},
        {"written twice, the later wins", "float v = 2\n    float v = 3", VtValue(3.0f), "float", ""},
        {"written twice as another type", "float v = 2\n    double v = 3", VtValue(3.0), "double", ""},
        {"twice, the later without a value", "float v = 2\n    float v", VtValue(2.0f), "float", ""},
        {"lower-case type names", "vec3f[] v = [(1, 2, 3)]", VtValue(VtArray<GfVec3f>{GfVec3f(1, 2, 3)}), "float3[]",
         ""},
        {"capitalised type names", "Color3f[] v = [(1, 0, 0)]", VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0)}),
         "color3f[]", ""},
        {"a path as a token", "uniform token v = </a/b>", VtValue(), "", "a path given as the value of token /P.v"},
        {"an unknown type", "floot v = 1 (doc = \"d\")", VtValue(), "", "unknown type name \"floot\""},
        {"an unknown type's samples", "floot v.timeSamples = { 0: 1, 1: (2, 3) }", VtValue(), "",
         "unknown type name \"floot\""},
        {"connections of another type", "float v = 1\n    double v.connect = </Q.out>", VtValue(1.0f), "float",
         "type differs from the declaration of /P.v"},
        {"an attribute over a relationship", "rel v = </Q>\n    float v = 1", VtValue(), "", "of another kind"},
        {"a real number as an int", "int v = 1.5 (doc = \"d\")", VtValue(), "",
         "3:13: a real number where an integer is declared in /P.v"},
        {"a real number among ints", "int[] v = [1, 2.5, 3]", VtValue(), "",
         "a real number where an integer is declared in /P.v"},
        {"a real number as an int's sample", "int v.timeSamples = { 0: 1, 1: 2.5 }", VtValue(), "",
         "a real number where an integer is declared in /P.v"},
        {"a list edit without targets", "prepend rel v (doc = \"d\")", VtValue(), "",
         "3:5: a list edit of /P.v without targets"},
        {"a deletion without targets", "delete rel v", VtValue(), "", "a list edit of /P.v without targets"},
    };
    for (Form const& f : forms) {
        SCOPED_TRACE(f.name);
        test::DiagnosticsRecorder recorder;
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        ASSERT_TRUE(layer->ImportFromString(std::string("#usda 1.0\ndef \"P\" {\n    ") + f.body +
                                            "\n    float after = 4\n}\n"));
        EXPECT_EQ(recorder.errorCount(), 0u);
        SdfPath const v("/P.v");
        // When the property was left out, this compares two empty values.
        EXPECT_EQ(layer->GetField(v, SdfFieldKeys->Default), f.expected);
        if (*f.typeName) {
            EXPECT_EQ(layer->GetField(v, SdfFieldKeys->TypeName), VtValue(TfToken(f.typeName)));
        } else if (layer->HasSpec(v)) {
            // With no type name expected, /P.v may exist only as the relationship that came first;
            // the attribute written over it must not have changed its kind.
            EXPECT_EQ(layer->GetSpecType(v), SdfSpecTypeRelationship);
        }
        // What follows is read all the same.
        EXPECT_EQ(layer->GetField(SdfPath("/P.after"), SdfFieldKeys->Default), VtValue(4.0f));
        std::vector<std::string> const entries = recorder.entries();
        if (*f.warning) {
            // The size is asserted first because the entry is indexed below. It has to begin with
            // the position prefix, while the wording may stand anywhere in it.
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].rfind("W:<string>:", 0), 0u) << entries[0];
            EXPECT_NE(entries[0].find(f.warning), std::string::npos) << entries[0];
        } else {
            // The message is evaluated only if the expectation fails, when the list has at least
            // one entry, so front is never called on an empty list.
            EXPECT_TRUE(entries.empty()) << entries.front();
        }
    }

    // Booleans capitalised in metadata; a relationship's second explicit
    // statement replaces the first; "varying" before a relationship, which
    // is uniform all the same.
    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    ASSERT_TRUE(layer->ImportFromString("#usda 1.0\n(\n    upAxis = \"Z\";\n)\n"
                                        "def \"P\" (\n    active = False\n    hidden = True\n)\n{\n"
                                        "    rel r = </A>\n    rel r = </B>;\n"
                                        "    prepend varying rel s = </C>\n    varying rel t = </D>\n}\n"));
    EXPECT_TRUE(recorder.entries().empty()) << recorder.entries().front();
    // The two relationships differ in where their target ends up: /P.s was written with prepend,
    // /P.t as a plain assignment.
    for (auto const& [name, target] : {std::pair{"/P.s", "/C"}, std::pair{"/P.t", "/D"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(layer->HasSpec(SdfPath(name)));
        EXPECT_EQ(layer->GetSpecType(SdfPath(name)), SdfSpecTypeRelationship);
        auto const edits = layer->GetField(SdfPath(name), SdfFieldKeys->TargetPaths).Get<SdfPathListOp>();
        // Picking the wrong list would give an empty vector, so the comparison also checks the
        // kind of edit.
        SdfPathVector const items = std::string(name) == "/P.s" ? edits.GetPrependedItems() : edits.GetExplicitItems();
        EXPECT_EQ(items, SdfPathVector{SdfPath(target)});
    }
    EXPECT_EQ(recorder.errorCount(), 0u);
    EXPECT_EQ(layer->GetField(SdfPath("/P"), SdfFieldKeys->Active), VtValue(false));
    EXPECT_EQ(layer->GetField(SdfPath("/P"), SdfFieldKeys->Hidden), VtValue(true));
    EXPECT_EQ(layer->GetField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->UpAxis), VtValue(TfToken("Z")));
    auto const targets = layer->GetField(SdfPath("/P.r"), SdfFieldKeys->TargetPaths).Get<SdfPathListOp>();
    // Only the second target may remain; a reader that merged the two statements would give /A and
    // /B.
    EXPECT_EQ(targets.GetExplicitItems(), SdfPathVector{SdfPath("/B")});
}

TEST(UsdaReader, HostileTextFailsCleanly)
{
    // Far above the limits of 64 and 256 in the expected messages, so that a reader descending
    // once per level without a limit would risk running out of stack.
    constexpr std::size_t kDeep = 100000;
    std::string prims = "#usda 1.0\n";
    for (std::size_t i = 0; i < kDeep; ++i)
        prims += "def \"A\" {\n";
    std::string values = "#usda 1.0\n(\n    customLayerData = {\n";
    for (std::size_t i = 0; i < kDeep; ++i)
        values += "dictionary d = {\n";
    std::string lists = "#usda 1.0\n(\n    other = ";
    // All brackets are on one line. The first stands at column 13, after "    other = ", and the
    // 257th at column 13 + 256 = 269.
    lists += std::string(kDeep, '[');
    std::string variants = "#usda 1.0\ndef \"A\" {\n";
    // A level here opens two blocks, the set's and the variant's.
    for (std::size_t i = 0; i < kDeep; ++i)
        variants += "variantSet \"s\" = { \"v\" {\n";

    struct Hostile {
        char const* name;
        // A std::string and not a char pointer, as some of the texts contain a NUL byte.
        std::string text;
        // A part of the message is enough; some rows leave out the position.
        char const* error;
    };
    // The texts with a NUL are built with an explicit length, since a plain literal would be cut
    // at that byte. 22 and 14 are the full byte counts including the final newline and must be
    // changed along with the text.
    Hostile const cases[] = {
        {"deep prims", prims, "<string>:258:1: nesting deeper than 256"},
        {"deep dictionaries", values, "nest deeper than 64"},
        {"deep lists", lists, "<string>:3:269: nesting deeper than 256"},
        {"deep variants", variants, "nesting deeper than 256"},
        {"unterminated triple quotes", "#usda 1.0\n(\n    doc = \"\"\"never closed\n\n", "<string>:3:11: unterminated string"},
        {"unterminated asset", "#usda 1.0\n(\n    subLayers = [@@@a.usda\n", "<string>:3:18: unterminated asset path"},
        {"unterminated comment", "#usda 1.0\n/* open", "<string>:2:1: unterminated comment"},
        {"NUL byte", std::string("#usda 1.0\ndef \"A\" {\0}\n", 22), "<string>:2:10: NUL byte"},
        {"NUL in a comment", std::string("#usda 1.0\n# \0\n", 14), "<string>:2:3: NUL byte"},
    };
    for (Hostile const& c : cases) {
        SCOPED_TRACE(c.name);
        test::DiagnosticsRecorder recorder;
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        EXPECT_FALSE(layer->ImportFromString(c.text));
        // Counts errors alone, so warnings issued before the reader gives up are allowed. The
        // error must then be the last entry, as nothing may follow it.
        ASSERT_EQ(recorder.errorCount(), 1u);
        EXPECT_NE(recorder.entries().back().find(c.error), std::string::npos) << recorder.entries().back();
    }

    // Invalid UTF-8 in a comment is a comment's business.
    test::DiagnosticsRecorder recorder;
    // Within a string the same kind of byte is an error; in a comment it is skipped with the rest.
    EXPECT_TRUE(SdfLayer::CreateAnonymous()->ImportFromString("#usda 1.0\n# \xff\xfe\ndef \"A\" {}\n"));
    EXPECT_EQ(recorder.errorCount(), 0u);
}

TEST(UsdaReader, ALayerOpensWholeOrNotAtAll)
{
    test::DiagnosticsRecorder recorder;
    // The tag given here must still be part of the identifier after the imports below.
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous("kept");
    ASSERT_TRUE(layer->ImportFromString("#usda 1.0\n(\n    defaultPrim = \"A\"\n)\ndef \"A\" {}\n"));
    // The fault is at the very end, where the block of C isn't closed. By then the new default
    // prim and B have been read, so a reader that wrote straight into the layer would leave them
    // there.
    EXPECT_FALSE(layer->ImportFromString("#usda 1.0\n(\n    defaultPrim = \"B\"\n)\ndef \"B\" {}\ndef \"C\" {\n"));
    // The content of the first import has to survive in full: neither the metadata nor the prims
    // may come from the failed text.
    EXPECT_EQ(layer->GetDefaultPrim(), TfToken("A"));
    EXPECT_TRUE(layer->HasSpec(SdfPath("/A")));
    EXPECT_FALSE(layer->HasSpec(SdfPath("/B")));
    EXPECT_TRUE(layer->IsAnonymous());
    EXPECT_NE(layer->GetIdentifier().find("kept"), std::string::npos);
}

TEST(UsdaReader, FilesAreReadWithTheirNameAndSizeChecked)
{
    tq_test::TempDir const dir("usda");
    std::string const bad = dir.path() + "/bad.usda";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is imported.
    std::ofstream(bad) << "#usda 1.0\ndef \"A\" {\n  int i = x\n}\n";
    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    EXPECT_FALSE(layer->Import(bad));
    ASSERT_EQ(recorder.entries().size(), 1u);
    // For a file, its path takes the place of <string> in the message.
    EXPECT_EQ(recorder.entries()[0], "E:" + bad + ":3:11: expected an integer");

    // Cleared between the steps, so that each count covers one import.
    recorder.clear();
    EXPECT_FALSE(layer->Import(dir.path() + "/missing.usda"));
    EXPECT_EQ(recorder.errorCount(), 1u);

    // A sparse file just over the limit is refused by its size, unread.
    std::string const huge = dir.path() + "/huge.usda";
    std::ofstream(huge) << "#usda 1.0\n";
    // Growing the file needs it to exist already, hence the header written first. One byte over
    // the limit tests the boundary without writing gigabytes of data.
    std::filesystem::resize_file(huge, kUsdaMaxFileSize + 1);
    recorder.clear();
    EXPECT_FALSE(layer->Import(huge));
    ASSERT_EQ(recorder.entries().size(), 1u);
    // The message has no line or column, because the refusal concerns the file and not a place in
    // its text.
    EXPECT_EQ(recorder.entries()[0], "E:" + huge + ": the file is larger than 2 GiB");

    std::string const good = dir.path() + "/good.usda";
    std::ofstream(good) << "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef \"A\" {}\n";
    SdfLayerRefPtr const head = SdfLayer::CreateAnonymous();
    // The last argument limits the read to the layer's metadata: the up axis is there afterwards
    // and the prim /A isn't. The format is called directly instead of through Import, with a fresh
    // layer so that nothing is left over from earlier steps.
    EXPECT_TRUE(SdfUsdaFileFormat::Read(head.get(), good, true));
    EXPECT_EQ(head->GetFieldAs<TfToken>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->UpAxis), TfToken("Z"));
    EXPECT_FALSE(head->HasSpec(SdfPath("/A")));
}

} // namespace
} // namespace tq::usd
