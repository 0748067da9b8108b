/*
 * Wraps the OIDN C calls that a denoiser run repeats: turning device errors into log lines and a
 * bool, freeing handles, and getting pixels into a device buffer. A caller creates its objects
 * into one CallHandles and asks checkDevice between steps, so a failed step can simply return and
 * leave the freeing to the destructor.
 */
#include "engine/film/denoise_oidn.h"

#include "core/system/tq_logging.h"

namespace tq::quelt::denoise::impl {

bool checkDevice(OIDNDevice device)
{
    char const* message = nullptr;
    // Asking also clears the stored error, so a failure is reported once and the next check covers
    // only later calls.
    OIDNError const code = oidnGetDeviceError(device, &message);
    if (message == nullptr)
        message = "";
    switch (code) {
    case OIDN_ERROR_UNKNOWN:
        logError("An OIDN 'Unknown' error occurred: '%s'", message);
        return false;
    case OIDN_ERROR_INVALID_ARGUMENT:
        logError("An OIDN 'InvalidArgument' error occurred: '%s'", message);
        return false;
    case OIDN_ERROR_INVALID_OPERATION:
        logError("An OIDN 'InvalidOperation' error occurred: '%s'", message);
        return false;
    case OIDN_ERROR_OUT_OF_MEMORY:
        logError("An OIDN 'OutOfMemory' error occurred: '%s'", message);
        return false;
    case OIDN_ERROR_UNSUPPORTED_HARDWARE:
        logError("An OIDN 'UnsupportedHardware' error occurred: '%s'", message);
        return false;
    case OIDN_ERROR_CANCELLED:
        logError("An OIDN 'Cancelled' error occurred: '%s'", message);
        return false;
    default:
        return true;
    }
}

CallHandles::~CallHandles()
{
    releaseBuffer();
    releasePrefilter();
    if (filter != nullptr)
        oidnReleaseFilter(filter);
    // The device goes last, after the objects made from it.
    if (device != nullptr)
        oidnReleaseDevice(device);
}

void CallHandles::releaseBuffer()
{
    if (buffer != nullptr)
        oidnReleaseBuffer(buffer);
    // Null again, so a second release or the destructor does not free the handle twice.
    buffer = nullptr;
}

void CallHandles::releasePrefilter()
{
    if (prefilter != nullptr)
        oidnReleaseFilter(prefilter);
    prefilter = nullptr;
}

std::size_t imageBytes(Vector2d<float3, true> const& image)
{
    return std::size_t(image.width) * image.height * sizeof(float3);
}

OIDNBuffer imageBuffer(OIDNDevice device, Vector2d<float3, true>& image, bool& shared)
{
    std::size_t const bytes = imageBytes(image);
    shared = oidnGetDeviceBool(device, "systemMemorySupported");
    // No pixels are copied here: the device works on image.data itself, which must outlive the
    // buffer.
    if (shared)
        return oidnNewSharedBuffer(device, image.data, bytes);
    OIDNBuffer buffer = oidnNewBuffer(device, bytes);
    if (buffer != nullptr)
        oidnWriteBuffer(buffer, 0, bytes, image.data);
    return buffer;
}

} // namespace tq::quelt::denoise::impl
