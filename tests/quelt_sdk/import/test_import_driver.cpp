// The import entry and the run: routing by extension, the key prefix, the
// failures that leave the scene as it was, the flag words Assimp gets, the
// metadata and root transform, the root's place below the world, what the
// run tells its observer and the mesh optimisation, and the faces of an OBJ
// group that also holds points and lines.

#include "import_test_support.h"
#include "model_fixtures.h"

#include "quelt_sdk/import/disable_undo_events.h"

#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/handles/import.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <utility>

namespace {

using import_test::ImportTest;
using import_test::Progress;
using tq::LogType;
using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::Importer;
using tq::quelt_sdk::Node;

namespace flags = tq::quelt_sdk::import_flags;

// Records the flag words and reads through Assimp, or gives no model.
class RecordingReader : public tq::quelt_sdk::ModelReader {
public:
    // With false, read() records its flag word and then gives null, which the run takes as a
    // failed read. With true, both methods record and hand over to the base class, so the import
    // goes on as usual.
    explicit RecordingReader(bool readsForReal) : m_real(readsForReal) {}
    aiScene const* read(Assimp::Importer& assimp, std::string const& file, unsigned int word) const override
    {
        // Recorded before the choice below, so a read that gives no model is still counted.
        reads.push_back(word);
        return m_real ? ModelReader::read(assimp, file, word) : nullptr;
    }
    aiScene const* postProcess(Assimp::Importer& assimp, unsigned int word) const override
    {
        passes.push_back(word);
        return ModelReader::postProcess(assimp, word);
    }
    // Mutable because the overridden methods are const. Each list keeps the words in call order,
    // and the flag test compares whole lists, so an extra, absent or reordered call fails it.
    mutable std::vector<unsigned int> reads;
    mutable std::vector<unsigned int> passes;

private:
    bool m_real;
};

// Sets an environment variable for the length of a scope, or unsets it when the value is null. The
// destructor removes the variable and does not put an earlier value back, so two of these for one
// name must not overlap: the end of the inner one would also end the outer one's setting.
class ScopedEnv {
public:
    ScopedEnv(char const* name, char const* value) : m_name(name)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() { ::unsetenv(m_name); }

private:
    // Kept as a pointer, not copied: the name must outlive the object, as the string literals used
    // here do.
    char const* m_name;
};

// The transform of an xform node at its first step, which is where the import tests below look for
// the root's and the model's matrix.
Mat4d stepXform(Node node)
{
    return node[String("steps")][0ull][String("xform")].asMat4();
}

class ImportRun : public ImportTest {
protected:
    // Joins the text of the error entries, each closed by a newline, and leaves out warnings and
    // other types. The tests rely on that newline: one '\n' in the result means one error of one
    // line, and an empty string means no error.
    std::string errorsOf(tq_test::LogCapture const& log) const
    {
        std::string out;
        for (auto const& [type, text] : log.entries())
            if (type == LogType::Error)
                out += text + "\n";
        return out;
    }
};

// Neither importer needs a real file here. Both fail on a missing path, but each with its own
// message, so the error text shows where the extension led. The mixed case of "Usdz", "ABC" and
// "OBJ" checks that case does not matter, and "model" that a name without an extension goes to the
// model importer.
TEST_F(ImportRun, RoutesUsdStagesAndAlembicToTheUsdImporter)
{
    struct Case {
        char const* name;
        bool usd;
    };
    for (Case const c : {Case{"stage.Usdz", true}, Case{"cache.ABC", true}, Case{"layer.usda", true},
                         Case{"model.fbx", false}, Case{"model.OBJ", false}, Case{"model", false}}) {
        SCOPED_TRACE(c.name);
        std::string const path = folder / c.name; // missing: the model importer says so
        tq_test::LogCapture log;
        Node slot;
        EXPECT_EQ(tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, false), 1);
        std::string const expected =
            c.usd ? "USD: Path does not exist: " + path + "\n" : "path does not exist.\n";
        EXPECT_EQ(errorsOf(log), expected);
        EXPECT_FALSE(slot);
    }
}

// The prefix is the first eight characters of a hash written in decimal. By default the whole path
// is hashed, so a/chair.obj and b/chair.fbx differ; with relative keys just "chair" is hashed and
// the two agree, though folder and extension are not the same.
TEST_F(ImportRun, KeyPrefixNamesThePathOrWithRelativeKeysTheFileName)
{
    std::string const a = folder.dir("a") + "/chair.obj";
    std::string const b = folder.dir("b") + "/chair.fbx";
    // Passes the path and the file name without its extension, the two texts that the hash can be
    // taken from.
    auto prefix = [](std::string const& path) {
        tq::Path const info(String(path.c_str()), true);
        return std::string(tq::quelt_sdk::importKeyPrefix(String(path.c_str()), info.file(false)).buf());
    };
    EXPECT_EQ(prefix(a), prefix(a));
    EXPECT_EQ(prefix(a), std::to_string(String(a.c_str()).hash()).substr(0, 8));
    EXPECT_NE(prefix(a), prefix(b));
    // Being set is not enough to switch relative keys on: "true", "0" and the empty string all
    // leave the full path in use.
    for (char const* other : {"true", "0", ""}) {
        ScopedEnv const env("QUELT_IMPORT_RELATIVE", other);
        EXPECT_NE(prefix(a), prefix(b)) << other;
    }
    // Declared after the loop, whose own ScopedEnv removes the variable at the end of each round;
    // set any earlier, this value would be lost.
    ScopedEnv const env("QUELT_IMPORT_RELATIVE", "1");
    EXPECT_EQ(prefix(a), prefix(b));
    EXPECT_EQ(prefix(a), std::to_string(String("chair").hash()).substr(0, 8));
    // The importer takes the same prefix.
    EXPECT_EQ(std::string(importer(a)->keyPrefix.buf()), prefix(a));
}

// Read once: a later change of QUELT_DEV has no effect.
TEST(ImportDevMode, KeepsTheFirstAnswer)
{
    ScopedEnv const on("QUELT_DEV", "1");
    // The answer may have been fixed by an earlier call in the same process, so the test does not
    // assume that "1" was seen. It sets the opposite of whatever came back: if the variable were
    // read again, the second answer would change.
    bool const first = tq::quelt_sdk::util::devMode();
    ::setenv("QUELT_DEV", first ? "0" : "1", 1);
    EXPECT_EQ(tq::quelt_sdk::util::devMode(), first);
}

TEST_F(ImportRun, FailuresLogWhyCreateNothingAndRestoreUndoAndEvents)
{
    std::string const refused = write("broken.fbx", "this is not a model\n");
    // The messages quote the canonical path, which can differ from the one passed in, for example
    // when the temporary folder is reached through a symbolic link.
    std::string const canonicalRefused = tq::Path(String(refused.c_str()), true).canonical().buf();
    std::string const empty = write("empty.obj", "");
    std::string const canonicalEmpty = tq::Path(String(empty.c_str()), true).canonical().buf();
    struct Case {
        std::string path;
        std::string error; // the start of the one error
    };
    // The cases run from no path at all to a file that exists but holds nothing. The second one is
    // a directory with a model's extension, which is reported just like a missing file.
    Case const cases[] = {
        {"", "path is empty."},
        {folder.dir("sub.obj"), "path does not exist."},
        {folder / "missing.obj", "path does not exist."},
        {refused, "Assimp failed to read '" + canonicalRefused + "': "},
        {empty, "Cannot import '" + canonicalEmpty + "': the file is empty, so it holds no model."},
    };
    scene.enableUndo();
    // Run with undo on and then off: a guard that simply switched undo on at the end would pass
    // the first round and fail the second.
    for (bool undoOn : {true, false}) {
        if (!undoOn)
            scene.disableUndo();
        for (Case const& c : cases) {
            SCOPED_TRACE(c.path);
            unsigned long long const before = scene.nodeCount();
            // A new capture for each case, so that the count of errors below is that of this
            // import alone.
            tq_test::LogCapture log;
            Node slot;
            EXPECT_EQ(tq::quelt_sdk::import(String(c.path.c_str()), scene, slot, nullptr, false), 1);
            std::string const errors = errorsOf(log);
            // rfind with position 0 can match at the very start only, which makes this a test for
            // a prefix.
            EXPECT_EQ(errors.rfind(c.error, 0), 0u) << errors;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
            // A trailing space marks the case whose message goes on with Assimp's reason. Without
            // a reason the text would be the prefix and the newline from errorsOf(), exactly
            // size() + 1 characters, hence the strict comparison.
            if (c.error.back() == ' ') {
                EXPECT_GT(errors.size(), c.error.size() + 1) << "Assimp's reason follows";
            }
            EXPECT_FALSE(slot);
            // The slot alone would not show nodes that were made and then left behind by the
            // failed run; the node count does.
            EXPECT_EQ(scene.nodeCount(), before);
            EXPECT_EQ(scene.undoEnabled(), undoOn);
            EXPECT_TRUE(scene.eventsEnabled());
        }
    }
}

// A file that becomes a scene with nothing in it to render fails, and so
// does a .blend of a Blender whose files cannot be read, each with one line
// that says why; nothing is made.
TEST_F(ImportRun, NothingToRenderAndUnreadableBlendFilesFailWithOneLine)
{
    // A fixed pattern instead of random bytes, so each run reads the same file. The values stay
    // within 0 to 250 (13 first, then 7932 % 251 = 151) and, as 251 is prime, go through all of
    // them before repeating, zero bytes and newlines included.
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919 + 13) % 251);
    std::string const data = std::string(QUELT_TEST_DATA_DIR) + "/models/";
    std::filesystem::copy_file(data + "camera_only.fbx", folder / "camera_only.fbx");
    // Assimp's Collada reader makes a mesh of the node tree of a file without
    // one: bones no one drew, which are no mesh of the file's.
    std::filesystem::copy_file(data + "camera_only.dae", folder / "camera_only.dae");
    struct Case {
        std::string path;
        std::string error; // the start of the one error
    };
    auto canonical = [](std::string const& path) { return std::string(tq::Path(String(path.c_str()), true).canonical().buf()); };
    std::string const renamed = write("renamed.obj", binary);
    std::string const cameraOnly = folder / "camera_only.fbx";
    std::string const colladaCameraOnly = folder / "camera_only.dae";
    // The header carries the version as three digits, and "304" has to come out as "3.4" in the
    // message. The zeros after it only give the file some length.
    std::string const blend304 = write("new.blend", "BLENDER-v304REND" + std::string(64, '\0'));
    // These four bytes are the magic number that opens a Zstandard frame. The version in the
    // header is not readable in such a file, so the expected message names a range, "3.0 or
    // later", and no exact version.
    std::string const blendZstd = write("packed.blend", "\x28\xb5\x2f\xfd" + std::string(64, 'x'));
    Case const cases[] = {
        {renamed, "Cannot import '" + canonical(renamed) + "': it holds no mesh with faces to render."},
        {cameraOnly, "Cannot import '" + canonical(cameraOnly) + "': it holds no mesh with faces to render."},
        {colladaCameraOnly,
         "Cannot import '" + canonical(colladaCameraOnly) + "': it holds no mesh with faces to render."},
        {blend304, "Cannot import '" + canonical(blend304) + "': it was saved by Blender 3.4, and .blend files of "
                   "Blender 2.80 and later cannot be read; export it from Blender as FBX or OBJ."},
        {blendZstd, "Cannot import '" + canonical(blendZstd) + "': it was saved by Blender 3.0 or later (compressed)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        unsigned long long const before = scene.nodeCount();
        tq_test::LogCapture log;
        Node slot;
        EXPECT_EQ(tq::quelt_sdk::import(String(c.path.c_str()), scene, slot, nullptr, false), 1);
        std::string const errors = errorsOf(log);
        EXPECT_EQ(errors.rfind(c.error, 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_FALSE(slot);
        EXPECT_EQ(scene.nodeCount(), before);
    }
}

// A guard puts back what it found on and must leave alone what it found off. Here undo is off
// before the outer guard, so only events return at its end. The inner guard finds both off and so
// changes nothing when it goes; otherwise events would come back while the outer guard still
// holds.
TEST_F(ImportRun, GuardsRestoreOnlyWhatWasOn)
{
    scene.disableUndo();
    ASSERT_TRUE(scene.eventsEnabled());
    {
        tq::quelt_sdk::DisableUndoAndEvents const outer(scene);
        EXPECT_FALSE(scene.undoEnabled());
        EXPECT_FALSE(scene.eventsEnabled());
        {
            tq::quelt_sdk::DisableUndoAndEvents const inner(scene);
        }
        EXPECT_FALSE(scene.eventsEnabled()) << "the inner guard found events off";
    }
    EXPECT_FALSE(scene.undoEnabled());
    EXPECT_TRUE(scene.eventsEnabled());

    // With both on at the start, both have to come back.
    scene.enableUndo();
    {
        tq::quelt_sdk::DisableUndoAndEvents const both(scene);
        EXPECT_FALSE(scene.undoEnabled());
    }
    EXPECT_TRUE(scene.undoEnabled());
    EXPECT_TRUE(scene.eventsEnabled());
}

TEST_F(ImportRun, FlagWordsFollowTheExtensionAndTheFacesFound)
{
    {
        // This reader gives null without Assimp having failed, so there is no reason to quote and
        // the message must say so instead of ending in nothing. No processing step may run on the
        // absent model.
        RecordingReader const none(false);
        std::string const path = write("scene.DAE", "<COLLADA/>");
        auto run = importer(path);
        run->reader = &none;
        tq_test::LogCapture log;
        EXPECT_EQ(run->import(), 1);
        // The file is read alone, its corners checked, then the steps run.
        EXPECT_EQ(none.reads, std::vector<unsigned int>{flags::fileOnly});
        EXPECT_TRUE(none.passes.empty());
        std::string const canonical = tq::Path(String(path.c_str()), true).canonical().buf();
        EXPECT_TRUE(log.has(LogType::Error, "Assimp failed to read '" + canonical + "': <no error specified>"))
            << log.dump();
    }
    struct Case {
        char const* name;
        std::string const& text;
        std::vector<unsigned int> passes;
    };
    // Both files are read once, without steps. The quad then needs one pass. The pentagon has a
    // face of more than four corners, so a second pass follows with the triangulate bit added to
    // the same word; a quad must not get that pass, as it would be split too.
    for (Case const& c : {Case{"quad.obj", import_test::quadObj, {flags::read}},
                          Case{"pentagon.obj", import_test::pentagonObj,
                               {flags::read, flags::read | flags::triangulate}}}) {
        SCOPED_TRACE(c.name);
        RecordingReader const real(true);
        auto run = importer(write(c.name, c.text));
        run->reader = &real;
        EXPECT_EQ(run->import(), 0);
        EXPECT_EQ(real.reads, std::vector<unsigned int>{flags::fileOnly});
        EXPECT_EQ(real.passes, c.passes);
    }
    // Collada's texture origin is the engine's: no flip.
    EXPECT_EQ(flags::read, 0x201040u);
}

TEST_F(ImportRun, RootTransformTurnsAxesAndUnits)
{
    // Multiplied as float and widened afterwards, as the importer's unit scale is a float. The
    // entries are compared exactly, and 0.01 written as a double is a slightly different number.
    float const cm = 1.0f * 0.01f;
    // What the cosine of a quarter turn gives in double precision, since pi / 2 cannot be held
    // exactly. The turn chosen by extension carries this residue, while the one taken from the
    // file's axes has true zeros.
    double const c = 6.123233995736766e-17;
    auto scaled = [](double s) { return Mat4d{{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}}; };
    struct Case {
        char const* what;
        char const* ext;
        int up, upSign, front, frontSign;
        float unit;
        Mat4d expected;
    };
    int const none = tq::quelt_sdk::noAxis;
    double const s = static_cast<double>(cm);
    // Axes given by the file win over its extension: an .obj without axes is turned, one that says
    // z up is not. Of the given axes, just +y up with +z front brings a turn, taking (0, 1, 0) to
    // (0, 0, s); the other combinations here are scaled and no more. Without axes the extension
    // decides, in either case of letters.
    Case const cases[] = {
        {"Y up, Z front", ".fbx", 1, 1, 2, 1, cm, Mat4d{{s, 0, 0, 0, 0, 0, s, 0, 0, -s, 0, 0, 0, 0, 0, 1}}},
        {"obj without axes", ".obj", none, none, none, none, 1.0f,
         Mat4d{{1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}}},
        // CAD and slicer files are z up, as the scene is.
        {"STL without axes", ".STL", none, none, none, none, 2.0f, scaled(2)},
        // Assimp turns Collada and 3DS models to y up; glTF is y up.
        {"Collada", ".dae", none, none, none, none, 1.0f, Mat4d{{1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}}},
        {"3DS", ".3DS", none, none, none, none, 1.0f, Mat4d{{1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}}},
        {"glTF", ".glb", none, none, none, none, 1.0f, Mat4d{{1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}}},
        // .blend models come z up, as Blender stores them.
        {"Blender", ".blend", none, none, none, none, 1.0f, Mat4d::identity},
        {"PLY without axes", ".ply", none, none, none, none, 1.0f, Mat4d::identity},
        {"fbx without axes", ".fbx", none, none, none, none, 1.0f, Mat4d::identity},
        {"Z up", ".fbx", 2, 1, 1, -1, cm, scaled(s)},
        {"Z up obj", ".obj", 2, 1, 1, -1, 1.0f, Mat4d::identity},
        {"X up obj", ".obj", 0, 1, 1, 1, 1.0f, Mat4d::identity},
        {"Y down", ".fbx", 1, -1, 2, 1, 1.0f, Mat4d::identity},
        {"Y up, other front", ".obj", 1, 1, 0, 1, 3.0f, scaled(3)},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        // No file is written: the path supplies the extension, and the fields set below stand in
        // for what readMetadata() would have found.
        auto run = importer(folder / (std::string("m") + k.ext));
        run->upAxis = k.up;
        run->upAxisSign = k.upSign;
        run->frontAxis = k.front;
        run->frontAxisSign = k.frontSign;
        run->unitScale = k.unit;
        Mat4d const m = run->rootTransform();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], k.expected[i]) << "e" << i;
    }
}

// A value counts only if it has the expected type; one of another type is passed over and the
// field keeps its default, such as 36 for the film width. The unit factor is in centimetres, so
// 2.5 becomes 0.025.
TEST_F(ImportRun, MetadataIsReadByTypeAndDamagedUnitsCountAsOne)
{
    auto run = importer(folder / "m.fbx");
    std::unique_ptr<aiMetadata> md(aiMetadata::Alloc(5));
    md->Set(0, "UpAxis", std::int32_t(1));
    md->Set(1, "UnitScaleFactor", 2.5f);
    md->Set(2, "FilmWidth", 30.0);   // a double: not taken
    md->Set(3, "FocalLength", 35.0f);
    md->Set(4, "UpAxisSign", 1.0f); // a float: not taken
    run->readMetadata(md.get());
    EXPECT_EQ(run->upAxis, 1);
    EXPECT_EQ(run->upAxisSign, tq::quelt_sdk::noAxis);
    EXPECT_EQ(run->frontAxis, tq::quelt_sdk::noAxis);
    EXPECT_EQ(run->unitScale, 2.5f * 0.01f);
    EXPECT_EQ(run->filmWidth, 36.0f);
    EXPECT_FALSE(run->hasFilmWidth);
    EXPECT_EQ(run->focalLength, 35.0f);
    EXPECT_TRUE(run->hasFocalLength);

    // The same run still holds 0.025 from above, so this shows that absent metadata sets the scale
    // back to 1 and does not leave the old one.
    run->readMetadata(nullptr);
    EXPECT_EQ(run->unitScale, 1.0f);

    // Factors that would collapse, mirror or blow up the model, or fill its matrix with values
    // that are not numbers. Each is replaced by 1 with a single warning.
    for (float bad : {0.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f, -5.0f,
                      std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        std::unique_ptr<aiMetadata> damaged(aiMetadata::Alloc(1));
        damaged->Set(0, "UnitScaleFactor", bad);
        tq_test::LogCapture log;
        run->readMetadata(damaged.get());
        EXPECT_EQ(run->unitScale, 1.0f);
        EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();
        EXPECT_TRUE(log.contains("is not usable; the model keeps its size."));
    }
    // An integer factor is not converted: a factor of 1 taken as centimetres would give 0.01, not
    // the 1 expected here.
    std::unique_ptr<aiMetadata> asInteger(aiMetadata::Alloc(1));
    asInteger->Set(0, "UnitScaleFactor", std::int32_t(1));
    run->readMetadata(asInteger.get());
    EXPECT_EQ(run->unitScale, 1.0f);
}

// The file's own settings reach the root, merged or made the scene.
TEST_F(ImportRun, TheRootHangsBelowTheWorldUnlessTheImportMerges)
{
    std::string const path = write("tri.fbx", import_test::fbxWith(import_test::yUpFbxSettings));
    double const s = static_cast<double>(0.01f);
    Mat4d const t{{s, 0, 0, 0, 0, 0, s, 0, 0, -s, 0, 0, 0, 0, 0, 1}};

    Node merged;
    ASSERT_EQ(tq::quelt_sdk::import(String(path.c_str()), scene, merged, nullptr, true), 0);
    ASSERT_TRUE(merged);
    EXPECT_EQ(stepXform(merged), t);
    EXPECT_FALSE(scene.world(false)) << "a merge makes no world";

    // The world gets a shift of 3 along x and a stretch of 2 along y, because with an identity
    // world a root that ignored it would pass as well.
    Node world = scene.world(true);
    Mat4d w = Mat4d::identity;
    w[12] = 3;
    w[5] = 2;
    world[String("steps")][0ull][String("xform")] = w;
    Node made;
    ASSERT_EQ(tq::quelt_sdk::import(String(path.c_str()), scene, made, nullptr, false), 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(made.indexIn(world), 0);
    // The root has to cancel the world's own matrix: w times this gives t again, so the model ends
    // up with the size and place its file asks for.
    Mat4d const expected = w.inverse() * t;
    Mat4d const got = stepXform(made);
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(got[i], expected[i]) << "e" << i;
    // A negative index means not a child: the second import must not pull the root of the earlier
    // merge below the world.
    EXPECT_LT(merged.indexIn(world), 0);

    // The root's children: the cameras, then the model with no transform.
    tq::quelt_sdk::NodeVector const children = made.children(0);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].displayName(), String("cameras"));
    EXPECT_EQ(children[1].displayName(), String("model"));
    EXPECT_EQ(stepXform(children[1]), Mat4d::identity);
    EXPECT_EQ(made.displayName(), String("tri.fbx"));
}

bool g_optimizeResult = true;
std::vector<std::pair<void*, int>> g_optimizeCalls;
bool recordOptimize(tq::quelt_sdk::interfaces::INode** nodes, int count)
{
    // The pointer is kept for comparison with null and must not be followed later, since the array
    // belongs to the run.
    g_optimizeCalls.emplace_back(static_cast<void*>(nodes), count);
    return g_optimizeResult;
}

TEST_F(ImportRun, ReportsEachPhaseAndOptimisesOnce)
{
    std::string const path = write("quad.obj", import_test::quadObj);
    // A failed optimisation is logged as an error but does not fail the import: the result is
    // still 0 and the slot is filled in both rounds.
    for (bool result : {true, false}) {
        SCOPED_TRACE(result);
        g_optimizeCalls.clear();
        g_optimizeResult = result;
        Progress progress;
        Node slot;
        Importer run(String(path.c_str()), scene, slot, &progress, true);
        run.optimizeMeshesFn = &recordOptimize;
        tq_test::LogCapture log;
        EXPECT_EQ(run.import(), 0);
        std::vector<std::pair<std::string, double>> const expected = {{"Analyze model...", 0.0},
                                                                      {"Import cameras...", 0.0},
                                                                      {"Import meshes...", 0.0},
                                                                      {"Optimize meshes...", 0.0},
                                                                      {"Import instances...", 0.0}};
        std::vector<std::pair<std::string, double>> phases;
        // Phase titles are told from the reports on single items by their closing "...". The
        // length is checked first because size() - 3 would wrap around for a shorter text.
        for (auto const& seen : progress.seen)
            if (seen.first.size() > 3 && seen.first.compare(seen.first.size() - 3, 3, "...") == 0)
                phases.push_back(seen);
        EXPECT_EQ(phases, expected);
        // Between them, the one mesh and the two nodes with content.
        ASSERT_EQ(progress.seen.size(), expected.size() + 2);
        // Five titles and two item reports make seven entries. The mesh follows the third title at
        // index 3, with 1 of 1 done, and the instance comes last at index 6, with 1 of 2 done,
        // hence 0.5.
        EXPECT_EQ(progress.seen[3].first, "Mesh: quad of 1") << "the object's name, not a made-up key";
        EXPECT_EQ(progress.seen[3].second, 1.0);
        EXPECT_EQ(progress.seen[6], std::make_pair(std::string("Instance: model of 2"), 0.5));
        ASSERT_EQ(g_optimizeCalls.size(), 1u);
        EXPECT_NE(g_optimizeCalls[0].first, nullptr);
        EXPECT_EQ(g_optimizeCalls[0].second, 1) << "the quad and the triangle are one mesh";
        EXPECT_EQ(log.has(LogType::Error, "Failed to optimize meshes"), !result);
        EXPECT_TRUE(slot);
    }
}

// Points only: the analysis leaves no mesh, and the optimisation still gets
// its one call, with nothing in it.
TEST_F(ImportRun, AModelWithoutMeshesOptimisesNothingOnce)
{
    std::string const path = write("points.obj", "v 0 0 0\nv 1 0 0\n");
    // The test above leaves its calls and a result of false behind when both run in one process.
    g_optimizeCalls.clear();
    g_optimizeResult = true;
    Node slot;
    Importer run(String(path.c_str()), scene, slot, nullptr, true);
    run.optimizeMeshesFn = &recordOptimize;
    EXPECT_EQ(run.import(), 0);
    EXPECT_EQ(g_optimizeCalls, (std::vector<std::pair<void*, int>>{{nullptr, 0}}));
    EXPECT_TRUE(slot);
}

// An OBJ group whose points and lines follow its faces under one material is
// one Assimp mesh of every kind: its quad and its pentagon (two triangles
// once split) render, the rest is left out, in a file that needs the
// triangulating pass and in one that does not.
TEST_F(ImportRun, FacesBesideAGroupsPointsAndLinesRender)
{
    // Two unit squares side by side. OBJ counts corners from 1, so "1 2 3 4" is the left square
    // and "1 5 6 3 4" goes round both, with corner 3 lying on the top edge.
    std::string const corners = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n";
    struct Case {
        char const* name;
        std::string text;
        std::size_t polygons;
    };
    // A face of n corners splits into n - 2 triangles, so the pentagon gives 3 polygons, while the
    // quad is kept whole and gives 1. The points and lines must add nothing to either count.
    Case const cases[] = {
        {"quad.obj", corners + "g cube\nf 1 2 3 4\np 1 2 3\nl 1 2 3 4 1\n", 1},
        {"pentagon.obj", corners + "g cube\nl 1 3\nf 1 5 6 3 4\np 6\n", 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A scene for each case, so the single mesh counted below can come from this file alone.
        tq::quelt_sdk::Scene imported;
        ASSERT_TRUE(imported.loadDefs(String("load-core-nodes-only")));
        tq_test::LogCapture log;
        Node slot;
        ASSERT_EQ(tq::quelt_sdk::import(String(write(c.name, c.text).c_str()), imported, slot, nullptr, false), 0)
            << log.dump();
        auto const meshes = imported.nodes(String("mesh"), false);
        ASSERT_EQ(meshes.size(), 1u) << log.dump();
        EXPECT_EQ(Node(meshes[0])[String("polygons")].asBuffer().count, c.polygons);
        EXPECT_FALSE(log.contains("contains non-tri/quad ngons")) << log.dump();
    }
}

// A scene made from the file gets a pass, a sky and a camera bound to its
// settings; a merge leaves the scene's own choices alone and adds none.
TEST_F(ImportRun, OnlyASceneMadeFromTheFileGetsDefaults)
{
    std::string const path = write("quad.obj", import_test::quadObj);
    // The merge has to come first. Both rounds share one scene, and the defaults made by the other
    // import would still be there to be counted against the merge.
    for (bool merge : {true, false}) {
        SCOPED_TRACE(merge);
        Node slot;
        ASSERT_EQ(tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, merge), 0);
        for (char const* type : {"beautyPass", "skyDome", "cameraResponse"})
            EXPECT_EQ(scene.nodes(String(type), false).size(), merge ? 0u : 1u) << type;
        EXPECT_EQ(static_cast<bool>(scene.cameraPath()), !merge);
        EXPECT_EQ(static_cast<bool>(scene.beautyPass()), !merge);
        EXPECT_EQ(scene.environment().type(), String(merge ? "" : "skyDome"));
    }
}

// The defaults are part of the import: nothing of them is an undo step.
TEST_F(ImportRun, TheDefaultsAreNoUndoStep)
{
    std::string const path = write("quad.obj", import_test::quadObj);
    scene.enableUndo();
    // Drops the steps recorded so far, so that canUndo() speaks of this import alone.
    scene.clearUndo();
    Node slot;
    ASSERT_EQ(tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, false), 0);
    // Makes sure the defaults were really made; without them the next check would say nothing
    // about their undo steps.
    ASSERT_TRUE(scene.cameraPath());
    EXPECT_FALSE(scene.canUndo());
    EXPECT_TRUE(scene.undoEnabled());
}

} // namespace
