#pragma once

// The C interface of the library's own denoiser, in the call shape of
// Open Image Denoise 2, so the films compile unchanged against either. Only
// what the films call is declared here. This header is used only when the
// build finds no real Open Image Denoise 2; the functions behind it are part
// of the library's objects and stay hidden, so a host that loads a real
// denoiser beside the library sees no clash.

#include <stdbool.h>
#include <stddef.h>

#if defined(__GNUC__)
#define QUELT_OIDN_SHIM_API __attribute__((visibility("hidden")))
#else
#define QUELT_OIDN_SHIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OIDNDeviceImpl* OIDNDevice;
typedef struct OIDNFilterImpl* OIDNFilter;
typedef struct OIDNBufferImpl* OIDNBuffer;

typedef enum {
    OIDN_DEVICE_TYPE_DEFAULT = 0, // the best device there is: here always the CPU
    OIDN_DEVICE_TYPE_CPU = 1,
} OIDNDeviceType;

typedef enum {
    OIDN_ERROR_NONE = 0,
    OIDN_ERROR_UNKNOWN = 1,
    OIDN_ERROR_INVALID_ARGUMENT = 2,
    OIDN_ERROR_INVALID_OPERATION = 3,
    OIDN_ERROR_OUT_OF_MEMORY = 4,
    OIDN_ERROR_UNSUPPORTED_HARDWARE = 5,
    OIDN_ERROR_CANCELLED = 6,
} OIDNError;

typedef enum {
    OIDN_FORMAT_UNDEFINED = 0,
    OIDN_FORMAT_FLOAT3 = 3, // three 32-bit floats a pixel
} OIDNFormat;

typedef enum {
    OIDN_QUALITY_DEFAULT = 0, // the same effort as high
    OIDN_QUALITY_FAST = 4,
    OIDN_QUALITY_BALANCED = 5,
    OIDN_QUALITY_HIGH = 6,
} OIDNQuality;

// Devices. A new device is unusable until committed. Handles are counted:
// retain adds a reference, release drops one; filters and buffers hold their
// device alive.
QUELT_OIDN_SHIM_API OIDNDevice oidnNewDevice(OIDNDeviceType type);
QUELT_OIDN_SHIM_API void oidnRetainDevice(OIDNDevice device);
QUELT_OIDN_SHIM_API void oidnReleaseDevice(OIDNDevice device);
QUELT_OIDN_SHIM_API void oidnCommitDevice(OIDNDevice device);
QUELT_OIDN_SHIM_API bool oidnGetDeviceBool(OIDNDevice device, const char* name);
// The first error since the previous query, which this query clears; a null
// device answers for the calling thread's calls that had no device to report
// to. `outMessage` (may be null) points at text valid until the next query.
QUELT_OIDN_SHIM_API OIDNError oidnGetDeviceError(OIDNDevice device, const char** outMessage);

// Buffers: storage of the device, or the caller's memory shared with it.
QUELT_OIDN_SHIM_API OIDNBuffer oidnNewBuffer(OIDNDevice device, size_t byteSize);
QUELT_OIDN_SHIM_API OIDNBuffer oidnNewSharedBuffer(OIDNDevice device, void* ptr, size_t byteSize);
QUELT_OIDN_SHIM_API void oidnWriteBuffer(OIDNBuffer buffer, size_t byteOffset, size_t byteSize, const void* srcHostPtr);
QUELT_OIDN_SHIM_API void oidnReadBuffer(OIDNBuffer buffer, size_t byteOffset, size_t byteSize, void* dstHostPtr);
QUELT_OIDN_SHIM_API void oidnReleaseBuffer(OIDNBuffer buffer);

// Filters. A filter holds the buffers of its images; strides of 0 mean packed.
QUELT_OIDN_SHIM_API OIDNFilter oidnNewFilter(OIDNDevice device, const char* type);
QUELT_OIDN_SHIM_API void oidnSetFilterImage(OIDNFilter filter, const char* name, OIDNBuffer buffer, OIDNFormat format,
                                            size_t width, size_t height, size_t byteOffset, size_t pixelByteStride,
                                            size_t rowByteStride);
QUELT_OIDN_SHIM_API void oidnSetFilterBool(OIDNFilter filter, const char* name, bool value);
QUELT_OIDN_SHIM_API void oidnSetFilterInt(OIDNFilter filter, const char* name, int value);
QUELT_OIDN_SHIM_API void oidnCommitFilter(OIDNFilter filter);
QUELT_OIDN_SHIM_API void oidnExecuteFilter(OIDNFilter filter);
QUELT_OIDN_SHIM_API void oidnReleaseFilter(OIDNFilter filter);

#ifdef __cplusplus
}
#endif
