/*
 * Defines the five device-information vectors by expanding one macro over their list.
 */
#include "quelt_sdk/handles/internal/define_handle_vector.h"
#include "quelt_sdk/handles/vulkan_records.h"

TQ_SDK_DEVICE_INFO_VECTORS(TQ_SDK_DEFINE_HANDLE_VECTOR)
