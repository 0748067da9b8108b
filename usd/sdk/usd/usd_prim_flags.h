/*
 * Turns conditions on prim flags into one mask and one expected value, so testing a prim costs an
 * AND and a compare. Single-flag terms convert to predicates, and && merges the masks and values
 * of both sides. Whether instance proxies are wanted travels along as a separate switch that the
 * flag test ignores; the code that lists children has to ask for it.
 */
#pragma once

// Predicates over the flags of prims, for choosing children:
// UsdPrimDefaultPredicate admits prims that are active, loaded, defined and
// not abstract; terms combine with && and !.

#include "usd/sdk/usd/usd_prim_data.h"

#include <cstdint>

namespace tq::usd {

// One flag required to be set (or, negated, clear).
struct Usd_Term {
    UsdPrimFlag flag;
    bool negated = false;
    constexpr Usd_Term operator!() const noexcept { return {flag, !negated}; }
};

class Usd_PrimFlagsPredicate {
public:
    constexpr Usd_PrimFlagsPredicate() noexcept = default;
    // A negated term puts its flag in the mask but not in the values, so the bit must be clear.
    constexpr Usd_PrimFlagsPredicate(Usd_Term term) noexcept
        : mask_(term.flag), values_(term.negated ? 0u : static_cast<std::uint32_t>(term.flag))
    {
    }
    // A predicate that admits every prim.
    static constexpr Usd_PrimFlagsPredicate Tautology() noexcept { return {}; }

    // For the default predicate the mask is 1+2+16+32 = 51 and the value 1+2+32 = 35. A prim with
    // flags 39 (a model as well) gives 39 & 51 = 35 and passes; an abstract one with 51 gives 51
    // and fails.
    constexpr bool operator()(std::uint32_t flags) const noexcept { return (flags & mask_) == values_; }
    bool operator()(UsdPrimData const& prim) const noexcept { return (*this)(prim.flags); }
    // Whether instance proxies (descendants of instances) are admitted.
    constexpr bool TraversesInstanceProxies() const noexcept { return instanceProxies_; }
    constexpr Usd_PrimFlagsPredicate WithInstanceProxies() const noexcept
    {
        Usd_PrimFlagsPredicate p = *this;
        p.instanceProxies_ = true;
        return p;
    }

    friend constexpr Usd_PrimFlagsPredicate operator&&(Usd_PrimFlagsPredicate a, Usd_PrimFlagsPredicate b) noexcept
    {
        a.mask_ |= b.mask_;
        a.values_ |= b.values_;
        a.instanceProxies_ = a.instanceProxies_ || b.instanceProxies_;
        return a;
    }

private:
    // Bits outside the mask are not looked at, so values_ must stay within mask_ or nothing could
    // match. Both zero admits every prim.
    std::uint32_t mask_ = 0;
    std::uint32_t values_ = 0;
    bool instanceProxies_ = false;
};

// Two plain terms need this overload: the friend above is found only when one operand is already a
// predicate.
constexpr Usd_PrimFlagsPredicate operator&&(Usd_Term a, Usd_Term b) noexcept
{
    return Usd_PrimFlagsPredicate(a) && Usd_PrimFlagsPredicate(b);
}
constexpr Usd_PrimFlagsPredicate operator&&(Usd_PrimFlagsPredicate a, Usd_Term b) noexcept
{
    return a && Usd_PrimFlagsPredicate(b);
}

inline constexpr Usd_Term UsdPrimIsActive{UsdPrimFlagActive};
inline constexpr Usd_Term UsdPrimIsLoaded{UsdPrimFlagLoaded};
inline constexpr Usd_Term UsdPrimIsModel{UsdPrimFlagModel};
inline constexpr Usd_Term UsdPrimIsGroup{UsdPrimFlagGroup};
inline constexpr Usd_Term UsdPrimIsAbstract{UsdPrimFlagAbstract};
inline constexpr Usd_Term UsdPrimIsDefined{UsdPrimFlagDefined};
inline constexpr Usd_Term UsdPrimIsInstance{UsdPrimFlagInstance};
inline constexpr Usd_Term UsdPrimHasDefiningSpecifier{UsdPrimFlagHasDefiningSpecifier};

inline constexpr Usd_PrimFlagsPredicate UsdPrimDefaultPredicate =
    UsdPrimIsActive && UsdPrimIsLoaded && UsdPrimIsDefined && !UsdPrimIsAbstract;
// This still leaves the proxy switch off, so GetAllChildren on an instance that is not itself a
// proxy returns nothing.
inline constexpr Usd_PrimFlagsPredicate UsdPrimAllPrimsPredicate = Usd_PrimFlagsPredicate::Tautology();

// The predicate, admitting instance proxies too.
constexpr Usd_PrimFlagsPredicate UsdTraverseInstanceProxies(Usd_PrimFlagsPredicate predicate) noexcept
{
    return predicate.WithInstanceProxies();
}
constexpr Usd_PrimFlagsPredicate UsdTraverseInstanceProxies() noexcept
{
    return UsdTraverseInstanceProxies(UsdPrimDefaultPredicate);
}

} // namespace tq::usd
