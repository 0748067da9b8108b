// Whether the image library is linked in: the static archive builds this
// with QUELT_IMAGEIO_LINKED=1 beside the backend; the shared library with 0,
// and loads the module instead.

#include "core/io/image_io.h"

#if QUELT_IMAGEIO_LINKED
#include "imageio/oiio_image_io.h"
#endif

namespace tq::imageio {

ImageIo* linkedImageIo() noexcept
{
#if QUELT_IMAGEIO_LINKED
    return &oiioImageIo();
#else
    return nullptr;
#endif
}

} // namespace tq::imageio
