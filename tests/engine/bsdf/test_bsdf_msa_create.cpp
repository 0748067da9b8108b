// Building the microfacet lobe from material nodes: which creator a node and
// a role lead to, the interior depth, the sheet index, the multiple-
// scattering switch and the smoothness bounds.

#include "tests/engine/bsdf_msa_fixture.h"

#include "nodes/spectral/complex_ior.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using namespace engine_test;
using tq::math::Rgbad;
using tq::quelt_sdk::AttrType;
using Pair = tq::math::VecT<2ull, double>;

// Measured data set on a "complexIor" node's buffers, chosen by name.
std::vector<Pair> const glassN{{{380, 1.53}}, {{450, 1.52}}, {{550, 1.51}}, {{650, 1.505}}, {{725, 1.5}}};
// Extinction is tiny but above zero, so the data still describes a glass that absorbs. That lets
// the dielectric tests tell a lobe that uses the extinction (depth becomes largest) from one told
// to ignore it (the node's own depth stays).
std::vector<Pair> const glassK{{{380, 1e-7}}, {{725, 1e-8}}};
std::vector<Pair> const metalN{{{380, 0.2}}, {{450, 0.18}}, {{550, 0.2}}, {{650, 0.25}}, {{725, 0.3}}};
std::vector<Pair> const metalK{{{380, 2.0}}, {{550, 3.0}}, {{725, 4.0}}};
// A single sample. complexIor() hands it out for any name other than glass or metal, and the
// "failed load" case expects a lobe without complex data from it.
std::vector<Pair> const tooFew{{{500, 1.5}}};

// Wraps a vector without copying it, with count in pairs and not in bytes. The vectors passed in
// live at namespace scope, so the view outlasts the nodes that hold it; a temporary vector would
// leave ptr dangling. The const_cast is there only because ptr is not const: the data is declared
// const, so writing through the view would be undefined.
tq::BufRef viewOf(std::vector<Pair> const& pairs)
{
    tq::BufRefT<Pair> r;
    r.ptr = const_cast<Pair*>(pairs.data());
    r.count = pairs.size();
    return r;
}

// Supplies small node types whose defaults the tests know by heart, and helpers that bring a node
// to the state create() expects: node() makes one and links its procedures, complexIor() also
// fills and prepares it, and set() changes an input afterwards.
class BsdfMSACreate : public MaterialNodesTest {
protected:
    void SetUp() override
    {
        MaterialNodesTest::SetUp();
        // The defaults here are the source of the expected numbers below: depth 3 becomes 0.03,
        // the layer's ior 1.35 becomes the sheet index, and roughness 0 becomes smoothness 0.999.
        // Changing one of them means changing the matching expectation. Each concrete lobe type
        // takes roughness, anisotropy and rotation from lobeSurface and its family from the other
        // bases.
        ASSERT_TRUE(sdk->parseDefs(String(R"({
            "lobeSurface": {
                "abstract": true,
                "inputs": {
                    "roughness": { "type": "real", "value": 0 },
                    "anisotropy": { "type": "real", "value": 0 },
                    "rotation": { "type": "real", "value": 0 },
                    "thinFilm": { "type": "node" }
                }
            },
            "lobeConductor": {
                "bases": [ "conductor", "lobeSurface" ],
                "inputs": { "reflectance": { "type": "rgba", "value": { "r": 0.5, "g": 0.5, "b": 0.5, "a": 1 } } }
            },
            "lobeDielectric": {
                "bases": [ "dielectric", "lobeSurface" ],
                "inputs": {
                    "ior": { "type": "real", "value": 1.51 },
                    "abbe": { "type": "real", "value": 59 },
                    "dispersion": { "type": "bool", "value": false },
                    "transmittance": { "type": "rgba", "value": { "r": 0.9, "g": 0.9, "b": 0.9, "a": 1 } },
                    "depth": { "type": "real", "value": 3 },
                    "scattering": { "type": "node" }
                }
            },
            "lobeLayer": {
                "bases": [ "material", "lobeSurface" ],
                "inputs": {
                    "ior": { "type": "real", "value": 1.35 },
                    "multiScattering": { "type": "bool", "value": true }
                }
            },
            "lobeComplexMaterial": {
                "bases": [ "complexIor", "material", "lobeSurface" ],
                "inputs": { "dispersion": { "type": "bool", "value": false } }
            },
            "lobeTexture": { "outputs": { "out": { "type": "rgba" } } }
        })")));
        // Procedures are looked up by type name plus a suffix, so the texture type needs entries
        // of its own even though they do nothing. The table is filled before a test makes its
        // first node, because node() links against it.
        auto& lib = materialTestProcedures();
        lib.add("lobeTextureInit", reinterpret_cast<void*>(&noInit));
        lib.add("lobeTextureFree", reinterpret_cast<void*>(&noFree));
        // The types of this document derived from "complexIor" run its
        // procedures, as the core types do.
        lib.add("complexIorInit", reinterpret_cast<void*>(&complexIorInit));
        lib.add("complexIorPrep", reinterpret_cast<void*>(&complexIorPrep));
        lib.add("complexIorEval", reinterpret_cast<void*>(&complexIorEval));
        lib.add("complexIorFree", reinterpret_cast<void*>(&complexIorFree));
    }

    // Makes a node under a fresh name (n0, n1, ...) and links it to the test's procedure table.
    // The handle is also stored in keep, so a caller may use the result as a temporary, as in
    // complexIor("metal").output(...), without the node going away while another is connected to
    // it. EXPECT is used because ASSERT needs a function returning void; a null node is therefore
    // reported, and the helper carries on.
    Node node(char const* type)
    {
        Node n(sdk->createNode(String(type), String((std::string("n") + std::to_string(counter++)).c_str()),
                               String()));
        EXPECT_FALSE(n.isNull()) << type;
        if (auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(n.get()))
            internal->initLibInfo(&materialTestProcedures());
        keep.push_back(n);
        return n;
    }

    // A node of the complex-IOR family, with the core library's complex-IOR
    // procedures, holding the named data set in its buffers and prepared as
    // a render prepares it.
    Node complexIor(char const* data, bool ignoreK = false, char const* type = "complexIor")
    {
        Node n = node(type);
        // A type of this document gets its procedures only after it was
        // made, so its Init has not run yet.
        if (!n.data()) {
            // Init has to run before the inputs are set and Prep is called. The check on data()
            // keeps it from running twice on a node that already went through it.
            EXPECT_TRUE(n.get()->nodeInit()) << type;
        }
        // Three outcomes from two flags: glass takes glassN and glassK, metal takes metalN and
        // metalK, and any other name takes tooFew together with glassK. A misspelt name thus gives
        // the failing set and no error here.
        bool const glass = std::strcmp(data, "glass") == 0;
        bool const metal = std::strcmp(data, "metal") == 0;
        EXPECT_TRUE(n.findInput(String("type")).set(String("data")));
        EXPECT_TRUE(n.findInput(String("iorN")).set(viewOf(glass ? glassN : metal ? metalN : tooFew)));
        EXPECT_TRUE(n.findInput(String("iorK")).set(viewOf(metal ? metalK : glassK)));
        EXPECT_TRUE(n.findInput(String("ignoreK")).set(ignoreK));
        // Prep comes last because it works from the inputs set above. It is expected to succeed
        // even for the one-sample set, so a failed load shows up only later, as a lobe whose
        // complexIor is not present.
        EXPECT_TRUE(n.nodePrep()) << type;
        return n;
    }

    // T is deduced from the argument, so the call site chooses the type stored: 5.0 for a real,
    // true for a bool.
    template <class T>
    static void set(Node& n, char const* input, T value)
    {
        EXPECT_TRUE(n.findInput(String(input)).set(value)) << input;
    }

    // Starts at 0 for each test, since the framework builds a new fixture object every time; names
    // need to differ only within one test.
    int counter = 0;
};

// The depth expected where no finite depth applies: interiors that absorb by measured extinction,
// and layers or sheets that are not over a medium.
constexpr float largest = std::numeric_limits<float>::max();

// The visible result of one create() call. The tables below fill it by position, so reordering the
// three leading flags would still compile and silently change what is checked.
struct Expect {
    bool dielectric;
    bool complexData;
    bool dispersion;
    float depth;
    float sheetIor;
    bool multipleScattering;
};

void expectLobe(BsdfMSA const& lobe, Expect const& e, std::string const& name)
{
    EXPECT_EQ(lobe.microfacet.isDielectric, e.dielectric) << name;
    EXPECT_EQ(lobe.microfacet.complexIor.present(), e.complexData) << name;
    EXPECT_EQ(lobe.microfacet.dispersionOn, e.dispersion) << name;
    // Depth is the node's value scaled by a hundredth (3 gives 0.03), so it is compared with a few
    // units of rounding allowed. The sheet index is a plain copy of the input and must match
    // exactly.
    EXPECT_FLOAT_EQ(lobe.medium.depth, e.depth) << name;
    EXPECT_EQ(lobe.sheetIor, e.sheetIor) << name;
    EXPECT_EQ(lobe.multipleScattering, e.multipleScattering) << name;
}

// Walks the node families through the roles. Fields are preset to unusual values where the point
// is whether create() overwrites them or leaves them alone, so a preset just before a create()
// call is part of the check.
TEST_F(BsdfMSACreate, RolesAndNodesChooseTheCreator)
{
    constexpr std::uint32_t layerOverMedium = 0, layer = 1, sheetLayer = 2, substrate = 3, sheetSubstrate = 4;

    // Conductors: plain, textured, and from measured data.
    {
        Node plain = node("lobeConductor");
        BsdfMSA lobe;
        // Together with the textured case, which keeps the lobe's initial true, this shows that a
        // conductor leaves the switch as it finds it.
        lobe.multipleScattering = false;
        lobe.create(plain, substrate);
        expectLobe(lobe, {false, false, false, 0.f, 0.f, false}, "plain conductor");
        EXPECT_TRUE(lobe.microfacet.conductorFromVacuum);
        EXPECT_FALSE(lobe.onHasTextureReflectance());

        Node textured = node("lobeConductor");
        Node texture = node("lobeTexture");
        ASSERT_TRUE(textured.findInput(String("reflectance")).connect(texture.output(String("out"))));
        BsdfMSA t;
        t.create(textured, substrate);
        expectLobe(t, {false, false, false, 0.f, 0.f, true}, "textured conductor");
        EXPECT_TRUE(t.onHasTextureReflectance());

        Node measured = node("lobeConductor");
        // The reflectance is connected here too, yet the lobe must not count as textured: a
        // complex-IOR source is taken over as data, which also clears conductorFromVacuum.
        ASSERT_TRUE(measured.findInput(String("reflectance")).connect(complexIor("metal").output(String("outValue"))));
        BsdfMSA m;
        m.create(measured, substrate);
        expectLobe(m, {false, true, false, 0.f, 0.f, true}, "measured conductor");
        EXPECT_FALSE(m.microfacet.conductorFromVacuum);
        EXPECT_FALSE(m.onHasTextureReflectance());
    }
    // Dielectrics: dispersion, and the index taken from measured data.
    {
        Node glass = node("lobeDielectric");
        BsdfMSA plain;
        plain.create(glass, substrate);
        expectLobe(plain, {true, false, false, 0.03f, 0.f, true}, "plain dielectric");
        // Without dispersion the two ends of the table are the same number, hence the exact
        // comparison. With dispersion on, entry 0 must be the larger, as the index of glass falls
        // towards longer wavelengths.
        EXPECT_EQ(plain.microfacet.cache.iorSpectrum[0], plain.microfacet.cache.iorSpectrum[255]);
        EXPECT_FLOAT_EQ(plain.microfacet.cache.iorSpectrum[100], 1.51f);

        set(glass, "dispersion", true);
        BsdfMSA dispersive;
        dispersive.create(glass, substrate);
        expectLobe(dispersive, {true, false, true, 0.03f, 0.f, true}, "dispersive dielectric");
        EXPECT_GT(dispersive.microfacet.cache.iorSpectrum[0], dispersive.microfacet.cache.iorSpectrum[255]);

        set(glass, "depth", 5.0);
        set(glass, "dispersion", false);
        for (bool ignoreK : {false, true}) {
            // A new node for each pass, so its depth is the default 3 and the ignoreK pass expects
            // 0.03.
            Node withData = node("lobeDielectric");
            ASSERT_TRUE(
                withData.findInput(String("ior")).connect(complexIor("glass", ignoreK).output(String("outValue"))));
            BsdfMSA d;
            d.create(withData, substrate);
            // Without ignoreK the interior absorbs by the data's extinction;
            // with it, the ordinary colour and depth (3 cm) stay.
            expectLobe(d, {true, true, false, ignoreK ? 0.03f : largest, 0.f, true},
                       ignoreK ? "measured index, ignoreK" : "measured index");
            // Two separate uses of the data: the microfacet part holds it in both passes, while
            // the medium points to it only when the extinction is to absorb light.
            EXPECT_EQ(d.medium.complexIor != nullptr, !ignoreK);
        }
        Node failed = node("lobeDielectric");
        ASSERT_TRUE(failed.findInput(String("ior")).connect(complexIor("none").output(String("outValue"))));
        BsdfMSA f;
        f.create(failed, substrate);
        expectLobe(f, {true, false, false, 0.03f, 0.f, true}, "failed load");
    }
    // Measured-data materials in every role.
    {
        struct Case {
            char const* data;
            std::uint32_t role;
            Expect expect;
        };
        // The role is decided before the data: metal builds a conductor only as the substrate, and
        // in the layer roles it becomes a dielectric like glass. Dispersion is switched on for
        // every row but survives only for glass as the substrate.
        Case const cases[] = {
            {"glass", substrate, {true, true, true, largest, 0.f, false}},
            {"glass", layer, {true, true, false, largest, 0.f, false}},
            {"glass", sheetSubstrate, {true, true, false, largest, 0.f, false}},
            {"metal", substrate, {false, true, false, 0.f, 0.f, false}},
            {"metal", layer, {true, true, false, largest, 0.f, false}},
            {"metal", sheetLayer, {true, true, false, largest, 0.f, false}},
        };
        for (Case const& c : cases) {
            Node n = complexIor(c.data, false, "lobeComplexMaterial");
            set(n, "dispersion", true);
            BsdfMSA lobe;
            // Presets that separate "written" from "left alone": the sheet index must drop from 9
            // to 0 in each row, while the switch must stay false.
            lobe.multipleScattering = false;
            lobe.sheetIor = 9.f;
            lobe.create(n, c.role);
            expectLobe(lobe, c.expect, std::string(c.data) + " role " + std::to_string(c.role));
        }
    }
    // Layers and sheets.
    {
        Node coat = node("lobeLayer");
        BsdfMSA over;
        over.create(coat, layerOverMedium);
        expectLobe(over, {true, false, false, 0.f, 0.f, true}, "layer over a medium");
        for (std::uint32_t role : {layer, sheetLayer, sheetSubstrate}) {
            BsdfMSA thin;
            thin.create(coat, role);
            expectLobe(thin, {true, false, false, largest, 1.35f, true}, "layer role " + std::to_string(role));
            // A thin layer lets light through without bending it, so it is transparent but not
            // refractive. Its index is kept in sheetIor instead.
            EXPECT_TRUE(thin.onTransparent());
            EXPECT_FALSE(thin.onRefractive());
        }
        set(coat, "multiScattering", false);
        BsdfMSA single;
        single.create(coat, layer);
        EXPECT_FALSE(single.multipleScattering);

        // A role past the last builds nothing but the sheet index.
        BsdfMSA kept;
        // The lobe is first filled as a layer so that leftovers can be seen: after role 7 the
        // sheet index has gone from 1.35 to 0, but the dielectric flag and the depth are still the
        // layer's, although the second node is a conductor.
        kept.create(coat, layer);
        kept.create(node("lobeConductor"), 7);
        expectLobe(kept, {true, false, false, largest, 0.f, false}, "role 7");
    }
}

TEST_F(BsdfMSACreate, SmoothnessBounds)
{
    struct Case {
        char const* name;
        double roughness;
        double anisotropy;
        bool textured;
        float lowest, highest;
    };
    // Roughness is given in percent: 50 gives 1 - 0.5 = 0.5. Zero stops at 0.999 and not 1, so a
    // lobe keeps a roughness of at least 0.001. A connected input can vary over the surface, so
    // the bounds open to the full 0 to 1 and the 50 set before it no longer counts.
    Case const cases[] = {
        {"smooth", 0.0, 0.0, false, 0.999f, 0.999f},
        {"half", 50.0, 0.0, false, 0.5f, 0.5f},
        {"textured", 50.0, 0.0, true, 0.f, 1.f},
    };
    for (Case const& c : cases) {
        Node n = node("lobeDielectric");
        set(n, "roughness", c.roughness);
        set(n, "anisotropy", c.anisotropy);
        if (c.textured) {
            ASSERT_TRUE(n.findInput(String("roughness")).connect(valueOutput("rough", 0.3)));
        }
        BsdfMSA lobe;
        lobe.create(n, 3);
        EXPECT_NEAR(lobe.lowestSmoothness, c.lowest, 1e-6f) << c.name;
        EXPECT_NEAR(lobe.highestSmoothness, c.highest, 1e-6f) << c.name;
    }
    // Anisotropy spreads the pair: the bounds come from both axes.
    Node n = node("lobeConductor");
    set(n, "roughness", 40.0);
    set(n, "anisotropy", 80.0);
    BsdfMSA lobe;
    lobe.create(n, 3);
    // The expected bounds are taken from the cached pair, so the test does not depend on how
    // anisotropy splits the roughness. The rougher axis gives the lower bound: axes of 0.6 and 0.3
    // would give 0.4 and 0.7.
    float2 const r = lobe.microfacet.cache.cachedRoughness;
    EXPECT_LT(lobe.lowestSmoothness, lobe.highestSmoothness);
    EXPECT_FLOAT_EQ(lobe.lowestSmoothness, 1.f - std::max(r.x, r.y));
    EXPECT_FLOAT_EQ(lobe.highestSmoothness, 1.f - std::min(r.x, r.y));
}

// Nodes as the core definitions make them, untouched: what their defaults
// build in each role.
TEST_F(BsdfMSACreate, CoreDefinitionsBuildTheirDefaultLobes)
{
    struct Case {
        char const* type;
        std::uint32_t role;
        Expect expect;
        float smoothness; // both bounds
    };
    // Roughness 80 on a conductor, 15 on a complex material, 0 elsewhere.
    Case const cases[] = {
        {"conductor", 3, {false, false, false, 0.f, 0.f, false}, 0.2f},
        {"dielectric", 3, {true, false, false, 0.03f, 0.f, true}, 0.999f},
        {"layer", 0, {true, false, false, 0.f, 0.f, true}, 0.999f},
        {"layer", 1, {true, false, false, largest, 1.35f, true}, 0.999f},
        {"sheet", 2, {true, false, false, largest, 1.51f, true}, 0.999f},
        {"sheet", 4, {true, false, false, largest, 1.51f, true}, 0.999f},
        {"complexMaterial", 3, {true, true, false, largest, 0.f, false}, 0.85f},
    };
    for (Case const& c : cases) {
        std::string const name = std::string(c.type) + " role " + std::to_string(c.role);
        // complexMaterial needs a data set before it can build anything, so it goes through
        // complexIor(); the other types are used exactly as created.
        Node n = std::strcmp(c.type, "complexMaterial") == 0 ? complexIor("glass", false, c.type) : node(c.type);
        BsdfMSA lobe;
        // Starting from false shows which types switch multiple scattering on themselves: the
        // dielectric, layer and sheet rows expect true, while the conductor and complexMaterial
        // rows keep the false set here.
        lobe.multipleScattering = false;
        lobe.create(n, c.role);
        expectLobe(lobe, c.expect, name);
        EXPECT_NEAR(lobe.lowestSmoothness, c.smoothness, 1e-6f) << name;
        EXPECT_NEAR(lobe.highestSmoothness, c.smoothness, 1e-6f) << name;
    }

    // The dielectric's index, 1.51, is the same at every wavelength until
    // dispersion is switched on.
    Node glass = node("dielectric");
    BsdfMSA plain;
    plain.create(glass, 3);
    EXPECT_FLOAT_EQ(plain.microfacet.cache.iorSpectrum[0], 1.51f);
    EXPECT_FLOAT_EQ(plain.microfacet.cache.iorSpectrum[255], 1.51f);
    set(glass, "dispersion", true);
    BsdfMSA dispersive;
    dispersive.create(glass, 3);
    EXPECT_GT(dispersive.microfacet.cache.iorSpectrum[0], dispersive.microfacet.cache.iorSpectrum[255]);
}

} // namespace
