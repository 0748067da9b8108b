#pragma once

// What the translation of one "UsdPreviewSurface" shader reads before it
// makes the material node, and the steps that fill that node. Every step
// works on values read once, in the order the shader is read: the standard
// inputs (which translates the networks feeding them), then the system's
// own "quelt:" attributes.

#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "usd/node_connection.h"
#include "usd/usd_api.h"

namespace tq::quelt_sdk {

class ImporterUsd;
struct ShadingCall;

// One shader input: the value as read (the default where nothing is) and the
// record of its connection.
template <class T>
struct SurfaceInput {
    T value;
    NodeConnection connection;
};

// The fifteen standard inputs, with their defaults. Colours and the normal
// pass through single precision when read, as USD holds them.
struct PreviewSurfaceInputs {
    SurfaceInput<float> queltOpacity{1.0f, {}};
    SurfaceInput<math::Rgbad> diffuseColor{{0.18, 0.18, 0.18, 1.0}, {}};
    SurfaceInput<math::Rgbad> emissiveColor{{0.0, 0.0, 0.0, 1.0}, {}};
    SurfaceInput<int> useSpecularWorkflow{0, {}};
    SurfaceInput<math::Rgbad> specularColor{{0.0, 0.0, 0.0, 1.0}, {}};
    SurfaceInput<float> metallic{0.0f, {}};
    SurfaceInput<float> roughness{0.5f, {}};
    SurfaceInput<float> clearcoat{0.0f, {}};
    SurfaceInput<float> clearcoatRoughness{0.01f, {}};
    SurfaceInput<float> opacity{1.0f, {}};
    SurfaceInput<float> opacityThreshold{0.0f, {}};
    SurfaceInput<float> ior{1.5f, {}};
    SurfaceInput<math::Vec3d> normal{{0.0, 0.0, 1.0}, {}};
    SurfaceInput<float> displacement{0.0f, {}};
    SurfaceInput<float> occlusion{1.0f, {}};
};

// The "quelt:" attributes of a preview surface, found under their plain
// name or as shading inputs. Tokens are trimmed and lower-cased, except the
// pbr path: on a case-sensitive file system a lower-cased path names
// another file.
struct QueltAttributes {
    bool dispersion = false;
    float abbe = 59.0f;
    // The material kind: "emitter", "quick", "pbr", or anything else for the
    // uber material ("sheet" also changes how that is filled).
    String type;
    String pbrPath;
    String quickType;
    String gemType;
    float specularity = 0.5f;
    float translucence = 0.25f;
    // A fraction, and turns.
    float anisotropy = 0.05f;
    float rotation = 0.0f;
    float depth = 3.0f;
    String emitterUnit;
    float emitterEnergy = 1000.0f;
    // Wavelength (nm) and value pairs.
    usd::VtArray<usd::GfVec2f> emitterSpd;
};

PreviewSurfaceInputs readPreviewSurfaceInputs(ImporterUsd& importer, ShadingCall const& call);
QueltAttributes readQueltAttributes(usd::UsdPrim const& prim, usd::UsdTimeCode time);

// The material kinds with a node type of their own.
void fillEmitter(Node& material, PreviewSurfaceInputs const& in);
void fillQuickMaterial(ImporterUsd& importer, ShadingCall const& call, Node& material, PreviewSurfaceInputs const& in,
                       QueltAttributes const& quelt);

// The sheet test: a thin, dark, dielectric surface of glass-like index that
// the uber material treats as a plain sheet.
bool looksLikeSheet(PreviewSurfaceInputs const& in);
// The uber material's layers; sheet is the test above or the kind "sheet".
void fillUber(ImporterUsd& importer, ShadingCall const& call, Node& material, PreviewSurfaceInputs const& in,
              QueltAttributes const& quelt, bool sheet);
// The material's "normal" from the shader's normal and displacement.
void linkNormalAndDisplacement(Node& material, PreviewSurfaceInputs const& in);
// An uber material named as glass becomes fully and smoothly transmissive.
void applyGlassByName(Node& material);

} // namespace tq::quelt_sdk
