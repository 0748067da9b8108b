#pragma once

// The node data of "fileTexture", and the leading part of the node data of
// the map textures built on it (bump, normal and displacement maps): what a
// file-based texture knows of its image. Its file, colour space, sampling
// settings and the loaded image sit after the 3D-texture part, so the
// texture procedures and evalTexture work on this record, and on a larger
// record that begins with it, unchanged.
//
// Prep keeps the settings that decide the image in `data` and reads the file
// again only when a copy of the previous `data` no longer matches: the
// settings changed, or the file is another, appeared, vanished or was
// rewritten.

#include "core/io/image_io.h"
#include "core/system/tq_path.h"
#include "core/io/linear_texels.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/model/direct_colour.h"
#include "quelt_sdk/model/image_cache.h"
#include "quelt_sdk/model/node_records.h"
#include "quelt_sdk/model/texture3d.h"

#include <cstdint>
#include <memory>

struct FileTexture : tq::quelt_sdk::Texture3D {
    // The prepared state: a plain value, copied whole for the reload
    // decision. Strings and the path are counted handles, so a copy shares
    // their buffers and a later assignment to the source never reaches it.
    struct Data {
        bool loaded = false;                                // the last read gave an image
        tq::Path path;                                      // the image file
        tq::String colorSpace{"auto"};                      // the colorSpace input
        bool colorSpaceIsAuto = true;                       // colorSpace is "auto", any ASCII case
        tq::String usedColorSpace{"auto"};                  // decided at the read; outColorSpace
        tq::String settingsColorSpace;                      // the scene settings' colorSpace
        tq::String interpolation{"none"};                   // the interpolation input
        std::int32_t filter = 0;                            // 0 nearest, 1 bilinear, 2 bicubic
        bool invert = false;
        double gamma = 2.2;                                 // the gamma the file declares
        bool loadPixels = false;                            // forced, or an output needing pixels is connected
        bool borderConnected = false;
        bool hasAlpha = false;
        std::int64_t alphaChannel = -1;
        tq::String orientation{"useExif"};                  // the orientation input
        std::int32_t exifOrientation = 1;                   // 1 to 8, applied at Eval
        bool hasVariation = false;                          // |variation| >= 1e-12 at Prep
        bool strictAlpha = false;

        // Members are destroyed last first, which releases orientation,
        // interpolation, the three colour-space names and then the path.

        // The defaults above, with the two flags and the settings' colour
        // space given; the requested colour space is kept when asked.
        void clear(bool borderConnected, bool hasVariation, bool keepColorSpace, tq::String settingsColorSpace);
        // Whether every setting that decides the image is the same, and
        // the file too (pathMatches).
        bool matches(Data const& other) const;
        // The same canonical text (byte for byte), both or neither a
        // regular file, the same modification time: the answers the paths
        // hold from when they were made; the file system is not asked again.
        bool pathMatches(Data const& other) const;
    };

    tq::quelt_sdk::InputInfo<bool> invert{tq::String("invert")};
    tq::quelt_sdk::InputInfo<tq::String> colorSpace{tq::String("colorSpace")};
    tq::quelt_sdk::InputInfo<tq::String> interpolation{tq::String("interpolation")};
    tq::quelt_sdk::InputInfo<tq::String> orientation{tq::String("orientation")};
    tq::quelt_sdk::InputInfo<double> variation{tq::String("variation")};
    tq::quelt_sdk::InputInfo<bool> strictAlpha{tq::String("strictAlpha")};
    tq::quelt_sdk::InputInfo<tq::math::Rgbad> borderColor{tq::String("borderColor")};
    tq::quelt_sdk::InputInfo<tq::String> dir{tq::String("dir")};
    tq::quelt_sdk::InputInfo<tq::String> file{tq::String("file")};
    tq::quelt_sdk::InputInfo<tq::String> ext{tq::String("ext")};
    // Off for readers whose images keep their colour under any alpha: the
    // alpha then only reaches what its outputs feed (an opacity).
    tq::quelt_sdk::InputInfo<bool> alphaOverBorder{tq::String("alphaOverBorder")};
    tq::quelt_sdk::OutputInfo outVector{tq::String("outVector")};
    tq::quelt_sdk::OutputInfo outVectorInv{tq::String("outVectorInv")};
    tq::quelt_sdk::OutputInfo outRes{tq::String("outRes")};
    tq::quelt_sdk::OutputInfo outAspect{tq::String("outAspect")};
    tq::quelt_sdk::OutputInfo outDir{tq::String("outDir")};
    tq::quelt_sdk::OutputInfo outFile{tq::String("outFile")};
    tq::quelt_sdk::OutputInfo outExt{tq::String("outExt")};
    tq::quelt_sdk::OutputInfo outPath{tq::String("outPath")};
    tq::quelt_sdk::OutputInfo outColorSpace{tq::String("outColorSpace")};
    // Init found a record already in the slot (a map texture's, or this
    // node's own at a second Init): the image is read whatever is connected.
    bool forceLoad = false;
    // The alphaOverBorder input at the last Prep; it decides no image.
    bool overBorder = true;
    Data data;
    // Holds the pixels only when the cache could not read the file.
    std::unique_ptr<tq::imageio::SampledImage> direct;
    // The image last read as the file describes it (size, channels, alpha
    // channel, orientation, colour space, gamma).
    tq::imageio::FileSpec spec;
    std::uint32_t readResult = tq::quelt_sdk::kCachedImageLoaded; // of the last cache read
    // Where a lookup's four values hold the alpha channel while
    // `data.hasAlpha`: the file's alpha channel, except for grey and alpha,
    // which the cache holds as RGBA with the alpha fourth.
    std::int64_t sampleAlphaChannel = -1;
    tq::quelt_sdk::CachedImage image;
    // From the texture's colour space to "linear" and back; empty for
    // "linear" itself.
    tq::imageio::ProcessorHandle toLinear;
    tq::imageio::ProcessorHandle fromLinear;
    // The cached image converted by `toLinear` once, beside it, for the
    // requests that read converted colour. Only while a colour output is
    // connected and neither inversion nor variation (which work on encoded
    // values) is set; empty otherwise.
    std::unique_ptr<tq::imageio::LinearTexels const> linear;
    // The linear copy as a material may read `outColor` from it without
    // evaluating the node: set by every Prep exactly while such a read is
    // nothing but a lookup of the copy, empty otherwise.
    tq::quelt_sdk::DirectColour directColour;

    FileTexture() = default;
    FileTexture(FileTexture const&) = delete;
    FileTexture& operator=(FileTexture const&) = delete;
    // Releases the processors, then gives the cached image back (the cache
    // drops it with its last holder); the rest as members go.
    ~FileTexture();

    // `data.clear` with the same arguments, the fallback buffer emptied and
    // the processors made for the requested colour space, else for
    // `settingsColorSpace`, else none. The image hold and `spec` stay.
    void clear(bool borderConnected, bool hasVariation, bool keepColorSpace, tq::String settingsColorSpace);
    // Both processors between "linear" and the named colour space; none for
    // an empty name or "linear".
    void setProcessors(tq::String const& colorSpaceName);
};

namespace tq::nodes {

// The channel of an image, as its file describes it, that holds alpha: the
// one the file names, among the four a lookup keeps; -1 when none does.
std::int64_t alphaChannelOf(tq::imageio::FileSpec const& spec);

// Sets `texture.directColour` from what the last Prep left: the linear copy
// and its filter and orientation while the colour output is that copy's
// lookup alone, nothing otherwise.
void refreshDirectColour(FileTexture& texture);

// Whether the image file at `path` has an alpha channel, from its header
// alone. An image without one covers all it is laid on, so a material that
// would take its opacity from it stays opaque. True when the header cannot
// be read: the texture's own read decides then.
bool fileImageHasAlpha(tq::Path const& path);

} // namespace tq::nodes
