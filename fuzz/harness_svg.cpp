// SVG icons handed to the rasteriser: the first byte chooses the bitmap's
// size, background and channel order, the rest is the document. A render
// that succeeds has the size asked for (never below the rasteriser's
// minimum) and a pixel for every place; one that fails says why.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/svg.h"

#include <algorithm>
#include <string>

extern "C" tq::quelt_sdk::interfaces::ISvg* impl_createSvg();

namespace quelt_fuzz::svg {

namespace {

// Icons are small: sides of 1 to 46 pixels, below and above the minimum.
constexpr int kSideStep = 3;
constexpr int kSmallestSide = 10; // what the rasteriser renders at least
constexpr unsigned int kBackground = 0x336699FFu;

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    if (size == 0)
        return 0;
    uint8_t const choice = data[0];
    int const width = 1 + (choice % 16) * kSideStep;
    int const height = 1 + ((choice / 16) % 16) * kSideStep;
    unsigned int const background = (choice & 1) ? kBackground : 0u;
    bool const bgr = (choice & 2) != 0;
    // Through a terminated copy: a text stops at its first NUL, and an empty
    // length means "up to the NUL".
    std::string const bytes(reinterpret_cast<char const*>(data + 1), size - 1);
    tq::String const text(bytes.c_str(), bytes.size());

    tq::RefersTo<tq::quelt_sdk::interfaces::ISvg> const svg(impl_createSvg());
    bool const ok = svg.get()->render(width, height, text, background, bgr);
    QUELT_FUZZ_CHECK("svg", ok == svg.get()->ok());
    if (!ok) {
        QUELT_FUZZ_CHECK("svg", !svg.get()->status().isEmpty());
        return 0;
    }
    int const xres = svg.get()->xres();
    int const yres = svg.get()->yres();
    QUELT_FUZZ_CHECK("svg", xres == std::max(width, kSmallestSide) && yres == std::max(height, kSmallestSide));
    QUELT_FUZZ_CHECK("svg", svg.get()->buf().count == static_cast<unsigned long long>(xres) * yres);
    (void)svg.get()->getPixel(xres - 1, yres - 1);
    QUELT_FUZZ_CHECK("svg", svg.get()->swapRB() && svg.get()->bgr() != bgr);
    return 0;
}

} // namespace quelt_fuzz::svg
