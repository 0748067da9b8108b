// A host as a user writes one: the installed headers, the installed library.
#include <quelt/handles/api.h>
#include <quelt/handles/svg.h>
#include <quelt/sun/sun_time.h>

#include <cstdio>

// Exercises the library's version query, SVG rendering and Julian day calculation, prints the
// results, and exits with 0 only if all three match.
int main()
{
    tq::String const version = tq::queltSdkVersion().toString(false);
    tq::quelt_sdk::Svg icon;
    bool const drawn = icon.render(4, 4, "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                                         "<rect width='4' height='4' fill='#FF0000'/></svg>", 0, false);
    unsigned long long const julianDay = tq::quelt_sdk::computeJulianDay(2000, 1, 1);
    std::printf("Quelt SDK %s, icon pixel %08X, Julian day %llu\n", version.buf(), drawn ? icon.getPixel(1, 1) : 0u,
                julianDay);
    // Fill #FF0000 must read back as 0xFFFF0000, with alpha in the top byte; 2000-01-01 begins at
    // Julian date 2451544.5, expected here without the half day.
    return version == QUELT_PACKAGE_VERSION && drawn && icon.getPixel(1, 1) == 0xFFFF0000u && julianDay == 2451544ULL
               ? 0
               : 1;
}
