// The subdivision attributes of a mesh as OpenSubdiv's scheme and options:
// the values each attribute offers in any letter case, the ones read as
// others, and what an unknown or missing value costs.

#include "engine/geometry/mesh_subdivision.h"

#include "tests/engine/geometry_fixture.h"
#include "tests/support/log_capture.h"

#include <string>
#include <vector>

namespace {

using geometry_test::GeometryScene;
using OpenSubdiv::Sdc::Options;
using OpenSubdiv::Sdc::SchemeType;
using tq::LogType;
using tq::String;
using tq::quelt::MeshState;
using tq::quelt::setSubdivideOptions;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

// Adds no members of its own: the name groups the tests, and each one gets the scene set up by
// GeometryScene.
class SubdivideOptions : public GeometryScene {};

// Each case changes at most one attribute of a newly made mesh node, then checks the returned
// scheme, all four options and the error log, so an attribute that disturbs another option shows
// up too.
TEST_F(SubdivideOptions, AttributesToSchemeAndOptions)
{
    struct Case {
        char const* attribute;
        char const* value;
        SchemeType scheme;
        Options::VtxBoundaryInterpolation boundary;
        Options::FVarLinearInterpolation faceVarying;
        Options::TriangleSubdivision triangles;
        // The error logged, or null for none.
        char const* message;
    };
    // These four are what a mesh node yields with its attributes untouched. A row repeats them for
    // whatever it does not vary, and the first row checks them all together.
    auto const S = OpenSubdiv::Sdc::SCHEME_CATMARK;
    auto const B = Options::VTX_BOUNDARY_EDGE_AND_CORNER;
    auto const F = Options::FVAR_LINEAR_CORNERS_PLUS2;
    auto const T = Options::TRI_SUB_CATMARK;
    // The texts loop and uniform are taken without an error, yet still give Catmark and Chaikin.
    // An unknown option text logs one error and leaves the option as the constructor of Options
    // set it, not at the node's default: quad ends at FVAR_LINEAR_ALL instead of F, and corners at
    // VTX_BOUNDARY_NONE instead of B.
    Case const cases[] = {
        {nullptr, nullptr, S, B, F, T, nullptr},
        {"vtxBoundaryInterp", "EDGESONLY", S, Options::VTX_BOUNDARY_EDGE_ONLY, F, T, nullptr},
        {"vtxBoundaryInterp", "edgesonly", S, Options::VTX_BOUNDARY_EDGE_ONLY, F, T, nullptr},
        {"vtxBoundaryInterp", "None", S, Options::VTX_BOUNDARY_NONE, F, T, nullptr},
        {"scheme", "loop", S, B, F, T, nullptr},
        {"scheme", "LoOp", S, B, F, T, nullptr},
        {"scheme", "Bilinear", OpenSubdiv::Sdc::SCHEME_BILINEAR, B, F, T, nullptr},
        {"scheme", "", S, B, F, T, "Unknown SubD scheme value: ."},
        {"creaseMethod", "uniform", S, B, F, T, nullptr},
        {"fvarLinearInterp", "quad", S, B, Options::FVAR_LINEAR_ALL, T, "Unknown SubD fvarLinearInterp value: quad."},
        {"fvarLinearInterp", "BOUNDARIES", S, B, Options::FVAR_LINEAR_BOUNDARIES, T, nullptr},
        {"triSubdiv", "Smooth", S, B, F, Options::TRI_SUB_SMOOTH, nullptr},
        {"triSubdiv", "loop", S, B, F, T, "Unknown SubD triSubdiv value: loop."},
        {"vtxBoundaryInterp", "corners", S, Options::VTX_BOUNDARY_NONE, F, T,
         "Unknown SubD vtxBoundaryInterp value: corners."},
    };
    for (Case const& c : cases) {
        // The defaults row holds null for both texts, so they may be joined only when an attribute
        // is named.
        std::string const what = c.attribute ? std::string(c.attribute) + "=" + c.value : "defaults";
        Node node = make("mesh", "m");
        Input subdivision = node.findInput(String("subdivision"));
        ASSERT_FALSE(subdivision.isNull());
        if (c.attribute) {
            ASSERT_TRUE(subdivision.input(String(c.attribute)).set(String(c.value))) << what;
        }
        MeshState state;
        state.subdivision = subdivision;
        Options options;
        // Opened after the attribute is set, so the counts below belong to the call under test.
        tq_test::LogCapture log;
        EXPECT_EQ(setSubdivideOptions(options, state), c.scheme) << what;
        EXPECT_EQ(options.GetVtxBoundaryInterpolation(), c.boundary) << what;
        EXPECT_EQ(options.GetFVarLinearInterpolation(), c.faceVarying) << what;
        EXPECT_EQ(options.GetTriangleSubdivision(), c.triangles) << what;
        // A new Options starts at CREASE_UNIFORM, so this shows that the call writes the method
        // itself, even in the row that asks for uniform.
        EXPECT_EQ(options.GetCreasingMethod(), Options::CREASE_CHAIKIN) << what;
        if (c.message) {
            EXPECT_TRUE(log.has(LogType::Error, c.message)) << what << "\n" << log.dump();
            // The text alone could hide a second error, for instance one from an attribute the
            // case left alone; the count rules that out.
            EXPECT_EQ(log.count(LogType::Error), 1u) << what << "\n" << log.dump();
        } else {
            EXPECT_EQ(log.count(LogType::Error), 0u) << what << "\n" << log.dump();
        }
        // The next case makes a mesh with the same name, so this one is taken away first.
        sdk.removeNode(node);
    }
}

// Without attributes every text is empty: four messages, and each field
// keeps what it came in with.
TEST_F(SubdivideOptions, MissingAttributesKeepWhatCameIn)
{
    // The subdivision input stays as constructed, so no attribute can be found through it.
    MeshState state;
    Options options;
    // Differs from the constructor's VTX_BOUNDARY_NONE; otherwise a reset to the default would
    // look the same as a value left alone.
    options.SetVtxBoundaryInterpolation(Options::VTX_BOUNDARY_EDGE_ONLY);
    tq_test::LogCapture log;
    // The scheme is returned, not stored in the options, so there is no earlier value to keep and
    // Catmark is the fallback.
    EXPECT_EQ(setSubdivideOptions(options, state), OpenSubdiv::Sdc::SCHEME_CATMARK);
    EXPECT_EQ(options.GetVtxBoundaryInterpolation(), Options::VTX_BOUNDARY_EDGE_ONLY);
    EXPECT_EQ(options.GetFVarLinearInterpolation(), Options::FVAR_LINEAR_ALL);
    // The crease method is the exception: it changes from the constructor's uniform to Chaikin,
    // and no message below concerns it.
    EXPECT_EQ(options.GetCreasingMethod(), Options::CREASE_CHAIKIN);
    for (char const* message : {"Unknown SubD vtxBoundaryInterp value: .", "Unknown SubD fvarLinearInterp value: .",
                                "Unknown SubD triSubdiv value: .", "Unknown SubD scheme value: ."})
        EXPECT_TRUE(log.has(LogType::Error, message)) << message << "\n" << log.dump();
}

// A subdivision node on the override is read in place of the mesh's own
// attributes, through the input the build resolves it to.
TEST_F(SubdivideOptions, OverrideNodeIsReadInstead)
{
    Node node = place("mesh", "m");
    Input own = node.findInput(String("subdivision"));
    // The two nodes disagree on the scheme, so the result tells which of them was read.
    ASSERT_TRUE(own.input(String("scheme")).set(String("catmark")));
    Node chosen = make("subdivision", "s");
    ASSERT_TRUE(chosen.input(String("scheme")).set(String("bilinear")));
    ASSERT_TRUE(chosen.input(String("fvarLinearInterp")).set(String("none")));
    ASSERT_TRUE(own.input(String("override")).set(chosen));
    tq::quelt::Mesh mesh;
    // The override has to be connected before this build, because the build fills the state that
    // the options are then read from.
    ASSERT_TRUE(mesh.createOrUpdate(pathsTo(node)[0], false));
    Options options;
    EXPECT_EQ(setSubdivideOptions(options, mesh.state), OpenSubdiv::Sdc::SCHEME_BILINEAR);
    EXPECT_EQ(options.GetFVarLinearInterpolation(), Options::FVAR_LINEAR_NONE);
}

} // namespace
