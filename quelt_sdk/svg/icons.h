#pragma once

// The SDK's built-in SVG icons and the registry that finds them by name.
//
// Each icon is a compressed SVG document built into the library (the files of
// resources/icons), reached through its accessor <name>_svg(): the first call
// unpacks the document, every call returns the same bytes, kept for the life
// of the process. The texts begin with a UTF-8 byte-order mark and carry no
// terminating zero byte.
//
// The registry maps the accessor names ("areaLight_svg" ...) to the
// accessors. Lookups by name try the core library's own small icon set
// (tq::icons) first, accept loosely written names and keep every decoded
// text, so an icon is unpacked and turned into text once per process. All of
// it is safe to call from any thread.

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/svg.h"

// The icon names, in ascending byte order; the accessor of name is name##_svg.
#define QUELT_SDK_ICONS(X)                                                                                             \
    X(areaLight) X(arrowDown) X(arrowLeft) X(arrowRight) X(arrowUp) X(autoSelectOff) X(autoSelectOn) X(bevel)         \
    X(blendMaterial) X(blueDot) X(bumpMap) X(camera) X(carPaint) X(ceramic) X(checker) X(clipPlane) X(clone)          \
    X(cloneAll) X(cloneOne) X(closeDisabled) X(closeHovered) X(closeNormal) X(closePressed) X(color)                  \
    X(colorBlend) X(colorRamp) X(complexIor) X(complexLayer) X(complexMaterial) X(complexSheet) X(conductor)          \
    X(copy) X(cube) X(cylinder) X(dateTime) X(dielectric) X(dir) X(directionalLight) X(disableDome) X(disk)           \
    X(emitter) X(emitterProjector) X(environment) X(export) X(fileTexture) X(filterCaustics) X(flakes)                \
    X(geometry) X(glass) X(gold) X(grass) X(grassPlane) X(greenDot) X(grid) X(groundPlane) X(hamburgerMenu)           \
    X(help) X(hidden) X(imageDome) X(import) X(info) X(inherit) X(instancer) X(lambert) X(layer)                      \
    X(layeredConductor) X(layeredDielectric) X(layers) X(lens) X(lensFilter) X(light) X(liveLights)                   \
    X(location) X(material) X(materials) X(maths) X(mesh) X(metal) X(minusSign) X(misc) X(missing) X(node)            \
    X(nodeHelp) X(noise) X(normalMap) X(nullMaterial) X(number) X(orenNayar) X(panel) X(pass) X(paste)                \
    X(path) X(pbr) X(percent) X(plane) X(plastic) X(plusSign) X(pointLight) X(polygon) X(polypropylene)               \
    X(postEffect) X(principled) X(quelt) X(quelt_b) X(quickMaterial) X(rampInOut) X(randomColor)                      \
    X(randomNumber) X(redDot) X(refMaterial) X(reference) X(region) X(remove) X(renderFlags) X(renderPass)            \
    X(rgbXform) X(scalarToVector) X(scatter) X(scattering) X(scratches) X(sensor) X(settings) X(sheet)                \
    X(skyDome) X(spd) X(spectrum) X(sphere) X(spotLight) X(stackMaterial) X(string) X(subdivision)                    \
    X(subsurface) X(sun) X(swapOrientation) X(temperature) X(texform) X(texture) X(thicknessMap) X(thinFilm)          \
    X(timeSpan) X(tonemapping) X(tree) X(triplanar) X(uber) X(urethane) X(vectorToScalar) X(visible)                  \
    X(volumetricMaterial) X(voronoi) X(water) X(xform) X(yellowDot)

namespace tq::quelt_sdk {

// An icon accessor: the icon's SVG document as bytes.
using SvgIconProc = ds::Vector<unsigned char> const& (*)();

#define QUELT_SDK_DECLARE_ICON(name) ds::Vector<unsigned char> const& name##_svg();
QUELT_SDK_ICONS(QUELT_SDK_DECLARE_ICON)
#undef QUELT_SDK_DECLARE_ICON

namespace impl {

// The registry: accessor name ("areaLight_svg") -> accessor, one entry per
// icon, complete from the moment the library is loaded and never changed.
ds::HashMap<String, SvgIconProc> const& svgIconProcs();

} // namespace impl

} // namespace tq::quelt_sdk

// The icon names: the registry's, without the "_svg" suffix and in ascending
// byte order, followed by the core icon set's names in their own order. A
// name both sets hold occurs twice. A new list on every call.
tq::StringVector impl_queltSvgNames();

// The SVG text of the named icon, without a byte-order mark; empty when no
// icon has that name. A name of the core icon set, exactly as written, gives
// that set's icon. Any other name is made a C identifier ("" -> "unnamed",
// other characters -> "_", "_" put before a leading digit), lower-cased and
// given the "_svg" suffix when it lacks one, then matched against the
// registry's names lower-cased: "areaLight", "AREALIGHT" and "AreaLight_SVG"
// all give the areaLight icon.
tq::String impl_findQueltSvg(tq::String name);

// A new SVG rasteriser object, with no reference taken, holding the named icon
// rendered at width x height (no less than 10 x 10) over bg; bgr chooses the
// channel order. With an unknown name nothing is rendered and the object is
// left as new.
tq::quelt_sdk::interfaces::ISvg* impl_renderSvg(tq::String name, int width, int height, unsigned int bg, bool bgr);
