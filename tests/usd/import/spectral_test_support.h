#pragma once

// Preview-surface shaders with "kx:" attributes, written as usda on the fly,
// and the text of generated value arrays.

#include "tests/usd/sdk/usd/usd_stage_files.h"
#include "usd/usd_api.h"

#include <string>

namespace usd_import_test {

// "[first, first + step, ...]" with count values.
inline std::string floatArray(int count, double first = 1.0, double step = 0.0)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ", ";
        text += std::to_string(first + step * i);
    }
    return text + "]";
}

// A shader prim "/Mat/S" (a preview surface in the material "Mat") holding
// the attribute lines; each stage is a file of its own, so no layer of an
// earlier case is reused.
class SpectralShaders {
public:
    tq::usd::UsdPrim shader(std::string const& attributes)
    {
        std::string const body = "def Material \"Mat\" {\n    def Shader \"S\" {\n"
                                 "        uniform token info:id = \"UsdPreviewSurface\"\n" +
                                 attributes + "\n    }\n}\n";
        last = files.open("spectral" + std::to_string(++count) + ".usda", body);
        return last ? last->GetPrimAtPath(tq::usd::SdfPath("/Mat/S")) : tq::usd::UsdPrim();
    }

    tq::usd::UsdStageRefPtr last;

private:
    tq::usd::test::StageFiles files;
    int count = 0;
};

} // namespace usd_import_test
