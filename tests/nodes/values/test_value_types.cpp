// The value and path types of the core definitions: they load without a
// complaint, find their procedures by name (the derived path types through
// their base), and a node of each runs Init, Prep and Eval.

#include "nodes/colorspace_enums.h"
#include "nodes/values/compare_node.h"
#include "nodes/values/conversion_nodes.h"
#include "nodes/values/decimal_time.h"
#include "nodes/values/invert_node.h"
#include "nodes/values/number_nodes.h"
#include "nodes/values/operator_nodes.h"
#include "nodes/values/random_number.h"
#include "nodes/values/text_nodes.h"

#include "core/math/tq_random.h"
#include "quelt_sdk/interfaces/enumitem.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include <cstring>
#include <vector>

namespace {

using namespace core_nodes_test;

using ValueTypes = CoreNodes;

// A case compares the three procedure pointers with the expected functions, then runs Prep and one
// Eval on untouched defaults. The path types all name the same three path functions, which shows
// that the derived types inherit them.
TEST_F(ValueTypes, EachTypeRunsItsOwnProceduresOrThoseOfItsBase)
{
    struct Case {
        char const* type;
        ifc::NodeInitProc init;
        ifc::NodePrepProc prep;
        ifc::NodeEvalProc eval;
        char const* output;
        char const* text; // the output's answer with the type's defaults, when it is a text
        double real;      // else a real, or the first component of a Vec3
    };
    // The expected answers follow from the defaults. For inputPath, directory and file are empty,
    // so the joined path is the bare extension ".qsa".
    Case const cases[] = {
        {"string", &stringInit, &stringPrep, &stringEval, "outValue", "", 0},
        {"dir", &dirInit, &dirPrep, &dirEval, "outDir", "", 0},
        {"inputPath", &pathInit, &pathPrep, &pathEval, "outPath", ".qsa", 0},
        {"outputPath", &pathInit, &pathPrep, &pathEval, "outExt", ".qsa", 0},
        {"inputImagePath", &pathInit, &pathPrep, &pathEval, "outExt", ".png", 0},
        {"outputImagePath", &pathInit, &pathPrep, &pathEval, "outPath", ".png", 0},
        {"number", &numberInit, &numberPrep, &numberEval, "outString", "50", 0},
        {"percent", &percentInit, &percentPrep, &percentEval, "outValue", nullptr, 0.5},
        {"compare", &compareInit, &comparePrep, &compareEval, "outValue", nullptr, 0},
        {"invert", &invertInit, &invertPrep, &invertEval, "outScalar", nullptr, 1},
        {"scalarOp", &scalarOpInit, &scalarOpPrep, &scalarOpEval, "outValue", nullptr, 0},
        {"vectorOp", &vectorOpInit, &vectorOpPrep, &vectorOpEval, "outVec3", nullptr, 0},
        {"randomNumber", &randomNumberInit, &randomNumberPrep, &randomNumberEval, "outValue", nullptr,
         tq::PcgRng(0).uniformDouble()},
        {"decimalTime", &decimalTimeInit, &decimalTimePrep, &decimalTimeEval, "outHour", nullptr, 12},
        {"scalarToVector", &scalarToVectorInit, &scalarToVectorPrep, &scalarToVectorEval, "outVec3", nullptr, 0},
        {"vectorToScalar", &vectorToScalarInit, &vectorToScalarPrep, &vectorToScalarEval, "outAverage", nullptr, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        // The capture starts before the node is made, so complaints from Init, Prep and Eval all
        // count against the case.
        LogCapture log;
        impl::Node* node = make(c.type);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->fnNodeInit(), c.init);
        EXPECT_EQ(node->fnNodePrep(), c.prep);
        EXPECT_EQ(node->fnNodeEval(), c.eval);
        EXPECT_NE(node->data(), nullptr); // Init ran when the node was made
        ASSERT_TRUE(node->nodePrep());
        // The start value differs from the 0 expected of the vector outputs, so an Eval that
        // writes nothing cannot pass for a right answer.
        tq::math::Vec3d vector{-1, -1, -1};
        // A null text marks a numeric case. The empty text of "string" and "dir" is not null, so
        // those two are still compared as texts.
        if (c.text) {
            EXPECT_EQ(text(node, c.output), c.text);
        } else if (out(node, c.output)->type() == AttrType::Vec3) {
            EXPECT_TRUE(out(node, c.output)->evalVec3(vector, nullptr));
            // Just the first component is compared, because the table has a single number for each
            // case.
            EXPECT_EQ(vector.x(), c.real);
        } else {
            EXPECT_EQ(real(node, c.output), c.real);
        }
        EXPECT_EQ(log.count(), 0u) << log.dump();
        scene->removeNode(node);
    }
    // The maths types share their abstract base.
    EXPECT_TRUE(scene->findDefType("path")->isAbstract());
    EXPECT_TRUE(scene->findDefType("maths")->isAbstract());
    EXPECT_TRUE(scene->findDefType("random")->isAbstract());
    // An abstract type takes part in the type test like any other base, so randomNumber must count
    // as "random" here and as "maths" in the loop below.
    EXPECT_TRUE(scene->findDefType("randomNumber")->isTypeOf("random"));
    for (char const* type : {"number", "percent", "compare", "invert", "scalarOp", "vectorOp", "randomNumber",
                             "decimalTime", "scalarToVector", "vectorToScalar"})
        EXPECT_TRUE(scene->findDefType(type)->isTypeOf("maths")) << type;
}

// Called directly, as a material's evaluation calls them: an Eval answers
// only for an output of its own node, and only with somewhere to write.
TEST_F(ValueTypes, MathsEvalsAnswerOnlyTheirOwnOutputs)
{
    // The Eval is held as a plain function pointer, so the test can pass it contexts and
    // destinations of its own choosing, null ones included.
    struct Case {
        char const* type;
        ifc::NodeEvalProc eval;
        char const* output;
    };
    Case const cases[] = {
        {"vectorOp", &vectorOpEval, "outVec3"},
        {"randomNumber", &randomNumberEval, "outValue"},
        {"decimalTime", &decimalTimeEval, "outSecond"},
        {"scalarToVector", &scalarToVectorEval, "outVec2"},
        {"vectorToScalar", &vectorToScalarEval, "outMax"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        impl::Node* node = make(c.type);
        impl::Node* twin = make(c.type, "twin");
        // The twin is not prepared, since it does no more than lend an output that is not the
        // node's own.
        ASSERT_TRUE(node->nodePrep());
        // Room for the widest answer, four doubles; untouched when nothing is answered.
        alignas(double) unsigned char value[4 * sizeof(double)];
        // A fill of 0xAB bytes makes any write visible, even one of zeros, which a cleared buffer
        // would hide.
        std::memset(value, 0xAB, sizeof(value));
        unsigned char untouched[sizeof(value)];
        std::memcpy(untouched, value, sizeof(value));
        EvalCtx foreign = asking(out(twin, c.output), node);
        EXPECT_FALSE(c.eval(&foreign, value));
        EXPECT_FALSE(c.eval(nullptr, value));
        // This comparison must come before the accepted call at the end, which writes its answer
        // into the same buffer.
        EXPECT_EQ(std::memcmp(value, untouched, sizeof(value)), 0);
        EvalCtx own = asking(out(node, c.output), node);
        EXPECT_FALSE(c.eval(&own, nullptr));
        EXPECT_TRUE(c.eval(&own, value));
        // Each case makes a node named "twin", so this one is removed before the next round.
        scene->removeNode(twin);
        scene->removeNode(node);
    }
}

TEST_F(ValueTypes, TheDefinitionsLoadWithoutAComplaint)
{
    // A scene of its own is loaded here, so the result does not depend on what the fixture's scene
    // already holds.
    tq::RefersTo<impl::Scene> fresh{new impl::Scene()};
    LogCapture log;
    ASSERT_TRUE(fresh.get()->loadDefs(String("load-core-nodes-only")));
    // Errors and warnings are counted and other kinds of message are let through. The dump shows
    // what was logged when the count is not 0.
    EXPECT_EQ(log.count(tq::LogType::Error) + log.count(tq::LogType::Warning), 0u) << log.dump();
}

// Collects the menu entries of an input in their order. An input without attribute info gives an
// empty list rather than a failure, so a caller comparing with a computed list has to rule out an
// empty expectation.
std::vector<std::string> enumValues(ifc::INode* node, char const* input)
{
    std::vector<std::string> values;
    ifc::IAttrInfo* const info = in(node, input)->info();
    for (unsigned long long i = 0; info && i < info->enumItemCount(); ++i)
        values.push_back(str(info->enumItem(i)->strValue()));
    return values;
}

// The menus are compared as whole vectors, so a missing, added or reordered entry fails. Input and
// output variants of a path type must offer the same extensions.
TEST_F(ValueTypes, PathExtensionsAndTheColourSpaceMenu)
{
    std::vector<std::string> const imageExts = {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".tif",
                                                ".tiff", ".iff", ".dpx", ".exr", ".hdr", "*"};
    std::vector<std::string> const fileExts = {".qsa", ".qsx", ".qsz", ".qsi", ".png", ".jpg", ".jpeg",
                                               ".bmp", ".tga", ".tif", ".tiff", ".iff", ".dpx", ".exr",
                                               ".hdr", ".txt", ".yml", ".ies", ".ldt", ".ocio", "*"};
    // The cases point at the two lists above, which outlive the loop, instead of copying them.
    struct Case {
        char const* type;
        std::vector<std::string> const* exts;
    };
    for (Case const& c : {Case{"inputPath", &fileExts}, Case{"outputPath", &fileExts},
                          Case{"inputImagePath", &imageExts}, Case{"outputImagePath", &imageExts}}) {
        SCOPED_TRACE(c.type);
        impl::Node* node = make(c.type);
        EXPECT_EQ(enumValues(node, "ext"), *c.exts);
        // The derived types keep the base's texts.
        EXPECT_EQ(str(in(node, "file")->help(String("en"))), "The name of the file, excluding extension.");
        // Searching backwards from position 0 can match at the very start alone, so this tests for
        // a prefix and leaves the rest of the help text open.
        EXPECT_EQ(str(in(node, "ext")->help(String("en"))).rfind("The file extension.", 0), 0u);
        scene->removeNode(node);
    }

    tq::StringVector spaces;
    // The expected colour spaces are asked for at run time, because they come from the colour
    // configuration and not from a fixed list.
    ocioDisplay_colorSpace_enumValues(&spaces);
    std::vector<std::string> expected;
    for (String const& space : spaces)
        expected.push_back(str(space));
    // Without this check two empty lists would compare equal below and a missing menu would pass.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(enumValues(make("invert"), "colorSpace"), expected);
}

} // namespace
