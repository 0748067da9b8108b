// The subdivision attributes of a mesh as OpenSubdiv's scheme and options.

#include "engine/geometry/mesh_subdivision.h"

#include "core/system/tq_logging.h"

#include <initializer_list>

namespace tq::quelt {

namespace {

using Sdc = OpenSubdiv::Sdc::Options;

// One row of a lookup table: the attribute text to match and the enum value it stands for. The
// name is kept as a bare pointer, so it has to outlive the row; the string literals used below do.
template <class E>
struct Choice {
    char const* name;
    E value;
};

// The first choice whose name equals the text in any letter case; false,
// leaving `out`, when none does.
template <class E>
bool choose(E& out, String const& text, std::initializer_list<Choice<E>> choices)
{
    // Names are matched whole, so "corners" selects neither "cornersOnly" nor "cornersPlus1".
    for (Choice<E> const& c : choices) {
        if (text.compareNoCase(String(c.name)) == 0) {
            out = c.value;
            return true;
        }
    }
    return false;
}

String attributeText(MeshState const& state, char const* name)
{
    return subdivisionAttribute(state.subdivision, name).asString();
}

} // namespace

OpenSubdiv::Sdc::SchemeType setSubdivideOptions(OpenSubdiv::Sdc::Options& options, MeshState const& state)
{
    String const boundary = attributeText(state, "vtxBoundaryInterp");
    String const faceVarying = attributeText(state, "fvarLinearInterp");
    String const triangles = attributeText(state, "triSubdiv");
    String scheme = attributeText(state, "scheme");
    // Replaced before the lookup at the end, so "loop" in any letter case comes back as
    // SCHEME_CATMARK without an error message.
    if (scheme.compareNoCase(String("loop")) == 0)
        scheme = String("catmark");

    // Each lookup starts from the value already in the options and writes back only on a match, so
    // an unknown text leaves that field alone and the remaining attributes are still processed.
    Sdc::VtxBoundaryInterpolation b = options.GetVtxBoundaryInterpolation();
    if (choose<Sdc::VtxBoundaryInterpolation>(b, boundary,
                                              {{"none", Sdc::VTX_BOUNDARY_NONE},
                                               {"edgesOnly", Sdc::VTX_BOUNDARY_EDGE_ONLY},
                                               {"edgesAndCorners", Sdc::VTX_BOUNDARY_EDGE_AND_CORNER}}))
        options.SetVtxBoundaryInterpolation(b);
    else
        logError("Unknown SubD vtxBoundaryInterp value: %s.", boundary.buf());

    Sdc::FVarLinearInterpolation f = options.GetFVarLinearInterpolation();
    if (choose<Sdc::FVarLinearInterpolation>(f, faceVarying,
                                             {{"none", Sdc::FVAR_LINEAR_NONE},
                                              {"cornersOnly", Sdc::FVAR_LINEAR_CORNERS_ONLY},
                                              {"cornersPlus1", Sdc::FVAR_LINEAR_CORNERS_PLUS1},
                                              {"cornersPlus2", Sdc::FVAR_LINEAR_CORNERS_PLUS2},
                                              {"boundaries", Sdc::FVAR_LINEAR_BOUNDARIES},
                                              {"all", Sdc::FVAR_LINEAR_ALL}}))
        options.SetFVarLinearInterpolation(f);
    else
        logError("Unknown SubD fvarLinearInterp value: %s.", faceVarying.buf());

    // OpenSubdiv applies this rule only to triangles under Catmull-Clark; it is set here whatever
    // the scheme turns out to be.
    Sdc::TriangleSubdivision t = options.GetTriangleSubdivision();
    if (choose<Sdc::TriangleSubdivision>(t, triangles,
                                         {{"smooth", Sdc::TRI_SUB_SMOOTH}, {"catmark", Sdc::TRI_SUB_CATMARK}}))
        options.SetTriangleSubdivision(t);
    else
        logError("Unknown SubD triSubdiv value: %s.", triangles.buf());

    // No attribute is read for this one: it overrides whatever the caller's options held.
    options.SetCreasingMethod(Sdc::CREASE_CHAIKIN);

    // The start value doubles as the fallback: an unknown scheme logs an error and still returns
    // Catmull-Clark, so the caller gets a usable type and no failure signal.
    OpenSubdiv::Sdc::SchemeType type = OpenSubdiv::Sdc::SCHEME_CATMARK;
    if (!choose<OpenSubdiv::Sdc::SchemeType>(
            type, scheme, {{"catmark", OpenSubdiv::Sdc::SCHEME_CATMARK}, {"bilinear", OpenSubdiv::Sdc::SCHEME_BILINEAR}}))
        logError("Unknown SubD scheme value: %s.", scheme.buf());
    return type;
}

} // namespace tq::quelt
