#include "engine/base/instance.h"

#include "engine/base/emitter.h"
#include "engine/base/intersector.h"
#include "engine/base/ray_masks.h"
#include "engine/util/fast_length.h"

#include "core/math/tq_math_mat.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace tq::quelt {

namespace {

// Whether two row magnitudes count as one scale: relative for scales of 1 and
// more, absolute below, and any two values at or below the smallest normal
// double are both "no scale".
bool sameScale(double a, double b) noexcept
{
    if (a <= DBL_MIN && b <= DBL_MIN)
        return true;
    double const difference = std::fabs(a - b);
    if ((a + b) * 0.5 >= 1.0)
        return difference < 5e-7 * (a + b);
    return difference < 1e-6;
}

double rowLength(Matrix4d const& m, int row) noexcept
{
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

double columnLength(Matrix4d const& m, int col) noexcept
{
    return std::sqrt(m.m[0][col] * m.m[0][col] + m.m[1][col] * m.m[1][col] + m.m[2][col] * m.m[2][col]);
}

// The general inverse works on the column-major SDK layout; the inverse of a
// transpose is the transpose of the inverse, so the row-major values pass
// through unchanged.
Matrix4d inverted(Matrix4d const& a) noexcept
{
    math::Mat4d m;
    std::memcpy(m.m, a.m, sizeof m.m);
    math::Mat4d const inv = m.inverse();
    Matrix4d r;
    std::memcpy(r.m, inv.m, sizeof r.m);
    return r;
}

Matrix4f rounded(Matrix4d const& a) noexcept
{
    Matrix4f r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = static_cast<float>(a.m[i][j]);
    return r;
}

} // namespace

Instance::Instance(Index index_, quelt_sdk::Path path_, std::uint64_t hash_, Intersector& intersector_,
                   Matrix4d const& matrix_, Material const& material_, ElementMaterials const& elementMaterials,
                   Flags flags_)
{
    initialize(index_, std::move(path_), hash_, intersector_, matrix_, material_, elementMaterials, flags_);
}

void Instance::initialize(Index index_, quelt_sdk::Path path_, std::uint64_t hash_, Intersector& intersector_,
                          Matrix4d const& matrix_, Material const& material_,
                          ElementMaterials const& elementMaterials, Flags flags_)
{
    path = std::move(path_);
    hash = hash_;
    index = index_;
    color = float4{0.f, 0.f, 0.f, 1.f};
    instancerIndex = ~std::uint64_t(0);
    update(intersector_, matrix_, material_, elementMaterials, flags_);
}

void Instance::update(Intersector& intersector_, Matrix4d const& matrix_, Material const& material_,
                      ElementMaterials const& elementMaterials, Flags flags_)
{
    intersector = &intersector_;
    material = &material_;
    flags = flags_;
    emitterData = nullptr;
    materialsPerElement.free();

    // An index buffer is outside data: an index past the geometry's elements
    // would size the table to gigabytes, so when the geometry knows its
    // element count such indices are left out (one warning per update).
    // Indices negative as 32-bit signed numbers are never used.
    std::uint64_t const elementCount = intersector_.onGetNumElements();
    std::uint64_t skipped = 0;
    auto usable = [&](unsigned int i) {
        if (static_cast<std::int32_t>(i) < 0)
            return false;
        if (elementCount != 0 && i >= elementCount) {
            ++skipped;
            return false;
        }
        return true;
    };

    std::int64_t largest = -1;
    for (unsigned b = 0; b < ElementMaterials::bucketCount; ++b) {
        for (auto const& node : elementMaterials.bucket(b)) {
            BufRefT<unsigned int> const& indices = node.value;
            for (std::uint64_t k = 0; k < indices.size(); ++k) {
                unsigned int const i = indices[k];
                if (usable(i))
                    largest = std::max<std::int64_t>(largest, i);
            }
        }
    }
    if (skipped != 0) {
        logWarning("%llu element material indices of \"%s\" are past its %llu elements and are ignored.",
                   static_cast<unsigned long long>(skipped), intersector_.name.buf(),
                   static_cast<unsigned long long>(elementCount));
    }

    if (largest >= 0) {
        if (materialsPerElement.create(static_cast<std::uint64_t>(largest) + 1)) {
            for (Material const*& slot : materialsPerElement)
                slot = nullptr;
            for (unsigned b = 0; b < ElementMaterials::bucketCount; ++b) {
                for (auto const& node : elementMaterials.bucket(b)) {
                    BufRefT<unsigned int> const& indices = node.value;
                    for (std::uint64_t k = 0; k < indices.size(); ++k) {
                        unsigned int const i = indices[k];
                        if (static_cast<std::int32_t>(i) >= 0 && i <= static_cast<std::uint64_t>(largest))
                            materialsPerElement[i] = node.key;
                    }
                }
            }
            for (Material const*& slot : materialsPerElement) {
                if (slot == nullptr)
                    slot = material;
            }
            intersector_.onUpdateMaterialsPerElement(materialsPerElement, material);
        } else {
            logError("Cannot allocate the element materials of \"%s\"; its instance keeps one material.",
                     intersector_.name.buf());
        }
    }

    updateMatrixes(matrix_, true);
}

bool Instance::updateMatrixes(Matrix4d const& m, bool setReference)
{
    if (setReference)
        referenceMatrix = m;

    // A zero (or NaN) scale on an axis would leave the transform without an
    // inverse, and every hit needs one.
    matrix = m;
    for (int i = 0; i < 3; ++i) {
        double& d = matrix.m[i][i];
        if (!(std::fabs(d) >= 1e-9))
            d = 1e-9;
    }

    double const w = std::fabs(matrix.m[3][3]);
    double const r0 = rowLength(matrix, 0) * w;
    double const r1 = rowLength(matrix, 1) * w;
    double const r2 = rowLength(matrix, 2) * w;
    // Area sampling of emitters holds only under one scale; 0 tells the
    // render preparation that this transform scales its axes differently.
    bool const uniform = sameScale(r0, r1) && sameScale(r1, r2) && sameScale(r0, r2);
    meanScale = uniform ? static_cast<float>((r0 + r1 + r2) / 3.0) : 0.f;

    axisScales = float3{static_cast<float>(columnLength(matrix, 0)), static_cast<float>(columnLength(matrix, 1)),
                        static_cast<float>(columnLength(matrix, 2))};

    inverseMatrix = inverted(matrix);
    matrixF = rounded(matrix);
    inverseMatrixF = rounded(inverseMatrix);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            matrixColumnsF.m[i][j] = matrixF.m[j][i];
    Matrix4f const one{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    untransformed = std::memcmp(&matrixF, &one, sizeof one) == 0 && std::memcmp(&inverseMatrixF, &one, sizeof one) == 0;

    // Normals transform with the inverse transpose: the local z axis maps to
    // the third row of the inverse.
    float3 const n{inverseMatrixF.m[2][0], inverseMatrixF.m[2][1], inverseMatrixF.m[2][2]};
    float const inv = fastInvLength(n.x * n.x + n.y * n.y + n.z * n.z);
    planeNormal = float3{n.x * inv, n.y * inv, n.z * inv};
    return true;
}

bool Instance::updateMatrixes(double time)
{
    if (intersector != nullptr && material != nullptr && (material->flags & isEmitter) != 0) {
        auto const* emitter = dynamic_cast<Emitter const*>(material);
        if ((emitter != nullptr && emitter->onIsSun()) || intersector->node.isTypeOf(String("directionalLight")))
            return false;
    }
    return updateMatrixes(Matrix4d::fromSdk(path.transform(time, instancerIndex)), true);
}

void Instance::detachEmbree(RTCScene topScene)
{
    if (embreeInstanceId == RTC_INVALID_GEOMETRY_ID)
        return;
    // Without a top-level scene there is nothing to detach from; the ID only
    // has to be forgotten.
    if (topScene != nullptr)
        rtcDetachGeometry(topScene, embreeInstanceId);
    embreeInstanceId = RTC_INVALID_GEOMETRY_ID;
}

void Instance::setupEmbree(RTCDevice device, RTCScene topScene)
{
    detachEmbree(topScene);
    if (intersector == nullptr || intersector->embreeScene == nullptr || topScene == nullptr)
        return;
    embreeMask = rayMaskOf(*this);

    if (intersector->embreeDirect) {
        // The own scene's only geometry stands in the top-level scene under
        // this instance's ID, its points already in world space: one
        // traversal fewer per query, and the hit, once nameInstanceOfDirectHit
        // has named it, is the same as through an instance. It carries the
        // mask planned for it; a built own scene is committed again only
        // where the mask has changed since.
        if (intersector->embreeGeometryId == RTC_INVALID_GEOMETRY_ID)
            return;
        RTCGeometry const own = rtcGetGeometry(intersector->embreeScene, intersector->embreeGeometryId);
        if (embreeMask != intersector->embreeDirectMask) {
            rtcSetGeometryMask(own, embreeMask);
            rtcCommitGeometry(own);
            intersector->embreeDirectMask = embreeMask;
            if (intersector->ownSceneBuilt())
                rtcCommitScene(intersector->embreeScene);
        }
        rtcAttachGeometryByID(topScene, own, index);
        embreeInstanceId = index;
        return;
    }

    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
    if (geometry == nullptr)
        return;
    rtcSetGeometryMask(geometry, embreeMask);
    rtcSetGeometryInstancedScene(geometry, intersector->embreeScene);
    rtcSetGeometryTimeStepCount(geometry, 1);
    float columns[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            columns[col * 4 + row] = static_cast<float>(matrix.m[row][col]);
    rtcSetGeometryTransform(geometry, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, columns);
    rtcCommitGeometry(geometry);
    rtcAttachGeometryByID(topScene, geometry, index);
    rtcReleaseGeometry(geometry);
    embreeInstanceId = index;
}

Bbox Instance::computeBoundingBox() const
{
    Bbox const local = intersector != nullptr ? intersector->bounds : Bbox::empty();
    if (!(local.max.x >= local.min.x) || !(local.max.y >= local.min.y) || !(local.max.z >= local.min.z))
        return local;

    Bbox box = Bbox::empty();
    auto const& m = matrixF.m;
    for (int corner = 0; corner < 8; ++corner) {
        float const x = (corner & 1) != 0 ? local.max.x : local.min.x;
        float const y = (corner & 2) != 0 ? local.max.y : local.min.y;
        float const z = (corner & 4) != 0 ? local.max.z : local.min.z;
        float const wx = m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3];
        float const wy = m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3];
        float const wz = m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3];
        box.min = float3{std::min(box.min.x, wx), std::min(box.min.y, wy), std::min(box.min.z, wz)};
        box.max = float3{std::max(box.max.x, wx), std::max(box.max.y, wy), std::max(box.max.z, wz)};
    }
    return box;
}

Flags Instance::ComputeFlags(quelt_sdk::Node node, bool visible, bool materialAssigned)
{
    Flags result = (visible ? instancePathVisible : 0u) | (materialAssigned ? instanceMaterialFound : 0u);
    quelt_sdk::Node const renderFlags =
        node.isNull() ? quelt_sdk::Node() : node.findInput("renderFlags").asNode(false, nullptr);
    if (renderFlags.isNull()) {
        return result | instanceVisibleToCamera | instanceVisibleInReflection | instanceVisibleInRefraction |
               instanceVisibleToIndirect | instanceCastShadows;
    }

    static constexpr struct {
        char const* input;
        Flags bit;
    } switches[] = {
        {"visibleToCamera", instanceVisibleToCamera},   {"visibleInReflection", instanceVisibleInReflection},
        {"visibleInRefraction", instanceVisibleInRefraction}, {"visibleToIndirect", instanceVisibleToIndirect},
        {"castShadows", instanceCastShadows},           {"captureShadows", instanceCaptureShadows},
    };
    for (auto const& s : switches) {
        if (renderFlags.findInput(s.input).asBool(true, nullptr))
            result |= s.bit;
    }

    String const mode = renderFlags.findInput("boolean").asString(false, nullptr);
    if (mode == "remove")
        result |= instanceBooleanRemove;
    else if (mode == "subtract")
        result |= instanceBooleanSubtract;
    else if (mode == "cut")
        result |= instanceBooleanCut;
    return result;
}

} // namespace tq::quelt
