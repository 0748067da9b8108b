// The qsa reader's statements, header, paths, fatal errors, progress and
// entry points, with a hand-written scene as the main road.

#include "qsa_test_support.h"

#include "core/math/tq_random.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/model/attrpath.h"
#include "quelt_sdk/scene/file_version.h"
#include "tests/core/io/io_test_util.h"

#include <cmath>
#include <utility>
#include <vector>

namespace qsa_test {
namespace {

using tq::quelt_sdk::impl::QSX_FILE_VERSION_1;
using tq::quelt_sdk::impl::QSX_FILE_VERSION_CURRENT;

TEST_F(QsaTest, HandWrittenScene)
{
    ASSERT_TRUE(read(R"(# quelt scene
# version: 20260424
define blob;
with blob:
  .gain = 1f;
blob b1:
  .gain = 2.5f;
  .tint = rgba(0.2 0.4 0.6);
  .weights[3] = 0.5f;
  .opts.mode = "fast";
  .other = b2;
blob b2;
)")) << log.dump();
    EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.dump();

    // The prototype took the input and its value; the nodes copy it.
    ASSERT_NE(scene->findDefType("blob"), nullptr);
    EXPECT_EQ(scene->findDefType("blob")->findInput("gain")->type(), AttrType::Real);
    EXPECT_EQ(real("b2.gain"), 1.0);
    EXPECT_EQ(real("b1.gain"), 2.5);

    EXPECT_EQ(in("b1.tint")->type(), AttrType::Rgba);
    double const tint[] = {0.2, 0.4, 0.6, 1.0};
    for (int k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(real("b1.tint", k), tint[k]);

    ifc::IInput* weights = in("b1.weights");
    ASSERT_NE(weights, nullptr);
    EXPECT_TRUE(weights->isArray(AttrType::Real));
    EXPECT_EQ(weights->inputCount(), 4u);
    EXPECT_EQ(real("b1.weights[3]"), 0.5);
    EXPECT_EQ(real("b1.weights[0]"), 0.0);

    ifc::IInput* opts = in("b1.opts");
    ASSERT_NE(opts, nullptr);
    EXPECT_TRUE(opts->isObject());
    EXPECT_EQ(in("b1.opts.mode")->type(), AttrType::String);
    EXPECT_EQ(text("b1.opts.mode"), "fast");

    ifc::INode* other = nullptr;
    ASSERT_TRUE(in("b1.other")->getNode(other, false, nullptr));
    EXPECT_EQ(other, node("b2"));

    EXPECT_EQ(scene->fileVersion(), QSX_FILE_VERSION_CURRENT);
    tq::StringVector const comments = scene->fileComments();
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_STREQ(comments[0].buf(), "# quelt scene");
    EXPECT_STREQ(comments[1].buf(), "# version: 20260424");
}

// A scene whose node removal is recorded, so that remove statements can be
// told from declarations before the scene removes nodes itself.
class RemovalScene : public tq::quelt_sdk::impl::Scene {
public:
    bool removeNodeByID(String id) override
    {
        removed.emplace_back(id.buf());
        return false;
    }
    std::vector<std::string> removed;
};

TEST_F(QsaTest, StatementFormsTakePrecedenceInOrder)
{
    tq::RefersTo<RemovalScene> removal(new RemovalScene());
    ASSERT_TRUE(removal.get()->parseDefs(kTypes));
    ASSERT_TRUE(tq::quelt_sdk::impl::parseString(removal.get(), R"(
        thing remove;  thing define;  thing with;
        remove.r = 1;  define.r = 2;  with.r = 3;
        remove t1;
        define newType;
        with remove:
          .i = 4;
        with w;
        with w:
    )")) << log.dump();
    // remove, define and with forms win over declarations of those types ...
    EXPECT_EQ(removal.get()->removed, std::vector<std::string>{"t1"});
    EXPECT_EQ(removal.get()->findNode("t1"), nullptr);
    EXPECT_NE(removal.get()->findDefType("newType"), nullptr);
    EXPECT_EQ(removal.get()->findNode("newType"), nullptr);
    // ... but a node may be named after them, and ";" ends a declaration.
    for (char const* name : {"remove", "define", "with"})
        EXPECT_NE(removal.get()->findNode(name), nullptr) << name;
    EXPECT_EQ(removal.get()->findNode("remove")->findInput("r")->type(), AttrType::Real);
    EXPECT_NE(removal.get()->findNode("remove")->findInput("i"), nullptr);
    ASSERT_NE(removal.get()->findNode("w"), nullptr);
    EXPECT_EQ(removal.get()->findNode("w")->type(), String("with"));
}

TEST_F(QsaTest, BlocksAndTheCurrentNode)
{
    ASSERT_TRUE(read(R"(
        thing a:
          .r = 1;
        thing b;
          .i = 2;
        thing a:
          .u = 3u;
        with b:
          .r = 4;
          .r = 5;
    )")) << log.dump();
    // A declaration ending in ";" leaves the block where it was.
    EXPECT_EQ(in("a.i")->type(), AttrType::Int);
    EXPECT_EQ(value("a.i")->payload.integer, 2);
    EXPECT_EQ(value("b.i")->payload.integer, 0);
    // A second declaration of a name opens a block on the node it has.
    EXPECT_EQ(value("a.u")->payload.uinteger, 3u);
    // The later statement for the same input wins.
    EXPECT_EQ(real("b.r"), 5.0);
    EXPECT_EQ(scene->nodeCount(), 2u);
}

TEST_F(QsaTest, DefinedTypeFilledThroughItsPrototype)
{
    ASSERT_TRUE(read("define lamp;\nwith lamp:\n  .power = 60.0;\n  .on = true;\nlamp l1;\n")) << log.dump();
    EXPECT_EQ(real("l1.power"), 60.0);
    EXPECT_TRUE(value("l1.on")->payload.boolean);
    // with of a name that is neither a node nor a defined type: no block.
    EXPECT_FALSE(read("with nothing:\n  .x = 1;"));
    EXPECT_TRUE(log.contains("'with' node not set (input: .x)")) << log.dump();
}

struct HeaderCase {
    char const* text;
    unsigned long long version;
    bool warned;
};

TEST_F(QsaTest, HeaderRules)
{
    HeaderCase const cases[] = {
        {"", QSX_FILE_VERSION_CURRENT, false},
        {"# only a comment", QSX_FILE_VERSION_CURRENT, false},
        {"# VERSION: 20191122", 20191122, false},
        {"# Version:7u", 7, false},
        {"# version: abc", QSX_FILE_VERSION_CURRENT, true},
        {"# quelt scene - 2019-11-21T10:00:00", QSX_FILE_VERSION_1, false},
        {"# quelt scene - 2019-11-22T10:00:00", 20191122, false},
        {"# Quelt Scene - 2021-03-04T00:00:00\n# version: 20250101", 20250101, false},
        {"# sketchup 2017", QSX_FILE_VERSION_1, false},
        {"# SketchUp 2017 export\n# 05-01-2020 10:00", 20200105, false},
        {"# 22-11-2019 10:00", 20191122, false},
        {"# 22-11-2019 10:00 extra", QSX_FILE_VERSION_CURRENT, false},
        // A failed read still takes the header read before the error.
        {"# version: 20200101\nx.r = 1;", 20200101, false},
    };
    for (HeaderCase const& c : cases) {
        SCOPED_TRACE(c.text);
        scene->setFileVersion(1);
        read(c.text);
        EXPECT_EQ(scene->fileVersion(), c.version);
        EXPECT_EQ(log.hasPrefix(tq::LogType::Warning, "Failed to parse QSA version comment: "), c.warned);
    }
}

TEST_F(QsaTest, HeaderTimeAndComments)
{
    ASSERT_TRUE(read("  # time:  2020-01-02T03:04:05+0000  \n#x\n"));
    EXPECT_STREQ(scene->fileTime().buf(), "2020-01-02T03:04:05+0000");
    tq::StringVector const comments = scene->fileComments();
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_STREQ(comments[0].buf(), "# time:  2020-01-02T03:04:05+0000");
    EXPECT_STREQ(comments[1].buf(), "#x");

    // Without a time comment: now, in the local "%FT%T%z" form.
    scene->setFileTime("");
    ASSERT_TRUE(read("# time:\n"));
    std::string const now = scene->fileTime().buf();
    ASSERT_EQ(now.size(), 24u) << now;
    EXPECT_EQ(now[10], 'T');
}

TEST_F(QsaTest, ArrayElementsByIndex)
{
    ASSERT_TRUE(read(R"(
        thing t:
          .list[*] = 1;
          .list[*] = 2;
          .list[4] = 5;
          .list[02] = 3;
          .grid[1][2] = 7;
          .grid[0][0] = 6;
          .refs[1] = t;
          .refs[2] = 1.5;
          .rows[1].x = 8.5;
          .rows[1].y = 9.5;
          .grid[1][2] = 4;
    )")) << log.dump();
    ifc::IInput* list = in("t.list");
    ASSERT_EQ(list->inputCount(), 5u);
    long long const expected[] = {1, 2, 3, 0, 5};
    for (unsigned k = 0; k < 5; ++k)
        EXPECT_EQ(dynamic_cast<Input*>(list->inputAt(k))->data()->payload.integer, expected[k]) << k;
    // Arrays of arrays and arrays of objects are made along the path.
    EXPECT_TRUE(in("t.grid")->isArray(AttrType::Array));
    EXPECT_EQ(in("t.grid")->inputCount(), 2u);
    EXPECT_EQ(in("t.grid[1]")->inputCount(), 3u);
    // An element named again is the one made before, not a new one.
    EXPECT_EQ(value("t.grid[1][2]")->payload.integer, 4);
    EXPECT_EQ(value("t.grid[0][0]")->payload.integer, 6);
    // An array made for references has no element type until a value gives one.
    EXPECT_TRUE(in("t.refs")->isArray(AttrType::Real));
    EXPECT_EQ(real("t.refs[2]"), 1.5);
    EXPECT_TRUE(in("t.rows")->isObjectArray());
    EXPECT_EQ(in("t.rows")->inputCount(), 2u);
    EXPECT_EQ(real("t.rows[1].x"), 8.5);
    EXPECT_EQ(real("t.rows[1].y"), 9.5);
}

struct ErrorCase {
    char const* text;
    char const* error;
};

// Each text stops the reader with one logged error, the statements before it
// kept.
TEST_F(QsaTest, FatalErrors)
{
    std::string const beyond = std::to_string(tq::quelt_sdk::maxPathArrayElements);
    std::string deep = ".a";
    for (unsigned long long k = 1; k <= tq::quelt_sdk::maxPathDepth; ++k)
        deep += ".a";
    ErrorCase const cases[] = {
        {"$", "INVALID TOKEN (1,0): '$'"},
        {"5;", "PARSE ERROR (0,0): unrecognized token '5'.."},
        {"thing t; t.r = 1; 5;", "PARSE ERROR (1,17): unrecognized token '5'.."},
        {"x.r = 1;", "PARSE ERROR (1,8): node 'x.r' not found ."},
        {".r = 1;", "PARSE ERROR (1,7): 'with' node not set (input: .r)."},
        // Removing the current node ends its block: the node is released.
        {"thing t: .r = 1; remove t; .r = 2;", "PARSE ERROR (1,34): 'with' node not set (input: .r)."},
        {"thing t: .list[] = 1;", "PARSE ERROR (1,21): invalid input array index: []."},
        {"thing t: .list[ 3 ] = 1;", "PARSE ERROR (1,24): invalid input array index: [ 3 ]."},
        {"thing t: .list[a] = 1;", "INVALID BRACKET LIST TOKEN (1,15): 'a'"},
        {"thing t: .r.x = 1;", "TYPE ERROR (1,18): cannot assign Object to Real @ t.r."},
        {"thing t: .list[0] = 1.5;", "TYPE ERROR (1,24): cannot assign Real[] to Int[] @ t.list."},
        {"thing t: .list.x = 1;", "TYPE ERROR (1,21): cannot assign Object to Int[] @ t.list."},
        {"thing t: .f[0] = 1;", "TYPE ERROR (1,19): cannot assign Array to Float[] @ t.f."},
        {"thing t: .rows[0].x = 1; .rows[1][0] = 2;",
         "TYPE ERROR (1,41): cannot assign Array[] to Object[] @ t.rows."},
        {"thing t: .x = t2; .x.y = 1;", "PARSE ERROR (1,27): input 't.x.y' not found.."},
        {"thing t: .r = 1 2;", "BAD TOKEN (1,17): expected ';', found '2'."},
        {"thing t: .r = ;", "BAD TOKEN (1,15): expected '(scalar|buffer|reference)', found ';'."},
        {"thing t: .r \"x\";", "PARSE ERROR (1,11): unrecognized token '\"x\"'.."},
        {"thing t: .s = \"open", "BAD TOKEN (1,19): expected '(scalar|buffer|reference)', found "
                                 "'UNEXPECTED EOF while parsing STRING'."},
    };
    for (ErrorCase const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(read(c.text));
        // The reader's own error comes last (an input may have said why it
        // refused first).
        std::vector<LogCapture::Entry> const entries = log.entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), LogCapture::Entry(tq::LogType::Error, c.error)) << log.dump();
    }
    // The caps of the mends: an index that would make too many elements, a
    // path nested too deep.
    EXPECT_FALSE(read("thing t: .list[" + beyond + "] = 1;"));
    EXPECT_TRUE(log.has(tq::LogType::Error, "PARSE ERROR (1,28): input array index [" + beyond +
                                                "] of 't.list' is beyond the " + beyond +
                                                " elements a file may create."))
        << log.dump();
    EXPECT_FALSE(read("thing t: .list[123456789012345678901234567890] = 1;"));
    EXPECT_TRUE(log.contains("is beyond the " + beyond)) << log.dump();
    EXPECT_EQ(in("t.list")->inputCount(), 0u);

    EXPECT_FALSE(read("thing t: " + deep + " = 1;"));
    EXPECT_TRUE(log.contains("nests deeper than 64 levels")) << log.dump();
    EXPECT_EQ(in("t.a"), nullptr);
    // One level less is read.
    EXPECT_TRUE(read("thing t: " + deep.substr(2) + " = 1;")) << log.dump();
}

TEST_F(QsaTest, StatementsBeforeAnErrorStay)
{
    EXPECT_FALSE(read("thing a: .r = 1; .ref = b; .i |= b.out; thing b: .r = 2; nope.r = 3; .r = 4;"));
    EXPECT_EQ(real("a.r"), 1.0);
    EXPECT_EQ(real("b.r"), 2.0);
    // Recorded references and connections are dropped.
    ifc::INode* referred = nullptr;
    in("a.ref")->getNode(referred, false, nullptr);
    EXPECT_EQ(referred, nullptr);
    EXPECT_FALSE(in("a.i")->connected());
}

class RecordingProgress : public tq::quelt_sdk::SceneProgress {
public:
    void onProgress(String text, double fraction) override { reports.emplace_back(text.buf(), fraction); }
    std::vector<std::pair<std::string, double>> reports;
};

// A string source that claims the length of a large file, so that the
// per-statement reports can be seen without one.
class LargeLexer : public tq::quelt_sdk::impl::Lexer {
public:
    LargeLexer(std::string text, unsigned long long length) : m_text(std::move(text)), m_length(length) { start(); }
    unsigned long long pos() const override { return m_at * (m_length / m_text.size()); }
    unsigned long long len() const override { return m_length; }

protected:
    int loadNext() override
    {
        return m_at < m_text.size() ? static_cast<unsigned char>(m_text[m_at++]) : endOfText;
    }

private:
    std::string m_text;
    unsigned long long m_length;
    std::size_t m_at = 0;
};

TEST_F(QsaTest, Progress)
{
    RecordingProgress small;
    tq::quelt_sdk::impl::QsaParser parser;
    LargeLexer few("thing a;", 19999999);
    ASSERT_TRUE(parser.parse(scene, &few, &small));
    using Reports = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(small.reports, (Reports{{"Reading QSA", -1.0}, {"Resolving connections", -1.0},
                                      {"Resolving references", -1.0}}));

    // 45,000,000 bytes: a fraction before every second statement.
    RecordingProgress large;
    tq::quelt_sdk::impl::QsaParser second;
    LargeLexer many("thing b; thing c; thing d; thing e; thing f;", 45000000);
    ASSERT_TRUE(second.parse(scene, &many, &large));
    ASSERT_EQ(large.reports.size(), 6u);
    EXPECT_EQ(large.reports[0], (std::pair<std::string, double>{"Reading QSA", 0.0}));
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(large.reports[k].first, "Reading QSA");
        EXPECT_GT(large.reports[k].second, 0.0);
        EXPECT_LE(large.reports[k].second, 1.0);
    }
    EXPECT_LT(large.reports[1].second, large.reports[2].second);
    EXPECT_EQ(large.reports[5].first, "Resolving references");
}

TEST_F(QsaTest, FromAFile)
{
    tq_test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const path = dir.file("scene.qsa");
    tq::test::putFile(path, std::string("# version: 20200202\nthing a:\n  .r = 1.5;\n  .ref = b;\nthing b;\n"));
    tq::File file;
    ASSERT_TRUE(file.open(path.c_str(), tq::File::Mode::Read, tq::File::Format::Text));
    RecordingProgress progress;
    EXPECT_TRUE(tq::quelt_sdk::impl::parseQsa(scene, file, &progress));
    EXPECT_EQ(real("a.r"), 1.5);
    ifc::INode* referred = nullptr;
    in("a.ref")->getNode(referred, false, nullptr);
    EXPECT_EQ(referred, node("b"));
    EXPECT_EQ(scene->fileVersion(), 20200202u);
    EXPECT_EQ(progress.reports.size(), 3u);
    // The reader leaves the file open for its caller.
    EXPECT_TRUE(file.close());

    EXPECT_FALSE(tq::quelt_sdk::impl::parseQsa(nullptr, file, nullptr));
    EXPECT_FALSE(tq::quelt_sdk::impl::parseString(nullptr, "thing a;"));
}

// Random and mutated texts through the whole reader: it must end, never
// crash, and report every stop as one logged error.
TEST_F(QsaTest, FuzzMutatedScenes)
{
    std::string const seed = R"(# quelt scene
define blob; with blob: .g = 1f;
thing a:
  .r = 2.5; .i = -3; .u = 7u; .b = TRUE; .s = "x\"y";
  .c = rgba(0.2, 0.4, 0.6); .m3 = mat3(1 0 0 0 1 0 0 0 1);
  .list[2] = 4; .rows[1].x = 1; .o.x = 2;
  .pts = vec3f[2]{(1,2,3),(4,5,6)}; .bytes = byte[4]{.1.4.12.789c63606462060000}; .f = float[2]{1 2};
  .ref = b; .r |= b.out; .c |= b.col;
thing b: .r = -inf;
remove zz;
)";
    tq::PcgRng rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string text = seed;
        for (uint32_t edits = 1 + rng.uniformUInt(8); edits > 0 && !text.empty(); --edits) {
            uint32_t const at = rng.uniformUInt(static_cast<uint32_t>(text.size()));
            switch (rng.uniformUInt(4)) {
            case 0: text[at] = static_cast<char>(rng.uniformUInt(256)); break;
            case 1: text.erase(at, 1 + rng.uniformUInt(12)); break;
            case 2: text.insert(at, 1, "[]{}().;:|=*9\"#-"[rng.uniformUInt(16)]); break;
            default: text.insert(at, std::to_string(rng.uniformUInt())); break;
            }
        }
        tq::RefersTo<tq::quelt_sdk::impl::Scene> fresh(new tq::quelt_sdk::impl::Scene());
        ASSERT_TRUE(fresh.get()->parseDefs(kTypes));
        LogCapture quiet;
        bool const ok = tq::quelt_sdk::impl::parseString(fresh.get(), String(text.c_str(), text.size()));
        if (!ok) {
            EXPECT_GE(quiet.count(tq::LogType::Error), 1u) << text;
        }
    }
}

} // namespace
} // namespace qsa_test
