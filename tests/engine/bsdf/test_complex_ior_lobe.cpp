// Measured data reaching the microfacet lobe through the core library's own
// complex-IOR node: the lobe a conductor builds from a built-in medium holds
// that medium's index across the visible range.

#include "tests/engine/scene_nodes_fixture.h"

#include "engine/bsdf/bsdf_msa.h"

#include <gtest/gtest.h>

namespace {

using namespace tq::quelt;
using engine_test::SceneNodesTest;
using tq::String;
using tq::quelt_sdk::Node;

class ComplexIorLobe : public SceneNodesTest {
protected:
    // A node of the core document with the core library's procedures.
    Node core(char const* type, char const* name)
    {
        Node node(sdk->createNode(String(type), String(name), String()));
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }
};

TEST_F(ComplexIorLobe, ConductorFedByGoldHoldsGoldsIndex)
{
    constexpr std::uint32_t substrate = 3;
    Node ior = core("complexIor", "gold");
    ASSERT_TRUE(ior.nodePrep());
    Node metal = core("conductor", "metal");
    ASSERT_TRUE(metal.findInput(String("reflectance")).connect(ior.output(String("outColor"))));

    BsdfMSA lobe;
    lobe.create(metal, substrate);
    ComplexIor const& index = lobe.microfacet.complexIor;
    ASSERT_TRUE(index.present());
    EXPECT_FALSE(lobe.microfacet.isDielectric);
    // Gold reflects red and absorbs blue: from 400 to 700 nm n falls from
    // about 1.53 to 0.17 and k rises from 1.84 to 3.89 in the built-in table.
    unsigned const blue = 15; // 400 nm
    unsigned const red = 237; // 700 nm
    EXPECT_NEAR(index.nTable[blue], 1.527, 0.02);
    EXPECT_NEAR(index.nTable[red], 0.169, 0.02);
    EXPECT_NEAR(index.kTable[blue], 1.839, 0.02);
    EXPECT_NEAR(index.kTable[red], 3.887, 0.02);
}

} // namespace
