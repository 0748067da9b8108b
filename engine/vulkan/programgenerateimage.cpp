// The GPU film: its buffers, its upload slots and the programs that add
// samples, merge the luminance bins and fill unrendered pixels.

#include "engine/vulkan/programgenerateimage.h"

#include "core/system/tq_logging.h"
#include "engine/vulkan/kernel_params.h"
#include "engine/vulkan/kernels.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace tq::quelt::programVK {

namespace {

// Invocations per workgroup, handed over through the grids below: sample-list kernels run in
// groups of 128, image kernels in tiles of 16 x 16, which is 256 invocations.
constexpr std::uint32_t kGroupSize1d = 128;
constexpr uint2 kGroupSize2d{16, 16};
// Transfer destination is what lets mergedSnapshot receive its copy of merged; storage is what
// lets a kernel bind it.
constexpr std::uint32_t kDeviceOnlyUsage =
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
// Bindings of the merge kernels: merged, measure, eight bins, counts, for
// the outlier filter the snapshot of merged, then the sub-pixel counts. The
// production add: eight bins, counts, XYZ, records, bins of the records,
// sub-pixel counts.
constexpr std::uint32_t kMergeBindings = 12;
// One more than the merge: merged is 0, the measure 1, the bins 2 to 9 and the counts 10, so the
// snapshot takes 11 and moves the sub-pixel counts to 12.
constexpr std::uint32_t kFilterBindings = 13;
constexpr std::uint32_t kAdaptiveNoiseBindings = 12;
// The bins are 0 to 7, then counts 8, XYZ 9, records 10, record bins 11 and sub-pixel counts 12,
// the order in which execute() passes them.
constexpr std::uint32_t kProductionAddBindings = 13;

vulkan::Kernel::Grid grid1d()
{
    vulkan::Kernel::Grid g;
    g.localSize1d = kGroupSize1d;
    g.dimensions = 1;
    return g;
}

vulkan::Kernel::Grid grid2d()
{
    vulkan::Kernel::Grid g;
    g.localSize2d = kGroupSize2d;
    g.dimensions = 2;
    return g;
}

// The size is given in items, not workgroups. It is narrowed to 32 bits, which loses nothing for
// the 32-bit sample counts passed here.
vulkan::Kernel::Invocation over1d(std::uint64_t n)
{
    vulkan::Kernel::Invocation i;
    i.size1d = std::uint32_t(n);
    i.dimensions = 1;
    return i;
}

vulkan::Kernel::Invocation over2d(uint2 size)
{
    vulkan::Kernel::Invocation i;
    i.size2d = size;
    i.dimensions = 2;
    return i;
}

// A kernel with storage bindings 0 to bindings - 1. A failed step raises, so
// that the film's creation fails as a whole.
std::unique_ptr<vulkan::Kernel> makeKernel(vulkan::VulkanContext const& context, vulkan::Kernel::Grid const& grid,
                                           tq::ds::Vector<unsigned char> const& code, std::size_t pushConstants,
                                           std::uint32_t bindings)
{
    auto kernel = std::make_unique<vulkan::Kernel>(context, grid, code, std::uint32_t(pushConstants));
    // The number of bindings must equal the number of buffers the matching dispatch() passes,
    // since those are listed in binding order.
    for (std::uint32_t b = 0; b < bindings; ++b)
        kernel->descriptors.addComputeBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, b);
    // The bindings have to be declared before this call builds descriptors from them. The
    // exception ends up in SensorSamples::create(), which logs it and releases the film.
    if (!kernel->createDescriptors())
        throw std::runtime_error("Unable to make a kernel of the GPU film.");
    return kernel;
}

// Binds the buffers, records the commands and submits them, stopping at the first step that fails.
// The caller gets no result, so a failed dispatch just leaves its work undone. P must be the type
// whose size makeKernel() was given as push constants.
template <class P, class... Buffers>
void dispatch(vulkan::Kernel& kernel, vulkan::Kernel::Invocation const& invocation, P const& params,
              Buffers const&... buffers)
{
    // Each step warns on its own failure.
    if (kernel.buffers(buffers...) && kernel.buildCommandBuffer(invocation, params))
        kernel.execute(true);
}

// Copies the whole host half, b.count elements, however few of them were filled. The byte size is
// computed in 64 bits so that a large buffer does not wrap.
template <class T>
void upload(vulkan::VulkanContext const& context, vulkan::VulkanStagingBuffer<T> const& b)
{
    vulkan::VkUtils::CopyBuffer(context.device, b.host.buffer, b.device.buffer, std::uint64_t(b.count) * sizeof(T),
                                context.device.commandPool, context.computeQueue, true);
}

// Makes a buffer with no host half. createVK is told only a byte size, so the element count and
// the context are filled in by hand, and only once the buffer exists.
template <class T>
bool makeDeviceOnly(vulkan::VulkanContext const& context, vulkan::BufferDevice<T>& b, std::uint64_t count)
{
    if (!b.createVK(context.device, count * sizeof(T), kDeviceOnlyUsage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
        return false;
    b.count = std::uint32_t(count);
    b.context = &context;
    return true;
}

} // namespace

// ---- Programs ---------------------------------------------------------------------

MergeIlluminances::MergeIlluminances(SensorSamples& owner) : samples(owner)
{
    vulkan::VulkanContext const& c = *owner.context;
    prepare = makeKernel(c, grid2d(), vkk_merge_illuminances_prepare(), sizeof(Params), kMergeBindings);
    filterOutliers =
        makeKernel(c, grid2d(), vkk_merge_illuminances_filter_outliers(), sizeof(Params), kFilterBindings);
    adaptiveNoise = makeKernel(c, grid2d(), vkk_merge_illuminances_for_adaptative_noise(),
                               sizeof(vulkan::KernelMergeAdaptiveNoiseParams), kAdaptiveNoiseBindings);
}

// Writes merged from the eight bins and the two sample counts. The block's value field carries the
// Gini factor here and the iteration count in the filter stage.
void MergeIlluminances::executeStagePrepare(float monGiniFactor)
{
    SensorSamples& s = samples;
    Params const params{s.resolution2x2, monGiniFactor};
    dispatch(*prepare, over2d(s.resolution2x2), params, s.merged, s.outliers, s.luminances[0], s.luminances[1],
             s.luminances[2], s.luminances[3], s.luminances[4], s.luminances[5], s.luminances[6], s.luminances[7],
             s.numSamplesDone, s.numSamplesDone2x2);
}

// Has to follow a prepare stage run with a factor above 0, because it works on the merged values
// and the outlier measure that stage leaves on the device.
void MergeIlluminances::executeStageFilterOutliers(std::uint32_t iterations)
{
    SensorSamples& s = samples;
    vulkan::VulkanContext const& c = *s.context;
    // The filter rewrites merged while reading neighbours: they come from
    // the snapshot, so no invocation sees another's new value.
    vulkan::VkUtils::CopyBuffer(c.device, s.merged.device.buffer, s.mergedSnapshot.device.buffer,
                                std::uint64_t(s.merged.count) * sizeof(float), c.device.commandPool, c.computeQueue,
                                true);
    // The count travels as a float because both stages share one parameter block; whole numbers
    // stay exact up to 16,777,216.
    Params const params{s.resolution2x2, float(iterations)};
    dispatch(*filterOutliers, over2d(s.resolution2x2), params, s.merged, s.outliers, s.luminances[0],
             s.luminances[1], s.luminances[2], s.luminances[3], s.luminances[4], s.luminances[5], s.luminances[6],
             s.luminances[7], s.numSamplesDone, s.mergedSnapshot, s.numSamplesDone2x2);
}

AddSamplesIPR::AddSamplesIPR(SensorSamples& owner) : samples(owner)
{
    kernel = makeKernel(*owner.context, grid1d(), vkk_add_samples_ipr(), sizeof(Params), 2);
}

// The interactive path touches only XYZ and the records: no bins or sample counts are bound, so
// the slot's indexes are not uploaded.
void AddSamplesIPR::execute(std::uint32_t count, std::uint32_t slot)
{
    SensorSamples& s = samples;
    upload(*s.context, s.samples[slot]);
    dispatch(*kernel, over1d(count), Params{s.resolution, count, 0}, s.xyz, s.samples[slot]);
}

AddSamplesProduction::AddSamplesProduction(SensorSamples& owner) : samples(owner)
{
    vulkan::VulkanContext const& c = *owner.context;
    // Both variants take the same parameters and bindings, so execute() does not need to know
    // which one was chosen.
    kernel = makeKernel(c, grid1d(),
                        c.shaderAtomicFloat ? vkk_add_samples_production_atomic_float_ext()
                                            : vkk_add_samples_production(),
                        sizeof(Params), kProductionAddBindings);
}

void AddSamplesProduction::execute(std::uint32_t count, std::uint32_t slot)
{
    SensorSamples& s = samples;
    // Records and their bin indexes must both reach the device before the dispatch, which reads
    // them side by side from the same slot.
    upload(*s.context, s.samples[slot]);
    upload(*s.context, s.indexes[slot]);
    dispatch(*kernel, over1d(count), Params{s.resolution, count, 0}, s.luminances[0], s.luminances[1],
             s.luminances[2], s.luminances[3], s.luminances[4], s.luminances[5], s.luminances[6], s.luminances[7],
             s.numSamplesDone, s.xyz, s.samples[slot], s.indexes[slot], s.numSamplesDone2x2);
}

UpdateImageError::UpdateImageError(SensorSamples& owner) : samples(owner)
{
    vulkan::VulkanContext const& c = *owner.context;
    oklab = makeKernel(c, grid1d(), vkk_update_image_error_oklab(), sizeof(vulkan::KernelImageErrorOklabParams), 3);
    cam16 = makeKernel(c, grid1d(), vkk_update_image_error_cam16(), sizeof(vulkan::KernelImageErrorCam16Params), 3);
}

ImageReconstuctFiltered::ImageReconstuctFiltered(SensorSamples& owner) : samples(owner)
{
    kernel = makeKernel(*owner.context, grid2d(), vkk_image_reconstruction_filtered(), sizeof(Params), 2);
}

// Runs one invocation per pixel of the region, not of the film, so the block also carries where
// the region begins. The image comes from the caller; only the iterations buffer is the film's
// own.
void ImageReconstuctFiltered::execute(vulkan::VulkanStagingBuffer<float>& rgb, std::uint32_t iteration)
{
    SensorSamples& s = samples;
    Params const params{s.resolution, s.regionSize, s.regionBegin, s.regionEnd, iteration};
    dispatch(*kernel, over2d(s.regionSize), params, rgb, s.iterations);
}

// ---- SensorSamples ------------------------------------------------------------------

bool SensorSamples::create(std::uint32_t slotCapacity, uint2 size)
{
    // Releasing first lets create() be called again on a live film. The failed flag stays up until
    // the last step, so the execute methods do nothing on a half-made film.
    free();
    failed = true;
    // The doubling is done in 64 bits so that a huge side cannot wrap and pass. A side of 32767
    // gives 65534 and is accepted; 32768 gives 65536 and is refused.
    if (std::uint64_t(size.x) * 2 > kMaxSide2x2 || std::uint64_t(size.y) * 2 > kMaxSide2x2) {
        logWarning("A film of %u x %u is too large for the GPU film.", size.x, size.y);
        return false;
    }
    capacity = slotCapacity;
    resolution = size;
    resolution2x2 = uint2{2 * size.x, 2 * size.y};
    regionBegin = uint2{0, 0};
    // The region starts as the whole film; with its beginning at 0, size and exclusive end are the
    // same.
    regionEnd = regionSize = size;
    try {
        // The programs can be made before the buffers because they only keep a reference to the
        // film and bind its buffers at each dispatch. They do read context here.
        mergeIlluminances = std::make_unique<MergeIlluminances>(*this);
        addSamplesIPR = std::make_unique<AddSamplesIPR>(*this);
        addSamplesProduction = std::make_unique<AddSamplesProduction>(*this);
        updateImageError = std::make_unique<UpdateImageError>(*this);
        imageReconstruction = std::make_unique<ImageReconstuctFiltered>(*this);
        if (createBuffers()) {
            // These are plain copies of the mapped addresses, valid until free() releases the
            // buffers and clears them.
            for (unsigned k = 0; k < kUploadSlots; ++k) {
                samplesMapped[k] = samples[k].host.mapped;
                indexesMapped[k] = indexes[k].host.mapped;
            }
            mergedMapped = merged.host.mapped;
            failed = false;
            return true;
        }
    } catch (std::bad_alloc const&) {
        logWarning("Out of memory while making the GPU film.");
    } catch (std::runtime_error const& e) {
        logWarning("%s", e.what());
    }
    // Reached both after an exception and when createBuffers() returns false, so whatever was made
    // up to then is released here.
    free();
    failed = true;
    return false;
}

bool SensorSamples::createBuffers()
{
    vulkan::VulkanContext const& c = *context;
    // Computed in 64 bits, then narrowed. The largest side create() accepts is 32767, so four
    // sub-pixels a pixel give at most 4,294,705,156, which still fits 32 bits.
    std::uint64_t const pixels = std::uint64_t(resolution.x) * resolution.y;
    std::uint32_t const n1 = std::uint32_t(pixels);
    std::uint32_t const n2 = std::uint32_t(4 * pixels);
    std::uint32_t const n3 = std::uint32_t(3 * pixels);
    auto const flags = vulkan::kStagingFlags;
    for (unsigned k = 0; k < kUploadSlots; ++k)
        if (!samples[k].create(c, capacity, flags) || !indexes[k].create(c, capacity, flags))
            return false;
    if (!merged.create(c, n2, flags) || !outliers.create(c, n2, flags))
        return false;
    for (auto& bin : luminances)
        if (!bin.create(c, n2, flags))
            return false;
    if (!numSamplesDone.create(c, n1, flags) || !numSamplesDone2x2.create(c, n2, flags) || !xyz.create(c, n3, flags))
        return false;
    for (auto& b : deviceFloat)
        if (!makeDeviceOnly(c, b, pixels))
            return false;
    // The snapshot needs as many elements as merged, because the filter stage copies merged.count
    // floats into it.
    if (!makeDeviceOnly(c, deviceUint, pixels) || !makeDeviceOnly(c, mergedSnapshot.device, n2))
        return false;
    if (!iterations.create(c, n1, flags))
        return false;
    if (!uniform.create(c)) {
        logWarning("Failed to map buffer!");
        return false;
    }
    return hostImage.create(n3);
}

// Serves the destructor, a repeated create() and a failed one, so it must cope with a film that is
// only partly made. The mapped pointers are cleared first, before the memory behind them goes.
void SensorSamples::free() noexcept
{
    for (unsigned k = 0; k < kUploadSlots; ++k) {
        samplesMapped[k] = nullptr;
        indexesMapped[k] = nullptr;
    }
    mergedMapped = nullptr;
    // The programs first: their kernels wait for their own pending work.
    mergeIlluminances.reset();
    addSamplesIPR.reset();
    addSamplesProduction.reset();
    updateImageError.reset();
    imageReconstruction.reset();
    hostImage.free();
    for (auto& bin : luminances)
        bin.release();
    numSamplesDone.release();
    numSamplesDone2x2.release();
    xyz.release();
    for (unsigned k = 0; k < kUploadSlots; ++k) {
        samples[k].release();
        indexes[k].release();
    }
    iterations.release();
    merged.release();
    outliers.release();
    mergedSnapshot.device.release();
    for (auto& b : deviceFloat)
        b.release();
    deviceUint.release();
    uniform.release();
}

// Needs a film whose create() succeeded, as it writes through the mapped host halves. The upload
// slots, merged, outliers and iterations keep their contents.
void SensorSamples::cleanBuffersPRO(bool /*unused*/)
{
    // Clears both halves so that neither a later upload nor a read-back brings old values back.
    // All-zero bytes are 0 for the counts and 0.0 for the floats.
    auto clear = [](auto& staging) {
        std::memset(static_cast<void*>(staging.host.mapped), 0,
                    std::size_t(staging.count) * sizeof(*staging.host.mapped));
        staging.device.fillSlow(0);
    };
    for (auto& bin : luminances)
        clear(bin);
    clear(numSamplesDone);
    clear(numSamplesDone2x2);
    clear(xyz);
    deviceFloat[2].fillSlow(0.0f);
    deviceUint.fillSlow(0u);
    if (uniform.mapped != nullptr)
        std::memset(static_cast<void*>(uniform.mapped), 0, vulkan::BufferUniform::kCount * sizeof(float4));
}

// An unusable film or a slot past the last is ignored without a message. The count is cut to the
// slot's size: with a capacity of 1000, a request for 1200 adds 1000.
void SensorSamples::executeAddSamplesProduction(std::uint32_t count, std::uint32_t slot)
{
    if (!failed && slot < kUploadSlots)
        addSamplesProduction->execute(count < capacity ? count : capacity, slot);
}

void SensorSamples::executeAddSamplesIPR(std::uint32_t count, std::uint32_t slot)
{
    if (!failed && slot < kUploadSlots)
        addSamplesIPR->execute(count < capacity ? count : capacity, slot);
}

void SensorSamples::executeMergeIlluminancesStagePrepare(float monGiniFactor, bool /*unused*/)
{
    // After a failed create() the program pointers are null, and this test keeps them from being
    // followed.
    if (!failed)
        mergeIlluminances->executeStagePrepare(monGiniFactor);
}

void SensorSamples::executeMergeIlluminancesStageFilterOutliers(std::uint32_t iterationCount, bool /*unused*/)
{
    if (!failed)
        mergeIlluminances->executeStageFilterOutliers(iterationCount);
}

void SensorSamples::executeImageReconstructionFiltered(vulkan::VulkanStagingBuffer<float>& rgb,
                                                       std::uint32_t iteration)
{
    if (!failed)
        imageReconstruction->execute(rgb, iteration);
}

} // namespace tq::quelt::programVK
