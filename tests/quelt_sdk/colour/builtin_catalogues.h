#pragma once

// The colour-space lists of the built-in configurations: the three names
// always offered, then the configuration's active colour spaces in its
// order.

#include <string>
#include <vector>

namespace colour_test {

inline std::vector<std::string> const kCgCatalogue{
    "linear", "sRGB", "Rec709", "ACES2065-1", "ACEScc", "ACEScct", "ACEScg", "Linear P3-D65", "Linear Rec.2020",
    "Linear Rec.709 (sRGB)", "Gamma 1.8 Rec.709 - Texture", "Gamma 2.2 AP1 - Texture", "Gamma 2.2 Rec.709 - Texture",
    "Gamma 2.4 Rec.709 - Texture", "sRGB Encoded AP1 - Texture", "sRGB - Texture", "Raw"};

// The one an empty name and every failed search fall back on.
inline std::vector<std::string> const kStudioCatalogue{
    "linear", "sRGB", "Rec709", "ACES2065-1", "ACEScc", "ACEScct", "ACEScg", "ADX10", "ADX16",
    "Linear ARRI Wide Gamut 3", "ARRI LogC3 (EI800)", "Linear ARRI Wide Gamut 4", "ARRI LogC4",
    "BMDFilm WideGamut Gen5", "DaVinci Intermediate WideGamut", "Linear BMD WideGamut Gen5",
    "Linear DaVinci WideGamut", "CanonLog3 CinemaGamut D55", "Linear CinemaGamut D55", "Linear V-Gamut",
    "V-Log V-Gamut", "Linear REDWideGamutRGB", "Log3G10 REDWideGamutRGB", "Linear S-Gamut3", "Linear S-Gamut3.Cine",
    "Linear Venice S-Gamut3", "Linear Venice S-Gamut3.Cine", "S-Log3 S-Gamut3", "S-Log3 S-Gamut3.Cine",
    "S-Log3 Venice S-Gamut3", "S-Log3 Venice S-Gamut3.Cine", "Camera Rec.709", "Linear P3-D65", "Linear Rec.2020",
    "Linear Rec.709 (sRGB)", "Gamma 1.8 Rec.709 - Texture", "Gamma 2.2 AP1 - Texture", "Gamma 2.2 Rec.709 - Texture",
    "Gamma 2.4 Rec.709 - Texture", "sRGB Encoded AP1 - Texture", "sRGB - Texture", "Raw"};

} // namespace colour_test
