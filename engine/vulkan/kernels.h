#pragma once

// The embedded compute kernels: SPIR-V 1.0 modules compiled from
// resources/kernels at build time and stored compressed. Each accessor
// unpacks its module on the first call (a function-local static, so callers
// on several threads wait for the one unpacking) and returns the same bytes
// for the life of the process.
//
// Every module has entry point "main" and takes its workgroup size from
// specialization constants 0 (x) and 1 (y); its push-constant block and
// bindings are in kernel_params.h.

#include "core/containers/tq_vector.h"

#include <span>

tq::ds::Vector<unsigned char> const& vkk_memory_zero_4bytes();
tq::ds::Vector<unsigned char> const& vkk_add_samples_ipr();
tq::ds::Vector<unsigned char> const& vkk_add_samples_production();
// Needs the device's 32-bit float atomic add on storage buffers.
tq::ds::Vector<unsigned char> const& vkk_add_samples_production_atomic_float_ext();
tq::ds::Vector<unsigned char> const& vkk_merge_illuminances_prepare();
tq::ds::Vector<unsigned char> const& vkk_merge_illuminances_filter_outliers();
tq::ds::Vector<unsigned char> const& vkk_merge_illuminances_for_adaptative_noise();
tq::ds::Vector<unsigned char> const& vkk_update_image_error_oklab();
tq::ds::Vector<unsigned char> const& vkk_update_image_error_cam16();
tq::ds::Vector<unsigned char> const& vkk_image_reconstruction_filtered();
// The image kernels: tone mapping of the film into display images.
tq::ds::Vector<unsigned char> const& vkk_image_prepare_denoiser_production_1x1();
tq::ds::Vector<unsigned char> const& vkk_image_prepare_denoiser_production();
tq::ds::Vector<unsigned char> const& vkk_image_generate_after_denoiser_production_1x1();
tq::ds::Vector<unsigned char> const& vkk_image_generate_after_denoiser_production();
tq::ds::Vector<unsigned char> const& vkk_image_generation_production();
tq::ds::Vector<unsigned char> const& vkk_image_generation_production_1x1();
tq::ds::Vector<unsigned char> const& vkk_image_generation_ipr();
tq::ds::Vector<unsigned char> const& vkk_image_generation_production_illuminances_1x1();

namespace tq::quelt::vulkan {

struct EmbeddedKernel {
    char const* name;
    tq::ds::Vector<unsigned char> const& (*bytes)();
};

// Every embedded kernel by name.
std::span<EmbeddedKernel const> embeddedKernels() noexcept;

} // namespace tq::quelt::vulkan
