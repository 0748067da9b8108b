// The entry point of the image module: the only symbol it shows.

#include "imageio/oiio_image_io.h"

extern "C" __attribute__((visibility("default"))) tq::imageio::ImageIo* queltImageIo(std::uint32_t interfaceVersion)
{
    return interfaceVersion == tq::imageio::kInterfaceVersion ? &tq::imageio::oiioImageIo() : nullptr;
}
