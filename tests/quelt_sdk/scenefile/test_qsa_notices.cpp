// What the qsa reader says about a text that may not mean what it reads as,
// without stopping: misspelt types, inputs, references and outputs with the
// nearest name, nodes declared twice, newer file versions, numbers that are
// not finite and output names no file can carry. Each is said once, with the
// line, and the rest of the text reads as it did.

#include "qsa_test_support.h"
#include "core/containers/tq_datatype.h"
#include "quelt_sdk/scenefile/closest_name.h"
#include "tests/core/io/io_test_util.h"
#include "tests/support/temp_dir.h"

#include <cmath>
#include <string>
#include <vector>

namespace qsa_test {
namespace {

using tq::LogType;

class QsaNotices : public QsaTest {
protected:
    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        for (LogCapture::Entry const& e : log.entries())
            if (e.first == LogType::Warning)
                out.push_back(e.second);
        return out;
    }
};

TEST(ClosestName, NearestSlipWithinTheAllowance)
{
    tq::StringVector names;
    for (char const* n : {"radius", "mode", "level", "reflectance", "r", "colorSpace"})
        names.push_back(n);
    struct Case {
        char const* typed;
        char const* meant; // "" for no hint
    } const cases[] = {
        {"radiuss", "radius"},             // one inserted
        {"mdoe", "mode"},                  // two neighbours swapped
        {"levl", "level"},                 // one left out
        {"reflectence", "reflectance"},    // one changed
        {"reflctnce", "reflectance"},      // two left out, long enough for two
        {"colorspace", "colorSpace"},      // case alone is the nearest there is
        {"zork", ""},                      // nothing near
        {"modes_of_old", ""},              // too far from "mode"
        {"mode", ""},                      // the name itself is no hint
    };
    for (Case const& c : cases)
        EXPECT_EQ(std::string(tq::quelt_sdk::impl::closestName(c.typed, names).buf()), c.meant) << c.typed;
}

// The table of slips a user makes: each reads on, says where and what it
// most likely meant, and leaves everything else as the text gave it.
TEST_F(QsaNotices, TyposSayTheLineAndTheNearestName)
{
    struct Case {
        char const* text;
        char const* warning;
    } const cases[] = {
        {"thing t:\n  .mdoe = \"fast\";\n  .r = 2;",
         "line 2: thing 't' has no input 'mdoe' (did you mean 'mode'?); the value is kept, but nothing reads it."},
        {"thing t:\n  .zork = 1;\n  .r = 2;",
         "line 2: thing 't' has no input 'zork'; the value is kept, but nothing reads it."},
        {"thing t:\n  .r = 2;\nthnig u;",
         "line 3: node type 'thnig' of 'u' is not defined (did you mean 'thing'?); the node is made of an empty "
         "type and renders as nothing."},
        {"thing target;\nthing t:\n  .r = 2;\n  .ref = targte;",
         "line 4: Cannot assign nonexistent node targte to t.ref (did you mean 'target'?)."},
        {"thing target;\nthing t:\n  .r = 2;\n  .c |= targte.col;",
         "line 4: Cannot connect nonexistent node targte to t.c (did you mean 'target'?)."},
        {"thing target;\nthing t:\n  .r = 2;\n  .c |= target.cl;",
         "line 4: Cannot connect nonexistent output target.cl to t.c (did you mean 'col'?)."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        reset();
        ASSERT_TRUE(read(c.text)) << log.dump();
        EXPECT_EQ(warnings(), std::vector<std::string>{c.warning});
        // Said once: no lookup underneath adds an error line of its own.
        for (LogCapture::Entry const& e : log.entries())
            EXPECT_NE(e.first, LogType::Error) << e.second;
        EXPECT_EQ(real("t.r"), 2.0);
    }
    // The misspelt input is kept with its value, as stored files with extra
    // inputs always were.
    reset();
    ASSERT_TRUE(read("thing t:\n  .mdoe = \"fast\";"));
    EXPECT_EQ(text("t.mdoe"), "fast");
    EXPECT_EQ(text("t.mode"), "");
}

TEST_F(QsaNotices, EachSlipIsSaidOnce)
{
    ASSERT_TRUE(read("thing a:\n  .mdoe = 1;\n  .mdoe = 2;\nthing b:\n  .MDOE = 3;\nthnig c;\nthnig d;\n"));
    EXPECT_EQ(warnings().size(), 2u) << log.dump();
    EXPECT_TRUE(log.contains("line 2: thing 'a' has no input 'mdoe'")) << log.dump();
    EXPECT_TRUE(log.contains("line 6: node type 'thnig' of 'c'")) << log.dump();
}

// Names a definition lacks are not always slips: a prototype given its
// inputs by the text, bookkeeping inputs, and the old names of a file the
// upgrade will rename after the read are all as meant.
TEST_F(QsaNotices, NamesThatAreNoSlipsPassQuietly)
{
    char const* const texts[] = {
        "define gadget;\nwith gadget:\n  .speed = 2.0;\ngadget g:\n  .speed = 3.0;",
        "thing t:\n  ._ui.x = 1;",
        "# version: 20200101\nthing t:\n  .oldName = 1;\nancientType a;",
        "thing t:\n  .MODE = \"fast\";", // inputs are found whatever their case
    };
    for (char const* t : texts) {
        SCOPED_TRACE(t);
        reset();
        ASSERT_TRUE(read(t)) << log.dump();
        EXPECT_EQ(warnings(), std::vector<std::string>{}) << log.dump();
    }
}

// A hostile file repeating a slip on every line gets a bounded log.
TEST_F(QsaNotices, ManySlipsAreListedUpToABoundAndSummedUp)
{
    std::string text = "thing t:\n";
    for (int i = 0; i < 150; ++i)
        text += "  .extra" + std::to_string(i) + " = 1;\n";
    ASSERT_TRUE(read(text));
    std::vector<std::string> const w = warnings();
    ASSERT_EQ(w.size(), 101u);
    EXPECT_EQ(w.back(), "scene text: 50 more notices of the kinds above were not listed.");
    EXPECT_NE(in("t.extra149"), nullptr);
}

TEST_F(QsaNotices, ADeclarationOfANodeTheTextDeclaredSaysSo)
{
    struct Case {
        char const* text;
        char const* warning; // "" for none
        long long i = 2;     // what a.i holds afterwards
    } const cases[] = {
        {"thing a:\n  .r = 1;\nthing a:\n  .i = 2;",
         "line 3: node 'a' is declared again (first at line 1): the statements of both go to that one thing."},
        {"thing a;\nthing a;",
         "line 2: node 'a' is declared again (first at line 1): the statements of both go to that one thing.", 0},
        {"thing a:\n  .r = 1;\nother a:\n  .i = 2;",
         "line 3: node 'a' is declared again as other (first at line 1, as thing): it stays a thing, and the "
         "statements of both go to it."},
        // Reopening on purpose, or anew after a removal, is what those are for.
        {"thing a:\n  .r = 1;\nwith a:\n  .i = 2;", ""},
        {"thing a:\n  .r = 1;\nremove a;\nthing a:\n  .i = 2;", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        reset();
        ASSERT_TRUE(read(c.text)) << log.dump();
        std::vector<std::string> const expected =
            *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
        EXPECT_EQ(warnings(), expected);
        EXPECT_EQ(value("a.i")->payload.integer, c.i);
    }
    // A node the scene held before the text is edited by declaring it; only a
    // second declaration in the same text is a surprise.
    reset();
    ASSERT_TRUE(read("thing a;"));
    ASSERT_TRUE(read("thing a:\n  .i = 2;"));
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(QsaNotices, AVersionNewerThanTheReaderKnowsIsSaid)
{
    ASSERT_TRUE(read("# quelt scene\n# version: 20990101\nthing t:\n  .r = 2;"));
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "line 2: the file is of format version 20990101, newer than 20260424, the newest this "
                              "reader knows: what it does not know may be read wrongly or left out."});
    EXPECT_EQ(real("t.r"), 2.0);
    for (char const* t : {"# version: 20260424\nthing t;", "# version: 20191122\nthing t;"}) {
        reset();
        ASSERT_TRUE(read(t));
        EXPECT_EQ(warnings(), std::vector<std::string>{}) << t;
    }
}

// A number that is not finite is read as written (the writer writes such
// numbers), but named once per input with its line: no render can use it.
// Only an input of whole numbers, which cannot hold one, keeps its value.
TEST_F(QsaNotices, NonFiniteNumbersAreKeptAndNamedOncePerInput)
{
    std::string const kept = " is not finite: it is kept as written, and a render takes the input's default instead.";
    struct Case {
        char const* statement;
        char const* input;
        std::string warning;
    } const cases[] = {
        {".r = 1.0e999;", "t.r", "line 2: t.r = 1.0e999" + kept},
        {".r = -nan;", "t.r", "line 2: t.r = -nan" + kept},
        {".r = inf;", "t.r", "line 2: t.r = inf" + kept},
        {".i = -1e999f;", "t.i", "line 2: t.i = -1e999f is not finite, which no whole number is: the input keeps its "
                                 "value."},
        {".v3 = vec3(1 -nan 0);", "t.v3", "line 2: t.v3 = vec3(1 -nan 0)" + kept},
        {".m4 = mat4(1 0 0 0 0 1 0 0 0 0 1 0 -nan 0 0 1);", "t.m4",
         "line 2: t.m4 = mat4(1 0 0 0 0 1 0 0 0 0 1 0 -nan 0 0 1)" + kept},
        {".c = NAN;", "t.c", "line 2: t.c = NAN" + kept},
        {".f = float[3]{1 2 -1e999};", "t.f",
         "line 2: t.f = float[] holds a number that is not finite (component 2): it is kept as written, and a render "
         "takes the input's default instead."},
        {".pts = vec3f[2]{0 -nan 0 1 -nan 1};", "t.pts",
         "line 2: t.pts = vec3f[] holds 2 numbers that are not finite (the first is component 1): they are kept as "
         "written, and a render takes the input's default instead."},
        // An input no definition has is no exception. Its name is resolved
        // after the text, from the input's last statement.
        {".x = nanf;", "t.x", "line 3: t.x = nanf" + kept},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.statement);
        reset();
        ASSERT_TRUE(read(std::string("thing t:\n  ") + c.statement + "\n  " + c.statement + "\n  .s = \"after\";"))
            << log.dump();
        std::vector<std::string> got;
        for (std::string const& w : warnings())
            if (w.find("has no input") == std::string::npos)
                got.push_back(w);
        EXPECT_EQ(got, std::vector<std::string>{c.warning});
        auto* input = dynamic_cast<Input*>(in(c.input));
        ASSERT_NE(input, nullptr);
        tq::BufRef data;
        if (input->isBuffer(tq::DataType::Null)) {
            ASSERT_TRUE(input->getBuffer(data, false, nullptr));
            auto const* floats = static_cast<float const*>(data.ptr);
            std::vector<float> const read(floats, floats + data.count * tq::dataTypeElemCount(data.type));
            std::vector<bool> finite;
            for (float f : read)
                finite.push_back(std::isfinite(f));
            EXPECT_EQ(finite, (c.input == std::string("t.f") ? std::vector<bool>{true, true, false}
                                                             : std::vector<bool>{true, false, true, true, false, true}));
            EXPECT_EQ(read[c.input == std::string("t.f") ? 2 : 0], (c.input == std::string("t.f") ? -INFINITY : 0.0f));
        } else {
            AttrData const* v = input->data();
            bool anyNonFinite = false;
            for (int k = 0; k < 16; ++k)
                anyNonFinite |= !std::isfinite(v->payload.reals[k]);
            EXPECT_EQ(anyNonFinite, c.input != std::string("t.i"));
        }
        EXPECT_EQ(text("t.s"), "after");
    }
}

} // namespace
} // namespace qsa_test

namespace qsa_test {
namespace {

// No string takes a NUL byte (a text, and a file name, ends there); the
// inputs whose text becomes part of an output file's name take no invalid
// UTF-8 either. Other strings, and input paths (which may name files of any
// bytes), are read as written.
TEST_F(QsaNotices, OutputNamesNoFileCanCarryAreRefused)
{
    ASSERT_TRUE(scene->parseDefs(R"({
        "settings": { "inputs": { "outputName": { "type": "string" }, "outputDir": { "type": "string" } } },
        "renderPass": { "abstract": true,
            "inputs": { "outputName": { "type": "string" }, "outputExt": { "type": "string" } } },
        "beautyPass": { "bases": [ "renderPass" ] },
        "outputPath": { "inputs": { "dir": { "type": "string" }, "file": { "type": "string" },
            "ext": { "type": "string" } } },
        "outputImagePath": { "bases": [ "outputPath" ] },
        "inputPath": { "inputs": { "file": { "type": "string" } } }
    })"));
    struct Case {
        std::string text;
        char const* input;
        char const* warning; // "" for none: the value is taken
    } const cases[] = {
        {std::string("settings s:\n  .outputName = \"box") + '\0' + "evil\";", "s.outputName",
         "2: s.outputName = \"boxevil\" holds a NUL byte (left out here), which no text can hold: the input "
         "keeps its value."},
        {"settings s:\n  .outputDir = \"out\xFE\";", "s.outputDir",
         "2: s.outputDir = \"out\xEF\xBF\xBD\" is not valid UTF-8, which no file name can carry: the input "
         "keeps its value."},
        {"beautyPass b:\n  .outputName = \"\xC3\";", "b.outputName",
         "2: b.outputName = \"\xEF\xBF\xBD\" is not valid UTF-8, which no file name can carry: the input keeps "
         "its value."},
        {"outputImagePath o:\n  .file = \"a\xFE\";", "o.file",
         "2: o.file = \"a\xEF\xBF\xBD\" is not valid UTF-8, which no file name can carry: the input keeps its "
         "value."},
        {std::string("inputPath i:\n  .file = \"a") + '\0' + "b.png\";\n", "i.file",
         "2: i.file = \"ab.png\" holds a NUL byte (left out here), which no text can hold: the input keeps its "
         "value."},
        {"settings s:\n  .outputName = \"caf\xC3\xA9\";", "s.outputName", ""},
        {"inputPath i:\n  .file = \"caf\xE9.png\";", "i.file", ""},
    };
    // Read from files, as a NUL byte can only come from one.
    tq_test::TempDir const dir("qsa-output-names");
    std::string const path = dir.file("names.qsa");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.input);
        tq::test::putFile(path, c.text);
        tq::File file;
        ASSERT_TRUE(file.open(String(path.c_str()), tq::File::Mode::Read, tq::File::Format::Text));
        log.clear();
        ASSERT_TRUE(tq::quelt_sdk::impl::parseQsa(scene, file, nullptr, String(path.c_str()))) << log.dump();
        std::vector<std::string> const expected =
            *c.warning ? std::vector<std::string>{path + ":" + c.warning} : std::vector<std::string>{};
        EXPECT_EQ(warnings(), expected);
        std::string const value = text(c.input);
        if (*c.warning)
            EXPECT_EQ(value, "");
        else
            EXPECT_NE(value, "");
    }
}

} // namespace
} // namespace qsa_test
