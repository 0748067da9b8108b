#pragma once

// Vulkan's two-call enumeration: the count, then the array, again while the
// array came back incomplete. Any other failure raises a vk::SystemError
// carrying what.

#include "quelt_sdk/vulkan/vulkan_hpp.h"

#include <cstdint>
#include <vector>

namespace tq::quelt_sdk::impl {

template <class T, class Call>
std::vector<T> enumerate(char const* what, Call call)
{
    std::vector<T> items;
    std::uint32_t count = 0;
    VkResult result;
    do {
        result = call(&count, nullptr);
        if (result == VK_SUCCESS && count > 0) {
            items.resize(count);
            result = call(&count, items.data());
        }
    } while (result == VK_INCOMPLETE);
    vk::resultCheck(static_cast<vk::Result>(result), what);
    items.resize(count);
    return items;
}

} // namespace tq::quelt_sdk::impl
