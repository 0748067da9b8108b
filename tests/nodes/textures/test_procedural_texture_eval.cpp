// What every procedural texture's Eval refuses: a context without node
// data, and an output that is not the node's own.

#include "tests/nodes/textures/procedural_texture_fixture.h"

namespace procedural_texture_test {
namespace {

using ProceduralEval = ProceduralTextures;

// For each of six texture types, one prepped node first answers for its own output, and that
// answer becomes the baseline. The same eval function is then called without node data, with a
// null context and with an output of another node. Each call must return false and leave the four
// stored channels as they were.
TEST_F(ProceduralEval, NoDataAndAnotherNodesOutputAreRefused)
{
    struct Case {
        char const* type;
        tq::quelt_sdk::interfaces::NodeEvalProc eval;
    };
    Case const cases[] = {
        {"color", &colorEval},   {"checker", &checkerEval},     {"grid", &gridEval},
        {"randomColor", &randomColorEval}, {"triplanar", &triplanarEval}, {"noise", &noiseEval},
    };
    // Being a randomColor itself, this node makes that case the strict one: the type matches
    // there, so the refusal has to rest on which node owns the output.
    impl::Node* other = make("randomColor", "other");
    ASSERT_TRUE(other->nodePrep());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        impl::Node* node = make(c.type);
        ASSERT_TRUE(node->nodePrep());
        EXPECT_EQ(node->fnNodeEval(), c.eval);
        Rgbad value{-1, -1, -1, -1};
        EvalCtx served = asking(out(node, "outColor"), node);
        EXPECT_TRUE(c.eval(&served, &value));
        Rgbad const answered = value;
        EvalCtx noData = asking(out(node, "outColor"), nullptr);
        EXPECT_FALSE(c.eval(&noData, &value));
        EXPECT_FALSE(c.eval(nullptr, &value));
        EvalCtx foreign = asking(out(other, "outColor"), node);
        EXPECT_FALSE(c.eval(&foreign, &value));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(value[i], answered[i]) << i; // the refusals wrote nothing
        scene->removeNode(node);
    }
}

} // namespace
} // namespace procedural_texture_test
