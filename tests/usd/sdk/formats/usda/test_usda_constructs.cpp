// One fixture per construct of usda text (tests/data/usd/), each read into a
// layer and checked as specs and fields.

#include "tests/usd/sdk/diagnostics_recorder.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/sdf/sdf_value_type_name.h"
#include "usd/sdk/vt/vt_dictionary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace tq::usd {
namespace {

// The directory comes from a macro set by the build, so the tests don't depend on the working
// directory.
std::string fixture(char const* name) { return std::string(QUELT_TEST_DATA_DIR) + "/usd/" + name; }

SdfPath P(char const* text) { return SdfPath(text); }
TfToken T(char const* text) { return TfToken(text); }

template <class V>
V field(SdfLayer const& layer, char const* path, char const* name)
{
    // The held type is checked first, because a bare comparison of values would hide a field
    // stored under the wrong type. On a mismatch the expectation fails without stopping, and
    // GetWithDefault then hands back a fallback V, so the remaining checks of the row still run.
    VtValue const v = layer.GetField(P(path), T(name));
    EXPECT_TRUE(v.IsHolding<V>()) << path << " " << name << " holds " << v.GetType().name();
    return v.GetWithDefault<V>();
}

TfTokenVector tokens(std::initializer_list<char const*> texts)
{
    TfTokenVector out;
    for (char const* t : texts)
        out.emplace_back(t);
    return out;
}

// One row of the table: the file to import, the number of diagnostics that import must leave, and
// the checks to run on the result.
struct Construct {
    char const* file;
    // Compared with the total of recorded entries after the error count has been found to be zero,
    // so it is an exact number and not an upper bound.
    std::size_t warnings;
    // An ASSERT that fails in here returns from this callback only; the loop over the table goes
    // on with the next row.
    std::function<void(SdfLayer const&)> check;
};

// Rows don't depend on one another, as each is imported into a new layer. A new construct needs a
// fixture file and a row here, with its count of expected warnings.
Construct const kConstructs[] = {
    {"header_only.usda", 0, [](SdfLayer const& l) {
         // The single spec is the pseudo-root, which exists even when the text has nothing after
         // its header.
         EXPECT_EQ(l.GetData().GetSpecCount(), 1u);
         EXPECT_EQ(l.GetSpecType(SdfPath::AbsoluteRootPath()), SdfSpecTypePseudoRoot);
         EXPECT_TRUE(l.ListFields(SdfPath::AbsoluteRootPath()).empty());
     }},
    {"layer_metadata.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(l.GetDefaultPrim(), T("World"));
         // Reading through field also pins the stored type: upAxis has to be a token, while the
         // documentation and comment below have to be plain strings.
         EXPECT_EQ(field<TfToken>(l, "/", "upAxis"), T("Y"));
         EXPECT_EQ(field<double>(l, "/", "metersPerUnit"), 0.01);
         EXPECT_EQ(field<double>(l, "/", "timeCodesPerSecond"), 48.0);
         EXPECT_EQ(field<double>(l, "/", "endTimeCode"), 240.0);
         EXPECT_EQ(field<std::string>(l, "/", "renderSettingsPrimPath"), "/Render/Settings");
         EXPECT_EQ(field<std::string>(l, "/", "documentation"), "A layer's documentation.");
         EXPECT_EQ(field<std::string>(l, "/", "comment"), "Written by hand.");
         EXPECT_EQ(field<TfTokenVector>(l, "/", "primChildren"), tokens({"World"}));
     }},
    {"sublayers.usda", 0, [](SdfLayer const& l) {
         // Order matters, as the paths are compared as a sequence. The last one has an @ inside
         // the name, the character that normally delimits an asset path.
         EXPECT_EQ(l.GetSubLayerPaths(), (std::vector<std::string>{"./shot.usda", "./set.usda", "./odd@name.usda"}));
         SdfSubLayerOffsetVector const offsets = l.GetSubLayerOffsets();
         // Offsets run parallel to the paths, one for each, so the size is asserted before
         // indexing. A sublayer without an offset of its own still takes a slot, holding the
         // identity.
         ASSERT_EQ(offsets.size(), 3u);
         EXPECT_EQ(offsets[0], SdfLayerOffset(10.0, 2.0));
         EXPECT_TRUE(offsets[1].IsIdentity());
     }},
    {"custom_layer_data.usda", 0, [](SdfLayer const& l) {
         auto const d = field<VtDictionary>(l, "/", "customLayerData");
         EXPECT_EQ(VtDictionaryGet<std::string>(d, "creator"), "modeller 4.1");
         // A colon in the path steps into a nested dictionary. The pointer is null when a key is
         // absent, hence the assertion before it is followed.
         ASSERT_NE(d.GetValueAtPath("render:samples"), nullptr);
         EXPECT_EQ(d.GetValueAtPath("render:samples")->Get<int>(), 64);
         // A triple in a dictionary keeps its declared precision, so this has to be a vector of
         // doubles.
         EXPECT_EQ(d.GetValueAtPath("render:tint")->Get<GfVec3d>(), GfVec3d(1.0, 0.5, 0.25));
         EXPECT_EQ(VtDictionaryGet<VtArray<TfToken>>(d, "tags"), (VtArray<TfToken>{T("a"), T("b")}));
     }},
    {"def_typed.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(l.GetSpecType(P("/World/Body")), SdfSpecTypePrim);
         EXPECT_EQ(field<TfToken>(l, "/World", "typeName"), T("Xform"));
         EXPECT_EQ(field<TfToken>(l, "/World/Body", "typeName"), T("Mesh"));
         EXPECT_EQ(field<SdfSpecifier>(l, "/World", "specifier"), SdfSpecifierDef);
         // Children are listed in the order they were written, and the comparison is sensitive to
         // it.
         EXPECT_EQ(field<TfTokenVector>(l, "/World", "primChildren"), tokens({"Body", "Looks"}));
     }},
    {"specifiers.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(field<SdfSpecifier>(l, "/Existing", "specifier"), SdfSpecifierOver);
         EXPECT_EQ(field<SdfSpecifier>(l, "/_Base", "specifier"), SdfSpecifierClass);
         // A prim declared without a type has no typeName field at all, which differs from holding
         // an empty token.
         EXPECT_FALSE(l.HasField(P("/Untyped"), T("typeName")));
         EXPECT_EQ(field<TfTokenVector>(l, "/", "primChildren"), tokens({"Existing", "_Base", "Untyped"}));
     }},
    {"prim_flags.usda", 0, [](SdfLayer const& l) {
         // An explicit false has to be stored. If the field were missing, field would report the
         // wrong type before the values are compared.
         EXPECT_EQ(field<bool>(l, "/Asset", "active"), false);
         EXPECT_EQ(field<TfToken>(l, "/Asset", "kind"), T("component"));
         EXPECT_EQ(field<bool>(l, "/Asset", "instanceable"), true);
         EXPECT_EQ(field<bool>(l, "/Asset", "hidden"), true);
         EXPECT_EQ(field<std::string>(l, "/Asset", "documentation"), "An asset.");
         EXPECT_EQ(field<std::string>(l, "/Asset", "comment"), "A comment.");
     }},
    {"api_schemas.usda", 0, [](SdfLayer const& l) {
         auto const m = field<SdfTokenListOp>(l, "/M", "apiSchemas");
         // A prepend is an edit on weaker opinions and leaves the list op non-explicit; the second
         // prim's list is explicit and replaces them. The two kinds of items are kept in separate
         // lists, so each is read with its own getter.
         EXPECT_FALSE(m.IsExplicit());
         EXPECT_EQ(m.GetPrependedItems(), tokens({"MaterialBindingAPI", "SkelBindingAPI"}));
         auto const n = field<SdfTokenListOp>(l, "/N", "apiSchemas");
         EXPECT_TRUE(n.IsExplicit());
         EXPECT_EQ(n.GetExplicitItems(), tokens({"CollectionAPI:lights"}));
     }},
    {"references.usda", 0, [](SdfLayer const& l) {
         auto const refs = field<SdfReferenceListOp>(l, "/Car", "references").GetPrependedItems();
         // The size is asserted because the three entries are indexed below.
         ASSERT_EQ(refs.size(), 3u);
         EXPECT_EQ(refs[0], SdfReference("./wheel.usda", P("/Wheel"), SdfLayerOffset(2.0, 0.5)));
         // An empty asset path makes the reference internal: it targets a prim in the same layer
         // stack.
         EXPECT_EQ(refs[1], SdfReference("", P("/Internal")));
         EXPECT_EQ(refs[2].GetAssetPath(), "./body.usda");
         // A reference that names no prim leaves the path empty, which in USD means the default
         // prim of the referenced layer. The reader must not fill one in.
         EXPECT_TRUE(refs[2].GetPrimPath().IsEmpty());
         EXPECT_EQ(VtDictionaryGet<int>(refs[2].GetCustomData(), "variant"), 3);
     }},
    {"payload.usda", 0, [](SdfLayer const& l) {
         auto const payload = field<SdfPayloadListOp>(l, "/Heavy", "payload");
         // The payload is held as a list op even when there is one payload, and that one ends up
         // in the explicit items.
         EXPECT_EQ(payload.GetExplicitItems(), std::vector<SdfPayload>{SdfPayload("./heavy.usda", P("/Geometry"))});
     }},
    {"inherits_specializes.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(field<SdfPathListOp>(l, "/Thing", "inheritPaths").GetExplicitItems(), SdfPathVector{P("/_Shared")});
         EXPECT_EQ(field<SdfPathListOp>(l, "/Thing", "specializes").GetAppendedItems(),
                   (SdfPathVector{P("/Base"), P("/Other")}));
     }},
    {"list_op_edits.usda", 0, [](SdfLayer const& l) {
         auto const schemas = field<SdfTokenListOp>(l, "/Edited", "apiSchemas");
         // Several edits of one field gather in a single list op, each in its own list, instead of
         // the later statement replacing the earlier.
         EXPECT_EQ(schemas.GetDeletedItems(), tokens({"Old"}));
         EXPECT_EQ(schemas.GetAddedItems(), tokens({"Added"}));
         EXPECT_EQ(schemas.GetAppendedItems(), tokens({"Last"}));
         EXPECT_EQ(schemas.GetOrderedItems(), tokens({"Last", "Added"}));
         TfTokenVector applied = tokens({"Old", "Kept"});
         // Starting from Old, Kept: the delete leaves Kept, the add gives Kept, Added, the append
         // gives Kept, Added, Last, and the reorder puts Last before Added. Kept isn't named in
         // the order and stays in front.
         schemas.ApplyOperations(&applied);
         EXPECT_EQ(applied, tokens({"Kept", "Last", "Added"}));
         // The explicit None after the delete replaces the edits.
         auto const refs = field<SdfReferenceListOp>(l, "/Edited", "references");
         EXPECT_TRUE(refs.IsExplicit());
         EXPECT_TRUE(refs.GetExplicitItems().empty());
     }},
    {"variants.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(field<SdfVariantSelectionMap>(l, "/Shirt", "variantSelection"),
                   (SdfVariantSelectionMap{{"colour", "red"}}));
         // The set's name is recorded twice: as a list op that takes part in composition, and
         // below as the list of child specs in this layer.
         EXPECT_EQ(field<SdfStringListOp>(l, "/Shirt", "variantSetNames").GetPrependedItems(),
                   std::vector<std::string>{"colour"});
         EXPECT_EQ(field<TfTokenVector>(l, "/Shirt", "variantSetChildren"), tokens({"colour"}));
         // A selection with nothing after the equals sign addresses the variant set itself; with a
         // name it addresses one variant in it.
         EXPECT_EQ(l.GetSpecType(P("/Shirt{colour=}")), SdfSpecTypeVariantSet);
         EXPECT_EQ(field<TfTokenVector>(l, "/Shirt{colour=}", "variantChildren"), tokens({"red", "blue"}));
         EXPECT_EQ(l.GetSpecType(P("/Shirt{colour=red}")), SdfSpecTypeVariant);
         EXPECT_EQ(l.GetSpecType(P("/Shirt{colour=red}Logo")), SdfSpecTypePrim);
         // Both variants hold their own opinion of the same attribute, so the values must not leak
         // from one variant path to the other.
         EXPECT_EQ(field<GfVec3f>(l, "/Shirt{colour=red}.tint", "default"), GfVec3f(1, 0, 0));
         EXPECT_EQ(field<GfVec3f>(l, "/Shirt{colour=blue}.tint", "default"), GfVec3f(0, 0, 1));
         EXPECT_EQ(field<std::string>(l, "/Shirt{colour=blue}", "documentation"), "The blue one.");
         // The logo exists only under its variant path. A layer stores specs without composing
         // them, so the selection of red doesn't make it appear under the prim.
         EXPECT_FALSE(l.HasSpec(P("/Shirt/Logo")));
     }},
    {"nested_variants.usda", 0, [](SdfLayer const& l) {
         // The inner set belongs to the variant x and not to the prim, so its path carries the
         // outer selection first.
         EXPECT_EQ(l.GetSpecType(P("/A{outer=x}{inner=}")), SdfSpecTypeVariantSet);
         EXPECT_EQ(l.GetSpecType(P("/A{outer=x}{inner=y}Deep")), SdfSpecTypePrim);
         EXPECT_EQ(field<SdfStringListOp>(l, "/A{outer=x}", "variantSetNames").GetExplicitItems(),
                   std::vector<std::string>{"inner"});
     }},
    {"reorder.usda", 0, [](SdfLayer const& l) {
         // Reorder statements are stored in fields of their own and don't rearrange the children:
         // /A asks for c2, c1 while primChildren below still reads c1, c2. The same holds for
         // propertyOrder and properties.
         EXPECT_EQ(field<TfTokenVector>(l, "/", "primOrder"), tokens({"B", "A"}));
         EXPECT_EQ(field<TfTokenVector>(l, "/A", "primOrder"), tokens({"c2", "c1"}));
         EXPECT_EQ(field<TfTokenVector>(l, "/A", "propertyOrder"), tokens({"q", "p"}));
         EXPECT_EQ(field<TfTokenVector>(l, "/A", "properties"), tokens({"p", "q"}));
         EXPECT_EQ(field<TfTokenVector>(l, "/A", "primChildren"), tokens({"c1", "c2"}));
     }},
    {"attributes.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(l.GetSpecType(P("/Ball.radius")), SdfSpecTypeAttribute);
         EXPECT_EQ(field<TfToken>(l, "/Ball.radius", "typeName"), T("double"));
         EXPECT_EQ(field<double>(l, "/Ball.radius", "default"), 2.0);
         // The field is present and false for an attribute that isn't custom, so it can be read
         // without a test for its existence.
         EXPECT_EQ(field<bool>(l, "/Ball.radius", "custom"), false);
         EXPECT_EQ(field<bool>(l, "/Ball.quelt:weight", "custom"), true);
         EXPECT_EQ(field<float>(l, "/Ball.quelt:weight", "default"), 0.5f);
         EXPECT_EQ(field<SdfVariability>(l, "/Ball.purpose", "variability"), SdfVariabilityUniform);
         // Varying is stored as a value too, and isn't merely implied by the lack of uniform.
         EXPECT_EQ(field<SdfVariability>(l, "/Ball.count", "variability"), SdfVariabilityVarying);
         EXPECT_EQ(field<TfToken>(l, "/Ball.purpose", "default"), T("render"));
         EXPECT_EQ(field<int>(l, "/Ball.count", "default"), -3);
         EXPECT_EQ(field<bool>(l, "/Ball.visible", "default"), true);
         EXPECT_EQ(field<GfHalf>(l, "/Ball.soft", "default"), GfHalf(0.5f));
         EXPECT_EQ(field<std::string>(l, "/Ball.label", "default"), "single");
         EXPECT_EQ(field<SdfAssetPath>(l, "/Ball.texture", "default"), SdfAssetPath("./wood.png"));
         // Three states have to stay distinct: an attribute with a value, one only declared, which
         // has no default field, and one whose value is blocked, which holds an SdfValueBlock in
         // that field.
         EXPECT_FALSE(l.HasField(P("/Ball.declaredOnly"), T("default")));
         EXPECT_TRUE(l.GetField(P("/Ball.blocked"), T("default")).IsHolding<SdfValueBlock>());
     }},
    {"arrays.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(field<VtArray<GfVec3f>>(l, "/Tri.points", "default"),
                   (VtArray<GfVec3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
         EXPECT_EQ(field<VtArray<int>>(l, "/Tri.faceVertexIndices", "default"), (VtArray<int>{0, 1, 2}));
         EXPECT_EQ(field<VtArray<TfToken>>(l, "/Tri.names", "default"), (VtArray<TfToken>{T("a"), T("b")}));
         // An empty array must still hold the declared element type; field checks that type before
         // empty is asked.
         EXPECT_TRUE(field<VtArray<GfVec2f>>(l, "/Tri.primvars:st", "default").empty());
         EXPECT_EQ(field<VtArray<bool>>(l, "/Tri.flags", "default"), (VtArray<bool>{true, false, true}));
         // The type name keeps its role, although the value is stored as a plain array of GfVec2f.
         EXPECT_EQ(field<TfToken>(l, "/Tri.primvars:st", "typeName"), T("texCoord2f[]"));
     }},
    {"legacy_types.usda", 0, [](SdfLayer const& l) {
         // Legacy type names read as the types they stand for, stored under
         // those types' names, and quoted asset values as asset paths.
         EXPECT_EQ(field<VtArray<GfVec3f>>(l, "/Old.points", "default"),
                   (VtArray<GfVec3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
         EXPECT_EQ(field<TfToken>(l, "/Old.points", "typeName"), T("float3[]"));
         EXPECT_EQ(field<TfToken>(l, "/Old.normals", "typeName"), T("normal3f[]"));
         // The name differs from int[], yet the value is an ordinary array of ints, as the next
         // check shows.
         EXPECT_EQ(field<TfToken>(l, "/Old.faceVertexIndices", "typeName"), T("PointIndex[]"));
         EXPECT_EQ(field<VtArray<int>>(l, "/Old.faceVertexIndices", "default"), (VtArray<int>{0, 1, 2}));
         EXPECT_EQ(field<VtArray<GfVec2f>>(l, "/Old.primvars:st", "default").size(), 3u);
         EXPECT_EQ(field<VtArray<GfVec3f>>(l, "/Old.normals", "default").size(), 3u);
         // GfMatrix4d(1.0) has ones on the diagonal and zeros elsewhere, so this is the identity.
         EXPECT_EQ(field<GfMatrix4d>(l, "/Old.frame", "default"), GfMatrix4d(1.0));
         EXPECT_EQ(field<SdfAssetPath>(l, "/Texture.inputs:file", "default"), SdfAssetPath("textures/wood.png"));
         EXPECT_EQ(field<VtArray<SdfAssetPath>>(l, "/Texture.inputs:layers", "default"),
                   (VtArray<SdfAssetPath>{SdfAssetPath("a.png"), SdfAssetPath("b.png")}));
     }},
    {"time_samples.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(l.ListTimeSamplesForPath(P("/Ball.radius")), (std::set<double>{0.0, 10.0, 20.0}));
         VtValue v;
         // v is reused as the output of the queries below, so each query is asserted before v is
         // examined.
         ASSERT_TRUE(l.QueryTimeSample(P("/Ball.radius"), 10.0, &v));
         EXPECT_EQ(v.Get<double>(), 2.5);
         ASSERT_TRUE(l.QueryTimeSample(P("/Ball.radius"), 20.0, &v));
         // A blocked sample counts as a sample: time 20 is listed above and the query succeeds,
         // with the block as its value.
         EXPECT_TRUE(v.IsHolding<SdfValueBlock>());
         // Queries match authored times exactly. 5 lies between the samples at 0 and 10, and the
         // layer doesn't interpolate.
         EXPECT_FALSE(l.QueryTimeSample(P("/Ball.radius"), 5.0));
         EXPECT_EQ(field<double>(l, "/Ball.radius", "default"), 1.0);
         // The radius has both a default and samples but must be listed as one property.
         EXPECT_EQ(field<TfTokenVector>(l, "/Ball", "properties"), tokens({"radius", "xformOp:translate"}));
         ASSERT_TRUE(l.QueryTimeSample(P("/Ball.xformOp:translate"), 1.5, &v));
         EXPECT_EQ(v.Get<GfVec3f>(), GfVec3f(1, 2, 3));
         // Negative times are valid sample times.
         EXPECT_EQ(l.ListTimeSamplesForPath(P("/Ball.xformOp:translate")).count(-1.0), 1u);
     }},
    {"connections.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(field<SdfPathListOp>(l, "/Mat.outputs:surface", "connectionPaths").GetExplicitItems(),
                   SdfPathVector{P("/Mat/Shader.outputs:surface")});
         EXPECT_EQ(field<SdfPathListOp>(l, "/Mat/Shader.inputs:diffuseColor", "connectionPaths").GetExplicitItems(),
                   SdfPathVector{P("/Mat/Texture.outputs:rgb")});
         // An attribute can have a connection and a default value at once; reading one must not
         // displace the other.
         EXPECT_EQ(field<GfVec3f>(l, "/Mat/Shader.inputs:diffuseColor", "default"), GfVec3f(0.8f, 0.8f, 0.8f));
         // The list edit is kept as a prepend, with both sources in written order.
         EXPECT_EQ(field<SdfPathListOp>(l, "/Mat/Shader.inputs:roughness", "connectionPaths").GetPrependedItems(),
                   (SdfPathVector{P("/Mat/A.outputs:r"), P("/Mat/B.outputs:r")}));
     }},
    {"relationships.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(l.GetSpecType(P("/M.material:binding")), SdfSpecTypeRelationship);
         EXPECT_EQ(field<SdfPathListOp>(l, "/M.material:binding", "targetPaths").GetExplicitItems(),
                   SdfPathVector{P("/Looks/Red")});
         EXPECT_EQ(field<bool>(l, "/M.proxy", "custom"), true);
         // A relationship that is only declared has no targetPaths field, as opposed to one with
         // an explicitly empty list.
         EXPECT_FALSE(l.HasField(P("/M.proxy"), T("targetPaths")));
         EXPECT_EQ(field<SdfPathListOp>(l, "/M.targets", "targetPaths").GetExplicitItems(),
                   (SdfPathVector{P("/A"), P("/M/Child")}));
         EXPECT_EQ(field<SdfPathListOp>(l, "/M.more", "targetPaths").GetPrependedItems(), SdfPathVector{P("/B")});
     }},
    {"property_metadata.usda", 1, [](SdfLayer const& l) {
         char const* const p = "/M.primvars:displayColor";
         EXPECT_EQ(field<TfToken>(l, p, "interpolation"), T("constant"));
         EXPECT_EQ(field<int>(l, p, "elementSize"), 1);
         EXPECT_EQ(VtDictionaryGet<bool>(field<VtDictionary>(l, p, "customData"), "generated"), true);
         EXPECT_EQ(field<std::string>(l, p, "documentation"), "The colour.");
         EXPECT_EQ(field<std::string>(l, p, "displayGroup"), "Shading");
         // A metadata key the reader doesn't know leaves no field behind, and the known fields of
         // the same property are still stored.
         EXPECT_FALSE(l.HasField(P(p), T("otherProgram:setting")));
     }},
    {"custom_data.usda", 0, [](SdfLayer const& l) {
         auto const d = field<VtDictionary>(l, "/Root", "customData");
         // The separator is a slash here because the key itself contains a colon; with the default
         // separator it would be split into two keys.
         VtValue v = *d.GetValueAtPath("Blender:generated", '/');
         // The check is on the value after a cast to int, so it doesn't fix the type under which
         // the number is held.
         ASSERT_TRUE(v.CanCast<int>());
         EXPECT_EQ(v.Cast<int>().Get<int>(), 1);
         EXPECT_EQ(d.GetValueAtPath("nested/with space", '/')->Get<std::string>(), "yes");
         EXPECT_EQ(d.GetValueAtPath("nested/values", '/')->Get<VtArray<float>>(), (VtArray<float>{1.0f, 2.5f}));
     }},
    {"embedded_text.usda", 0, [](SdfLayer const& l) {
         // Braces and a hash sign within a string are text, not structure or a comment. Line
         // breaks, tabs, quotes and backslashes have to come through exactly.
         EXPECT_EQ(field<std::string>(l, "/Settings.quelt:qsa", "default"),
                   "node \"flags\" {\n    input \"caustics\" = \"1\"; # not a comment of the layer\n}\n"
                   "tab\tand \"quotes\" and \"escaped\" and \\ backslash");
         EXPECT_EQ(field<std::string>(l, "/Settings.quelt:single", "default"), "it's AB\n");
     }},
    {"unknown_metadata.usda", 7, [](SdfLayer const& l) {
         // Comparing the entire field list, and not just probing for some names, shows that
         // unknown layer metadata left nothing behind.
         EXPECT_TRUE(l.ListFields(SdfPath::AbsoluteRootPath()) == tokens({"primChildren"}));
         EXPECT_EQ(field<float>(l, "/P.a", "default"), 1.0f);
         EXPECT_FALSE(l.HasField(P("/P"), T("otherTool:note")));
         // Relocates, a map of paths, are passed over like the rest.
         EXPECT_FALSE(l.HasField(P("/P"), T("relocates")));
         // Children of the prim are still read after its unknown metadata has been passed over.
         EXPECT_EQ(l.GetSpecType(P("/P/Inner")), SdfSpecTypePrim);
     }},
    {"comments.usda", 0, [](SdfLayer const& l) {
         EXPECT_EQ(field<float>(l, "/A.x", "default"), 1.0f);
         EXPECT_EQ(field<float>(l, "/A.y", "default"), 2.0f);
     }},
    {"matrices.usda", 0, [](SdfLayer const& l) {
         auto const m = field<GfMatrix4d>(l, "/X.xformOp:transform", "default");
         EXPECT_EQ(m.ExtractTranslation(), GfVec3d(5, 6, 7));
         // Matrices are stored by rows with the translation in the last one. Element 12 is row 3,
         // column 0, so it must equal the x of the translation, 5.
         EXPECT_EQ(m.data()[12], 5.0);
         EXPECT_EQ(field<GfQuatf>(l, "/X.orient", "default"), GfQuatf::GetIdentity());
         // The real part is written first in usda, unlike layouts that put it last.
         EXPECT_EQ(field<VtArray<GfQuath>>(l, "/X.orients", "default")[0].GetReal(), GfHalf(0.5f));
         EXPECT_EQ(field<GfMatrix2d>(l, "/X.small", "default")[1][0], 3.0);
     }},
    {"mesh.usda", 0, [](SdfLayer const& l) {
         // This row combines constructs that the others take one at a time: points, interpolation
         // metadata, a connection and a shader id.
         EXPECT_EQ(l.GetDefaultPrim(), T("Quad"));
         EXPECT_EQ(field<VtArray<GfVec3f>>(l, "/Quad.points", "default").size(), 4u);
         EXPECT_EQ(field<TfToken>(l, "/Quad.primvars:st", "interpolation"), T("faceVarying"));
         EXPECT_EQ(field<SdfPathListOp>(l, "/Looks/Grey.outputs:surface", "connectionPaths").GetExplicitItems(),
                   SdfPathVector{P("/Looks/Grey/Preview.outputs:surface")});
         EXPECT_EQ(field<TfToken>(l, "/Looks/Grey/Preview.info:id", "default"), T("UsdPreviewSurface"));
     }},
};

TEST(UsdaReader, EveryConstructAsSpecsAndFields)
{
    for (Construct const& c : kConstructs) {
        SCOPED_TRACE(c.file);
        // Created before the import so that it is listening when reading starts, and anew for each
        // row so that the counts start at zero.
        test::DiagnosticsRecorder recorder;
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        // The layer is of no use after a failed import, so this ends the whole test and leaves
        // later rows unrun. The import could fail without a diagnostic, which is why the message
        // tests for an empty list.
        ASSERT_TRUE(layer->Import(fixture(c.file))) << (recorder.entries().empty() ? "" : recorder.entries()[0]);
        EXPECT_EQ(recorder.errorCount(), 0u);
        // With no errors recorded, the entries are the expected warnings; one too many fails just
        // as one too few does.
        EXPECT_EQ(recorder.entries().size(), c.warnings);
        c.check(*layer);
    }
}

TEST(UsdaReader, TraverseVisitsParentsFirst)
{
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    ASSERT_TRUE(layer->Import(fixture("variants.usda")));
    SdfPathVector seen;
    layer->Traverse(SdfPath("/Shirt"), [&](SdfPath const& p) { seen.push_back(p); });
    EXPECT_EQ(seen.front(), SdfPath("/Shirt"));
    EXPECT_EQ(seen.size(), 7u); // the prim, the set, two variants, the logo and two tints
    // Compares all 21 pairs of the seven paths: no path may come after one that lies beneath it.
    // HasPrefix is also true for equal paths, so a spec visited twice fails here as well.
    for (std::size_t i = 0; i < seen.size(); ++i)
        for (std::size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_FALSE(seen[i].HasPrefix(seen[j])) << seen[i].GetString() << " before " << seen[j].GetString();
}

} // namespace
} // namespace tq::usd
