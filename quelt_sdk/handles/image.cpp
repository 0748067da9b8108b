/*
 * Builds image handles over a shared record and reads that record back. The pixel pointers go into
 * the record as given, and the getters hand the same pointers out again.
 */
#include "quelt_sdk/handles/image.h"

#include "quelt_sdk/handles/internal/image_impl.h"

namespace tq::quelt_sdk {

namespace {

// The cast is unchecked: it relies on every Image constructor storing an impl::Image.
impl::Image const* record(RefersTo<IRefCounted> const& handle) noexcept
{
    return static_cast<impl::Image const*>(handle.get());
}

} // namespace

Image::Image() : RefersTo(new impl::Image()) {}

// Without a region argument the record gets a value-initialised one, which region() then returns
// as all zeros.
Image::Image(unsigned long long width, unsigned long long height, math::RgbaT<unsigned char>* rgba8,
             math::RgbT<float>* rgbf)
    : RefersTo(new impl::Image(width, height, math::RegionT<int>{}, rgba8, rgbf))
{
}

Image::Image(unsigned long long width, unsigned long long height, math::RegionT<int> region,
             math::RgbaT<unsigned char>* rgba8, math::RgbT<float>* rgbf)
    : RefersTo(new impl::Image(width, height, region, rgba8, rgbf))
{
}

Image::~Image() = default;

// A handle emptied through the base's reset() answers like an empty image.

unsigned long long Image::width() const
{
    return m_ptr ? record(*this)->width : 0;
}

unsigned long long Image::height() const
{
    return m_ptr ? record(*this)->height : 0;
}

math::RegionT<int> Image::region() const
{
    return m_ptr ? record(*this)->region : math::RegionT<int>{};
}

math::RgbaT<unsigned char>* Image::rgba8() const
{
    return m_ptr ? record(*this)->rgba8 : nullptr;
}

math::RgbT<float>* Image::rgbf() const
{
    return m_ptr ? record(*this)->rgbf : nullptr;
}

bool Image::isValid() const
{
    impl::Image const* image = m_ptr ? record(*this) : nullptr;
    // The region is not looked at. A 640 by 480 image with rgba8 set but rgbf null is not valid.
    return image && image->width != 0 && image->height != 0 && image->rgba8 && image->rgbf;
}

} // namespace tq::quelt_sdk
