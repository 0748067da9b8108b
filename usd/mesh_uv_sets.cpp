// Which primvars of a mesh become UV sets. Only the value's array type and
// interpolation admit a primvar; its name plays no part, and whether a
// three-component, half or double primvar gives a set is left to the
// flattening into float pairs, which refuses every other element type.

#include "usd/mesh_uv_sets.h"

#include "core/system/tq_logging.h"
#include "usd/importer_usd_util.h"

namespace tq::quelt_sdk {

namespace {

char const* const admittedInterpolations[] = {"varying", "uniform", "vertex", "faceVarying"};

char const* const coordinateTypeNames[] = {
    "Vec2f[]",      "Vec2h[]",      "Vec2d[]",      "Vec3f[]",      "Vec3h[]",      "Vec3d[]",
    "texCoord2f[]", "texCoord2h[]", "texCoord2d[]", "texCoord3f[]", "texCoord3h[]", "texCoord3d[]",
};

template <class List, class Value>
bool listed(List const& list, Value const& value)
{
    for (char const* const entry : list)
        if (value == entry)
            return true;
    return false;
}

} // namespace

UvSets readUvSets(usd::UsdGeomPrimvarsAPI const& primvars, std::uint32_t usedPoints, std::uint32_t faceVertexTotal,
                  usd::UsdTimeCode time)
{
    UvSets sets;
    for (usd::UsdGeomPrimvar const& primvar : primvars.GetPrimvarsWithValues()) {
        if (!primvar.GetAttr().HasValue())
            continue;
        usd::SdfValueTypeName const typeName = primvar.GetTypeName();
        if (!typeName.IsArray())
            continue;
        usd::TfToken const interpolation = primvar.GetInterpolation();
        usd::TfToken const stripped = usd::UsdGeomPrimvar::StripPrimvarsName(primvar.GetPrimvarName());
        if (!listed(admittedInterpolations, interpolation) || !listed(coordinateTypeNames, typeName))
            continue;

        UvSet candidate;
        candidate.name = String(stripped.GetText(), 0);
        candidate.interp = String(interpolation.GetText(), 0);
        sets.push_back(candidate);
        UvSet& set = sets.back();
        set.valid = primvar.ComputeFlattened(&set.uvs, time) && !set.uvs.empty();
        if (set.valid) {
            set.usage = chooseUsage(set.uvs.size(), usedPoints, faceVertexTotal);
            set.valid = set.usage != Usage::None;
        }
        if (!set.valid) {
            sets.pop_back();
            continue;
        }
        if (logDebugEnv())
            logCustomTs("uvset %llu | name: %s | uvs: %llu | interp: %s | usage: %s",
                        static_cast<unsigned long long>(sets.size() - 1), set.name.buf(),
                        static_cast<unsigned long long>(set.uvs.size()), set.interp.buf(), usageText(set.usage));
    }
    return sets;
}

} // namespace tq::quelt_sdk
