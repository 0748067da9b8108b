// The configuration that answers every "ocio://" name. It is written in
// OpenColorIO's own built-in transform styles and exponent-with-linear
// curves, so it needs no LUT files: ACES2065-1 is the reference, with ACEScg,
// ACEScct, linear Rec.709 ("linear", the scene-linear role), the sRGB- and
// Rec.709-encoded forms of it under the names the built-in curves answer to
// (so a file name's "sRGB" or "Rec709" is found, and the configuration can
// convert them into its other spaces), CIE XYZ and raw data, named so that
// no file name containing "raw" is taken for it.

#include "quelt_sdk/colour/colorconfig_state.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace tq::quelt_sdk::impl {

namespace {

char const* const kBuiltinConfig = R"ocio(
ocio_profile_version: 2.1

description: Quelt built-in colour configuration

roles:
  aces_interchange: ACES2065-1
  cie_xyz_d65_interchange: CIE-XYZ-D65
  color_picking: sRGB
  color_timing: ACEScct
  compositing_log: ACEScct
  data: Non-Colour Data
  default: Non-Colour Data
  matte_paint: sRGB
  reference: ACES2065-1
  rendering: ACEScg
  scene_linear: Linear Rec.709 (sRGB)
  texture_paint: sRGB

file_rules:
  - !<Rule> {name: Default, colorspace: default}

displays:
  sRGB - Display:
    - !<View> {name: Raw, colorspace: Non-Colour Data}
    - !<View> {name: Un-tone-mapped, colorspace: sRGB}

active_displays: []
active_views: []

colorspaces:
  - !<ColorSpace>
    name: ACES2065-1
    aliases: [aces2065_1, ACES - ACES2065-1, lin_ap0]
    family: ACES
    encoding: scene-linear
    description: The reference space, ACES primaries (AP0), linear.

  - !<ColorSpace>
    name: ACEScg
    aliases: [ACES - ACEScg, lin_ap1]
    family: ACES
    encoding: scene-linear
    description: ACES AP1 primaries, linear.
    to_scene_reference: !<BuiltinTransform> {style: ACEScg_to_ACES2065-1}

  - !<ColorSpace>
    name: ACEScct
    aliases: [ACES - ACEScct, acescct_ap1]
    family: ACES
    encoding: log
    description: ACES AP1 primaries, ACEScct logarithmic curve.
    to_scene_reference: !<BuiltinTransform> {style: ACEScct_to_ACES2065-1}

  - !<ColorSpace>
    name: Linear Rec.709 (sRGB)
    aliases: [linear, lin_rec709, lin_srgb, Utility - Linear - sRGB]
    family: Utility
    encoding: scene-linear
    description: Rec.709 (sRGB) primaries, D65 white, linear.
    from_scene_reference: !<GroupTransform>
      children:
        - !<BuiltinTransform> {style: ACEScg_to_ACES2065-1, direction: inverse}
        - !<BuiltinTransform> {style: UTILITY - ACES-AP1_to_LINEAR-REC709_BFD}

  - !<ColorSpace>
    name: sRGB
    aliases: [sRGB Encoded Rec.709 (sRGB), srgb_tx, Utility - sRGB - Texture, srgb_texture]
    family: Utility
    encoding: sdr-video
    description: Rec.709 (sRGB) primaries, D65 white, sRGB curve.
    from_scene_reference: !<GroupTransform>
      children:
        - !<BuiltinTransform> {style: ACEScg_to_ACES2065-1, direction: inverse}
        - !<BuiltinTransform> {style: UTILITY - ACES-AP1_to_LINEAR-REC709_BFD}
        - !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055, direction: inverse}

  - !<ColorSpace>
    name: Rec709
    aliases: [Rec.709 Encoded Rec.709, rec709_tx, Utility - Rec.709 - Camera]
    family: Utility
    encoding: sdr-video
    description: Rec.709 primaries, D65 white, Rec.709 camera curve.
    from_scene_reference: !<GroupTransform>
      children:
        - !<BuiltinTransform> {style: ACEScg_to_ACES2065-1, direction: inverse}
        - !<BuiltinTransform> {style: UTILITY - ACES-AP1_to_LINEAR-REC709_BFD}
        - !<ExponentWithLinearTransform> {gamma: 2.2222222222222222, offset: 0.099, direction: inverse}

  - !<ColorSpace>
    name: CIE-XYZ-D65
    aliases: [cie_xyz_d65]
    family: Utility
    encoding: scene-linear
    description: CIE XYZ, D65 white.
    from_scene_reference: !<BuiltinTransform> {style: UTILITY - ACES-AP0_to_CIE-XYZ-D65_BFD}

  - !<ColorSpace>
    name: Non-Colour Data
    aliases: [Raw, Utility - Raw]
    family: Utility
    equalitygroup: ""
    bitdepth: 32f
    isdata: true
    description: Data that no colour conversion touches.
)ocio";

// A private file holding the configuration for one call of the image
// library, which loads configurations by file name only. It is gone again
// when the call returns: a process that ends without its exit handlers (the
// command-line host does, with _Exit) leaves nothing behind.
class BuiltinFile {
public:
    BuiltinFile()
    {
        std::error_code ec;
        std::filesystem::path const dir = std::filesystem::temp_directory_path(ec);
        std::string pattern = (ec ? std::filesystem::path("/tmp") : dir) / "quelt-ocio-XXXXXX.ocio";
        int const fd = ::mkstemps(pattern.data(), 5); // created private: mode 0600
        if (fd < 0)
            return;
        std::string const text(kBuiltinConfig);
        std::size_t written = 0;
        while (written < text.size()) {
            ssize_t const n = ::write(fd, text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += std::size_t(n);
        }
        bool const closed = ::close(fd) == 0;
        if (written != text.size() || !closed) {
            ::unlink(pattern.c_str());
            return;
        }
        m_path = pattern;
    }
    ~BuiltinFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    BuiltinFile(BuiltinFile const&) = delete;
    BuiltinFile& operator=(BuiltinFile const&) = delete;

    // Empty when the file could not be written whole.
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

char const* builtinConfigText()
{
    return kBuiltinConfig;
}

bool applyBuiltinConfig(imageio::ImageIo& io, std::string& reason)
{
    BuiltinFile const file;
    // Without a file, one that cannot parse: the image library keeps its
    // own minimal colour spaces instead of reading whatever OCIO names.
    return io.resetConfig(file.path().empty() ? std::string("/dev/null") : file.path(), reason);
}

bool isBuiltinConfigName(String const& name)
{
    return name.startsWith(String("ocio://"), true);
}

} // namespace tq::quelt_sdk::impl
