// The layout tree of a node type: items, their labels and paths, and the
// references the tree holds.

#include "tests/quelt_sdk/input_test_support.h"

#include "core/system/tq_os.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/layout.h"

#include <gtest/gtest.h>

using namespace input_test;
using impl::LabelMap;
using impl::Layout;
using tq::quelt_sdk::LayoutType;

namespace {

LabelMap labels(std::initializer_list<std::pair<char const*, char const*>> entries)
{
    LabelMap map;
    for (auto const& [lang, text] : entries)
        map.set(String(lang), String(text));
    return map;
}

// A root held the way a node holds it: one reference, released at the end.
struct Root {
    Layout* root = Layout::createLayout();
    Root() { root->incRef(); }
    ~Root() { root->decRef(); }
    Layout* operator->() const { return root; }
};

// A language that is neither asked for nor the process's own.
String otherLanguage()
{
    return tq::os::currentLocale() == "de" ? String("fr") : String("de");
}

} // namespace

TEST(Layout, RootBeforeAndAfterItsFirstOwner)
{
    Layout* root = Layout::createLayout();
    EXPECT_EQ(root->refCount(), 0u);
    EXPECT_EQ(root->type(), LayoutType::Layout);
    EXPECT_TRUE(root->isLayout());
    EXPECT_EQ(str(root->name()), "layout");
    EXPECT_TRUE(root->path().isEmpty());
    EXPECT_EQ(str(root->label("en")), "Layout");
    EXPECT_TRUE(root->expand());
    EXPECT_EQ(root->layoutCount(), 0u);
    root->incRef();
    EXPECT_EQ(root->refCount(), 1u);
    root->decRef(); // destroys it; a sanitizer run would report a leak otherwise
}

TEST(Layout, ItemKindsAndTheirTests)
{
    Root root;
    Layout* header = root->addHeader("surface", LabelMap());
    Layout* separator = root->addSeparator();
    ASSERT_EQ(root->layoutCount(), 2u);
    EXPECT_EQ(root->layout(0), header);
    EXPECT_EQ(root->layout(1), separator);

    EXPECT_TRUE(header->isHeader());
    EXPECT_FALSE(header->isSeparator());
    EXPECT_EQ(header->refCount(), 1u); // the parent's reference
    EXPECT_TRUE(separator->isSeparator());
    EXPECT_EQ(separator->attrType(), AttrType::Null);
    EXPECT_EQ(separator->arrayType(), AttrType::Null);
    // No item is ever Invalid once made.
    EXPECT_FALSE(header->isInvalid());
    EXPECT_FALSE(separator->isInvalid());
}

TEST(Layout, IndexBeyondTheChildrenGivesNull)
{
    Root root;
    EXPECT_EQ(root->layout(0), nullptr);
    root->addSeparator();
    EXPECT_NE(root->layout(0), nullptr);
    EXPECT_EQ(root->layout(1), nullptr);
    EXPECT_EQ(root->layout(~0ull), nullptr);
}

TEST(Layout, EnglishLabelDefaultsToTheTitleCasedName)
{
    Root root;
    struct Case {
        char const* name;
        LabelMap labels;
        char const* en;
    };
    Case const cases[] = {
        {"thinFilm", LabelMap(), "Thin Film"},
        {"thinFilm", labels({{"en", ""}}), "Thin Film"},    // an empty one counts as missing
        {"thinFilm", labels({{"en", "Coating"}}), "Coating"}, // a given one stays
        {"thinFilm", labels({{"fr", "Couche"}}), "Thin Film"},
    };
    for (Case const& c : cases) {
        Layout* header = root->addHeader(c.name, c.labels);
        EXPECT_EQ(str(header->label("en")), c.en) << c.name;
        EXPECT_EQ(str(header->labels().at(String("en"))), c.en);
    }

    // A separator has no name, so its English label is empty but present.
    Layout* separator = root->addSeparator();
    EXPECT_NE(separator->labels().findNode(String("en")), nullptr);
    EXPECT_TRUE(separator->label("en").isEmpty());
}

TEST(Layout, LabelFallsBackToEnglish)
{
    Root root;
    Layout* header = root->addHeader("base", labels({{"en", "Base layer"}, {"es", "Capa base"}}));
    EXPECT_EQ(str(header->label("es")), "Capa base");
    // Neither the asked language nor the locale's has a text: English.
    if (tq::os::currentLocale() != "es") {
        EXPECT_EQ(str(header->label(otherLanguage())), "Base layer");
    }
}

TEST(Layout, InputItemsTakeKindPathLabelsAndTypes)
{
    TestNode node("mat");
    impl::Input* roughness = node.add("roughness", AttrType::Real);
    roughness->ensureInfo(AttrType::Real);
    roughness->setLabel("Rauheit", "de");
    impl::Input* coat = node.add("coat", AttrType::Object);
    coat->ensureInfo(AttrType::Object);
    impl::Input* layers = node.add("layers", AttrType::Array, AttrType::Object);
    layers->ensureInfo(AttrType::Array);
    impl::Input* weights = node.add("weights", AttrType::Array, AttrType::Real);
    weights->ensureInfo(AttrType::Array);

    Root root;
    Layout* r = root->addInput(roughness);
    Layout* c = root->addInput(coat);
    Layout* l = root->addInput(layers);
    Layout* w = root->addInput(weights);
    ASSERT_TRUE(r && c && l && w);

    EXPECT_EQ(r->type(), LayoutType::Input);
    EXPECT_EQ(str(r->name()), "roughness");
    EXPECT_EQ(str(r->path()), "mat.roughness");
    EXPECT_EQ(r->attrType(), AttrType::Real);
    EXPECT_EQ(str(r->label("de")), "Rauheit");
    EXPECT_EQ(str(r->label("en")), "Roughness");

    EXPECT_TRUE(c->isObject());
    EXPECT_TRUE(l->isObjectArray());
    EXPECT_EQ(l->attrType(), AttrType::Array);
    EXPECT_EQ(l->arrayType(), AttrType::Object);
    EXPECT_TRUE(w->isInput()); // an array of plain values is an ordinary input
    EXPECT_EQ(w->arrayType(), AttrType::Real);

    // The item keeps a copy: later label changes of the input do not reach it.
    roughness->setLabel("Rugosité", "fr");
    EXPECT_TRUE(r->labels().findNode(String("fr")) == nullptr);
}

TEST(Layout, ElementZeroInPathsStandsForEveryElement)
{
    TestNode node("n");
    impl::Input* layers = node.add("layers", AttrType::Array, AttrType::Object);
    ifc::IInput* first = layers->appendElement();
    ASSERT_NE(first, nullptr);
    ifc::IInput* inner = first->createArray("coats", AttrType::Object);
    ASSERT_NE(inner, nullptr);
    ifc::IInput* deep = inner->appendElement();
    ASSERT_NE(deep, nullptr);
    ifc::IInput* weight = deep->createInput("weight", AttrType::Real);
    ASSERT_NE(weight, nullptr);
    ASSERT_EQ(str(weight->path()), "n.layers[0].coats[0].weight");
    static_cast<impl::Input*>(weight)->ensureInfo(AttrType::Real);

    Root root;
    Layout* item = root->addInput(weight);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(str(item->path()), "n.layers[*].coats[*].weight");

    // Only "[0]" is rewritten; other element numbers stay.
    Layout* direct = Layout::createItem(LayoutType::Input, "x", "n.a[10].b[0]", LabelMap(), AttrType::Real,
                                        AttrType::Null);
    EXPECT_EQ(str(direct->path()), "n.a[10].b[*]");
    direct->decRef();
}

TEST(Layout, InputWithoutMetadataIsRefused)
{
    TestNode node("n");
    impl::Input* bare = node.add("bare", AttrType::Real);
    bare->setInfo(nullptr);
    ASSERT_EQ(bare->info(), nullptr);
    Root root;
    EXPECT_EQ(root->addInput(bare), nullptr);
    EXPECT_EQ(root->addInput(nullptr), nullptr);
    EXPECT_EQ(root->layoutCount(), 0u);
}

TEST(Layout, ReleasingTheRootReleasesTheTree)
{
    Layout* root = Layout::createLayout();
    root->incRef();
    Layout* header = root->addHeader("h", LabelMap());
    Layout* kept = header->addSeparator();
    kept->incRef(); // held elsewhere: survives the tree
    header->addHeader("inner", LabelMap());
    root->decRef();
    EXPECT_EQ(kept->refCount(), 1u);
    EXPECT_TRUE(kept->isSeparator());
    kept->decRef();
}
