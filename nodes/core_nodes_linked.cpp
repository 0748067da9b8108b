// The core node library's link marker. The engine scene calls it so that every
// program using the engine links the core node implementations, and the SDK
// looks it up in the process to tell whether they are there. It lives alone in
// this file so that a program defining its own marker never pulls this one in.
//
// Whatever the loader and the definition reader find only by name (the
// library's set-up, the colour-space menus, the node types' procedures: one
// of each source, which brings the whole source) is referenced from here, so
// that a program linking the library from its static archive links those
// with the marker.

#include "core/tq_export.h"
#include "nodes/camera/camera_changed.h"
#include "nodes/camera/grating_filter_node.h"
#include "nodes/colorspace_enums.h"
#include "nodes/colour/colour_operators.h"
#include "nodes/context/context_nodes.h"
#include "nodes/core/library.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/geometry/smooth_normals.h"
#include "nodes/location/city_presets.h"
#include "nodes/location/location_node.h"
#include "nodes/reference/ref_material.h"
#include "nodes/reference/reference_node.h"
#include "nodes/smart/pbr.h"
#include "nodes/smart/car_paint.h"
#include "nodes/smart/preset_coated.h"
#include "nodes/smart/preset_dielectric.h"
#include "nodes/smart/preset_metal.h"
#include "nodes/smart/preset_polypropylene.h"
#include "nodes/smart/preset_urethane.h"
#include "nodes/smart/principled.h"
#include "nodes/smart/quick_material.h"
#include "nodes/smart/uber.h"
#include "nodes/solar/solar_context.h"
#include "nodes/spectral/complex_ior.h"
#include "nodes/spectral/spd_node.h"
#include "nodes/spectral/spectrum_node.h"
#include "nodes/spectral/temperature_node.h"
#include "nodes/textures/cellular_textures.h"
#include "nodes/textures/image_textures.h"
#include "nodes/textures/map_textures.h"
#include "nodes/textures/procedural_textures.h"
#include "nodes/uv/uv_transform_nodes.h"
#include "nodes/values/compare_node.h"
#include "nodes/values/conversion_nodes.h"
#include "nodes/values/decimal_time.h"
#include "nodes/values/invert_node.h"
#include "nodes/values/number_nodes.h"
#include "nodes/values/operator_nodes.h"
#include "nodes/values/random_number.h"
#include "nodes/values/text_nodes.h"

namespace {

[[gnu::used]] void const* const kFoundByName[] = {
    reinterpret_cast<void const*>(&libInit),
    reinterpret_cast<void const*>(&libFree),
    reinterpret_cast<void const*>(&settings_colorSpace_enumValues),
    reinterpret_cast<void const*>(&ocioDisplay_colorSpace_enumValues),
    reinterpret_cast<void const*>(&renderPass_colorSpace_enumValues),
    reinterpret_cast<void const*>(&fileTexture_colorSpace_enumValues),
    reinterpret_cast<void const*>(&optional_colorSpace_enumValues),
    reinterpret_cast<void const*>(&ocioDisplayChanged),
    reinterpret_cast<void const*>(&texformInit),
    reinterpret_cast<void const*>(&mayaTexformInit),
    reinterpret_cast<void const*>(&textureInit),
    reinterpret_cast<void const*>(&texture3dInit),
    reinterpret_cast<void const*>(&fileTextureInit),
    reinterpret_cast<void const*>(&fileTextureEval),
    reinterpret_cast<void const*>(&fileTextureDirect),
    reinterpret_cast<void const*>(&bitmapTextureInit),
    reinterpret_cast<void const*>(&bumpMapInit),
    reinterpret_cast<void const*>(&normalMapInit),
    reinterpret_cast<void const*>(&displacementMapInit),
    reinterpret_cast<void const*>(&thicknessMapInit),
    reinterpret_cast<void const*>(&colorInit),
    reinterpret_cast<void const*>(&checkerInit),
    reinterpret_cast<void const*>(&randomColorInit),
    reinterpret_cast<void const*>(&triplanarInit),
    reinterpret_cast<void const*>(&noiseInit),
    reinterpret_cast<void const*>(&voronoiInit),
    reinterpret_cast<void const*>(&flakesInit),
    reinterpret_cast<void const*>(&scratchesInit),
    reinterpret_cast<void const*>(&colorBlendInit),
    reinterpret_cast<void const*>(&colorRampInit),
    reinterpret_cast<void const*>(&rgbXformInit),
    reinterpret_cast<void const*>(&stringInit),
    reinterpret_cast<void const*>(&referenceInit),
    reinterpret_cast<void const*>(&refMaterialInit),
    reinterpret_cast<void const*>(&smoothNormalsModify),
    reinterpret_cast<void const*>(&numberInit),
    reinterpret_cast<void const*>(&randomNumberInit),
    reinterpret_cast<void const*>(&vectorToScalarInit),
    reinterpret_cast<void const*>(&scalarOpInit),
    reinterpret_cast<void const*>(&invertInit),
    reinterpret_cast<void const*>(&compareInit),
    reinterpret_cast<void const*>(&decimalTimeInit),
    reinterpret_cast<void const*>(&locationInit),
    reinterpret_cast<void const*>(&city_enumValues),
    reinterpret_cast<void const*>(&solarContextInit),
    reinterpret_cast<void const*>(&temperatureInit),
    reinterpret_cast<void const*>(&spdInit),
    reinterpret_cast<void const*>(&spectrumInit),
    reinterpret_cast<void const*>(&complexIorInit),
    reinterpret_cast<void const*>(&cameraChanged),
    reinterpret_cast<void const*>(&gratingFilterInit),
    reinterpret_cast<void const*>(&defaultUVsInit),
    reinterpret_cast<void const*>(&namedUVInit),
    reinterpret_cast<void const*>(&impactInfoInit),
    reinterpret_cast<void const*>(&principledInit),
    reinterpret_cast<void const*>(&uberInit),
    reinterpret_cast<void const*>(&pbrInit),
    reinterpret_cast<void const*>(&pbrPrep),
    reinterpret_cast<void const*>(&glassInit),
    reinterpret_cast<void const*>(&plasticInit),
    reinterpret_cast<void const*>(&urethaneInit),
    reinterpret_cast<void const*>(&metalInit),
    reinterpret_cast<void const*>(&polypropyleneInit),
    reinterpret_cast<void const*>(&carPaintInit),
    reinterpret_cast<void const*>(&quickMaterialInit),
    reinterpret_cast<void const*>(&quickMaterialPrep),
};

} // namespace

extern "C" TQ_API bool queltCoreNodesLinked()
{
    return true;
}
