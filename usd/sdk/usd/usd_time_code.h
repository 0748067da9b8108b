#pragma once

// A time at which a value is read: a number of time codes, or the default
// time (a NaN), which selects an attribute's default value and sorts before
// every number.

#include <cmath>
#include <limits>

namespace tq::usd {

class UsdTimeCode {
public:
    constexpr UsdTimeCode(double time = 0.0) noexcept : time_(time) {}
    static constexpr UsdTimeCode Default() noexcept { return UsdTimeCode(std::numeric_limits<double>::quiet_NaN()); }
    static constexpr UsdTimeCode EarliestTime() noexcept { return UsdTimeCode(std::numeric_limits<double>::lowest()); }

    bool IsDefault() const noexcept { return std::isnan(time_); }
    bool IsNumeric() const noexcept { return !IsDefault(); }
    bool IsEarliestTime() const noexcept { return time_ == std::numeric_limits<double>::lowest(); }
    double GetValue() const noexcept { return time_; }

    friend bool operator==(UsdTimeCode a, UsdTimeCode b) noexcept
    {
        return a.IsDefault() == b.IsDefault() && (a.IsDefault() || a.time_ == b.time_);
    }
    friend bool operator<(UsdTimeCode a, UsdTimeCode b) noexcept
    {
        return (a.IsDefault() && b.IsNumeric()) || (a.IsNumeric() && b.IsNumeric() && a.time_ < b.time_);
    }

private:
    double time_;
};

} // namespace tq::usd
