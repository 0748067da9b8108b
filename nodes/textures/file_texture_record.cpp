// The file-texture record: its snapshot's reset and comparisons, its
// processors and its release of the cached image.

#include "nodes/textures/file_texture.h"

namespace {

// Pairs a snapshot of settings with state derived from them: a linear copy and two processors, one
// each way between a named colour space and linear. A reset runs from snapshot to derived state,
// since the colour space name left in the data picks the processors. Comparing snapshots touches
// no derived state.
char const* const kLinear = "linear";
char const* const kAuto = "auto";

} // namespace

void FileTexture::Data::clear(bool borderConnectedNow, bool hasVariationNow, bool keepColorSpace,
                              tq::String settingsColorSpaceNow)
{
    Data const defaults;
    // Taken before the defaults overwrite the whole snapshot, this name included.
    tq::String const keptColorSpace = colorSpace;
    bool const keptIsAuto = colorSpaceIsAuto;
    *this = defaults;
    borderConnected = borderConnectedNow;
    hasVariation = hasVariationNow;
    settingsColorSpace = settingsColorSpaceNow;
    if (keepColorSpace) {
        colorSpace = keptColorSpace;
        colorSpaceIsAuto = keptIsAuto;
    }
}

bool FileTexture::Data::matches(Data const& other) const
{
    // The path comes last, so it is compared only when these settings are all equal.
    return loadPixels == other.loadPixels && colorSpace == other.colorSpace &&
           colorSpaceIsAuto == other.colorSpaceIsAuto && settingsColorSpace == other.settingsColorSpace &&
           invert == other.invert && interpolation == other.interpolation && filter == other.filter &&
           orientation == other.orientation && exifOrientation == other.exifOrientation &&
           hasVariation == other.hasVariation && strictAlpha == other.strictAlpha && pathMatches(other);
}

bool FileTexture::Data::pathMatches(Data const& other) const
{
    // With the modification time, a file rewritten under the same name no longer matches.
    return path.canonical() == other.path.canonical() && path.isFile() == other.path.isFile() &&
           path.mtime() == other.path.mtime();
}

FileTexture::~FileTexture()
{
    // Member destructors run after this body, so without these resets the copy and processors
    // would outlive the detach.
    linear.reset();
    fromLinear.reset();
    toLinear.reset();
    impl_imageCacheDetach(&image);
}

void FileTexture::clear(bool borderConnected, bool hasVariation, bool keepColorSpace, tq::String settingsColorSpace)
{
    data.clear(borderConnected, hasVariation, keepColorSpace, settingsColorSpace);
    direct.reset();
    // An empty name or "auto" in any case defers to the settings: "AUTO" with settings "sRGB"
    // gives sRGB processors, while "Rec709" stands.
    bool const named = !data.colorSpace.isEmpty() && data.colorSpace.compareNoCase(tq::String(kAuto)) != 0;
    setProcessors(named ? data.colorSpace : settingsColorSpace);
}

void FileTexture::setProcessors(tq::String const& colorSpaceName)
{
    // A copy converted by the processor it replaces goes with it.
    linear.reset();
    tq::String const linearName(kLinear);
    // Linear needs no conversion, so both processors stay null, as they also do below without an
    // image library.
    if (colorSpaceName.isEmpty() || colorSpaceName.compareNoCase(linearName) == 0) {
        toLinear.reset();
        fromLinear.reset();
        return;
    }
    // The default configuration; the built-in curves answer sRGB and Rec709
    // whatever it holds.
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    toLinear = io ? io->processor(tq::imageio::Config::Default, colorSpaceName.buf(), kLinear) : nullptr;
    fromLinear = io ? io->processor(tq::imageio::Config::Default, kLinear, colorSpaceName.buf()) : nullptr;
}
