// The colour configuration a scene names: the bytes are a configuration
// file, named by a fresh scene's settings and applied there, which loads it
// as the process's configuration (or falls back to the built-in colour
// spaces, saying so) and refreshes the colour-space lists of the scene's
// node types. Conversions out of a few of its colour spaces follow. The
// built-in configuration is put back after every input.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"

#include "core/containers/tq_refcounted.h"
#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/scene/scene.h"

#include <algorithm>
#include <string>

namespace quelt_fuzz::colour {

namespace {

namespace impl = tq::quelt_sdk::impl;
using tq::quelt_sdk::ColorConfig;

// Conversions compile the configuration's transforms; a few colour spaces
// show whether they hold together.
constexpr unsigned long long kSpacesConverted = 4;

// The catalogue always begins with the three spaces every configuration has.
bool catalogueWhole()
{
    tq::StringVector const spaces = ColorConfig::colorSpaces();
    return spaces.size() >= 3 && spaces[0] == "linear" && spaces[1] == "sRGB" && spaces[2] == "Rec709";
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    std::string const folder = freshFolder();
    std::string const name = "config.ocio";
    std::string const path = folder + "/" + name;
    putFile(path, data, size);

    {
        tq::RefersTo<tq::quelt_sdk::interfaces::IScene> const owner(coreSceneCopy("colour"));
        auto* const scene = static_cast<impl::Scene*>(owner.get());
        tq::quelt_sdk::interfaces::INode* const settings = scene->settings(true);
        QUELT_FUZZ_CHECK("colour", settings != nullptr);
        QUELT_FUZZ_CHECK("colour", settings->inputNamed(tq::String("ocioConfig"))->setString(tq::String(path.c_str())));
        tq::String const status = scene->applyOcioConfig();
        QUELT_FUZZ_CHECK("colour", !status.isEmpty());
        QUELT_FUZZ_CHECK("colour", catalogueWhole());

        tq::StringVector const spaces = ColorConfig::colorSpaces();
        tq::math::RgbaT<double> const grey{{0.5, 0.5, 0.5, 1.0}};
        for (unsigned long long i = 0; i < std::min<unsigned long long>(spaces.size(), kSpacesConverted); ++i) {
            (void)ColorConfig::colorSpaceToLinear(grey, spaces[spaces.size() - 1 - i]);
            (void)ColorConfig::linearToColorSpace(grey, spaces[spaces.size() - 1 - i]);
        }
        (void)ColorConfig::parseColorSpace(tq::String("texture_acescg.exr"), true);
    }
    QUELT_FUZZ_CHECK("colour", onlyInput(folder, name));

    (void)ColorConfig::loadOcioConfig(tq::String());
    QUELT_FUZZ_CHECK("colour", catalogueWhole());
    return 0;
}

} // namespace quelt_fuzz::colour
