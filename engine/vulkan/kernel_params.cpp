// The CAM16 block of the image-error kernel, from the film's viewing conditions.

#include "engine/vulkan/kernel_params.h"

#include "engine/colour/cam16.h"

namespace tq::quelt::vulkan {

KernelSetupCam16 kernelSetupCam16(SetupCam16 const& s) noexcept
{
    return KernelSetupCam16{s.f,      s.flRoot4, s.c, s.nc,  s.dRgb.x, s.dRgb.y, s.dRgb.z, s.fl,
                            s.n,      s.z,       s.nbb, s.ncb, s.aw,     0.0f,     0.0f,     0.0f};
}

} // namespace tq::quelt::vulkan
