#pragma once

// A product of area densities along a path. Long paths through small or
// distant surfaces multiply densities far past the double range, so the value
// is kept as a mantissa and a power-of-two exponent. The mantissa is only ever
// scaled down, by exactly 2^-128, so renormalising never changes the value it
// represents.

#include <cstdint>

namespace tq::quelt {

struct PdfAreaProduct {
    // Above this the mantissa is scaled down.
    static constexpr double kLimit = 1e64;
    // 2^-128, exact in double precision, and the exponent step it stands for.
    static constexpr double kStepScale = 2.938735877055719e-39;
    static constexpr std::uint32_t kStepExponent = 128;

    double mantissa = 0.0;
    std::uint32_t exponent = 0;

    void normalize() noexcept
    {
        while (mantissa > kLimit) {
            mantissa *= kStepScale;
            exponent += kStepExponent;
        }
    }

    // Times a density d >= 0. A large d is reduced on its own first, so that
    // the product of two large numbers cannot overflow before it is reduced.
    PdfAreaProduct& multiply(double d) noexcept
    {
        std::uint32_t e = 0;
        while (d > kLimit) {
            d *= kStepScale;
            e += kStepExponent;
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
};

} // namespace tq::quelt
