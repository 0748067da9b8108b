/*
 * Denoises an image in place with Open Image Denoise's "RT" filter, with or without guide images.
 * Both entry points open a device, bind one buffer as colour and output, set the options and end
 * in the same commit, execute and copy-back step. The device must be committed before buffers and
 * filter are made from it, and the filter after its images and options are set. The device's error
 * state is checked after each stage, and the first failure ends the call with false.
 */
#include "engine/film/qsi_buffers.h"

#include "engine/film/denoise_oidn.h"

namespace tq::quelt {

namespace {

using denoise::impl::CallHandles;
using denoise::impl::imageBuffer;
using denoise::impl::imageBytes;

bool checkDevice(OIDNDevice device)
{
    return denoise::impl::checkDevice(device);
}

bool openDevice(CallHandles& h, bool useGpu)
{
    // The default type leaves the choice of device to the library, so useGpu is a preference and
    // not a guarantee.
    h.device = oidnNewDevice(useGpu ? OIDN_DEVICE_TYPE_DEFAULT : OIDN_DEVICE_TYPE_CPU);
    if (!checkDevice(h.device))
        return false;
    oidnCommitDevice(h.device);
    if (!checkDevice(h.device))
        return false;
    h.filter = oidnNewFilter(h.device, "RT");
    return checkDevice(h.device);
}

// Sets a guide's buffer on the filter; the filter keeps the buffer alive.
bool setGuide(CallHandles& h, char const* name, Vector2d<float3, true> const& guide, uint2 size,
              std::size_t rowStride)
{
    // An empty guide counts as success: the filter then runs without it.
    if (guide.data == nullptr)
        return true;
    bool shared = false;
    // The cast only satisfies imageBuffer's parameter, as the filter just reads a guide. For the
    // same reason `shared` is ignored here: nothing has to be copied back.
    OIDNBuffer buffer = imageBuffer(h.device, const_cast<Vector2d<float3, true>&>(guide), shared);
    oidnSetFilterImage(h.filter, name, buffer, OIDN_FORMAT_FLOAT3, size.x, size.y, 0, sizeof(float3), rowStride);
    // Released before the check, so that a failed set does not leak this reference.
    if (buffer != nullptr)
        oidnReleaseBuffer(buffer);
    return checkDevice(h.device);
}

// Commits and runs the filter, then copies the result back when the image
// was copied in.
bool run(CallHandles& h, Vector2d<float3, true>& image, bool shared)
{
    oidnCommitFilter(h.filter);
    if (!checkDevice(h.device))
        return false;
    oidnExecuteFilter(h.filter);
    if (!checkDevice(h.device))
        return false;
    // With a shared buffer the filter has already written into the image's own memory. Otherwise
    // the whole buffer is read back, including what lies outside the filtered extent.
    if (!shared) {
        oidnReadBuffer(h.buffer, 0, imageBytes(image), image.data);
        if (!checkDevice(h.device))
            return false;
    }
    return true;
}

} // namespace

bool QsiBuffers::Denoiser::compute2x2(bool useGpu, Vector2d<float3, true>& image,
                                      Vector2d<float3, true> const& albedo, Vector2d<float3, true> const& normal,
                                      uint2 size, bool hdr)
{
    CallHandles h;
    if (!openDevice(h, useGpu))
        return false;
    // Rows are stepped by the image's width, not by size.x: with 12-byte pixels, a 2001-pixel row
    // filtered at 2000 still advances 24012 bytes. The guides are bound with this same stride, so
    // their rows must be as long as the image's.
    std::size_t const rowStride = std::size_t(image.width) * sizeof(float3);
    bool shared = false;
    h.buffer = imageBuffer(h.device, image, shared);
    oidnSetFilterImage(h.filter, "color", h.buffer, OIDN_FORMAT_FLOAT3, size.x, size.y, 0, sizeof(float3),
                       rowStride);
    if (!checkDevice(h.device))
        return false;
    if (!setGuide(h, "albedo", albedo, size, rowStride) || !setGuide(h, "normal", normal, size, rowStride))
        return false;
    oidnSetFilterImage(h.filter, "output", h.buffer, OIDN_FORMAT_FLOAT3, size.x, size.y, 0, sizeof(float3),
                       rowStride);
    if (!checkDevice(h.device))
        return false;
    oidnSetFilterBool(h.filter, "hdr", hdr);
    if (!checkDevice(h.device))
        return false;
    oidnSetFilterInt(h.filter, "tileAlignment", 1);
    if (!checkDevice(h.device))
        return false;
    oidnSetFilterInt(h.filter, "tileOverlap", 32);
    if (!checkDevice(h.device))
        return false;
    oidnSetFilterInt(h.filter, "quality", OIDN_QUALITY_HIGH);
    if (!checkDevice(h.device))
        return false;
    oidnSetFilterBool(h.filter, "cleanAux", true);
    if (!checkDevice(h.device))
        return false;
    return run(h, image, shared);
}

bool QsiBuffers::Denoiser::compute1x1(bool useGpu, Vector2d<float3, true>& image)
{
    CallHandles h;
    if (!openDevice(h, useGpu))
        return false;
    bool shared = false;
    h.buffer = imageBuffer(h.device, image, shared);
    // Zero strides tell the library that pixels and rows are tightly packed, so the full width and
    // height are filtered.
    oidnSetFilterImage(h.filter, "color", h.buffer, OIDN_FORMAT_FLOAT3, image.width, image.height, 0, 0, 0);
    if (!checkDevice(h.device))
        return false;
    oidnSetFilterImage(h.filter, "output", h.buffer, OIDN_FORMAT_FLOAT3, image.width, image.height, 0, 0, 0);
    if (!checkDevice(h.device))
        return false;
    oidnSetFilterBool(h.filter, "hdr", false);
    if (!checkDevice(h.device))
        return false;
    oidnSetFilterInt(h.filter, "quality", OIDN_QUALITY_BALANCED);
    if (!checkDevice(h.device))
        return false;
    oidnSetFilterBool(h.filter, "cleanAux", true);
    if (!checkDevice(h.device))
        return false;
    return run(h, image, shared);
}

} // namespace tq::quelt
