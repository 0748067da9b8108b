// The PbrTextureSet handle and the set behind it: keywords, results, channel
// tests, resolving from a folder and from an archive, and what an empty
// handle answers.

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/textureset/pbr_texture_set.h"
#include "core/io/tq_archive.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace nodelib_test;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::PbrTextureSet;
namespace impl = tq::quelt_sdk::impl;

// Copies the entries into plain std::string, so EXPECT_EQ compares text and order and prints both
// lists on a mismatch. The copy is also detached: later edits to the StringVector don't show in
// it.
std::vector<std::string> list(StringVector const& v)
{
    std::vector<std::string> out;
    for (String const& s : v)
        out.push_back(s.buf());
    return out;
}

// A set that accepts the usual image extensions, whatever the loaded node
// definitions declare.
PbrTextureSet imageSet()
{
    return PbrTextureSet(new impl::PbrTextureSet(StringVector{".png", ".jpg", ".exr"}));
}

// fs::canonical throws for a path that doesn't exist, so a file must be written before its
// expected path is built. Expectations need this form because a temp folder may itself be reached
// through a symlink.
std::string canon(std::string const& path)
{
    return fs::canonical(path).string();
}

} // namespace

TEST(PbrTextureSetHandle, NewSetHoldsDefaultsAndNothingResolved)
{
    // Default construction makes a real set behind the handle. A null handle has to be asked for
    // explicitly, as EmptyHandleAnswersEmptyAndCallsNothing does.
    PbrTextureSet const set;
    ASSERT_FALSE(set.isNull());
    EXPECT_EQ(set.numResolvedPaths(), 0u);
    EXPECT_TRUE(set.inputPath().isEmpty());
    EXPECT_TRUE(set.resolvedPaths().empty());
    EXPECT_TRUE(set.summary().isEmpty());
    EXPECT_FALSE(set.hasColor() || set.hasOpacity() || set.hasNormal() || set.hasAO() || set.hasMetallic());
    EXPECT_EQ(list(set.getMatches(String("glossiness"))),
              (std::vector<std::string>{"gloss", "glossiness", "glossy", "glos"}));
    EXPECT_EQ(set.getMatches(String("color")).size(), 12u);
    // Channel names ignore ASCII case; a keyword is no channel name.
    EXPECT_EQ(list(set.getMatches(String("AnisoRotation"))), list(set.getMatches(String("anisorotation"))));
    EXPECT_EQ(set.getMatches(String("anisoRotation")).size(), 7u);
    EXPECT_TRUE(set.getMatches(String("anisotropy")).empty());
}

TEST(PbrTextureSetHandle, KeywordEditsReachOnlyTheNamedChannel)
{
    PbrTextureSet set;
    // The channel name is given in two cases and the same keyword twice. Both additions must land
    // in one list, at its end, with no duplicate dropped: ten default keywords plus two make 12,
    // so the new ones sit at indexes 10 and 11.
    set.addMatch(String("NORMAL"), String("NRML"));
    set.addMatch(String("normal"), String("NRML"));
    StringVector const normal = set.getMatches(String("normal"));
    ASSERT_EQ(normal.size(), 12u);
    EXPECT_EQ(std::string(normal[10].buf()), "NRML");
    EXPECT_EQ(std::string(normal[11].buf()), "NRML");

    // A text naming no channel changes no list.
    std::vector<std::vector<std::string>> before;
    // The snapshot has to go through list(), because getMatches hands out the set's own list and a
    // kept StringVector would change along with it, making the comparison below pass regardless.
    for (unsigned c = 0; c < impl::PbrTextureSet::ChannelCount; ++c)
        before.push_back(list(set.getMatches(String(impl::PbrTextureSet::channelName(c)))));
    set.addMatch(String("tint"), String("x"));
    set.setMatches(String("tint"), StringVector{"y"});
    for (unsigned c = 0; c < impl::PbrTextureSet::ChannelCount; ++c)
        EXPECT_EQ(list(set.getMatches(String(impl::PbrTextureSet::channelName(c)))), before[c]) << c;

    // setMatches keeps the caller's list itself, getMatches hands out the set's.
    StringVector mine{"bmp"};
    // The keywords are replaced rather than extended: the defaults for bump are gone afterwards.
    // Since the list is shared, the push_back on mine below reaches the set without a second
    // setMatches call.
    set.setMatches(String("bump"), mine);
    mine.push_back(String("relief"));
    EXPECT_EQ(list(set.getMatches(String("bump"))), (std::vector<std::string>{"bmp", "relief"}));
    // The edit is made on a returned temporary, and the next getMatches call must still see it.
    set.getMatches(String("color")).push_back(String("tone"));
    EXPECT_EQ(std::string(set.getMatches(String("color")).back().buf()), "tone");
}

TEST(PbrTextureSetHandle, NormalMapConventions)
{
    // Expected answers for one file name. In these rows flip is the opposite of gl, not a copy of
    // dx: brick_normal.png names neither convention, yet its green channel is flipped. With both
    // markers set apart by underscores the first one decides, so normal_gl_dx.png is GL and
    // normal_dx_gl.png is DX.
    struct Case {
        char const* name;
        bool gl, dx, flip;
    };
    Case const cases[] = {
        {"brick_normal_gl.png", true, false, false},   {"Brick_NormalGL.PNG", true, false, false},
        {"brick_normal_opengl.png", true, false, false}, {"brick_normal_dx.png", false, true, true},
        {"brick_normal_directx.png", false, true, true}, {"brick_normal.png", false, false, true},
        {"jungle_normal.png", true, false, false},       {"normal_gl_dx.png", true, false, false},
        {"normal_dx_gl.png", false, true, true},         {"tile_normaldx_gl_v2.png", false, false, true},
        {"", false, false, true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(impl::PbrTextureSet::isGLNormalMap(String(c.name)), c.gl) << c.name;
        EXPECT_EQ(impl::PbrTextureSet::isDXNormalMap(String(c.name)), c.dx) << c.name;
        EXPECT_EQ(impl::PbrTextureSet::flipGreen(String(c.name)), c.flip) << c.name;
    }
}

TEST(PbrTextureSetHandle, EmptyHandleAnswersEmptyAndCallsNothing)
{
    // The cast picks the constructor that takes an interface pointer; leaving the argument out
    // would create a default set instead.
    PbrTextureSet empty(static_cast<tq::quelt_sdk::interfaces::IPbrTextureSet*>(nullptr));
    // Calls through this const reference compile only while the methods stay const.
    PbrTextureSet const& view = empty;
    TempDir dir;
    // Two real images with a common prefix exist on disk, so the 0 expected from resolve can't be
    // put down to a missing file.
    writeFile(dir / "A_Color.png", "x");
    writeFile(dir / "A_Normal.png", "x");
    struct Case {
        char const* method;
        // Runs one call and tells whether the answer was the empty one. The lambdas capture by
        // reference, so the handle and the folder must outlive the table. addMatch and setMatches
        // have no answer to check and return true; for them the test is that the call comes back
        // and logs nothing.
        std::function<bool()> answersEmpty;
    };
    std::vector<Case> const cases = {
        {"resolve", [&] { return empty.resolve(String((dir / "A_Color.png").c_str()), Node()) == 0; }},
        {"summary", [&] { return view.summary().isEmpty(); }},
        {"addMatch", [&] { empty.addMatch(String("color"), String("x")); return true; }},
        {"setMatches", [&] { empty.setMatches(String("color"), StringVector{"x"}); return true; }},
        {"getMatches", [&] { return view.getMatches(String("color")).empty(); }},
        {"inputPath", [&] { return view.inputPath().isEmpty(); }},
        {"resolvedPaths", [&] { return view.resolvedPaths().empty(); }},
        {"numResolvedPaths", [&] { return view.numResolvedPaths() == 0; }},
        {"applyTo", [&] { return !view.applyTo(Node(), true); }},
        {"channels", [&] {
             // The accessors share one row, so a failure names only "channels" and not the
             // accessor that answered.
             return view.opacity().isEmpty() && view.color().isEmpty() && view.specular().isEmpty() &&
                    view.glossiness().isEmpty() && view.metallic().isEmpty() && view.roughness().isEmpty() &&
                    view.aniso().isEmpty() && view.anisoRotation().isEmpty() && view.bump().isEmpty() &&
                    view.normal().isEmpty() && view.displacement().isEmpty() && view.emission().isEmpty() &&
                    view.scattering().isEmpty() && view.ao().isEmpty();
         }},
        {"tests", [&] {
             return !(view.hasOpacity() || view.hasColor() || view.hasSpecular() || view.hasGlossiness() ||
                      view.hasMetallic() || view.hasRoughness() || view.hasAniso() || view.hasAnisoRotation() ||
                      view.hasBump() || view.hasNormal() || view.hasDisplacement() || view.hasEmission() ||
                      view.hasScattering() || view.hasAO());
         }},
    };
    LogCapture log;
    for (Case const& c : cases) {
        // The call has to come before the log check, and the log is cleared after each row so that
        // one method's output isn't blamed on the next.
        EXPECT_TRUE(c.answersEmpty()) << c.method;
        EXPECT_TRUE(log.empty()) << c.method << " logged:\n" << log.dump();
        log.clear();
    }
}

TEST(PbrTextureSetHandle, CopiesShareOneSetThatDiesWithTheLast)
{
    auto* raw = new impl::PbrTextureSet(StringVector{".png"});
    {
        // Only one handle is built from the raw pointer; the second is copied from the first,
        // which is what makes them share ownership. The raw pointer must not be used after this
        // block.
        PbrTextureSet a(raw);
        PbrTextureSet const b = a;
        a.addMatch(String("ao"), String("occl"));
        EXPECT_EQ(std::string(b.getMatches(String("ao")).back().buf()), "occl");
    }
    // The sanitizer pass reports the set if the last handle left it alive.
}

// ---- Resolution ---------------------------------------------------------------------------

TEST(PbrTextureSetResolve, FolderGroupGivesOneFilePerChannel)
{
    TempDir dir;
    // The group mixes in a second color size, an unrelated image and a text file whose extension
    // imageSet() doesn't accept. None of the three may be counted.
    for (char const* name : {"Wood_Floor_Color_2K.png", "Wood_Floor_Roughness_2K.png", "Wood_Floor_Normal_2K.png",
                             "Wood_Floor_Color_4K.png", "Other.png", "Wood_Floor_Notes.txt"})
        writeFile(dir / name, "x");

    PbrTextureSet set = imageSet();
    EXPECT_EQ(set.resolve(String((dir / "Wood_Floor_Roughness_2K.png").c_str()), Node()), 3u);
    EXPECT_EQ(set.numResolvedPaths(), 3u);
    EXPECT_EQ(std::string(set.inputPath().buf()), canon(dir / "Wood_Floor_Roughness_2K.png"));
    // The order is part of the expectation: color comes before roughness although roughness was
    // the file passed in. The 2K color is chosen, matching the given file's suffix, not the 4K
    // one.
    EXPECT_EQ(list(set.resolvedPaths()),
              (std::vector<std::string>{canon(dir / "Wood_Floor_Color_2K.png"),
                                        canon(dir / "Wood_Floor_Roughness_2K.png"),
                                        canon(dir / "Wood_Floor_Normal_2K.png")}));
    EXPECT_TRUE(set.hasColor() && set.hasRoughness() && set.hasNormal());
    EXPECT_FALSE(set.hasOpacity() || set.hasMetallic() || set.hasSpecular() || set.hasGlossiness() ||
                 set.hasAniso() || set.hasAnisoRotation() || set.hasBump() || set.hasDisplacement() ||
                 set.hasEmission() || set.hasScattering() || set.hasAO());
    // Short labels get two tabs and "roughness:" one, so with tab stops every 8 columns the paths
    // all start at column 16. No newline follows the last entry.
    EXPECT_EQ(std::string(set.summary().buf()),
              "color:\t\t" + canon(dir / "Wood_Floor_Color_2K.png") + "\nroughness:\t" +
                  canon(dir / "Wood_Floor_Roughness_2K.png") + "\nnormal:\t\t" +
                  canon(dir / "Wood_Floor_Normal_2K.png"));

    // A name whose only keyword starts it, a lone file, a folder: nothing, and
    // nothing of the earlier result survives.
    writeFile(dir / "color.png", "x");
    // The same set is reused on purpose: it still holds three paths here, so the empty list
    // checked next shows that they were dropped.
    EXPECT_EQ(set.resolve(String((dir / "color.png").c_str()), Node()), 0u);
    EXPECT_TRUE(set.resolvedPaths().empty());
    EXPECT_EQ(set.resolve(String((dir / "Other.png").c_str()), Node()), 0u);
    EXPECT_EQ(set.resolve(String(dir.path().c_str()), Node()), 0u);
    EXPECT_TRUE(set.inputPath().isEmpty());
}

TEST(PbrTextureSetResolve, NormalMapConventionFollowsTheGivenFile)
{
    TempDir dir;
    for (char const* name : {"A_Color_2K.png", "A_NormalGL_2K.png", "A_NormalDX_2K.png"})
        writeFile(dir / name, "x");
    PbrTextureSet set = imageSet();
    // With both conventions present, passing the GL file itself must select it. The color file
    // names no convention, and the second call then has to replace the GL result with the DX map.
    set.resolve(String((dir / "A_NormalGL_2K.png").c_str()), Node());
    EXPECT_EQ(std::string(set.normal().buf()), canon(dir / "A_NormalGL_2K.png"));
    set.resolve(String((dir / "A_Color_2K.png").c_str()), Node());
    EXPECT_EQ(std::string(set.normal().buf()), canon(dir / "A_NormalDX_2K.png"));
}

TEST(PbrTextureSetResolve, ArchiveUnpacksOnceIntoAPrivateFolder)
{
    TempDir dir;
    std::string const tmp = dir.dir("tmp");
    // Must be in place before the first resolve, since the folder checks below expect the images
    // to be unpacked under this directory.
    EnvOverride tmpEnv{"TMPDIR", tmp};
    std::string const src = dir.dir("src");
    std::vector<std::string> files;
    for (char const* name : {"Stone_Color.png", "Stone_Roughness.png", "Stone_Normal.png"}) {
        writeFile(src + "/" + name, "x");
        files.push_back(src + "/" + name);
    }
    StringVector entries;
    for (std::string const& f : files)
        entries.push_back(String(f.c_str()));
    std::string const archive = dir / "Stone.zip";
    ASSERT_TRUE(tq::fs::writeZip(String(archive.c_str()), entries, nullptr));

    PbrTextureSet set = imageSet();
    ASSERT_EQ(set.resolve(String(archive.c_str()), Node()), 3u);
    EXPECT_EQ(std::string(set.inputPath().buf()), canon(archive));
    // Copied into a std::string, so the path outlives the second resolve that it is compared with.
    std::string const firstColor = set.color().buf();
    // <tmp>/<private root>/Stone-<n>/res/Stone_Color.png
    fs::path const folder = fs::path(firstColor).parent_path().parent_path();
    // Two levels above Stone-<n> lies the temp folder: the first step reaches the private root,
    // the second tmp. The right side is canonical because the resolved paths are.
    EXPECT_EQ(folder.parent_path().parent_path(), fs::canonical(tmp));
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // name begins with the archive's stem and a dash.
    EXPECT_EQ(folder.filename().string().rfind("Stone-", 0), 0u) << folder;
    struct stat st {};
    ASSERT_EQ(::stat(folder.parent_path().c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions; 0700 gives read, write and
    // search to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u); // nobody else may place files there

    // A second resolution finds the images it unpacked: same paths, so the
    // image cache keeps them.
    ASSERT_EQ(set.resolve(String(archive.c_str()), Node()), 3u);
    // Unpacking again into a folder of another name would change this path.
    EXPECT_EQ(std::string(set.color().buf()), firstColor);
}
