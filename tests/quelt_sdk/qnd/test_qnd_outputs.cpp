// Output declarations: type texts, creation order, taking over existing
// outputs, the keys of an entry and the metadata they fill.

#include "qnd_defs_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace qnd_test;

namespace {

// A prototype "t" of a real scene receives the declarations, so outputs have
// paths such as "t.x".
struct Target {
    // Declared before t on purpose: members are initialised in declaration order, and the
    // initializer of t already calls into defs.scene.
    DefsScene defs;
    Node* t = dynamic_cast<Node*>(defs.scene->defineNode("t"));

    // The text goes through doc() first, so text that is not valid JSON throws from json::parse
    // instead of returning false. A false result therefore comes from the parser's own checks.
    bool parse(char const* outputs) { return QndParser::parseOutputs(t, doc(outputs)); }
    // AttrType::Null in the lookup does not restrict the type: outputs of type Real, Rgba or
    // Buffer are found with it too. An absent name gives nullptr, which the failure cases rely on.
    ifc::IOutput* output(char const* name) const
    {
        return t->hasOutputNamed(name, AttrType::Null) ? t->outputNamed(name) : nullptr;
    }
    // Null has two meanings here: no such output, or an output whose metadata is missing or of
    // another class. Tests that must tell them apart check output() first.
    AttrInfo* info(char const* name) const
    {
        ifc::IOutput* const o = output(name);
        return o ? dynamic_cast<AttrInfo*>(o->info()) : nullptr;
    }
};

// Inheriting Target lets the TEST_F bodies call parse(), output() and info() directly. googletest
// builds a new fixture for each test, so no outputs carry over from one to the next.
struct QndOutputs : ::testing::Test, Target {};

TEST_F(QndOutputs, OutputsObjectAndCreationOrder)
{
    LogCapture log;
    EXPECT_TRUE(parse("{}"));
    EXPECT_EQ(t->outputCount(), 0u);
    // The entry inside the array is well formed, so the refusal is due to the outer kind alone.
    EXPECT_FALSE(parse(R"([{"x": {"type": "real"}}])"));
    EXPECT_TRUE(log.has(LogType::Error, qndError("jsonOutputs must be an object")));

    ASSERT_TRUE(parse(R"({"b": {"type": "real"}, "_x": {"type": "real"}, "a": {"type": "real"},
                          "C": {"type": "real"}})"));
    // nlohmann::json keeps object keys sorted by byte value, so the document order b, _x, a, C is
    // lost before the parser runs. Upper case sorts before the underscore, and that before lower
    // case.
    EXPECT_EQ(outputNames(t), (Names{"C", "_x", "a", "b"}));
}

TEST(QndOutputEntries, TypeTexts)
{
    // attrType and bufferType count only for rows with a null failure; in the other rows they are
    // filler that the loop never reads.
    struct Case {
        char const* type;
        AttrType attrType;
        DataType bufferType;
        char const* failure; // null: declared
    } const cases[] = {
        {"real", AttrType::Real, DataType::Null, nullptr},
        {"rgba", AttrType::Rgba, DataType::Null, nullptr},
        {"string", AttrType::String, DataType::Null, nullptr},
        {"null", AttrType::Null, DataType::Null, nullptr},
        {"float[]", AttrType::Buffer, DataType::Float, nullptr},
        {"vec3f[]", AttrType::Buffer, DataType::Vec3f, nullptr},
        {"real[]", AttrType::Null, DataType::Null, "invalid type 'real[]' specified for output 'x'"},
        {"object[]", AttrType::Null, DataType::Null, "invalid type 'object[]' specified for output 'x'"},
        {"float", AttrType::Null, DataType::Null, "invalid type 'float' specified for output 'x'"},
        {"[]", AttrType::Null, DataType::Null, "invalid type '[]' specified for output 'x'"},
        {"Real", AttrType::Null, DataType::Null, "invalid type 'Real' specified for output 'x'"},
        {"node", AttrType::Null, DataType::Null, "failed to create 'Node' output 'x'"},
        {"buffer", AttrType::Null, DataType::Null, "failed to create 'Buffer' output 'x'"},
        {"array", AttrType::Null, DataType::Null, "failed to create 'Array' output 'x'"},
        {"object", AttrType::Null, DataType::Null, "failed to create 'Object' output 'x'"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type);
        // Each row needs its own scene. An existing output keeps its type, so with a shared target
        // the "rgba" row would find the "x" that the "real" row declared and still see Real.
        Target k;
        LogCapture log;
        std::string const entries = std::string(R"({"x": {"type": ")") + c.type + R"("}})";
        bool const ok = k.parse(entries.c_str());
        // Refusals come in two forms: texts that name no accepted type are "invalid", while
        // "node", "buffer", "array" and "object" are recognised but cannot be created as outputs.
        // Neither leaves an "x" behind.
        if (c.failure) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(log.has(LogType::Error, qndError(c.failure))) << log.dump();
            EXPECT_EQ(k.output("x"), nullptr);
            continue;
        }
        ASSERT_TRUE(ok) << log.dump();
        ifc::IOutput* const x = k.output("x");
        // The pointer is what proves the declaration: for the "null" row the type is
        // AttrType::Null, so the type check alone could not tell a declared output from a missing
        // one.
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->type(), c.attrType);
        EXPECT_EQ(x->bufferType(), c.bufferType);
        // Fresh metadata of the output's type; a buffer's element type is not part of it.
        ASSERT_NE(k.info("x"), nullptr);
        // For "float[]" the tag is Buffer and the output's bufferType is Float, yet the metadata's
        // bufferType stays Null.
        EXPECT_EQ(k.info("x")->m_value.tag, c.attrType);
        EXPECT_EQ(k.info("x")->bufferType(), DataType::Null);
    }
}

TEST(QndOutputEntries, MalformedEntries)
{
    // The message is the inner text only; qndError() adds the "QND: " prefix and the final full
    // stop. A "type" that is present but not a string gives the same message as an absent one.
    struct Case {
        char const* entries;
        char const* message;
    } const cases[] = {
        {R"({"x": "real"})", "jsonOutput must be an an object"},
        {R"({"x": {"type": 5}})", "jsonOutput missing 'type' attribute"},
        {R"({"x": {"units": "m"}})", "jsonOutput missing 'type' attribute"},
        {R"({"1x": {"type": "real"}})", "string '1x' is not a valid Input name"},
        {R"({"a-b": {"type": "real"}})", "string 'a-b' is not a valid Input name"},
        {R"({"x": {"type": "real", "units": 3}})", "expected string at t.x.units, found number"},
        {R"({"x": {"type": "real", "label": "X"}})", "failed to parse t.x.label"},
        {R"({"x": {"type": "real", "help": {"en": 1}}})", "failed to parse t.x.help"},
        {R"({"x": {"type": "real", "value": "high"}})", "failed to parse 'value' output element"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.entries);
        Target k;
        LogCapture log;
        EXPECT_FALSE(k.parse(c.entries));
        EXPECT_TRUE(log.has(LogType::Error, qndError(c.message))) << log.dump();
    }
}

TEST_F(QndOutputs, ExistingOutputsAreTakenOverUnchanged)
{
    // "Out" and "out" are one output, created by the first and named after it.
    ASSERT_TRUE(parse(R"({"Out": {"type": "real", "units": "m"}, "out": {"type": "rgba", "help": {"en": "h"}}})"));
    // "Out" sorts before "out", so it is handled first and creates the output. The second entry
    // finds it despite the different case: its rgba type is ignored, its help text is added, and
    // the units of the first stay.
    EXPECT_EQ(outputNames(t), (Names{"Out"}));
    EXPECT_EQ(output("Out")->type(), AttrType::Real);
    EXPECT_EQ(std::string(info("Out")->m_units.buf()), "m");
    EXPECT_EQ(std::string(info("Out")->help("en").buf()), "h");

    // Another type on an existing output changes neither the type nor the metadata object.
    ASSERT_TRUE(parse(R"({"outColor": {"type": "rgba"}})"));
    AttrInfo* const before = info("outColor");
    // Capturing starts after the first declaration, so the error count below covers only the
    // second, mismatching one.
    LogCapture log;
    ASSERT_TRUE(parse(R"({"outColor": {"type": "real", "units": "W"}})"));
    EXPECT_EQ(output("outColor")->type(), AttrType::Rgba);
    EXPECT_EQ(info("outColor"), before);
    // Reading through the old pointer shows that the new units were written into the metadata
    // object that already existed.
    EXPECT_EQ(std::string(before->m_units.buf()), "W");
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
}

TEST_F(QndOutputs, KeysOfAnEntry)
{
    LogCapture log;
    ASSERT_TRUE(parse(R"({"x": {"type": "real", "count": 3, "note$": 1, "$note": 2, "min": 0, "enum": ["a"],
                                "inputs": {}, "units": "cd"}})"))
        << log.dump();
    for (char const* key : {"$note", "min", "enum", "inputs"})
        EXPECT_TRUE(log.has(LogType::Warning, std::string("unrecognized element at t.x: ") + key)) << key;
    // The exact count shows that "count" and "note$" pass without a warning, while "$note" does
    // not: the position of the dollar sign matters.
    EXPECT_EQ(log.count(LogType::Warning), 4u) << log.dump();
    EXPECT_EQ(log.count(LogType::Error), 0u);
    // "units" sorts after every unrecognized key, so its value shows that parsing goes on after
    // the warnings.
    EXPECT_EQ(std::string(info("x")->m_units.buf()), "cd");
    // A key that was warned about has no effect: "min": 0 sets no hard minimum, and "enum" below
    // makes no enumeration.
    EXPECT_EQ(info("x")->m_hardMin.tag, AttrType::Null);
    EXPECT_FALSE(info("x")->isEnum());
}

TEST_F(QndOutputs, LabelsAndValues)
{
    ASSERT_TRUE(parse(R"({"outColor": {"type": "rgba"},
                          "tint": {"type": "rgba", "value": {"r": 255, "g": 0, "b": 0}},
                          "weight": {"type": "real", "help": {"en": "How much"}, "label": {"en": "Mix", "es": "Mezcla"}}})"));
    // A bare entry: the English label from the name, the all-zero value of its type.
    AttrInfo* const color = info("outColor");
    EXPECT_EQ(std::string(color->label("en").buf()), "Out Color");
    EXPECT_EQ(color->m_value.tag, AttrType::Rgba);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(color->m_value.payload.reals[i], 0.0) << i;

    // 0-255 colours are scaled; the value lives in the metadata only.
    AttrInfo* const tint = info("tint");
    EXPECT_DOUBLE_EQ(tint->m_value.payload.reals[0], 1.0);
    EXPECT_DOUBLE_EQ(tint->m_value.payload.reals[1], 0.0);

    // "help" sorts before "label": the label made from the name gives way to the entry's.
    AttrInfo* const weight = info("weight");
    EXPECT_EQ(std::string(weight->label("en").buf()), "Mix");
    EXPECT_EQ(std::string(weight->label("es").buf()), "Mezcla");
    EXPECT_EQ(std::string(weight->help("en").buf()), "How much");
}

TEST_F(QndOutputs, AFailureKeepsWhatWasDeclared)
{
    LogCapture log;
    EXPECT_FALSE(parse(R"({"a": {"type": "real"}, "b": {"type": "real"}, "c": {"type": "real", "units": false},
                           "d": {"type": "real"}, "e": {"type": "real"}})"));
    // The failing output was created before its bad key was met.
    EXPECT_EQ(outputNames(t), (Names{"a", "b", "c"}));
    // Nothing is rolled back on failure: "a" and "b" stay complete and "c" stays without its
    // units. Keys are handled in sorted order and the first failure ends the run, so "d" and "e"
    // are never declared.
    EXPECT_TRUE(log.has(LogType::Error, qndError("expected string at t.c.units, found boolean")));
}

} // namespace
