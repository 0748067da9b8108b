// Input declarations: type texts, creation and redeclaration, the keys of an
// entry and nested object inputs.

#include "test_qnd_support.h"

#include "quelt_sdk/model/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qnd_test;

namespace {

// Reads the names by index, so a comparison with a list checks the order of the inputs as well as
// which ones exist. An empty container gives an empty list.
std::vector<std::string> namesOf(ifc::IInputContainer const* container)
{
    std::vector<std::string> names;
    for (unsigned long long i = 0; i < container->inputCount(); ++i)
        names.push_back(container->inputAt(i)->name().buf());
    return names;
}

} // namespace

TEST(QndInputs, InputsObjectAndOrder)
{
    {
        Container k;
        LogCapture log;
        EXPECT_TRUE(k.parse("{}"));
        EXPECT_EQ(k.obj->inputCount(), 0u);
        EXPECT_FALSE(k.parse(R"([{"x": {"type": "real"}}])"));
        EXPECT_TRUE(log.has(LogType::Error, qndError("jsonInputs must be an object")));
    }
    Container k;
    ASSERT_TRUE(k.parse(R"({"b": {"type": "real"}, "a": {"type": "real"}, "C": {"type": "real"},
                            "_z": {"type": "real"}, "x1": {"type": "real"}})"));
    // The entries are written as b, a, C, _z, x1 but created in byte order of their keys: 'C' is
    // 0x43, '_' 0x5F and 'a' 0x61, so the capital and the underscore come before the small
    // letters. Code that uses an index into the inputs depends on this order.
    EXPECT_EQ(namesOf(k.obj), (std::vector<std::string>{"C", "_z", "a", "b", "x1"}));
}

TEST(QndInputs, TypeTexts)
{
    // A null typeString marks a text that has to be refused, and the other columns of such a row
    // are not read. An attribute type with brackets, such as 'mat4[]', gives Array with Mat4 as
    // arrayType; a buffer element with brackets, such as 'float[]', gives Buffer with Float as
    // bufferType. 'float' without brackets is refused, since a buffer element is no input type by
    // itself.
    struct Case {
        char const* type;
        AttrType attrType;  // Null: refused
        AttrType arrayType; // element type of an array
        DataType bufferType;
        char const* typeString;
    } const cases[] = {
        {"real", AttrType::Real, AttrType::Null, DataType::Null, "Real"},
        {"string", AttrType::String, AttrType::Null, DataType::Null, "String"},
        {"node", AttrType::Node, AttrType::Null, DataType::Null, "Node"},
        {"object", AttrType::Object, AttrType::Null, DataType::Null, "Object"},
        {"real[]", AttrType::Array, AttrType::Real, DataType::Null, "Real[]"},
        {"mat4[]", AttrType::Array, AttrType::Mat4, DataType::Null, "Mat4[]"},
        {"float[]", AttrType::Buffer, AttrType::Null, DataType::Float, "Float[]"},
        {"vec3f[]", AttrType::Buffer, AttrType::Null, DataType::Vec3f, "Vec3f[]"},
        {"rgba8[]", AttrType::Buffer, AttrType::Null, DataType::Rgba8, "Rgba8[]"},
        {"float", AttrType::Null, AttrType::Null, DataType::Null, nullptr},
        {"Real", AttrType::Null, AttrType::Null, DataType::Null, nullptr},
        {"real[][]", AttrType::Null, AttrType::Null, DataType::Null, nullptr},
        {"real []", AttrType::Null, AttrType::Null, DataType::Null, nullptr},
        {"[]", AttrType::Null, AttrType::Null, DataType::Null, nullptr},
        {"rgb", AttrType::Null, AttrType::Null, DataType::Null, nullptr},
        {"", AttrType::Null, AttrType::Null, DataType::Null, nullptr},
    };
    for (auto const& c : cases) {
        // Each row declares 'x' in a container of its own. In a shared one the second row would
        // meet an input that is already Real and fail as a redefinition to String.
        Container k;
        LogCapture log;
        std::string const entries = std::string(R"({"x": {"type": ")") + c.type + R"("}})";
        bool const ok = k.parse(entries.c_str());
        EXPECT_EQ(ok, c.typeString != nullptr) << c.type << "\n" << log.dump();
        if (!c.typeString) {
            // The message quotes the text as written, the empty one included, and the lookup after
            // it shows that a refused type leaves no input behind.
            EXPECT_TRUE(log.has(LogType::Error,
                                qndError(std::string("invalid type '") + c.type + "' specified for input 'x'")))
                << log.dump();
            EXPECT_EQ(k.input("x"), nullptr);
            continue;
        }
        Input* x = k.input("x");
        ASSERT_NE(x, nullptr) << c.type;
        EXPECT_EQ(x->type(), c.attrType) << c.type;
        EXPECT_EQ(x->arrayType(), c.arrayType) << c.type;
        EXPECT_EQ(x->bufferType(), c.bufferType) << c.type;
        EXPECT_EQ(std::string(x->typeString().buf()), c.typeString);
        AttrInfo const* info = k.info("x");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->type(), c.attrType);
        // A plain array's metadata does not record its element type.
        EXPECT_EQ(info->arrayType(), AttrType::Null) << c.type;
        EXPECT_EQ(info->bufferType(), c.bufferType) << c.type;
    }
}

TEST(QndInputs, FreshMetadata)
{
    Container k;
    ASSERT_TRUE(k.parse(R"({"r": {"type": "real"}, "q": {"type": "quat"}, "c": {"type": "rgba"},
                            "m": {"type": "mat3"}, "f": {"type": "float[]"}})"));
    AttrInfo const* r = k.info("r");
    EXPECT_EQ(r->m_value.payload.reals[0], 0.0);
    EXPECT_EQ(r->m_precision, 3u);
    EXPECT_TRUE(r->m_realtime);
    EXPECT_EQ(r->m_step, 0.01); // derived by the check from [0, 1]
    EXPECT_TRUE(r->m_units.isEmpty());
    EXPECT_EQ(k.info("q")->m_value.payload.reals[3], 1.0);                    // identity
    EXPECT_EQ(k.info("c")->m_value.payload.reals[0], 0.0);                    // black
    EXPECT_EQ(k.info("c")->m_value.payload.reals[3], 1.0);                    // opaque
    EXPECT_EQ(k.info("m")->m_value.payload.reals[4], 1.0);                    // identity
    tq::BufRef buffer;
    ASSERT_TRUE(k.input("f")->getBuffer(buffer, false, nullptr));
    EXPECT_EQ(buffer.count, 0u);
    EXPECT_EQ(buffer.type, DataType::Float);
}

TEST(QndInputs, EntryFailures)
{
    // Each document has a single fault. Where the error gives a place, it is the container's path
    // plus the input's name and often the key, such as node.obj.x.rt. A null 'step' is not taken
    // as a missing key: it fails as a value of the wrong kind.
    struct Case {
        char const* inputs;
        std::string error;
    } const cases[] = {
        {R"({"x": 5})", "jsonInput must be an an object"},
        {R"({"1abc": {"type": "real"}})", "string '1abc' is not a valid Input name"},
        {R"({"a-b": {"type": "real"}})", "string 'a-b' is not a valid Input name"},
        {R"({"x": {"type": 5}})", "jsonInput missing 'type' attribute"},
        {R"({"x": {"value": 1}})", "jsonInput missing 'type' attribute"},
        {R"({"x": {"type": "real", "rt": 1}})", "failed to parse node.obj.x.rt, expected bool, found number"},
        {R"({"x": {"type": "real", "prec": "2"}})", "failed to parse node.obj.x.prec, expected number, found string"},
        {R"({"x": {"type": "real", "step": null}})", "failed to parse node.obj.x.step, expected number, found null"},
        {R"({"x": {"type": "real", "units": 5}})", "expected string at node.obj.x.units, found number"},
        {R"({"x": {"type": "real", "label": "X"}})", "failed to parse node.obj.x.label"},
        {R"({"x": {"type": "real", "help": {"en": 1}}})", "failed to parse node.obj.x.help"},
        {R"({"x": {"type": "node", "accepts": "camera"}})", "Failed to parse 'accepts' element"},
        {R"({"x": {"type": "real", "value": "1"}})", "failed to parse 'value' input element"},
        {R"({"x": {"type": "int", "enum": "auto"}})", "Failed to parse 'enum' element"},
        {R"({"x": {"type": "object", "inputs": []}})", "failed to parse node.obj.x.inputs"},
    };
    for (auto const& c : cases) {
        // A new container and capture for each row keep an error of one document from satisfying
        // the check of the next.
        Container k;
        LogCapture log;
        EXPECT_FALSE(k.parse(c.inputs)) << c.inputs;
        EXPECT_TRUE(log.has(LogType::Error, qndError(c.error))) << c.inputs << "\n" << log.dump();
    }
}

TEST(QndInputs, EntryKeys)
{
    Container k;
    LogCapture log;
    ASSERT_TRUE(k.parse(R"({"x": {"type": "real", "prec": 2.9, "step": 0.5, "rt": false, "units": "mm",
                                  "label": {"en": "Ex"}, "help": {"en": "Help"}, "$types": [1], "oops": 1}})"));
    AttrInfo const* x = k.info("x");
    // 2.9 is cut to 2, not rounded to 3.
    EXPECT_EQ(x->m_precision, 2u);
    EXPECT_EQ(x->m_step, 0.5);
    EXPECT_FALSE(x->m_realtime);
    EXPECT_EQ(std::string(x->m_units.buf()), "mm");
    EXPECT_EQ(std::string(x->m_labels.findNode(String("en"))->value.buf()), "Ex");
    EXPECT_EQ(std::string(x->m_helps.findNode(String("en"))->value.buf()), "Help");
    // "$" notes are skipped silently, other unknown keys only warned about.
    EXPECT_TRUE(log.has(LogType::Warning, "unrecognized element at node.obj.x: oops")) << log.dump();
    // The exact count is what shows that '$types' was passed over: had it been reported like
    // 'oops', there would be two warnings.
    EXPECT_EQ(log.count(LogType::Warning), 1u);
    EXPECT_EQ(log.count(LogType::Error), 0u);

    // Precision saturates at the ends of its range.
    ASSERT_TRUE(k.parse(R"({"p": {"type": "real", "prec": -4}, "q": {"type": "real", "prec": 1e30}})"));
    // -4 lies below zero and 1e30 far above the largest 64-bit value, about 1.8e19. Converting
    // either directly to an unsigned integer is undefined in C++, so the limits have to be applied
    // to the floating-point number before the conversion.
    EXPECT_EQ(k.info("p")->m_precision, 0u);
    EXPECT_EQ(k.info("q")->m_precision, UINT64_MAX);
}

TEST(QndInputs, Redeclaration)
{
    Container k;
    ASSERT_TRUE(k.parse(R"({"size": {"type": "real", "value": 1, "units": "m"}, "buf": {"type": "float[]"},
                            "list": {"type": "int[]"}})"));
    Input* size = k.input("size");
    AttrInfo* info = k.info("size");

    // Same type, other letter case: the same input and metadata, updated.
    ASSERT_TRUE(k.parse(R"({"Size": {"type": "real", "value": 2}})"));
    // Were 'Size' taken as a new name, the count would be 4. The match ignores case, and the
    // spelling of the first declaration stays.
    EXPECT_EQ(k.obj->inputCount(), 3u);
    EXPECT_EQ(k.input("size"), size);
    EXPECT_EQ(std::string(size->name().buf()), "size");
    EXPECT_EQ(k.info("size"), info);
    EXPECT_EQ(info->m_value.payload.reals[0], 2.0);
    EXPECT_EQ(std::string(info->m_units.buf()), "m"); // what the entry does not mention stays
    ASSERT_TRUE(k.parse(R"({"list": {"type": "int[]"}, "buf": {"type": "float[]"}})"));

    // In the messages the existing type is written in full, such as Int[], while a requested array
    // is named by its element type alone: 'real[]' asked of a Real reads as Real to Real. A
    // requested buffer keeps its brackets, as in Float[].
    struct Case {
        char const* inputs;
        std::string error;
    } const cases[] = {
        {R"({"size": {"type": "int"}})", "attempting to redefine Real node.obj.size to Int"},
        {R"({"size": {"type": "real[]"}})", "attempting to redefine Real node.obj.size to Real"},
        {R"({"size": {"type": "float[]"}})", "attempting to redefine Real node.obj.size to Float[]"},
        {R"({"size": {"type": "object[]"}})", "attempting to redefine Real node.obj.size to Object"},
        {R"({"buf": {"type": "byte[]"}})", "attempting to redefine Float[] node.obj.buf to Byte[]"},
        {R"({"buf": {"type": "real"}})", "attempting to redefine Float[] node.obj.buf to Real"},
        {R"({"list": {"type": "real[]"}})", "attempting to redefine Int[] node.obj.list to Real"},
    };
    // The rows run against one container, so they also rely on a refusal leaving the declared type
    // as it was: the second row still finds a Real after the first has asked for an Int.
    for (auto const& c : cases) {
        LogCapture log;
        EXPECT_FALSE(k.parse(c.inputs)) << c.inputs;
        EXPECT_TRUE(log.has(LogType::Error, qndError(c.error))) << c.inputs << "\n" << log.dump();
        EXPECT_EQ(k.obj->inputCount(), 3u);
    }
}

TEST(QndInputs, ObjectsAndObjectArrays)
{
    Container k;
    // For an array of objects, 'inputs' describes an element: the parser creates the first one and
    // puts the children there instead of in the array itself.
    ASSERT_TRUE(k.parse(R"({"layers": {"type": "object[]", "label": {"en": "Layers"}, "help": {"en": "h"},
                                       "inputs": {"w": {"type": "real", "value": 0.5}}},
                            "o": {"type": "object", "inputs": {"a": {"type": "int"}}}})"));
    Input* layers = k.input("layers");
    ASSERT_NE(layers, nullptr);
    EXPECT_TRUE(layers->isObjectArray());
    ASSERT_EQ(layers->inputCount(), 1u);
    Input* element = impl(layers->inputAt(0));
    EXPECT_EQ(element->type(), AttrType::Object);
    EXPECT_EQ(infoOf(layers)->type(), AttrType::Array);
    // Here the element type is recorded in the metadata, unlike the plain arrays in TypeTexts,
    // where arrayType stays Null.
    EXPECT_EQ(infoOf(layers)->arrayType(), AttrType::Object);
    AttrInfo const* elementInfo = infoOf(element);
    EXPECT_EQ(elementInfo->type(), AttrType::Object);
    EXPECT_EQ(std::string(elementInfo->m_labels.findNode(String("en"))->value.buf()), "Layers");
    EXPECT_EQ(std::string(elementInfo->m_helps.findNode(String("en"))->value.buf()), "h");
    ASSERT_TRUE(element->hasInputNamed("w", AttrType::Real));
    EXPECT_EQ(infoOf(element->inputNamed("w"))->m_value.payload.reals[0], 0.5);

    // A base's entry adds children to the same first element.
    ASSERT_TRUE(k.parse(R"({"layers": {"type": "object[]", "inputs": {"v": {"type": "bool"}}}})"));
    EXPECT_EQ(layers->inputCount(), 1u);
    // Children are appended entry by entry: w came from the first parse and v from the second, so
    // v stands last although it sorts before w.
    EXPECT_EQ(namesOf(element), (std::vector<std::string>{"w", "v"}));

    Input* o = k.input("o");
    ASSERT_TRUE(o->hasInputNamed("a", AttrType::Int));
    EXPECT_EQ(std::string(o->inputNamed("a")->path().buf()), "node.obj.o.a");

    // An existing empty array of objects receives the element its entry describes.
    ASSERT_NE(k.obj->createArray("empty", AttrType::Object), nullptr);
    {
        LogCapture quiet;
        // The array has no element yet, so the entry has to add the first one as well as its
        // child. A check that recognised an array of objects by its first child would find nothing
        // here and refuse the entry.
        ASSERT_TRUE(k.parse(R"({"empty": {"type": "object[]", "inputs": {"w": {"type": "real"}}}})"));
        EXPECT_EQ(quiet.count(LogType::Error), 0u) << quiet.dump();
    }
    Input* empty = k.input("empty");
    ASSERT_EQ(empty->inputCount(), 1u);
    EXPECT_TRUE(empty->inputAt(0)->hasInputNamed("w", AttrType::Real));
    EXPECT_EQ(infoOf(empty)->arrayType(), AttrType::Object);

    // An object input is not an object array, even with an object child first.
    LogCapture log;
    ASSERT_TRUE(k.parse(R"({"p": {"type": "object", "inputs": {"c": {"type": "object"}}}})"));
    EXPECT_FALSE(k.parse(R"({"p": {"type": "object[]"}})"));
    EXPECT_TRUE(log.has(LogType::Error, qndError("attempting to redefine Object node.obj.p to Object")))
        << log.dump();
}

TEST(QndInputs, NestedInputsNeedAnObject)
{
    Container k;
    LogCapture log;
    // An empty 'inputs' is accepted on a real, because no child has to be created. With a child
    // the creation fails, and two lines are logged: one for the child and one for the 'inputs'
    // that contained it.
    ASSERT_TRUE(k.parse(R"({"r": {"type": "real", "inputs": {}}})"));
    EXPECT_FALSE(k.parse(R"({"s": {"type": "real", "inputs": {"c": {"type": "int"}}}})"));
    EXPECT_TRUE(log.has(LogType::Error, qndError("failed to create 'Int' input 'c'"))) << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, qndError("failed to parse node.obj.s.inputs"))) << log.dump();
}

TEST(QndInputs, FailureKeepsWhatWasDeclared)
{
    Container k;
    // Entries are taken in key order. 'c' already exists when its 'rt' is found to be a number, so
    // it stays with 'a' and 'b'; 'd' and 'e' come after the failure and are not declared. Nothing
    // is rolled back, so a caller has to expect a partly filled container.
    EXPECT_FALSE(k.parse(R"({"a": {"type": "real"}, "b": {"type": "real"}, "c": {"type": "real", "rt": 3},
                             "d": {"type": "real"}, "e": {"type": "real"}})"));
    EXPECT_EQ(namesOf(k.obj), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(QndInputs, NodeAsContainer)
{
    // Inputs can be declared on a node directly, through the same parser. The node is reference
    // counted: the decRef at the end gives up the reference held here.
    auto* node = new tq::quelt_sdk::impl::Node(nullptr, String("thing"), String());
    ASSERT_TRUE(QndParser::parseInputs(node, doc(R"({"y": {"type": "int", "value": 3}, "x": {"type": "string"},
                                                     "tex": {"type": "node", "accepts": ["texture"]}})"),
                                       nullptr));
    EXPECT_EQ(namesOf(node), (std::vector<std::string>{"tex", "x", "y"}));
    long long y = 0;
    // Index 2 is 'y' because the keys sort as tex, x, y. Starting from 0 shows that the 3 was
    // written by getInt.
    ASSERT_TRUE(node->inputAt(2)->getInt(y, false, nullptr));
    EXPECT_EQ(y, 3);
    EXPECT_EQ(infoOf(node->inputAt(0))->m_accepted.size(), 1u);

    // Redeclared in another letter case: still three inputs.
    ASSERT_TRUE(QndParser::parseInputs(node, doc(R"({"Y": {"type": "int", "value": 4}})"), nullptr));
    EXPECT_EQ(node->inputCount(), 3u);
    ASSERT_TRUE(node->inputAt(2)->getInt(y, false, nullptr));
    EXPECT_EQ(y, 4);
    node->decRef();
}
