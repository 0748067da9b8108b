// The legacy film's 8-bit image: the output image through the colour space,
// dithered in bands of rows on threads of their own.

#include "engine/film/qsi_dithering.h"
#include "engine/film/qsi_old.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/colour/colortransform.h"

namespace tq::quelt {

bool QsiOld::generateOutputImageRgba8(String colorSpace, Vector2d<float3, true> const* source,
                                      bool respectDisplayTransform)
{
    return generateImageOutputs(colorSpace, source != nullptr ? source : &buffers.image1x1, respectDisplayTransform);
}

bool QsiOld::generateImageOutputs(String colorSpace, Vector2d<float3, true> const* source,
                                  bool respectDisplayTransform)
{
    Vector2d<Rgba8, true> const& rgba = buffers.imageRgba8;
    // The bands index the 8-bit image with the source's rows and the film's
    // width: another size would write outside one of them.
    if (source == nullptr || source->data == nullptr || rgba.data == nullptr || source->width != rgba.width ||
        source->height != rgba.height || buffers.image1x1.width != rgba.width || rgba.height == 0) {
        logError("Cannot generate the 8-bit image: the source image is not of the film's size.");
        return false;
    }
    if (respectDisplayTransform && !displayTransformEnabled)
        colorSpace = String("linear");
    Vector2d<float3, true>& output = buffers.imageOutput;
    if (!output.create(uint2{source->width, source->height})) {
        logError("Cannot allocate the 8-bit image's colour buffer.");
        return false;
    }
    // A failed transform has logged its cause; the image keeps what the
    // buffer holds, as the display always got an image.
    (void)quelt_sdk::colorConfigTransformRgb(*source, output, colorSpace);
    {
        ThreadImageRegionSystemT<ThreadImageRegionOld> system;
        system.failThreadStartAt = failBandThreadStartAt;
        if (system.create(processors, uint2{0, 0}, uint2{source->width, source->height})) {
            system.run([this](ThreadImageRegionOld& band) { generateOutputImageRegionRgba8(band); });
            system.join();
        }
    }
    output.free();
    return true;
}

void QsiOld::generateOutputImageRegionRgba8(ThreadImageRegionOld const& band)
{
    std::uint32_t const w = buffers.image1x1.width;
    QsiDithering dithering;
    if (band.end.y <= band.start.y || !dithering.create(w))
        return;
    auto prime = [](QsiDithering& d, float3 const& p, std::uint32_t x) {
        d.add(Rgb{QsiDithering::primingResidual(p.x), QsiDithering::primingResidual(p.y),
                  QsiDithering::primingResidual(p.z)},
              x);
    };
    dither::convertRows<false>(dithering, prime, buffers.imageRgba8, buffers.imageOutput, w, band.start.y,
                               band.end.y);
}

} // namespace tq::quelt
