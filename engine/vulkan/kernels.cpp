// The accessors of the embedded kernels.

#include "engine/vulkan/kernels.h"

#include "resources/kernel_add_samples_ipr.h"
#include "resources/kernel_add_samples_production.h"
#include "resources/kernel_add_samples_production_atomic_float_ext.h"
#include "resources/kernel_image_reconstruction_filtered.h"
#include "resources/kernel_image_prepare_denoiser_production_1x1.h"
#include "resources/kernel_image_prepare_denoiser_production.h"
#include "resources/kernel_image_generate_after_denoiser_production_1x1.h"
#include "resources/kernel_image_generate_after_denoiser_production.h"
#include "resources/kernel_image_generation_production.h"
#include "resources/kernel_image_generation_production_1x1.h"
#include "resources/kernel_image_generation_ipr.h"
#include "resources/kernel_image_generation_production_illuminances_1x1.h"
#include "resources/kernel_memory_zero_4bytes.h"
#include "resources/kernel_merge_illuminances_filter_outliers.h"
#include "resources/kernel_merge_illuminances_for_adaptative_noise.h"
#include "resources/kernel_merge_illuminances_prepare.h"
#include "resources/kernel_update_image_error_cam16.h"
#include "resources/kernel_update_image_error_oklab.h"

#include <array>

// Gives each embedded compute shader a named accessor and lists them all in one table. The macro
// defines a function that forwards to the resource's own byte accessor, returning a reference so
// that the bytes are not copied. embeddedKernels() then pairs each name with the address of its
// accessor, so callers can walk all the kernels without knowing them one by one. Adding a kernel
// takes its resource include, a macro line and a table row.
#define QUELT_KERNEL_ACCESSOR(name)                                                                                    \
    tq::ds::Vector<unsigned char> const& vkk_##name() { return tq::res::kernel_##name##Bytes(); }

// This line defines vkk_memory_zero_4bytes(), which returns
// tq::res::kernel_memory_zero_4bytesBytes(). The argument is pasted into both names, so it must
// match the resource's spelling exactly. The accessors sit at global scope, outside the namespace
// opened below, where the table still finds them by unqualified lookup.
QUELT_KERNEL_ACCESSOR(memory_zero_4bytes)
QUELT_KERNEL_ACCESSOR(add_samples_ipr)
QUELT_KERNEL_ACCESSOR(add_samples_production)
QUELT_KERNEL_ACCESSOR(add_samples_production_atomic_float_ext)
QUELT_KERNEL_ACCESSOR(merge_illuminances_prepare)
QUELT_KERNEL_ACCESSOR(merge_illuminances_filter_outliers)
QUELT_KERNEL_ACCESSOR(merge_illuminances_for_adaptative_noise)
QUELT_KERNEL_ACCESSOR(update_image_error_oklab)
QUELT_KERNEL_ACCESSOR(update_image_error_cam16)
QUELT_KERNEL_ACCESSOR(image_reconstruction_filtered)
QUELT_KERNEL_ACCESSOR(image_prepare_denoiser_production_1x1)
QUELT_KERNEL_ACCESSOR(image_prepare_denoiser_production)
QUELT_KERNEL_ACCESSOR(image_generate_after_denoiser_production_1x1)
QUELT_KERNEL_ACCESSOR(image_generate_after_denoiser_production)
QUELT_KERNEL_ACCESSOR(image_generation_production)
QUELT_KERNEL_ACCESSOR(image_generation_production_1x1)
QUELT_KERNEL_ACCESSOR(image_generation_ipr)
QUELT_KERNEL_ACCESSOR(image_generation_production_illuminances_1x1)

#undef QUELT_KERNEL_ACCESSOR

namespace tq::quelt::vulkan {

// Returns a view, not a copy. The entries hold function addresses, so listing the kernels calls no
// accessor; the bytes are reached when a caller invokes an entry's function.
std::span<EmbeddedKernel const> embeddedKernels() noexcept
{
    // Static storage keeps the returned span valid after the function ends; a local array would
    // leave it dangling. The count of 18 is written out and has to change together with the rows:
    // one row too many does not compile.
    static constexpr std::array<EmbeddedKernel, 18> kKernels{{
        {"memory_zero_4bytes", &vkk_memory_zero_4bytes},
        {"add_samples_ipr", &vkk_add_samples_ipr},
        {"add_samples_production", &vkk_add_samples_production},
        {"add_samples_production_atomic_float_ext", &vkk_add_samples_production_atomic_float_ext},
        {"merge_illuminances_prepare", &vkk_merge_illuminances_prepare},
        {"merge_illuminances_filter_outliers", &vkk_merge_illuminances_filter_outliers},
        {"merge_illuminances_for_adaptative_noise", &vkk_merge_illuminances_for_adaptative_noise},
        {"update_image_error_oklab", &vkk_update_image_error_oklab},
        {"update_image_error_cam16", &vkk_update_image_error_cam16},
        {"image_reconstruction_filtered", &vkk_image_reconstruction_filtered},
        {"image_prepare_denoiser_production_1x1", &vkk_image_prepare_denoiser_production_1x1},
        {"image_prepare_denoiser_production", &vkk_image_prepare_denoiser_production},
        {"image_generate_after_denoiser_production_1x1", &vkk_image_generate_after_denoiser_production_1x1},
        {"image_generate_after_denoiser_production", &vkk_image_generate_after_denoiser_production},
        {"image_generation_production", &vkk_image_generation_production},
        {"image_generation_production_1x1", &vkk_image_generation_production_1x1},
        {"image_generation_ipr", &vkk_image_generation_ipr},
        {"image_generation_production_illuminances_1x1", &vkk_image_generation_production_illuminances_1x1},
    }};
    // The array converts implicitly to a span over its 18 constant entries, in the order written
    // above.
    return kKernels;
}

} // namespace tq::quelt::vulkan
