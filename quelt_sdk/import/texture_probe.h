#pragma once

// A look into a texture file before a material is given it: a file that
// does not decode (text named .png, a PNG cut short) would render as a hole
// or as noise, so the material keeps its own colour instead; and the mean
// colour tells a tangent-space normal map from a height map where a format
// (OBJ's map_Bump) names both the same way.

#include "core/text/tq_string.h"

namespace tq::quelt_sdk {

struct TextureProbe {
    bool decodes = false;
    String why;                   // when it does not
    double mean[3] = {0, 0, 0};   // the first three channels' mean, when asked for
    int channels = 0;
};

// Decodes the whole image (up to the size below; a larger one only its
// header) and, when asked, takes the mean of its first three channels (of
// grey, the grey).
TextureProbe probeTexture(String path, bool withMean);

// Whether the image reads as a tangent-space normal map: pale blue on the
// whole, red and green about the middle.
bool looksLikeNormalMap(TextureProbe const& probe);

} // namespace tq::quelt_sdk
