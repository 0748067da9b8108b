// The internal input: construction, paths, hash, meta inputs, type tests,
// metadata forwarding, and the default and limit accessors.

#include "tests/quelt_sdk/input_test_support.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/input.h"

#include <gtest/gtest.h>

using namespace input_test;
using impl::AttrInfo;
using impl::Input;
namespace math = tq::math;

namespace {

// An input of no node, released at the end of the scope.
struct Loose {
    // With neither node nor parent, nothing else owns the input, and the reference from
    // construction belongs to this struct. The element type matters for arrays only.
    Loose(char const* name, AttrType type, AttrType element = AttrType::Null)
        : input(new Input(nullptr, nullptr, name, type, element))
    {
    }
    ~Loose() { input->decRef(); }
    Input* operator->() const { return input; }
    Input* input;
};

// ---- Construction and paths -------------------------------------------------------

TEST(Input, NewInputOnANode)
{
    TestNode mat("mat");
    // The count is compared with a starting value instead of zero, so other live inputs do not
    // disturb the test. It has to return to this value after decRef, which shows that the last
    // release destroys the input.
    auto const before = impl_inputInstanceCount();
    auto* rough = new Input(&mat, nullptr, "roughness", AttrType::Real, AttrType::Null);
    EXPECT_EQ(impl_inputInstanceCount(), before + 1);
    EXPECT_EQ(str(rough->path()), "mat.roughness");
    EXPECT_FALSE(rough->isMeta());
    EXPECT_EQ(rough->inputCount(), 0u);
    EXPECT_EQ(rough->refCount(), 1u);
    EXPECT_EQ(rough->node(), &mat);
    EXPECT_EQ(rough->parent(), nullptr);
    EXPECT_FALSE(rough->m_isTexform);
    ASSERT_NE(rough->info(), nullptr); // the value became the metadata default
    // Starting at -1 makes sure that the 0.0 read below was really written by the call.
    double d = -1;
    EXPECT_TRUE(rough->defaultValReal(d));
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(str(rough->m_disabledOutputEntry), "_od");
    EXPECT_TRUE(rough->isInput());
    EXPECT_FALSE(rough->isOutput());
    EXPECT_TRUE(mat.events.empty()); // the node announces its own inputs
    rough->decRef();
    EXPECT_EQ(impl_inputInstanceCount(), before);
}

TEST(Input, InputWithoutNodeOrParent)
{
    Loose free("width", AttrType::Int);
    // The dot stays although there is no node name to put before it.
    EXPECT_EQ(str(free->path()), ".width");
    EXPECT_FALSE(free->m_isTexform);
}

TEST(Input, TexformAndUvCoordFlags)
{
    TestNode texform("tf", StringVector{String("texform")});
    TestNode other("o");
    // The first input has the exact name on a node of type "texform"; the second has a lower-case
    // name on a node without that type. The texform flag follows the node, not the input's name.
    auto* uv = texform.add("uvCoord", AttrType::Vec2);
    auto* uvOther = other.add("uvcoord", AttrType::Vec2);
    EXPECT_TRUE(uv->m_isTexform);
    EXPECT_TRUE(uv->m_isUvCoord);
    EXPECT_FALSE(uvOther->m_isTexform);
    EXPECT_FALSE(uvOther->m_isUvCoord); // exact case only
}

TEST(Input, PathsOfElementsAndFields)
{
    TestNode mat("mat");
    Input* layers = mat.add("layers", AttrType::Array, AttrType::Object);
    ifc::IInput* first = layers->appendElement();
    // The field is created on element 0 only, yet the third element is found to have one as well:
    // elements appended later come with the fields the array's elements already have.
    first->createInput("field", AttrType::Real);
    layers->appendElement();
    ifc::IInput* third = layers->appendElement();
    EXPECT_EQ(str(third->path()), "mat.layers[2]");
    ASSERT_EQ(third->inputCount(), 1u);
    EXPECT_EQ(str(third->inputAt(0)->path()), "mat.layers[2].field");
    EXPECT_EQ(third->index(), 2u);
    // An index counts within the direct owner: the array's place on the node, the element's in the
    // array and the field's in its element. The field is therefore 0 although its element is 2.
    EXPECT_EQ(layers->index(), 0u);
    EXPECT_EQ(third->inputAt(0)->index(), 0u);
}

TEST(Input, OrphanIndex)
{
    LogCapture log;
    Loose orphan("lost", AttrType::Real);
    // Zero is also a valid first position, so the return value alone cannot tell an orphan; only
    // the logged error does.
    EXPECT_EQ(orphan->index(), 0u);
    EXPECT_TRUE(log.has(tq::LogType::Error, "Input::index() called on orphan input '.lost', returning 0."));

    // Here the node is known and appears in the path, but the search through its inputs finds
    // nothing, so the result and the error are the same as without a node.
    TestNode node("n"); // a node that does not list the input
    auto* stray = new Input(&node, nullptr, "stray", AttrType::Real, AttrType::Null);
    EXPECT_EQ(stray->index(), 0u);
    EXPECT_TRUE(log.has(tq::LogType::Error, "Input::index() called on orphan input 'n.stray', returning 0."));
    // The node does not list this input, so the test has to release it itself.
    stray->decRef();
}

TEST(Input, MetaFlagFollowsThePath)
{
    TestNode node("n");
    Input* meta = node.add("_META", AttrType::Object);
    // The entry's own name is ordinary; it counts as meta because its path runs through "_META".
    // Meta inputs hash to 0, whereas "meta" without the underscore is not one.
    ifc::IInput* entry = meta->createInput("x", AttrType::Real);
    EXPECT_TRUE(meta->isMeta()); // "n._META": case is ignored
    EXPECT_TRUE(entry->isMeta());
    EXPECT_EQ(meta->hash(StringVector()), 0u);
    EXPECT_FALSE(node.add("meta", AttrType::Real)->isMeta());
    EXPECT_EQ(entry->hash(StringVector()), 0u);
}

// ---- Hash --------------------------------------------------------------------------------

TEST(Input, HashRules)
{
    TestNode mat("mat", StringVector{String("material")});
    TestNode plain("p");
    Input* rough = mat.add("roughness", AttrType::Real);
    rough->m_value.payload.reals[0] = 0.5;
    // The expected hash is rebuilt from its two parts, the name's hash and then the value's, so
    // renaming an input changes its hash even when the value stays the same.
    EXPECT_EQ(rough->hash(StringVector()),
              impl::hashCombine(String("roughness").hash(), rough->m_value.hash(StringVector())));
    // A name on the ignore list gives 0, and the comparison disregards case: "ROUGHNESS" matches
    // "roughness".
    EXPECT_EQ(rough->hash(StringVector{String("ROUGHNESS")}), 0u);
    EXPECT_NE(rough->hash(StringVector{String("other")}), 0u);
    // A leading underscore is enough for a hash of 0, without any ignore list.
    EXPECT_EQ(mat.add("_private", AttrType::Real)->hash(StringVector()), 0u);

    // Fields below "preview" are left out of the hash on a node of type "material" only. The same
    // structure on the plain node must still give a hash other than 0.
    Input* preview = mat.add("preview", AttrType::Object);
    EXPECT_EQ(preview->createInput("size", AttrType::Real)->hash(StringVector()), 0u);
    Input* otherPreview = plain.add("preview", AttrType::Object);
    EXPECT_NE(otherPreview->createInput("size", AttrType::Real)->hash(StringVector()), 0u);

    // A Null value still hashes its tag.
    Input* untyped = plain.add("adhoc", AttrType::Null);
    EXPECT_EQ(untyped->hash(StringVector()), impl::hashCombine(String("adhoc").hash(), String("0").hash()));
}

// ---- Type text and tests ---------------------------------------------------------------------

TEST(Input, TypeStrings)
{
    Loose vecs("v", AttrType::Array, AttrType::Vec3);
    Loose buf("b", AttrType::Buffer);
    Loose real("r", AttrType::Real);
    // 23 lies outside the named types and checks the fallback text.
    Loose odd("o", static_cast<AttrType>(23));
    EXPECT_EQ(str(vecs->typeString()), "Vec3[]");
    EXPECT_EQ(str(buf->typeString()), "Null[]");
    EXPECT_EQ(str(real->typeString()), "Real");
    EXPECT_EQ(str(odd->typeString()), "<unknown>");

    // The element type shown for a buffer is read from the metadata. The input's own value is not
    // touched here, yet the text changes from "Null[]" to "Float[]".
    auto* floats = new AttrInfo(AttrType::Buffer);
    floats->m_value.payload.buffer.type = DataType::Float;
    buf->setInfo(floats);
    EXPECT_EQ(str(buf->typeString()), "Float[]");
}

TEST(Input, TypeTests)
{
    Loose ints("i", AttrType::Array, AttrType::Int);
    Loose buf("b", AttrType::Buffer);
    // In contrast to the type text, bufferType and isBuffer are answered from the input's own
    // value, so the element type is set there.
    buf->m_value.payload.buffer.type = DataType::Float;
    // Null as the argument means any element type, in isArray, isBuffer and isArrayElement alike.
    // It does not loosen the kind itself: further down, the array is still not an array element.
    EXPECT_TRUE(ints->isArray(AttrType::Null));
    EXPECT_TRUE(ints->isArray(AttrType::Int));
    EXPECT_FALSE(ints->isArray(AttrType::Real));
    EXPECT_FALSE(ints->isObjectArray());
    EXPECT_EQ(ints->arrayType(), AttrType::Int);
    EXPECT_TRUE(buf->isBuffer(DataType::Null));
    EXPECT_TRUE(buf->isBuffer(DataType::Float));
    EXPECT_FALSE(buf->isBuffer(DataType::Int32));
    EXPECT_EQ(buf->bufferType(), DataType::Float);
    EXPECT_EQ(ints->bufferType(), DataType::Null);
    EXPECT_EQ(buf->arrayType(), AttrType::Null);

    ifc::IInput* element = ints->appendElement();
    EXPECT_TRUE(element->isArrayElement(AttrType::Null));
    EXPECT_TRUE(element->isArrayElement(AttrType::Int));
    EXPECT_FALSE(element->isArrayElement(AttrType::Real));
    EXPECT_FALSE(ints->isArrayElement(AttrType::Null));
    EXPECT_TRUE(element->isInt());
    EXPECT_FALSE(element->isReal());

    Loose objs("o", AttrType::Array, AttrType::Object);
    EXPECT_TRUE(objs->isObjectArray());
    Loose obj("obj", AttrType::Object);
    EXPECT_TRUE(obj->isObject());
    EXPECT_FALSE(obj->isObjectArray());

    Loose untyped("u", AttrType::Null);
    EXPECT_FALSE(untyped->isReal());
    // The first value set on an untyped input also fixes its type, so isReal changes from false to
    // true.
    EXPECT_TRUE(untyped->setReal(1.0));
    EXPECT_TRUE(untyped->isReal());

    // One test per kind, each true for its own type only.
    int hits = 0;
    for (unsigned t = 0; t <= 18; ++t) {
        Loose probe("p", static_cast<AttrType>(t));
        ifc::IAttr* attr = probe.input;
        // The results are added as 0 or 1. Of the 19 types tried, Null, Array and Object match
        // none of these tests, which leaves 16 hits, one for each test.
        hits += attr->isBool() + attr->isInt() + attr->isUInt() + attr->isReal() + attr->isVec2() + attr->isVec3() +
                attr->isVec4() + attr->isPos2() + attr->isPos3() + attr->isQuat() + attr->isRgba() + attr->isMat3() +
                attr->isMat4() + attr->isString() + attr->isNode() + attr->isBuffer(DataType::Null);
    }
    EXPECT_EQ(hits, 16);
}

// ---- Meta inputs ------------------------------------------------------------------------------

TEST(Input, MetaInputsAreCreatedOnlyOnRequest)
{
    TestNode mat("mat");
    Input* layers = mat.add("layers", AttrType::Array, AttrType::Object);
    ifc::IInput* field = layers->appendElement()->createInput("field", AttrType::Real);
    auto* fieldImpl = static_cast<Input*>(field);

    // The lookup must neither find nor make anything yet; the next check confirms that the node
    // has no "_meta" input as a side effect.
    EXPECT_EQ(fieldImpl->metaNoCreate("_od", AttrType::Object), nullptr);
    EXPECT_FALSE(mat.hasInputNamed("_meta", AttrType::Null)); // nothing made by asking

    ifc::IInput* od = field->meta("_od", AttrType::Object);
    ASSERT_NE(od, nullptr);
    // The entry's name is the input's path below the node with brackets and dots turned into
    // underscores: "layers[0].field" becomes "layers_0__field". The double underscore comes from
    // the closing bracket followed by the dot.
    EXPECT_EQ(str(od->path()), "mat._meta.layers_0__field._od");
    EXPECT_TRUE(od->isMeta());
    EXPECT_EQ(fieldImpl->metaNoCreate("_od", AttrType::Object), od);
    // The type only matters when the child is created; a lookup by name returns the existing
    // Object child even when asked for Real.
    EXPECT_EQ(fieldImpl->metaNoCreate("_od", AttrType::Real), od); // any type answers
    EXPECT_EQ(fieldImpl->metaNoCreate("missing", AttrType::Real), nullptr);
    ifc::IInput* entry = field->meta(String(), AttrType::Null);
    EXPECT_EQ(fieldImpl->metaNoCreate(String(), AttrType::Null), entry);
    EXPECT_EQ(str(entry->name()), "layers_0__field");
    EXPECT_EQ(field->meta("_od", AttrType::Object), od); // the same child again

    // Meta inputs are kept on the node, so without one even the creating call has to return null.
    Loose free("free", AttrType::Real);
    EXPECT_EQ(free->meta("x", AttrType::Real), nullptr);
    EXPECT_EQ(free->metaNoCreate("x", AttrType::Real), nullptr);
}

// ---- Metadata forwarding ---------------------------------------------------------------------

TEST(Input, InitialMetadataByType)
{
    for (unsigned t = 0; t <= 18; ++t) {
        auto const type = static_cast<AttrType>(t);
        Loose input("x", type);
        // The range test relies on the enumerators from Bool to Mat4 being consecutive. String,
        // Buffer, Array, Object and Null start without metadata, which later tests use to see it
        // being created.
        bool const expected = (type >= AttrType::Bool && type <= AttrType::Mat4) || type == AttrType::Node;
        ASSERT_EQ(input->info() != nullptr, expected) << impl::attrTypeName(type);
        if (expected) {
            EXPECT_EQ(input->info()->type(), type);
        }
    }
    Loose mat("m", AttrType::Mat3);
    // Starting from the identity shows that the zero matrix came from the call.
    math::Mat3d m = math::Mat3d::identity;
    EXPECT_TRUE(mat->defaultValMat3(m));
    EXPECT_EQ(m, math::Mat3d::zero); // the all-zero starting value
    Loose node("n", AttrType::Node);
    ifc::INode* none = nullptr;
    // A null node is a valid default: the call returns true because the metadata exists, not
    // because there is a node.
    EXPECT_TRUE(node->defaultValNode(none));
    EXPECT_EQ(none, nullptr);
}

TEST(Input, SetInfoTakesTheNewReferenceFirst)
{
    Loose input("x", AttrType::Real);
    ifc::IAttrInfo* info = input->info();
    auto* counted = static_cast<AttrInfo*>(info);
    EXPECT_EQ(counted->refCount(), 1u);
    // The input holds the only reference to this metadata. Releasing the old one first would take
    // the count from 1 to 0 and destroy the object about to be stored; taking the new one first
    // goes 1 -> 2 -> 1.
    EXPECT_TRUE(input->setInfo(info));
    EXPECT_EQ(counted->refCount(), 1u);
    EXPECT_EQ(counted->type(), AttrType::Real); // still alive

    Loose other("y", AttrType::Real);
    EXPECT_TRUE(other->setInfo(info)); // shared
    EXPECT_EQ(counted->refCount(), 2u);
    // Passing null detaches the metadata and gives back this input's reference only; the first
    // input keeps the object alive.
    EXPECT_TRUE(other->setInfo(nullptr));
    EXPECT_EQ(other->info(), nullptr);
    EXPECT_EQ(counted->refCount(), 1u);
}

TEST(Input, LabelsAndHelp)
{
    Loose untyped("baseColor", AttrType::Null);
    EXPECT_EQ(str(untyped->label("en")), "baseColor"); // no metadata: the bare name
    EXPECT_EQ(str(untyped->help("en")), "");
    EXPECT_FALSE(untyped->acceptsNode(nullptr));
    EXPECT_FALSE(untyped->acceptsType("x"));
    EXPECT_TRUE(untyped->accepted().empty());

    Loose color("baseColor", AttrType::Rgba);
    // With metadata but no label, the text is derived from the name: it is split before the
    // capital and the first letter is raised, so "baseColor" reads "Base Color". Without metadata
    // the name is returned as it is.
    EXPECT_EQ(str(color->label("en")), "Base Color"); // metadata without a label
    EXPECT_TRUE(color->setLabel("Colour", "en"));
    // No French label was set, so the one stored for "en" is returned instead of the derived text.
    EXPECT_EQ(str(color->label("fr")), "Colour");
    EXPECT_TRUE(color->setHelp("The colour.", ""));
    EXPECT_EQ(str(color->help("en")), "The colour.");

    Loose untypedLabel("thing", AttrType::Null);
    // Setting a label on an input without metadata creates it with the input's type. It stays Null
    // here, so a label does not decide what kind of value the input will hold.
    EXPECT_TRUE(untypedLabel->setLabel("Thing!", "en"));
    ASSERT_NE(untypedLabel->info(), nullptr);
    EXPECT_EQ(untypedLabel->info()->type(), AttrType::Null); // the input's own type
    EXPECT_EQ(str(untypedLabel->label("en")), "Thing!");

    Loose reals("values", AttrType::Array, AttrType::Real);
    ifc::IInput* element = reals->appendElement();
    element->setLabel("Value", "en");
    EXPECT_EQ(str(element->label("en")), "[0]"); // elements keep their names
}

TEST(Input, ArrayElementsFollowTheirArraysAcceptance)
{
    Loose nodes("targets", AttrType::Array, AttrType::Node);
    EXPECT_TRUE(nodes->setAccepted(StringVector{String("light")}));
    ifc::IInput* element = nodes->appendElement();
    ASSERT_NE(element->info(), nullptr); // Node metadata with an empty list
    TestNode light("l", StringVector{String("light")});
    TestNode mesh("m", StringVector{String("mesh")});
    // The element has metadata of its own, but its list is empty, so the array's list decides.
    // Type names are compared without regard to case.
    EXPECT_TRUE(element->acceptsType("LIGHT"));
    EXPECT_FALSE(element->acceptsType("mesh"));
    EXPECT_TRUE(element->acceptsNode(&light));
    EXPECT_FALSE(element->acceptsNode(&mesh));
    EXPECT_EQ(element->accepted().size(), 1u);

    // A list of the element's own replaces the array's instead of adding to it: "mesh" is accepted
    // from now on and "light" no longer is.
    EXPECT_TRUE(element->setAccepted(StringVector{String("mesh")}));
    EXPECT_TRUE(element->acceptsNode(&mesh));
    EXPECT_FALSE(element->acceptsNode(&light));
    EXPECT_EQ(str(element->accepted().front()), "mesh");

    // An empty list with no array to ask accepts any node. That differs from an input without
    // metadata, which accepts nothing.
    Loose lone("lone", AttrType::Node); // metadata with an empty list: anything
    EXPECT_TRUE(lone->acceptsNode(&mesh));
}

// ---- Defaults and limits -----------------------------------------------------------------------

TEST(InputDefaults, FromTheInputOrItsArray)
{
    Loose strings("names", AttrType::Array, AttrType::String);
    auto* info = new AttrInfo(AttrType::String);
    info->setValueString("unnamed");
    strings->setInfo(info);
    ifc::IInput* element = strings->appendElement();
    // A String element starts without metadata, so the default found below can only come from the
    // array.
    EXPECT_EQ(element->info(), nullptr);
    String s;
    EXPECT_TRUE(element->defaultValString(s));
    EXPECT_EQ(str(s), "unnamed");

    Loose object("obj", AttrType::Object);
    object->setInfo(new AttrInfo(AttrType::String));
    ifc::IInput* field = object->createInput("name", AttrType::String);
    // The old text shows that a failed read still overwrites its argument, so callers cannot keep
    // a fallback value in it.
    s = "stale";
    EXPECT_FALSE(field->defaultValString(s)); // an object parent is not asked
    EXPECT_EQ(str(s), "");

    Loose lone("q", AttrType::Null);
    // A failed read leaves the identity rotation here, not zeros and not the fives put in
    // beforehand.
    math::Quatd q{5, 5, 5, 5};
    EXPECT_FALSE(lone->hardMinQuat(q));
    EXPECT_EQ(q, math::Quatd::identity);
}

TEST(InputDefaults, SettersMakeMetadataOnDemand)
{
    Loose untyped("u", AttrType::Null);
    EXPECT_TRUE(untyped->setDefaultValReal(0.5));
    ASSERT_NE(untyped->info(), nullptr);
    EXPECT_EQ(untyped->info()->type(), AttrType::Real);
    // The metadata was created as Real by the call before, so the integer limit is converted and
    // reads back as 2.0, while the default of 0.5 is left alone.
    EXPECT_TRUE(untyped->setHardMinInt(2));
    double d = 0;
    EXPECT_TRUE(untyped->hardMinReal(d));
    EXPECT_EQ(d, 2.0);
    EXPECT_TRUE(untyped->defaultValReal(d));
    EXPECT_EQ(d, 0.5);
    EXPECT_TRUE(untyped->softMaxReal(d)); // untouched quantities read as zero
    EXPECT_EQ(d, 0.0);

    Loose count("count", AttrType::Int);
    // Text is not parsed into a number, even when it looks like one.
    EXPECT_FALSE(count->setDefaultValString("3"));

    // Metadata from a definition without a hard minimum.
    Loose fromDef("r", AttrType::Real);
    auto* defInfo = new AttrInfo();
    // Only the value is filled in, so this metadata has no hard minimum. The setter refuses
    // instead of adding one, unlike with metadata that a setter created, where untouched limits
    // read as zero.
    defInfo->m_value = impl::AttrData::of(1.0);
    fromDef->setInfo(defInfo);
    EXPECT_FALSE(fromDef->setHardMinReal(0.0));
    EXPECT_FALSE(fromDef->hardMinReal(d));

    Loose nodeless("n", AttrType::Null);
    TestNode node("x");
    // The call fails but still leaves Node metadata behind, so a false result does not mean that
    // nothing changed. The unchanged count shows that no reference to the node was kept.
    EXPECT_FALSE(nodeless->setDefaultValNode(&node));
    ASSERT_NE(nodeless->info(), nullptr);
    EXPECT_EQ(nodeless->info()->type(), AttrType::Node);
    EXPECT_EQ(node.refs, 0);

    Loose array("a", AttrType::Array, AttrType::Real);
    // The new metadata follows the input's type, Array, and not the setter's kind, so it cannot
    // take a Real. It is created all the same, and the later setters fail on it too.
    EXPECT_FALSE(array->setDefaultValReal(1.0));
    ASSERT_NE(array->info(), nullptr);
    EXPECT_EQ(array->info()->type(), AttrType::Array);
    EXPECT_FALSE(array->setSoftMaxInt(1));
    EXPECT_FALSE(array->setDefaultValString("x"));
}

TEST(InputDefaults, SharedMetadataIsSeenByEveryHolder)
{
    TestNode a("a"), b("b");
    Input* first = a.add("gloss", AttrType::Real);
    Input* second = b.add("gloss", AttrType::Real);
    // Both inputs now hold the same object, so a limit set through one is read through the other.
    // Code that wants to change a single input has to give it metadata of its own first.
    second->setInfo(first->info()); // as a clone of one prototype
    EXPECT_TRUE(first->setSoftMaxReal(0.8));
    double d = 0;
    EXPECT_TRUE(second->softMaxReal(d));
    EXPECT_EQ(d, 0.8);
}

// Every accessor reaches its own quantity with its own kind.
TEST(InputDefaults, EveryAccessorIsWiredToItsQuantity)
{
    Loose input("x", AttrType::Real);
    // The five quantities get five different numbers, so a getter that reads a neighbour's
    // quantity shows up as a wrong value; position i must hold i + 1.
    EXPECT_TRUE(input->setDefaultValReal(1));
    EXPECT_TRUE(input->setHardMinReal(2));
    EXPECT_TRUE(input->setHardMaxReal(3));
    EXPECT_TRUE(input->setSoftMinReal(4));
    EXPECT_TRUE(input->setSoftMaxReal(5));
    double got[5] = {};
    EXPECT_TRUE(input->defaultValReal(got[0]));
    EXPECT_TRUE(input->hardMinReal(got[1]));
    EXPECT_TRUE(input->hardMaxReal(got[2]));
    EXPECT_TRUE(input->softMinReal(got[3]));
    EXPECT_TRUE(input->softMaxReal(got[4]));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(got[i], i + 1.0);

    // Each plain kind round-trips through an input of its own type.
    int kinds = 0;
// The test value is 0.75 converted to the kind's own type, and the comparison goes through hashes,
// so the same text works for scalars, vectors and matrices. #Kind puts the name of the failing
// kind into the output.
#define TQ_ROUND_TRIP(Kind, Type)                                          \
    {                                                                      \
        Loose typed("t", AttrType::Kind);                                  \
        Type value{};                                                      \
        impl::AttrData::of(0.75).get(value);                               \
        Type back{};                                                       \
        EXPECT_TRUE(typed->setSoftMin##Kind(value)) << #Kind;              \
        EXPECT_TRUE(typed->softMin##Kind(back)) << #Kind;                  \
        EXPECT_TRUE(impl::AttrData::of(back).hash(StringVector()) ==       \
                    impl::AttrData::of(value).hash(StringVector()))        \
            << #Kind;                                                      \
        ++kinds;                                                           \
    }
    // The list macro expands the block once for each kind. The count of 13 checked afterwards
    // fails when a kind is added to or dropped from the list.
    TQ_SDK_PLAIN_VALUE_KINDS(TQ_ROUND_TRIP)
#undef TQ_ROUND_TRIP
    EXPECT_EQ(kinds, 13);

    Loose text("s", AttrType::Null);
    EXPECT_TRUE(text->setSoftMaxString("high"));
    String s;
    EXPECT_TRUE(text->softMaxString(s));
    EXPECT_EQ(str(s), "high");
    BufRef buf;
    // The metadata is of String type by now, and a buffer limit can be neither stored in it nor
    // read from it.
    EXPECT_FALSE(text->setHardMaxBuffer(buf));
    EXPECT_FALSE(text->hardMaxBuffer(buf));
}

} // namespace
