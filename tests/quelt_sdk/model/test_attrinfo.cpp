// Attribute metadata (defaults, limits, settings, accepted node types, texts
// by language) and its enum items.

#include "tests/quelt_sdk/input_test_support.h"
#include "quelt_sdk/model/attrinfo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace input_test;
using impl::AttrInfo;
namespace math = tq::math;

namespace {

// Held the way inputs hold metadata: one reference, released at the end.
struct Held {
    // New metadata starts with a count of 0, so this first incRef makes the holder its only owner,
    // and the decRef in the destructor brings the count back to zero. A test may therefore create
    // the object inline and never delete it.
    explicit Held(AttrInfo* info) : info(info) { info->incRef(); }
    ~Held() { info->decRef(); }
    AttrInfo* operator->() const { return info; }
    AttrInfo* info;
};

// ---- Defaults and limits ------------------------------------------------------------

TEST(AttrInfo, TypedConstructorGivesZeroDefaultAndLimits)
{
    Held info(new AttrInfo(AttrType::Real));
    EXPECT_EQ(info->refCount(), 1u); // the holder's: new objects start at 0
    // The variable starts at -1 and is reset before each read, so a 0.0 afterwards must have been
    // written by the getter and can't be left over from the previous call.
    double v = -1;
    EXPECT_TRUE(info->valueReal(v));
    EXPECT_EQ(v, 0.0);
    v = -1;
    EXPECT_TRUE(info->hardMinReal(v));
    EXPECT_EQ(v, 0.0);
    v = -1;
    EXPECT_TRUE(info->softMaxReal(v));
    EXPECT_EQ(v, 0.0);
    long long i = -1;
    EXPECT_TRUE(info->hardMaxInt(i)); // read through the value conversions
    EXPECT_EQ(i, 0);
    String s;
    // Real converts to an integer above but not to text, so this getter returns false even though
    // a value is present.
    EXPECT_FALSE(info->valueString(s));
    EXPECT_EQ(info->type(), AttrType::Real);

    Held quat(new AttrInfo(AttrType::Quat));
    // Starts as the identity, because a getter that returned true without writing would otherwise
    // go unnoticed.
    math::Quatd q = math::Quatd::identity;
    EXPECT_TRUE(quat->valueQuat(q));
    EXPECT_EQ(q, (math::Quatd{0, 0, 0, 0})); // zeroed, not the identity
}

// Every getter and setter of every kind and quantity on metadata made by the
// definition reader before it fills anything: all absent.
TEST(AttrInfo, DefaultConstructorAnswersNothing)
{
    Held info(new AttrInfo());
    EXPECT_EQ(info->type(), AttrType::Null);
    int answered = 0;
// Makes ten calls for one value kind: five getters and five setters, for the value and its four
// limits. Each bool counts as 0 or 1 in the sum, so a single total of 0 shows that every call was
// refused. All kinds share one metadata object, so no setter may give it a type along the way.
#define TQ_TRY_ALL(Kind, Type)                                                                        \
    {                                                                                                 \
        Type v{};                                                                                     \
        answered += info->value##Kind(v) + info->hardMin##Kind(v) + info->hardMax##Kind(v) +          \
                    info->softMin##Kind(v) + info->softMax##Kind(v);                                  \
        answered += info->setValue##Kind(v) + info->setHardMin##Kind(v) + info->setHardMax##Kind(v) + \
                    info->setSoftMin##Kind(v) + info->setSoftMax##Kind(v);                            \
    }
    TQ_SDK_VALUE_KINDS(TQ_TRY_ALL)
#undef TQ_TRY_ALL
    EXPECT_EQ(answered, 0);
}

// A setter converts its argument into the type the field already holds, and a getter converts from
// that type into the one asked for. Precision lost on the way in therefore stays lost.
TEST(AttrInfo, SettersConvertIntoTheFieldsType)
{
    Held info(new AttrInfo(AttrType::Int));
    // The field is Int, so 2.6 is rounded to 3 when it is stored. Reading it back as a real then
    // gives 3.0, not 2.6. Enum items differ: their integer value is truncated.
    EXPECT_TRUE(info->setHardMinReal(2.6));
    long long i = 0;
    EXPECT_TRUE(info->hardMinInt(i));
    EXPECT_EQ(i, 3);
    double r = 0;
    EXPECT_TRUE(info->hardMinReal(r));
    EXPECT_EQ(r, 3.0);
    EXPECT_EQ(info->m_hardMin.tag, AttrType::Int);
    // Only that quantity changed.
    EXPECT_TRUE(info->softMinInt(i));
    // The variable still held 3 from the hard minimum, so 0 shows that the soft minimum was read
    // and had kept its default.
    EXPECT_EQ(i, 0);

    Held real(new AttrInfo(AttrType::Real));
    EXPECT_TRUE(real->setValueReal(0.25));
    // Neither text nor bool converts to Real. Both setters must refuse without touching the field,
    // which is why 0.25 is read back afterwards.
    EXPECT_FALSE(real->setValueString("x"));
    EXPECT_FALSE(real->setValueBool(true));
    EXPECT_TRUE(real->valueReal(r));
    EXPECT_EQ(r, 0.25);

    Held vec(new AttrInfo(AttrType::Vec3));
    EXPECT_TRUE(vec->setSoftMaxReal(2.0)); // one number for all components
    math::Vec3d v;
    EXPECT_TRUE(vec->softMaxVec3(v));
    EXPECT_EQ(v, (math::Vec3d{2, 2, 2}));
}

// A limit without a type differs from a limit of zero: setters need a stored type to convert into,
// so a field left at Null refuses every value, while its typed neighbours stay writable.
TEST(AttrInfo, AbsentLimitCannotBeAddedLater)
{
    // As the definition reader leaves it when a definition gives no soft maximum.
    Held info(new AttrInfo());
    // The fields are filled directly because the setters refuse everything on default-made
    // metadata. Only the value and the hard minimum get a type here; the other three limits stay
    // Null.
    info->m_value = impl::AttrData::of(0.5);
    info->m_hardMin = impl::AttrData::of(0.0);
    EXPECT_FALSE(info->setSoftMaxReal(1.0));
    double r = -1;
    EXPECT_FALSE(info->softMaxReal(r));
    // A getter that fails still writes its output: the -1 set above has become zero. Callers can't
    // rely on their own default surviving a false return.
    EXPECT_EQ(r, 0.0);
    // This field already holds a Real 0.0, so it has a type to convert into and accepts the new
    // number.
    EXPECT_TRUE(info->setHardMinReal(0.1));
    EXPECT_TRUE(info->hardMinReal(r));
    EXPECT_EQ(r, 0.1);
}

TEST(AttrInfo, TextFieldsReplaceTheirText)
{
    Held info(new AttrInfo(AttrType::String));
    EXPECT_TRUE(info->setValueString("first"));
    EXPECT_TRUE(info->setValueString("second")); // the first text is released (sanitizer build)
    // Sets a second text field on the same metadata, so the read below also shows that the value
    // and the hard maximum keep separate texts.
    EXPECT_TRUE(info->setHardMaxString("limit"));
    String s;
    EXPECT_TRUE(info->valueString(s));
    EXPECT_EQ(str(s), "second");
    // An empty string is a value like any other: it replaces "second", and the getter still
    // returns true instead of reporting the field as absent.
    EXPECT_TRUE(info->setValueString(String()));
    EXPECT_TRUE(info->valueString(s));
    EXPECT_EQ(str(s), "");
    EXPECT_FALSE(info->setValueReal(1.0));
}

// Node and buffer fields can't be set through the setters, even when the type matches. The tests
// below write into the payload directly and must empty it again themselves.
TEST(AttrInfo, NodeAndBufferFieldsAreOnlyRead)
{
    TestNode node("n");
    // Node and Buffer are the types where a setter might be expected to work, and Real stands for
    // an unrelated type. All ten setters must refuse on each of the three.
    for (AttrType type : {AttrType::Node, AttrType::Buffer, AttrType::Real}) {
        Held info(new AttrInfo(type));
        int accepted = 0;
        accepted += info->setValueNode(&node) + info->setHardMinNode(&node) + info->setHardMaxNode(&node) +
                    info->setSoftMinNode(&node) + info->setSoftMaxNode(&node);
        BufRef buf;
        accepted += info->setValueBuffer(buf) + info->setHardMinBuffer(buf) + info->setHardMaxBuffer(buf) +
                    info->setSoftMinBuffer(buf) + info->setSoftMaxBuffer(buf);
        EXPECT_EQ(accepted, 0);
    }
    // A refused setter must not keep a reference to the node it was given.
    EXPECT_EQ(node.refs, 0);

    Held nodeInfo(new AttrInfo(AttrType::Node));
    // Starts out non-null, so the nullptr below must come from the getter. An empty Node field
    // answers true with a null node, which differs from the false given by a field of another
    // type.
    ifc::INode* out = &node;
    EXPECT_TRUE(nodeInfo->valueNode(out)); // a Node field without a node
    EXPECT_EQ(out, nullptr);
    nodeInfo->m_value.payload.node = &node;
    EXPECT_TRUE(nodeInfo->valueNode(out));
    EXPECT_EQ(out, &node);
    EXPECT_EQ(node.refs, 0); // lent, not counted
    // The pointer was stored without taking a reference, so it is removed before the metadata is
    // destroyed.
    nodeInfo->m_value.payload.node = nullptr;

    float data[2] = {1, 2};
    Held bufInfo(new AttrInfo(AttrType::Buffer));
    bufInfo->m_value.payload.buffer = impl::AttrBuffer{data, 2, 8, DataType::Float, 0};
    BufRef view;
    EXPECT_TRUE(bufInfo->valueBuffer(view));
    EXPECT_EQ(view.ptr, data);
    EXPECT_EQ(view.count, 2u);
    EXPECT_EQ(bufInfo->bufferType(), DataType::Float);
    EXPECT_FALSE(bufInfo->valueNode(out));
    // The array lives on the stack, so the buffer is emptied before the metadata is destroyed and
    // has no chance to free it.
    bufInfo->m_value.payload.buffer = impl::AttrBuffer{};

    Held real(new AttrInfo(AttrType::Real));
    // The view still points at the array from the read above. The failed read must clear it as
    // well as return false, or a caller could go on using a stale pointer.
    EXPECT_FALSE(real->valueBuffer(view));
    EXPECT_EQ(view.ptr, nullptr);
    EXPECT_EQ(real->bufferType(), DataType::Null);
    EXPECT_EQ(real->arrayType(), AttrType::Null);

    Held array(new AttrInfo(AttrType::Array));
    // The element type is kept in the value's payload, and arrayType() reads it from there. For
    // metadata that is not an array it answers Null, as checked above for Real.
    array->m_value.payload.children.elementType = AttrType::Vec3;
    EXPECT_EQ(array->arrayType(), AttrType::Vec3);
}

// ---- Settings, accepted types and texts ------------------------------------------------------

TEST(AttrInfo, PlainSettings)
{
    Held info(new AttrInfo(AttrType::Real));
    EXPECT_EQ(info->precision(), 3u);
    EXPECT_EQ(info->step(), 0.0);
    EXPECT_TRUE(info->realtime());
    EXPECT_EQ(str(info->units()), "");
    // The setters store what they are given without a range check: a precision of 0 and a negative
    // step both come back unchanged.
    EXPECT_TRUE(info->setPrecision(0));
    EXPECT_TRUE(info->setStep(-0.5));
    EXPECT_TRUE(info->setRealtime(false));
    EXPECT_TRUE(info->setUnits("mm"));
    EXPECT_EQ(info->precision(), 0u);
    EXPECT_EQ(info->step(), -0.5);
    EXPECT_FALSE(info->realtime());
    EXPECT_EQ(str(info->units()), "mm");
}

// An empty list accepts everything, including no node at all. The first entry turns it into a
// strict filter, which also refuses a null node.
TEST(AttrInfo, AcceptedNodeTypes)
{
    Held info(new AttrInfo(AttrType::Node));
    // This node reports two types, and only the second one will match the list. Acceptance must
    // therefore look through all of a node's types, not just the first.
    TestNode texture("t", StringVector{String("image"), String("texture")});
    TestNode light("l", StringVector{String("light")});
    EXPECT_TRUE(info->acceptsNode(nullptr)); // an empty list accepts anything
    EXPECT_TRUE(info->acceptsType("whatever"));

    StringVector mine{String("Texture")};
    EXPECT_TRUE(info->setAccepted(mine));
    mine.push_back("light"); // the metadata keeps a list of its own
    EXPECT_EQ(info->accepted().size(), 1u);

    EXPECT_TRUE(info->acceptsType("texture")); // ASCII case ignored
    EXPECT_FALSE(info->acceptsType("light"));
    EXPECT_FALSE(info->acceptsNode(nullptr));
    EXPECT_TRUE(info->acceptsNode(&texture));
    EXPECT_FALSE(info->acceptsNode(&light));

    // accepted() is the stored list itself.
    info->accepted().push_back("light");
    EXPECT_TRUE(info->acceptsNode(&light));
}

TEST(AttrInfo, TextsByLanguage)
{
    Held info(new AttrInfo(AttrType::Real));
    EXPECT_EQ(str(info->label("en")), "");
    // The empty code and "auto" in any letter case all store under "en", so each pass overwrites
    // the text of the one before. The code is appended to the text to tell the passes apart; after
    // the last pass "en" holds "Roughness Auto".
    for (char const* lang : {"", "auto", "AUTO", "Auto"}) {
        EXPECT_TRUE(info->setLabel(String("Roughness ") + lang, lang));
        EXPECT_EQ(str(info->label("en")), std::string("Roughness ") + lang);
    }
    EXPECT_EQ(str(info->label("fr")), "Roughness Auto"); // falls back to "en"
    EXPECT_TRUE(info->setLabel("Rugosité", "fr"));
    EXPECT_EQ(str(info->label("fr")), "Rugosité");
    EXPECT_TRUE(info->setLabel("", "de"));
    EXPECT_EQ(str(info->label("de")), ""); // an empty entry counts
    // Only "auto" is recognised in any case. "EN" is a key of its own, so it leaves the "en" entry
    // alone.
    EXPECT_TRUE(info->setLabel("upper", "EN"));
    EXPECT_EQ(str(info->label("en")), "Roughness Auto"); // codes match exactly
    EXPECT_EQ(str(info->label("EN")), "upper");

    // Labels and helps are separate tables: "en" already has a label, but the fallback from "es"
    // finds no help.
    EXPECT_EQ(str(info->help("es")), "");
    EXPECT_TRUE(info->setHelp("How rough.", "auto"));
    EXPECT_EQ(str(info->help("es")), "How rough.");
    EXPECT_TRUE(info->setHelp("camelCase text", "es"));
    EXPECT_EQ(str(info->help("es")), "camelCase text"); // as stored
}

// A copy shares the text tables until one side writes: each side then sees
// only its own texts, whichever side wrote first.
TEST(AttrInfo, ACopysTextsAreItsOwnOnceWritten)
{
    Held info(new AttrInfo(AttrType::Real));
    info->setLabel("Roughness", "en");
    info->setHelp("How rough.", "en");
    info->addEnumItemString("low", "Low", "A little.", "en");
    Held copy(info->copy());
    EXPECT_TRUE(copy->m_labels.shared());

    // The copy writes the labels first and the original writes the helps first, so separation is
    // tested from both sides. The third write goes to a table that has already been separated.
    copy->setLabel("Rugosity", "en");
    info->setHelp("How smooth, inverted.", "en");
    copy->setLabel("Rugosité", "fr");
    EXPECT_EQ(str(info->label("en")), "Roughness");
    // The original has no "fr" entry and falls back to its own "en". Seeing "Rugosité" here would
    // mean that the copy had written into a shared table.
    EXPECT_EQ(str(info->label("fr")), "Roughness");
    EXPECT_EQ(str(copy->label("en")), "Rugosity");
    EXPECT_EQ(str(copy->help("en")), "How rough.");
    EXPECT_EQ(str(info->help("en")), "How smooth, inverted.");
    EXPECT_FALSE(copy->m_labels.shared());

    // The copy's items are its own objects with the same texts.
    ASSERT_EQ(copy->enumItemCount(), 1u);
    EXPECT_NE(copy->enumItem(0), info->enumItem(0));
    EXPECT_EQ(str(copy->enumItem(0)->label("en")), "Low");
    EXPECT_EQ(str(copy->enumItem(0)->help("en")), "A little.");
}

// ---- Enum items --------------------------------------------------------------------------------

TEST(EnumItems, AddersFillTheThreeValues)
{
    // The metadata is Int, yet text, integer and real items can all be added: an item's kind need
    // not match the attribute's type.
    Held info(new AttrInfo(AttrType::Int));
    EXPECT_FALSE(info->isEnum());
    // A text item has no number of its own, so its position serves as both integer and real value:
    // "srgb", added second, gets 1 and 1.0. Number items keep the number given and derive their
    // text from it.
    ifc::IEnumItem* a = info->addEnumItemString("linear", "", "", "");
    ifc::IEnumItem* b = info->addEnumItemString("srgb", "sRGB", "", "en");
    ifc::IEnumItem* seven = info->addEnumItemInt(7, "", "", "");
    ifc::IEnumItem* real = info->addEnumItemReal(-2.7, "", "", "");
    ASSERT_TRUE(a && b && seven && real);
    EXPECT_TRUE(info->isEnum());
    EXPECT_EQ(info->enumItemCount(), 4u);

    EXPECT_EQ(a->index(), 0);
    EXPECT_EQ(a->intValue(), 0);
    EXPECT_EQ(a->realValue(), 0.0);
    EXPECT_EQ(b->intValue(), 1);
    EXPECT_EQ(b->realValue(), 1.0);
    EXPECT_EQ(str(b->strValue()), "srgb");
    EXPECT_EQ(seven->index(), 2);
    EXPECT_EQ(seven->intValue(), 7);
    EXPECT_EQ(seven->realValue(), 7.0);
    EXPECT_EQ(str(seven->strValue()), "7");
    EXPECT_EQ(str(seven->label("en")), "7"); // empty label: the value's text under "en"
    EXPECT_EQ(real->intValue(), -2);        // truncated toward zero
    EXPECT_EQ(real->realValue(), -2.7);
    EXPECT_EQ(str(real->strValue()), "-2.7");
    EXPECT_TRUE(real->isValid());
    EXPECT_EQ(static_cast<impl::EnumItem*>(a)->refCount(), 1u); // the list's
}

TEST(EnumItems, LabelsAndHelp)
{
    Held info(new AttrInfo(AttrType::String));
    ifc::IEnumItem* item = info->addEnumItemString("lin", "linearRgb", "", "AUTO");
    EXPECT_EQ(str(item->label("en")), "Linear Rgb"); // sentence case
    EXPECT_EQ(str(item->label("de")), "Linear Rgb"); // falls back to "en"
    EXPECT_EQ(str(item->help("en")), "");            // an empty help stores nothing
    // The table is searched directly because help() returns an empty text both for a missing entry
    // and for an empty one.
    EXPECT_EQ(static_cast<impl::EnumItem*>(item)->m_helps.findNode("en"), nullptr);

    ifc::IEnumItem* other = info->addEnumItemString("log", "", "Logarithmic curve.", "fr");
    EXPECT_EQ(str(other->help("fr")), "Logarithmic curve.");
    // Fallback runs only towards "en". A text stored under another language is not used to answer
    // a request for "en".
    EXPECT_EQ(str(other->help("en")), ""); // stored only under "fr"
    EXPECT_EQ(str(other->label("fr")), "Log");
}

TEST(EnumItems, Lookups)
{
    Held info(new AttrInfo(AttrType::Real));
    ifc::IEnumItem* half = info->addEnumItemReal(0.5, "", "", "");
    ifc::IEnumItem* first7 = info->addEnumItemInt(7, "first", "", "");
    ifc::IEnumItem* second7 = info->addEnumItemInt(7, "second", "", "");
    ifc::IEnumItem* name = info->addEnumItemString("Gamma", "", "", "");
    ASSERT_NE(second7, nullptr);

    EXPECT_EQ(info->findEnumItemInt(7), first7); // no duplicate test: the first wins
    EXPECT_EQ(info->findEnumItemInt(8), nullptr);
    // Real values match within a small tolerance: a difference of 5e-13 is still found, while
    // 1e-11 is not.
    EXPECT_EQ(info->findEnumItemReal(0.5 + 5e-13), half);
    EXPECT_EQ(info->findEnumItemReal(0.5 + 1e-11), nullptr);
    EXPECT_EQ(info->findEnumItemReal(NAN), nullptr); // NaN is no item's value
    EXPECT_EQ(info->findEnumItemString("gAMMA"), name);
    EXPECT_EQ(info->findEnumItemString("delta"), nullptr);
    EXPECT_EQ(info->enumItem(3), name);
    EXPECT_EQ(info->enumItem(info->enumItemCount()), nullptr);
}

TEST(EnumItems, ClearingReleasesTheListsReferences)
{
    Held info(new AttrInfo(AttrType::String));
    info->addEnumItemString("a", "", "", "");
    // The adders return a pointer without a reference for the caller. The extra incRef below is
    // what lets this item survive clearing.
    ifc::IEnumItem* kept = info->addEnumItemString("b", "", "", "");
    kept->incRef(); // as a handle would
    info->clearEnumItems();
    EXPECT_FALSE(info->isEnum());
    EXPECT_EQ(info->enumItemCount(), 0u);
    EXPECT_EQ(kept->index(), 1); // lives on with its old index
    EXPECT_EQ(str(kept->strValue()), "b");
    kept->decRef();

    // Numbering restarts after clearing, and the value derived from the position restarts with it.
    // The surviving "b" still says 1, so an index is only meaningful among items of the current
    // list.
    ifc::IEnumItem* fresh = info->addEnumItemString("c", "", "", "");
    EXPECT_EQ(fresh->index(), 0);
    EXPECT_EQ(fresh->intValue(), 0);
}

TEST(EnumItems, ItemOutlivesItsMetadataWhileHeld)
{
    ifc::IEnumItem* kept = nullptr;
    {
        Held info(new AttrInfo(AttrType::Int));
        kept = info->addEnumItemInt(3, "three", "", "");
        // Taken before the scope ends, because the list's reference goes away with the metadata.
        // The item must then answer from its own data alone.
        kept->incRef();
    }
    EXPECT_EQ(kept->intValue(), 3);
    EXPECT_EQ(str(kept->label("en")), "Three");
    kept->decRef();
}

} // namespace
