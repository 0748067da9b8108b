// The C interface of the library's own denoiser: counted handles, argument
// checks that report through the device's first-error slot, and the filter
// of edge_filter.cpp behind "RT".

#include <OpenImageDenoise/oidn.h>

#include "engine/film/oidn_shim/edge_filter.h"
#include "engine/film/oidn_shim/oidn_shim_hooks.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace tq::quelt::oidn_shim::impl {

// Holds one pending error until it is queried. setError fills it only while `code` is
// OIDN_ERROR_NONE, so a later failure cannot hide the first one; oidnGetDeviceError empties it
// again.
struct ErrorSlot {
    OIDNError code = OIDN_ERROR_NONE;
    std::string message;
    // What the last query handed out; lives until the next query.
    std::string returned;
};

// Process-wide switches that steer the C interface from the functions at the end: call logging,
// the answer to "systemMemorySupported" and the failures to inject. `mutex` guards every other
// member, so code touching them must hold it.
struct Hooks {
    std::mutex mutex;
    bool logging = false;
    std::vector<std::string> log;
    bool systemMemory = true;
    // A failure waiting for its call. `remaining` is the number of matching calls still to let
    // through: with 2, two calls pass and the third fails with `code`.
    struct Injection {
        std::string function;
        int remaining;
        OIDNError code;
    };
    // Kept in insertion order, which matters when one function has several entries: injected()
    // looks only at the first match.
    std::vector<Injection> injections;
};

Hooks& hooks()
{
    // A function-local static is built on first use, and the language makes that initialisation
    // safe across threads.
    static Hooks h;
    return h;
}

// Counts live objects, not references: it rises when a device, buffer or filter is made and falls
// when its last reference goes. A released device still held by a buffer therefore still counts.
std::atomic<int> g_liveHandles{0};

// Errors of calls that had no device to report to, per thread.
thread_local ErrorSlot t_noDeviceErrors;

} // namespace tq::quelt::oidn_shim::impl

using tq::quelt::oidn_shim::impl::ErrorSlot;

// Defined in the global namespace because the handle typedefs in oidn.h name it there.
// `errorMutex` guards `errors` alone; `committed` is set once by oidnCommitDevice and is never
// taken back.
struct OIDNDeviceImpl {
    std::atomic<int> refs{1};
    bool committed = false;
    std::mutex errorMutex;
    ErrorSlot errors;
};

// `data` is where reads and writes go for both kinds of buffer. `owned` is set only when the
// memory was allocated here; for shared memory it stays null, so deleting the buffer leaves the
// caller's memory alone. Each buffer holds one reference to `device`.
struct OIDNBufferImpl {
    std::atomic<int> refs{1};
    OIDNDeviceImpl* device = nullptr;
    std::byte* data = nullptr;
    std::size_t size = 0;
    std::unique_ptr<std::byte[]> owned;
};

// A filter's settings and images, which take effect only through oidnCommitFilter followed by
// oidnExecuteFilter. It holds one reference to its device and one to the buffer of each filled
// slot.
struct OIDNFilterImpl {
    // An empty slot has a null `buffer`. In a filled one the strides are already resolved to
    // bytes, never 0, and the whole image has been checked to lie inside the buffer.
    struct Image {
        OIDNBufferImpl* buffer = nullptr;
        std::size_t width = 0, height = 0, offset = 0, pixelStride = 0, rowStride = 0;
    };
    // The order must match the name table in slotOf, whose index is used directly as the slot.
    enum Slot { Color, Albedo, Normal, Output, SlotCount };

    std::atomic<int> refs{1};
    OIDNDeviceImpl* device = nullptr;
    Image images[SlotCount];
    bool hdr = false;
    bool cleanAux = false;
    int quality = OIDN_QUALITY_DEFAULT;
    // Cleared by each setter that changes something and set again only by a successful
    // oidnCommitFilter.
    bool committed = false;
};

namespace tq::quelt::oidn_shim::impl {
namespace {

// The entry points call this before anything else, so calls that are made to fail or are rejected
// appear in the log too.
void logCall(std::string const& line)
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.logging)
        h.log.push_back(line);
}

std::string num(std::size_t v)
{
    return std::to_string(v);
}

// Building a std::string from a null pointer is undefined, and names are logged before they are
// checked for null.
std::string text(char const* s)
{
    return s != nullptr ? std::string(s) : std::string("(null)");
}

// Records an error in the device's slot, or in the calling thread's own slot when there is no
// device. Only the first error since the last query is kept. The thread's slot needs no lock, as
// no other thread can reach it.
void setError(OIDNDeviceImpl* device, OIDNError code, char const* message)
{
    if (device == nullptr) {
        if (t_noDeviceErrors.code == OIDN_ERROR_NONE) {
            t_noDeviceErrors.code = code;
            t_noDeviceErrors.message = message;
        }
        return;
    }
    std::lock_guard<std::mutex> lock(device->errorMutex);
    if (device->errors.code == OIDN_ERROR_NONE) {
        device->errors.code = code;
        device->errors.message = message;
    }
}

// True when this call of `function` is one that was asked to fail; the
// failure is then reported to `device`.
bool injected(char const* function, OIDNDeviceImpl* device)
{
    OIDNError code = OIDN_ERROR_NONE;
    {
        // This scope ends before setError is called, so the hooks' mutex and a device's error
        // mutex are never held together here.
        Hooks& h = hooks();
        std::lock_guard<std::mutex> lock(h.mutex);
        for (auto it = h.injections.begin(); it != h.injections.end(); ++it) {
            if (it->function != function)
                continue;
            // Tests the count before lowering it: an occurrence of 0 fails this very call, while 1
            // drops to 0 now and fails the next. The entry is erased once it fires, so it fails
            // one call only.
            if (it->remaining-- == 0) {
                code = it->code;
                h.injections.erase(it);
            }
            // Stops at the first entry for the function, whether or not it fired. Later entries
            // start counting only when the earlier one is gone: two entries with occurrence 0 fail
            // two calls in a row.
            break;
        }
    }
    if (code == OIDN_ERROR_NONE)
        return false;
    setError(device, code, "injected failure");
    return true;
}

// The caller must already have a reference or otherwise know the object is alive. That is also why
// relaxed order is enough: adding a reference publishes no data.
template <class T>
void retain(T* object)
{
    object->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(OIDNDeviceImpl* device)
{
    // fetch_sub returns the old value, so 1 means this was the last reference. Acquire-release
    // order makes what other threads did before dropping theirs visible to the thread that
    // deletes.
    if (device->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete device;
        g_liveHandles.fetch_sub(1, std::memory_order_relaxed);
    }
}

void release(OIDNBufferImpl* buffer)
{
    if (buffer->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Read before the delete, since the buffer's own reference to the device can be dropped
        // only after the buffer is gone.
        OIDNDeviceImpl* device = buffer->device;
        delete buffer;
        g_liveHandles.fetch_sub(1, std::memory_order_relaxed);
        release(device);
    }
}

// The images hold raw pointers, so their references must be dropped by hand before the filter is
// deleted. A buffer that the caller released earlier may be destroyed here. The device comes last,
// as it may go with this reference.
void release(OIDNFilterImpl* filter)
{
    if (filter->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        OIDNDeviceImpl* device = filter->device;
        for (auto& image : filter->images)
            if (image.buffer != nullptr)
                release(image.buffer);
        delete filter;
        g_liveHandles.fetch_sub(1, std::memory_order_relaxed);
        release(device);
    }
}

// The device a new object may be made on, or null after reporting why not.
bool usableDevice(OIDNDeviceImpl* device)
{
    if (device == nullptr) {
        setError(nullptr, OIDN_ERROR_INVALID_ARGUMENT, "the device is null");
        return false;
    }
    if (!device->committed) {
        setError(device, OIDN_ERROR_INVALID_OPERATION, "the device is not committed");
        return false;
    }
    return true;
}

// Whether [offset, offset + bytes) lies inside a buffer of `size` bytes.
bool inside(std::size_t size, std::size_t offset, std::size_t bytes)
{
    // Compares by subtraction because offset + bytes could wrap around. With size 100 and offset
    // 90, 20 bytes fail against the 10 left; offset 100 with 0 bytes passes.
    return offset <= size && bytes <= size - offset;
}

// Makes a buffer over `shared`, or over new storage when that is null. The caller must have
// checked the device. The contents of new storage are not initialised.
OIDNBufferImpl* newBuffer(OIDNDeviceImpl* device, std::byte* shared, std::size_t byteSize)
{
    auto* buffer = new (std::nothrow) OIDNBufferImpl;
    if (buffer == nullptr) {
        setError(device, OIDN_ERROR_OUT_OF_MEMORY, "out of memory for the buffer");
        return nullptr;
    }
    if (shared != nullptr) {
        buffer->data = shared;
    } else {
        // A size of 0 still allocates one byte, so `data` points at real storage, while `size`
        // stays 0 and the range checks admit no bytes.
        buffer->owned.reset(new (std::nothrow) std::byte[byteSize == 0 ? 1 : byteSize]);
        if (!buffer->owned) {
            // A plain delete rather than release(): `device` is not set yet, no reference to it
            // was taken and the handle was not counted.
            delete buffer;
            setError(device, OIDN_ERROR_OUT_OF_MEMORY, "out of memory for the buffer");
            return nullptr;
        }
        buffer->data = buffer->owned.get();
    }
    buffer->size = byteSize;
    buffer->device = device;
    retain(device);
    g_liveHandles.fetch_add(1, std::memory_order_relaxed);
    return buffer;
}

int slotOf(char const* name)
{
    if (name == nullptr)
        return -1;
    static char const* const names[OIDNFilterImpl::SlotCount] = {"color", "albedo", "normal", "output"};
    for (int i = 0; i < OIDNFilterImpl::SlotCount; ++i)
        if (std::strcmp(name, names[i]) == 0)
            return i;
    return -1;
}

// Builds the view from the buffer's current memory at execution time. It owns nothing, so the
// filter's reference to the buffer must last as long as the view is used.
PixelView viewOf(OIDNFilterImpl::Image const& image)
{
    PixelView view;
    view.base = image.buffer->data + image.offset;
    view.pixelStride = image.pixelStride;
    view.rowStride = image.rowStride;
    return view;
}

bool sameExtent(OIDNFilterImpl::Image const& a, OIDNFilterImpl::Image const& b)
{
    return a.width == b.width && a.height == b.height;
}

// Checks that the filter's images make a job: an output, and colour (with
// any guides) or a single guide on its own; all of one size.
bool validateCommit(OIDNFilterImpl* filter)
{
    auto const& images = filter->images;
    bool const color = images[OIDNFilterImpl::Color].buffer != nullptr;
    bool const albedo = images[OIDNFilterImpl::Albedo].buffer != nullptr;
    bool const normal = images[OIDNFilterImpl::Normal].buffer != nullptr;
    if (images[OIDNFilterImpl::Output].buffer == nullptr) {
        setError(filter->device, OIDN_ERROR_INVALID_OPERATION, "the filter has no output image");
        return false;
    }
    if (!color && !albedo && !normal) {
        setError(filter->device, OIDN_ERROR_INVALID_OPERATION, "the filter has no input image");
        return false;
    }
    if (!color && albedo && normal) {
        setError(filter->device, OIDN_ERROR_INVALID_OPERATION,
                 "without a colour image the filter cleans one guide: albedo or normal");
        return false;
    }
    // The image that the others are measured against: colour if present, else the single guide.
    // The loop below includes the output, so oidnExecuteFilter can take the job's size from there.
    int const reference = color ? OIDNFilterImpl::Color : albedo ? OIDNFilterImpl::Albedo : OIDNFilterImpl::Normal;
    for (auto const& image : images) {
        if (image.buffer != nullptr && !sameExtent(image, images[reference])) {
            setError(filter->device, OIDN_ERROR_INVALID_OPERATION, "the filter's images differ in size");
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace tq::quelt::oidn_shim::impl

using namespace tq::quelt::oidn_shim::impl;

extern "C" {

OIDNDevice oidnNewDevice(OIDNDeviceType type)
{
    logCall("oidnNewDevice(" + std::to_string(int(type)) + ")");
    // There is no device yet, so failures here go to the calling thread's slot and are read with
    // oidnGetDeviceError(nullptr, ...) on the same thread.
    if (injected("oidnNewDevice", nullptr))
        return nullptr;
    // The default type is accepted as well, since it stands for the CPU here.
    if (type != OIDN_DEVICE_TYPE_DEFAULT && type != OIDN_DEVICE_TYPE_CPU) {
        setError(nullptr, OIDN_ERROR_UNSUPPORTED_HARDWARE, "no device of that type");
        return nullptr;
    }
    auto* device = new (std::nothrow) OIDNDeviceImpl;
    if (device == nullptr) {
        setError(nullptr, OIDN_ERROR_OUT_OF_MEMORY, "out of memory for the device");
        return nullptr;
    }
    g_liveHandles.fetch_add(1, std::memory_order_relaxed);
    // The caller receives the initial reference from `refs{1}`. The device is still uncommitted,
    // so usableDevice refuses to make buffers or filters on it.
    return device;
}

void oidnRetainDevice(OIDNDevice device)
{
    logCall("oidnRetainDevice");
    if (device != nullptr)
        retain(device);
}

void oidnReleaseDevice(OIDNDevice device)
{
    logCall("oidnReleaseDevice");
    if (device != nullptr)
        release(device);
}

void oidnCommitDevice(OIDNDevice device)
{
    logCall("oidnCommitDevice");
    if (injected("oidnCommitDevice", device))
        return;
    if (device == nullptr) {
        setError(nullptr, OIDN_ERROR_INVALID_ARGUMENT, "the device is null");
        return;
    }
    device->committed = true;
}

// False can mean "no", an unknown name or a failure; only a failure leaves an error in the slot.
bool oidnGetDeviceBool(OIDNDevice device, const char* name)
{
    logCall("oidnGetDeviceBool(" + text(name) + ")");
    if (injected("oidnGetDeviceBool", device))
        return false;
    if (device == nullptr || name == nullptr) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the device or the name is null");
        return false;
    }
    if (std::strcmp(name, "systemMemorySupported") == 0) {
        Hooks& h = hooks();
        std::lock_guard<std::mutex> lock(h.mutex);
        return h.systemMemory;
    }
    return false; // parameters this device does not have are ignored
}

// Hands out the pending error and empties the slot. Unlike the other entry points it is neither
// logged nor open to injection, so asking for errors does not alter the call log.
OIDNError oidnGetDeviceError(OIDNDevice device, const char** outMessage)
{
    ErrorSlot* slot = &t_noDeviceErrors;
    // Starts without a mutex and takes one only for a device. When taken, it is held until the
    // return, so code and message belong to the same error.
    std::unique_lock<std::mutex> lock;
    if (device != nullptr) {
        lock = std::unique_lock<std::mutex>(device->errorMutex);
        slot = &device->errors;
    }
    OIDNError const code = slot->code;
    // Moved to `returned` so that the caller's pointer survives errors recorded after this query;
    // the next query of the same slot replaces the text. With no error pending the text is empty.
    slot->returned = std::move(slot->message);
    // A moved-from string is valid but its content is unspecified, hence the explicit clear.
    slot->message.clear();
    slot->code = OIDN_ERROR_NONE;
    if (outMessage != nullptr)
        *outMessage = slot->returned.c_str();
    return code;
}

OIDNBuffer oidnNewBuffer(OIDNDevice device, size_t byteSize)
{
    logCall("oidnNewBuffer(" + num(byteSize) + ")");
    // Injection is tested first, so an injected failure is recorded before, and instead of, a
    // complaint about the device.
    if (injected("oidnNewBuffer", device) || !usableDevice(device))
        return nullptr;
    return newBuffer(device, nullptr, byteSize);
}

OIDNBuffer oidnNewSharedBuffer(OIDNDevice device, void* ptr, size_t byteSize)
{
    logCall("oidnNewSharedBuffer(" + num(byteSize) + ")");
    if (injected("oidnNewSharedBuffer", device) || !usableDevice(device))
        return nullptr;
    if (ptr == nullptr) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the shared memory is null");
        return nullptr;
    }
    // The memory stays the caller's and must outlive the buffer's last reference, which may belong
    // to a filter rather than to the caller's handle.
    return newBuffer(device, static_cast<std::byte*>(ptr), byteSize);
}

void oidnWriteBuffer(OIDNBuffer buffer, size_t byteOffset, size_t byteSize, const void* srcHostPtr)
{
    logCall("oidnWriteBuffer(" + num(byteOffset) + ", " + num(byteSize) + ")");
    OIDNDeviceImpl* device = buffer != nullptr ? buffer->device : nullptr;
    if (injected("oidnWriteBuffer", device))
        return;
    // A null source is accepted for 0 bytes; the copy is then skipped below.
    if (buffer == nullptr || (srcHostPtr == nullptr && byteSize != 0)) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the buffer or the source is null");
        return;
    }
    if (!inside(buffer->size, byteOffset, byteSize)) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the region lies outside the buffer");
        return;
    }
    // memmove rather than memcpy, because with shared memory the source may overlap the buffer.
    if (byteSize != 0)
        std::memmove(buffer->data + byteOffset, srcHostPtr, byteSize);
}

// Mirrors oidnWriteBuffer. Filters run to completion inside oidnExecuteFilter, so an output can be
// read as soon as that call returns.
void oidnReadBuffer(OIDNBuffer buffer, size_t byteOffset, size_t byteSize, void* dstHostPtr)
{
    logCall("oidnReadBuffer(" + num(byteOffset) + ", " + num(byteSize) + ")");
    OIDNDeviceImpl* device = buffer != nullptr ? buffer->device : nullptr;
    if (injected("oidnReadBuffer", device))
        return;
    if (buffer == nullptr || (dstHostPtr == nullptr && byteSize != 0)) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the buffer or the destination is null");
        return;
    }
    if (!inside(buffer->size, byteOffset, byteSize)) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the region lies outside the buffer");
        return;
    }
    if (byteSize != 0)
        std::memmove(dstHostPtr, buffer->data + byteOffset, byteSize);
}

void oidnReleaseBuffer(OIDNBuffer buffer)
{
    logCall("oidnReleaseBuffer");
    if (buffer != nullptr)
        release(buffer);
}

OIDNFilter oidnNewFilter(OIDNDevice device, const char* type)
{
    logCall("oidnNewFilter(" + text(type) + ")");
    if (injected("oidnNewFilter", device) || !usableDevice(device))
        return nullptr;
    if (type == nullptr || std::strcmp(type, "RT") != 0) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "unknown filter type");
        return nullptr;
    }
    auto* filter = new (std::nothrow) OIDNFilterImpl;
    if (filter == nullptr) {
        setError(device, OIDN_ERROR_OUT_OF_MEMORY, "out of memory for the filter");
        return nullptr;
    }
    filter->device = device;
    retain(device);
    g_liveHandles.fetch_add(1, std::memory_order_relaxed);
    return filter;
}

// Binds a region of a buffer to a named image slot. All checks come before the first change, so a
// rejected call leaves the old image and the committed state as they were. A null buffer is an
// error and does not empty the slot.
void oidnSetFilterImage(OIDNFilter filter, const char* name, OIDNBuffer buffer, OIDNFormat format, size_t width,
                        size_t height, size_t byteOffset, size_t pixelByteStride, size_t rowByteStride)
{
    logCall("oidnSetFilterImage(" + text(name) + ", " + std::to_string(int(format)) + ", " + num(width) + ", " +
            num(height) + ", " + num(byteOffset) + ", " + num(pixelByteStride) + ", " + num(rowByteStride) + ")");
    OIDNDeviceImpl* device = filter != nullptr ? filter->device : nullptr;
    if (injected("oidnSetFilterImage", device))
        return;
    if (filter == nullptr) {
        setError(nullptr, OIDN_ERROR_INVALID_ARGUMENT, "the filter is null");
        return;
    }
    int const slot = slotOf(name);
    if (slot < 0) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "unknown image name");
        return;
    }
    if (buffer == nullptr || buffer->device != device) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the buffer is null or of another device");
        return;
    }
    if (format != OIDN_FORMAT_FLOAT3) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "unsupported image format");
        return;
    }
    // 12 bytes are the three floats of a pixel; a larger stride skips data between pixels.
    std::size_t const pixel = pixelByteStride == 0 ? 12 : pixelByteStride;
    // The 32-bit limits let oidnExecuteFilter narrow the sizes without loss. The last test keeps
    // width * pixel, used next, from overflowing.
    if (width == 0 || height == 0 || width > 0xffffffffu || height > 0xffffffffu || pixel < 12 ||
        width > SIZE_MAX / pixel) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "invalid image size or pixel stride");
        return;
    }
    std::size_t const row = rowByteStride == 0 ? width * pixel : rowByteStride;
    // Rows may be padded but not overlap. The division bounds (height - 1) * row + width * pixel
    // without computing it, so the sum for `extent` cannot wrap.
    if (row < width * pixel || height - 1 > (SIZE_MAX - width * pixel) / row) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "invalid row stride");
        return;
    }
    // Bytes from the first pixel's start to the last pixel's end, without trailing padding. For 4
    // x 3 pixels with stride 16 and packed rows of 64: 2 * 64 + 3 * 16 + 12 = 188, not 192.
    std::size_t const extent = (height - 1) * row + (width - 1) * pixel + 12;
    if (!inside(buffer->size, byteOffset, extent)) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the image lies outside its buffer");
        return;
    }
    OIDNFilterImpl::Image& image = filter->images[slot];
    // Retain before release: when the same buffer is set again, the slot's reference may be the
    // last one, and the other order would destroy the buffer being stored.
    retain(buffer);
    if (image.buffer != nullptr)
        release(image.buffer);
    image = {buffer, width, height, byteOffset, pixel, row};
    filter->committed = false;
}

void oidnSetFilterBool(OIDNFilter filter, const char* name, bool value)
{
    logCall("oidnSetFilterBool(" + text(name) + ", " + (value ? "1" : "0") + ")");
    OIDNDeviceImpl* device = filter != nullptr ? filter->device : nullptr;
    if (injected("oidnSetFilterBool", device))
        return;
    if (filter == nullptr || name == nullptr) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the filter or the name is null");
        return;
    }
    if (std::strcmp(name, "hdr") == 0)
        filter->hdr = value;
    else if (std::strcmp(name, "cleanAux") == 0)
        filter->cleanAux = value;
    else
        return; // parameters the filter does not have are ignored
    // Reached only for a known name, even if the value is the same as before; the filter must then
    // be committed again.
    filter->committed = false;
}

void oidnSetFilterInt(OIDNFilter filter, const char* name, int value)
{
    logCall("oidnSetFilterInt(" + text(name) + ", " + std::to_string(value) + ")");
    OIDNDeviceImpl* device = filter != nullptr ? filter->device : nullptr;
    if (injected("oidnSetFilterInt", device))
        return;
    if (filter == nullptr || name == nullptr) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "the filter or the name is null");
        return;
    }
    if (std::strcmp(name, "quality") != 0)
        return; // parameters the filter does not have are ignored
    // Only the listed values get through, so a bad one leaves both the old quality and the
    // committed state in place.
    if (value != OIDN_QUALITY_DEFAULT && value != OIDN_QUALITY_FAST && value != OIDN_QUALITY_BALANCED &&
        value != OIDN_QUALITY_HIGH) {
        setError(device, OIDN_ERROR_INVALID_ARGUMENT, "unknown quality");
        return;
    }
    filter->quality = value;
    filter->committed = false;
}

void oidnCommitFilter(OIDNFilter filter)
{
    logCall("oidnCommitFilter");
    OIDNDeviceImpl* device = filter != nullptr ? filter->device : nullptr;
    if (injected("oidnCommitFilter", device))
        return;
    if (filter == nullptr) {
        setError(nullptr, OIDN_ERROR_INVALID_ARGUMENT, "the filter is null");
        return;
    }
    // A failed check leaves the filter uncommitted, with the reason in the device's error slot.
    // New data written into the buffers needs no new commit, as only the binding of the images is
    // checked here.
    filter->committed = validateCommit(filter);
}

void oidnExecuteFilter(OIDNFilter filter)
{
    logCall("oidnExecuteFilter");
    OIDNDeviceImpl* device = filter != nullptr ? filter->device : nullptr;
    if (injected("oidnExecuteFilter", device))
        return;
    if (filter == nullptr) {
        setError(nullptr, OIDN_ERROR_INVALID_ARGUMENT, "the filter is null");
        return;
    }
    // Everything below relies on the commit's checks: an output, at least one input and equal
    // sizes. The flag stays set afterwards, so a filter can be executed repeatedly.
    if (!filter->committed) {
        setError(device, OIDN_ERROR_INVALID_OPERATION, "the filter's changes are not committed");
        return;
    }
    auto const& images = filter->images;
    OIDNFilterImpl::Image const& output = images[OIDNFilterImpl::Output];
    EdgeFilterSettings settings;
    settings.width = std::uint32_t(output.width);
    settings.height = std::uint32_t(output.height);
    settings.hdr = filter->hdr;
    settings.cleanAux = filter->cleanAux;
    settings.quality = filter->quality;
    bool done;
    if (images[OIDNFilterImpl::Color].buffer != nullptr) {
        PixelView albedo, normal;
        bool const hasAlbedo = images[OIDNFilterImpl::Albedo].buffer != nullptr;
        bool const hasNormal = images[OIDNFilterImpl::Normal].buffer != nullptr;
        if (hasAlbedo)
            albedo = viewOf(images[OIDNFilterImpl::Albedo]);
        if (hasNormal)
            normal = viewOf(images[OIDNFilterImpl::Normal]);
        // A missing guide is passed as null, not as an empty view, because denoiseColor decides by
        // the pointer whether to read it. Colour and output may share memory.
        done = denoiseColor(settings, viewOf(images[OIDNFilterImpl::Color]), hasAlbedo ? &albedo : nullptr,
                            hasNormal ? &normal : nullptr, viewOf(output));
    } else if (images[OIDNFilterImpl::Albedo].buffer != nullptr) {
        done = denoiseAux(settings, AuxKind::Albedo, viewOf(images[OIDNFilterImpl::Albedo]), viewOf(output));
    } else {
        // Neither colour nor albedo is set, so the commit's check guarantees that the normal image
        // is.
        done = denoiseAux(settings, AuxKind::Normal, viewOf(images[OIDNFilterImpl::Normal]), viewOf(output));
    }
    // Scratch memory is the filter's only way to fail, and the output is untouched in that case.
    if (!done)
        setError(device, OIDN_ERROR_OUT_OF_MEMORY, "out of memory for the filter's scratch images");
}

void oidnReleaseFilter(OIDNFilter filter)
{
    logCall("oidnReleaseFilter");
    if (filter != nullptr)
        release(filter);
}

} // extern "C"

namespace tq::quelt::oidn_shim {

// Restores the defaults of the hooks. Errors without a device are cleared for the calling thread
// only; devices' own errors and the count of live handles are left alone.
void resetHooks()
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.logging = false;
    h.log.clear();
    h.systemMemory = true;
    h.injections.clear();
    t_noDeviceErrors = ErrorSlot{};
}

void setCallLogging(bool on)
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Switching off keeps the lines gathered so far; resetHooks clears them.
    h.logging = on;
}

std::vector<std::string> callLog()
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Returns a copy made under the lock, so calls logged later do not change what the caller
    // holds.
    return h.log;
}

void setSystemMemorySupported(bool supported)
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.systemMemory = supported;
}

// `occurrence` counts from 0 and starts at the next call of `function`, which must be spelled
// exactly as the entry point passes it to injected(), such as "oidnNewBuffer". The failure stays
// queued until that call comes or resetHooks runs.
void injectFailure(std::string const& function, int occurrence, OIDNError code)
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.injections.push_back({function, occurrence, code});
}

int liveHandles()
{
    // A relaxed read gives a momentary figure; it is exact only when no other thread is making or
    // releasing handles.
    return g_liveHandles.load(std::memory_order_relaxed);
}

} // namespace tq::quelt::oidn_shim
