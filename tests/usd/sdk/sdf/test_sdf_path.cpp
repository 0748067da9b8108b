/*
 * Checks path texts, the paths derived from them and the errors that bad ones post. A table drives
 * parsing, parents, prefix replacement and anchoring, and the tests after it cover names,
 * prefixes, appending and the limit on elements. Failure has one form throughout: the result is an
 * empty path, and the recorder counts one error for it. Because the recorder keeps counting until
 * it is cleared, the place of each count check among the calls matters.
 */
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "usd/sdk/sdf/sdf_path.h"

#include <gtest/gtest.h>

#include <string>

namespace tq::usd {
namespace {

// One row holds a text and the texts of the paths derived from it. For "/A{v=x}" both the prim
// path and the parent are "/A", since the selection is an element of its own.
struct PathCase {
    char const* text;
    bool valid;
    char const* canonical;
    char const* primPath;
    char const* parentPath;
    char const* replaced;  // ReplacePrefix("/A", "/X")
    char const* absolute;  // MakeAbsolutePath("/W")
};

// Invalid texts leave the other columns unused.
PathCase const kPathCases[] = {
    {"/", true, "/", "/", "", "/", "/"},
    {"/A/B", true, "/A/B", "/A/B", "/A", "/X/B", "/A/B"},
    {"/A{v=x}B", true, "/A{v=x}B", "/A{v=x}B", "/A{v=x}", "/X{v=x}B", "/A{v=x}B"},
    {"/A{v=x}", true, "/A{v=x}", "/A", "/A", "/X{v=x}", "/A{v=x}"},
    {"/A{v=}", true, "/A{v=}", "/A", "/A", "/X{v=}", "/A{v=}"},
    {"/A{v=x}{w=2-b}C.d", true, "/A{v=x}{w=2-b}C.d", "/A{v=x}{w=2-b}C", "/A{v=x}{w=2-b}C", "/X{v=x}{w=2-b}C.d",
     "/A{v=x}{w=2-b}C.d"},
    {"/A.b", true, "/A.b", "/A", "/A", "/X.b", "/A.b"},
    {"/AB/C.primvars:st", true, "/AB/C.primvars:st", "/AB/C", "/AB/C", "/AB/C.primvars:st", "/AB/C.primvars:st"},
    {"A/B", true, "A/B", "A/B", "A", "A/B", "/W/A/B"},
    {"A", true, "A", "A", ".", "A", "/W/A"},
    {"../A", true, "../A", "../A", "..", "../A", "/A"},
    {"../../A.b", true, "../../A.b", "../../A", "../../A", "../../A.b", ""},
    {".", true, ".", ".", "..", ".", "/W"},
    {"..", true, "..", "..", "../..", "..", "/"},
    {".b", true, ".b", ".", ".", ".b", "/W.b"},
    {"/Größe/Ünïcode_1", true, "/Größe/Ünïcode_1", "/Größe/Ünïcode_1", "/Größe", "/Größe/Ünïcode_1",
     "/Größe/Ünïcode_1"},
    {"/_x/日本", true, "/_x/日本", "/_x/日本", "/_x", "/_x/日本", "/_x/日本"},
    {"/A//B", false, "", "", "", "", ""},
    {"/1A", false, "", "", "", "", ""},
    {"/A.", false, "", "", "", "", ""},
    {"/A/", false, "", "", "", "", ""},
    {"A/", false, "", "", "", "", ""},
    {"//", false, "", "", "", "", ""},
    {"/A B", false, "", "", "", "", ""},
    {"/A/../B", false, "", "", "", "", ""},
    {"/A.b/C", false, "", "", "", "", ""},
    {"/A.b.c", false, "", "", "", "", ""},
    {"/A{v=x}/B", false, "", "", "", "", ""},
    {"/A{=x}", false, "", "", "", "", ""},
    {"/A{v=x", false, "", "", "", "", ""},
    {"/.b", false, "", "", "", "", ""},
    {"..b", false, "", "", "", "", ""},
    {"/\xd9\xa3" "A", false, "", "", "", "", ""}, // starts with an Arabic-Indic digit
    {"/A\xff", false, "", "", "", "", ""},         // not UTF-8
};

TEST(SdfPath, TextsAndTheirDerivedPaths)
{
    test::DiagnosticsRecorder recorder;
    SdfPath const oldPrefix("/A"), newPrefix("/X"), anchor("/W");
    for (PathCase const& c : kPathCases) {
        SCOPED_TRACE(c.text);
        // Starts each row at zero. Without it, the error that anchoring "../../A.b" posts late in
        // its row would be counted against the next one.
        recorder.clear();
        std::string why;
        // The check itself must stay silent and give its reason through the string. An invalid row
        // then counts exactly one error, the one from constructing the path below.
        EXPECT_EQ(SdfPath::IsValidPathString(c.text, &why), c.valid) << why;
        SdfPath const p(c.text);
        if (!c.valid) {
            EXPECT_TRUE(p.IsEmpty());
            EXPECT_EQ(recorder.errorCount(), 1u);
            continue;
        }
        // Checked before the derived paths are made, because anchoring "../../A.b" at /W climbs
        // above the root, which gives an empty path and an error of its own.
        EXPECT_EQ(recorder.errorCount(), 0u);
        EXPECT_EQ(p.GetString(), c.canonical);
        EXPECT_EQ(p.GetPrimPath().GetString(), c.primPath);
        EXPECT_EQ(p.GetParentPath().GetString(), c.parentPath);
        // Prefixes match by whole elements: "/AB/C.primvars:st" stays as it is, although its text
        // begins with "/A".
        EXPECT_EQ(p.ReplacePrefix(oldPrefix, newPrefix).GetString(), c.replaced);
        // Relative texts are resolved against /W, so "../A" becomes "/A" and ".." becomes "/".
        // Absolute ones come back unchanged.
        EXPECT_EQ(p.MakeAbsolutePath(anchor).GetString(), c.absolute);
    }
}

TEST(SdfPath, NamesKindsAndPrefixes)
{
    SdfPath const prop("/World/Car.primvars:st");
    EXPECT_TRUE(prop.IsPropertyPath());
    EXPECT_TRUE(prop.IsNamespacedPropertyPath());
    EXPECT_EQ(prop.GetName(), "primvars:st");
    EXPECT_EQ(prop.GetNameToken(), TfToken("primvars:st"));
    // World, Car and the property make three elements; the colon in the property's name does not
    // add another.
    EXPECT_EQ(prop.GetPathElementCount(), 3u);
    EXPECT_EQ(SdfPath("/World/Car").GetName(), "Car");
    EXPECT_EQ(SdfPath::AbsoluteRootPath().GetName(), "");
    EXPECT_EQ(SdfPath::AbsoluteRootPath().GetPathElementCount(), 0u);

    SdfPath const variant("/A{look=red}");
    EXPECT_TRUE(variant.IsPrimVariantSelectionPath());
    EXPECT_FALSE(variant.IsPrimPath());
    // The selection comes back as a pair of set name and variant name.
    EXPECT_EQ(variant.GetVariantSelection(), std::make_pair(std::string("look"), std::string("red")));
    EXPECT_EQ(variant.GetElementString(), "{look=red}");
    // Once the selection is gone, B needs the separator that the closing brace had made
    // unnecessary.
    EXPECT_EQ(SdfPath("/A{look=red}B/C").StripAllVariantSelections().GetString(), "/A/B/C");

    SdfPath const a("/A");
    EXPECT_TRUE(SdfPath("/A/B").HasPrefix(a));
    EXPECT_TRUE(SdfPath("/A.b").HasPrefix(a));
    EXPECT_TRUE(SdfPath("/A{v=x}B").HasPrefix(a));
    EXPECT_TRUE(a.HasPrefix(a));
    // The text of "/AB" starts with "/A", but its first element is a different name.
    EXPECT_FALSE(SdfPath("/AB").HasPrefix(a));
    EXPECT_FALSE(a.HasPrefix(SdfPath("/A/B")));
    EXPECT_TRUE(SdfPath("/A/B").HasPrefix(SdfPath::AbsoluteRootPath()));
    // Absolute and relative paths do not share a root: "A/B" has the prefix "." and not "/".
    EXPECT_FALSE(SdfPath("A/B").HasPrefix(SdfPath::AbsoluteRootPath()));
    EXPECT_TRUE(SdfPath("A/B").HasPrefix(SdfPath::ReflexiveRelativePath()));
    EXPECT_FALSE(SdfPath("/A").HasPrefix(SdfPath::EmptyPath()));

    // A path is one interned text: equal paths are one token.
    EXPECT_EQ(SdfPath("/A/B").GetToken(), SdfPath("/A").AppendChild(TfToken("B")).GetToken());
}

// The first half appends what is allowed and expects no error. The second half makes seven refused
// calls, and the final count shows that each one posted exactly one error.
TEST(SdfPath, AppendingChecksWhatMayFollow)
{
    test::DiagnosticsRecorder recorder;
    SdfPath const root = SdfPath::AbsoluteRootPath();
    EXPECT_EQ(root.AppendChild(TfToken("World")).GetString(), "/World");
    EXPECT_EQ(SdfPath("/W").AppendProperty(TfToken("xformOp:translate")).GetString(), "/W.xformOp:translate");
    // A child after a variant selection follows the brace directly, without a slash.
    EXPECT_EQ(SdfPath("/W").AppendVariantSelection("look", "red").AppendChild(TfToken("B")).GetString(),
              "/W{look=red}B");
    EXPECT_EQ(SdfPath::ReflexiveRelativePath().AppendChild(TfToken("A")).GetString(), "A");
    // A property on ".." is written with "/." in between, because "..b" is not a valid path text.
    EXPECT_EQ(SdfPath("..").AppendProperty(TfToken("b")).GetString(), "../.b");
    EXPECT_EQ(recorder.errorCount(), 0u);

    EXPECT_TRUE(root.AppendProperty(TfToken("b")).IsEmpty());
    EXPECT_TRUE(SdfPath("/A.b").AppendChild(TfToken("C")).IsEmpty());
    EXPECT_TRUE(SdfPath("/A").AppendChild(TfToken("1C")).IsEmpty());
    EXPECT_TRUE(SdfPath("/A").AppendProperty(TfToken("b:")).IsEmpty());
    EXPECT_TRUE(root.AppendVariantSelection("v", "x").IsEmpty());
    // A property path cannot serve as the anchor.
    EXPECT_TRUE(SdfPath("../A").MakeAbsolutePath(SdfPath("/A.b")).IsEmpty());
    EXPECT_TRUE(SdfPath("../../A").MakeAbsolutePath(SdfPath("/W")).IsEmpty());
    EXPECT_EQ(recorder.errorCount(), 7u);
}

// Builds a path of exactly the permitted length, then tries to go one element further by parsing
// and by appending, with a child and with a property.
TEST(SdfPath, RefusesMoreThan1024Elements)
{
    test::DiagnosticsRecorder recorder;
    std::string text;
    for (std::size_t i = 0; i < kSdfMaxPathElements; ++i)
        text += "/a";
    SdfPath const longest(text);
    ASSERT_FALSE(longest.IsEmpty());
    EXPECT_EQ(longest.GetPathElementCount(), kSdfMaxPathElements);
    EXPECT_EQ(recorder.errorCount(), 0u);

    EXPECT_TRUE(SdfPath(text + "/a").IsEmpty());
    // A property counts as an element too, so it is refused on a path that is already full.
    EXPECT_TRUE(SdfPath(text + ".b").IsEmpty());
    EXPECT_TRUE(longest.AppendChild(TfToken("a")).IsEmpty());
    EXPECT_TRUE(longest.AppendProperty(TfToken("b")).IsEmpty());
    EXPECT_EQ(recorder.errorCount(), 4u);
}

} // namespace
} // namespace tq::usd
