/*
 * Reads the limits declared for a numeric input and gives them as doubles, whatever integer or
 * real kind the input has. The input's type selects the typed readers, and one shared template
 * turns their answers into a range.
 */
#include "quelt_sdk/handles/input_range.h"

#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/model/attrinfo.h"

#include <limits>

namespace tq::quelt_sdk {

namespace {

// One number kind's declared sides, as doubles.
template <class T, class ReadLow, class ReadHigh>
bool sides(ReadLow&& readLow, ReadHigh&& readHigh, double& lowest, double& highest)
{
    T low{};
    T high{};
    bool const hasLow = readLow(low);
    bool const hasHigh = readHigh(high);
    if (!hasLow && !hasHigh)
        return false;
    // A missing side becomes infinite: a declared minimum of 0 with no maximum gives 0 to
    // +infinity. 64-bit integers beyond 2^53 may be rounded by the conversion.
    lowest = hasLow ? static_cast<double>(low) : -std::numeric_limits<double>::infinity();
    highest = hasHigh ? static_cast<double>(high) : std::numeric_limits<double>::infinity();
    return true;
}

} // namespace

bool declaredRange(Input const& input, double& lowest, double& highest)
{
    interfaces::IInput const* in = input.get();
    // The cast gives null for absent info and for any other implementation of it; both count as no
    // declared range, and the outputs stay untouched.
    auto const* info = in ? dynamic_cast<impl::AttrInfo const*>(in->info()) : nullptr;
    if (info == nullptr)
        return false;
    // A side counts only if its flag is set and its read succeeds; with the flag off, the && skips
    // the read.
    bool const low = info->m_declaredMin;
    bool const high = info->m_declaredMax;
    switch (in->type()) {
    case AttrType::Int:
        return sides<long long>([&](long long& v) { return low && info->hardMinInt(v); },
                                [&](long long& v) { return high && info->hardMaxInt(v); }, lowest, highest);
    case AttrType::UInt:
        return sides<unsigned long long>([&](unsigned long long& v) { return low && info->hardMinUInt(v); },
                                         [&](unsigned long long& v) { return high && info->hardMaxUInt(v); },
                                         lowest, highest);
    case AttrType::Real:
        return sides<double>([&](double& v) { return low && info->hardMinReal(v); },
                             [&](double& v) { return high && info->hardMaxReal(v); }, lowest, highest);
    default: return false;
    }
}

} // namespace tq::quelt_sdk
