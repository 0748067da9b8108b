// Writing callers' pixel arrays to image files, the format chosen by the
// path's extension.

#include "engine/images/image.h"
#include "engine/images/image_float.h"
#include "core/io/image_io.h"
#include "quelt_sdk/colour/colortransform.h"

namespace tq::quelt {

namespace {

// Common end of the Save overloads. Sizes above the int range are refused because the narrowing
// casts below could not represent them; a missing image library also gives false.
bool write(String const& path, void const* pixels, uint2 size, int channels, imageio::PixelType type)
{
    if (pixels == nullptr || size.x == 0 || size.y == 0 || size.x > 0x7fffffffu || size.y > 0x7fffffffu)
        return false;
    imageio::ImageIo* const io = imageio::imageIo();
    return io != nullptr &&
           io->writePixels(path.buf(), imageio::Pixels{const_cast<void*>(pixels), int(size.x), int(size.y), channels, type});
}

} // namespace

bool Image::Save(String path, quelt::Rgb8 const* pixels, uint2 size)
{
    return write(path, pixels, size, 3, imageio::PixelType::UInt8);
}

bool Image::Save(String path, quelt::Rgba8 const* pixels, uint2 size)
{
    return write(path, pixels, size, 4, imageio::PixelType::UInt8);
}

// An empty colorSpace writes the floats unconverted as three channels. Otherwise they are
// converted to 8-bit RGBA first and the file gets four channels.
bool Image::Save(String path, Rgb const* pixels, uint2 size, String colorSpace)
{
    if (colorSpace.isEmpty())
        return write(path, pixels, size, 3, imageio::PixelType::Float);
    // Repeats the check made in write, because the allocation and the view below use the size and
    // pointer before write is reached.
    if (pixels == nullptr || size.x == 0 || size.y == 0)
        return false;
    Vector2d<quelt::Rgba8, true> rgba8;
    if (!rgba8.create(size))
        return false;
    Vector2d<float3, true> view;
    // The view borrows the caller's pixels without copying or releasing them; the cast relies on
    // Rgb having the layout of float3.
    view.borrow(reinterpret_cast<float3*>(const_cast<Rgb*>(pixels)), size);
    // A conversion that fails would leave the bytes unset: nothing is written.
    if (!quelt_sdk::colorConfigGenerateRgba8(view, rgba8, colorSpace))
        return false;
    return Save(path, rgba8.data, size);
}

bool impl::saveRgb8Image(String const& path, Vector2d<quelt::Rgb8, true> const& pixels)
{
    return Image::Save(path, pixels.data, uint2{pixels.width, pixels.height});
}

} // namespace tq::quelt
