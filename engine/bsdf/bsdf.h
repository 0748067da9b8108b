#pragma once

// The lobes and microfacet distributions the standard and layered materials
// are assembled from. Neither has a virtual destructor: the owning material
// deletes a lobe through its concrete type.

#include "engine/base/material_records.h"

namespace tq::quelt {

struct MaterialNode;

// Per-lobe hit state kept in the material's part of a MaterialContext; each
// lobe's own context begins with these.
struct BsdfContext {
    SpecF const* iorNear;
    // The inner index, or the lobe's own copy of the outer one.
    SpecF const* iorFar;
    MaterialContext* material;
    void const* own;
};

class Bsdf {
public:
    // The place a microfacet lobe takes inside its material; it decides
    // whether the lobe refracts into a medium or is a thin sheet.
    enum EnumTypeSurface : std::uint32_t {
        // The layer over a substrate that has an interior medium: a
        // refracting interface.
        LayerOverMedium = 0,
        // The layer of any other layered or standard material: a thin,
        // non-refracting sheet.
        Layer = 1,
        // A sheet node's lobe in the layer position.
        SheetLayer = 2,
        // The substrate: conductor or dielectric as the node says.
        Substrate = 3,
        // A sheet node's lobe in the substrate position.
        SheetSubstrate = 4,
    };

    virtual bool onHasBrdf() const = 0;
    virtual bool onHasBtdf() const = 0;
    // The transmission bends rays (a refractive dielectric interior).
    virtual bool onRefractive() const = 0;
    virtual bool onTransparent() const = 0;
    virtual float onLowestSmoothness() const = 0;
    virtual float onHighestSmoothness() const = 0;
    virtual bool onHasTextureReflectance() const = 0;
    // Per-render constant data; returns the bytes of the lobe's own context.
    virtual std::uint32_t onPrepare() = 0;
    virtual void onHit(BsdfContext& lobe, MaterialContext& ctx, SpecF const& outerIor, SpecF const* innerIor,
                       unsigned wavelengthIndex, bool flag) const = 0;
    virtual double onComputeReflectance(double3 const& wo, MaterialNode const& node) const;
    virtual double onComputeReflectanceUniformSamplingBruteForce(double3 const& wo, MaterialNode const& node,
                                                                 unsigned samples) const;
    virtual void onComputeReflectanceImportanceSamplingBruteForce(SpecF& out, double3 const& wo,
                                                                  MaterialNode const& node, unsigned samples) const;

protected:
    Bsdf() = default;
    ~Bsdf() = default;
};

class Microfacet {
public:
    virtual double onD(double3 const& m, float2 roughness) const = 0;
    virtual double onG(double3 const& wo, double3 const& wi, double3 const& m, float2 roughness) const = 0;
    virtual void onGenerateM(double3& m, double3 const& wo, float2 roughness, double2 random) const = 0;

protected:
    Microfacet() = default;
    ~Microfacet() = default;
};

} // namespace tq::quelt
