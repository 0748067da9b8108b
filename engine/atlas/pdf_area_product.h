#pragma once

// A product of area densities along a path. Long paths through small or
// distant surfaces multiply densities far past the double range, so the value
// is kept as a mantissa and a power-of-two exponent. The mantissa is scaled by
// exactly 2^-128 or 2^128, so renormalising never changes the value it
// represents. Both directions matter: a small surface has a large area
// density, while in a scene a few hundred units across each bounce has one
// of about 1e-6, and twenty bounces of those squared would fall below the
// double range, leaving long paths without any weight.

#include <cmath>
#include <cstdint>
#include <limits>

namespace tq::quelt {

// 2^(64(i+1)) for i = 0 .. 14: with a shift below 64 they give every power of
// two from 2^64 to 2^1023 exactly, which the addition of two products of
// different exponents divides by.
inline constexpr double Powers2From128[15] = {
    0x1p64,  0x1p128, 0x1p192, 0x1p256, 0x1p320, 0x1p384, 0x1p448, 0x1p512,
    0x1p576, 0x1p640, 0x1p704, 0x1p768, 0x1p832, 0x1p896, 0x1p960,
};

struct PdfAreaProduct {
    // Above this the mantissa is scaled down, below kLowLimit (and above 0)
    // up.
    static constexpr double kLimit = 1e64;
    static constexpr double kLowLimit = 1e-64;
    // 2^-128 and 2^128, exact in double precision, and the exponent step
    // they stand for.
    static constexpr double kStepScale = 2.938735877055719e-39;
    static constexpr double kStepUpScale = 3.402823669209385e38;
    static constexpr std::int32_t kStepExponent = 128;
    static constexpr double kLargest = std::numeric_limits<double>::max();

    // Exponents this far apart leave the smaller product below the larger
    // one's last bit: the sum is the larger alone.
    static constexpr std::uint32_t kNegligibleGap = 1024;
    // An own density whose square is below this gives no weight, however
    // small the others are.
    static constexpr double kMinOwn = 1e-256;

    double mantissa = 0.0;
    std::int32_t exponent = 0;

    // 2^d for 0 <= d < 1024, formed exactly.
    static double powerOfTwo(std::uint32_t d) noexcept
    {
        constexpr std::uint32_t kShiftBits = 64;
        if (d < kShiftBits)
            return double(std::uint64_t(1) << d);
        return double(std::uint64_t(1) << (d % kShiftBits)) * Powers2From128[d / kShiftBits - 1];
    }

    // An infinite value stays as it is: scaling it never brings it below
    // the limit; zero stays zero.
    void normalize() noexcept
    {
        while (mantissa > kLimit && mantissa <= kLargest) {
            mantissa *= kStepScale;
            exponent += kStepExponent;
        }
        while (mantissa > 0.0 && mantissa < kLowLimit) {
            mantissa *= kStepUpScale;
            exponent -= kStepExponent;
        }
    }

    // Times a density d >= 0. A large or small d is brought into range on
    // its own first, so that the product of two large (or two small) numbers
    // cannot overflow (or underflow) before it is renormalised.
    PdfAreaProduct& multiply(double d) noexcept
    {
        std::int32_t e = 0;
        while (d > kLimit && d <= kLargest) {
            d *= kStepScale;
            e += kStepExponent;
        }
        while (d > 0.0 && d < kLowLimit) {
            d *= kStepUpScale;
            e -= kStepExponent;
        }
        mantissa *= d;
        exponent += e;
        normalize();
        return *this;
    }

    PdfAreaProduct& multiply(PdfAreaProduct const& other) noexcept
    {
        mantissa *= other.mantissa;
        exponent += other.exponent;
        normalize();
        return *this;
    }

    // Squared, left unnormalised (the mantissa may reach 1e128, or fall to
    // 1e-128): the sum it is added to normalises it.
    PdfAreaProduct& square() noexcept
    {
        mantissa *= mantissa;
        exponent *= 2;
        return *this;
    }

    // A zero on either side adds nothing, whatever its exponent: zero's
    // own exponent 0 may lie far above a small product's.
    PdfAreaProduct& operator+=(PdfAreaProduct const& other) noexcept
    {
        if (mantissa == 0.0) {
            mantissa = other.mantissa;
            exponent = other.exponent;
        } else if (other.mantissa == 0.0 || exponent == other.exponent) {
            mantissa += other.mantissa;
        } else if (other.exponent > exponent) {
            std::int64_t const d = std::int64_t(other.exponent) - exponent;
            mantissa = d >= kNegligibleGap ? other.mantissa : other.mantissa + mantissa / powerOfTwo(std::uint32_t(d));
            exponent = other.exponent;
        } else {
            std::int64_t const d = std::int64_t(exponent) - other.exponent;
            if (d < kNegligibleGap)
                mantissa += other.mantissa / powerOfTwo(std::uint32_t(d));
        }
        normalize();
        return *this;
    }

    // A density alone and the product of two, in extended range.
    static PdfAreaProduct of(double d) noexcept
    {
        PdfAreaProduct p{1.0, 0};
        return p.multiply(d);
    }
    static PdfAreaProduct product(PdfAreaProduct a, PdfAreaProduct const& b) noexcept { return a.multiply(b); }
    static PdfAreaProduct product(PdfAreaProduct a, double d) noexcept { return a.multiply(d); }
    // The squared product of two, as the weights sum it.
    static PdfAreaProduct squareOf(PdfAreaProduct a, PdfAreaProduct const& b) noexcept
    {
        return a.multiply(b).square();
    }
    static PdfAreaProduct squareOf(PdfAreaProduct a) noexcept { return a.square(); }

    // The power-heuristic weight own / sum. The exponents' difference is
    // taken in 64 bits before it scales the quotient.
    static double ratio(PdfAreaProduct const& own, PdfAreaProduct const& sum) noexcept
    {
        if (own.mantissa < kMinOwn)
            return 0.0;
        double q = own.mantissa / sum.mantissa;
        if (own.exponent != sum.exponent) {
            std::int64_t const d = std::int64_t(own.exponent) - std::int64_t(sum.exponent);
            // Beyond this every finite quotient is 0 or infinite already.
            constexpr std::int64_t kScaleLimit = 4096;
            q = std::ldexp(q, int(d < -kScaleLimit ? -kScaleLimit : d > kScaleLimit ? kScaleLimit : d));
        }
        return q;
    }
};

} // namespace tq::quelt
