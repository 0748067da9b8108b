/*
 * Finds and clears infinities and NaN in attribute values and raw buffers. The two buffer
 * functions split the element type into its component type and count, then pass plain bytes to a
 * float or double template; with other component types they report nothing and change nothing. A
 * single attribute value is tested through the reals of its payload instead.
 */
#include "quelt_sdk/model/finite_values.h"

#include "quelt_sdk/model/attrkinds.h"

#include <cmath>
#include <cstring>

namespace tq::quelt_sdk::impl {

namespace {

template <class T>
NonFinite countNonFinite(unsigned char const* bytes, std::uint64_t elements, std::uint64_t perElement,
                         std::uint64_t stride)
{
    NonFinite found;
    for (std::uint64_t e = 0; e < elements; ++e) {
        for (std::uint64_t c = 0; c < perElement; ++c) {
            T v;
            // Copying the bytes out keeps the read valid whatever the alignment of the buffer or
            // the stride.
            std::memcpy(&v, bytes + e * stride + c * sizeof(T), sizeof(T));
            if (std::isfinite(v))
                continue;
            // The index counts components and leaves out any stride padding: with three per
            // element, component 1 of element 2 gives 2 * 3 + 1 = 7.
            if (found.count++ == 0)
                found.first = e * perElement + c;
        }
    }
    return found;
}

template <class T>
void zeroNonFinite(unsigned char* bytes, std::uint64_t components)
{
    for (std::uint64_t i = 0; i < components; ++i) {
        T v;
        std::memcpy(&v, bytes + i * sizeof(T), sizeof(T));
        if (std::isfinite(v))
            continue;
        v = T(0);
        std::memcpy(bytes + i * sizeof(T), &v, sizeof(T));
    }
}

} // namespace

bool finiteComponents(AttrData const& value) noexcept
{
    int const n = componentCount(value.tag);
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(value.payload.reals[i]))
            return false;
    return true;
}

NonFinite nonFiniteComponents(void const* data, DataType type, std::uint64_t elements, std::uint64_t stride)
{
    if (!data || elements == 0)
        return {};
    DataType const component = dataTypeElemType(type);
    std::uint64_t const perElement = dataTypeElemCount(type);
    std::uint64_t const step = stride ? stride : dataTypeSize(type);
    auto const* bytes = static_cast<unsigned char const*>(data);
    if (component == DataType::Float)
        return countNonFinite<float>(bytes, elements, perElement, step);
    if (component == DataType::Double)
        return countNonFinite<double>(bytes, elements, perElement, step);
    return {};
}

void zeroNonFiniteComponents(void* data, DataType type, std::uint64_t elements)
{
    if (!data)
        return;
    DataType const component = dataTypeElemType(type);
    // Packed elements form one flat run, so no stride is needed: 10 elements of three components
    // are 30 values.
    std::uint64_t const components = elements * dataTypeElemCount(type);
    auto* bytes = static_cast<unsigned char*>(data);
    if (component == DataType::Float)
        zeroNonFinite<float>(bytes, components);
    else if (component == DataType::Double)
        zeroNonFinite<double>(bytes, components);
}

} // namespace tq::quelt_sdk::impl
