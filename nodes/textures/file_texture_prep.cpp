// The file texture's Init, Prep and Free: binding its records, resolving
// its file, reading the image once (through the shared image-file cache,
// else directly) and deciding what evaluation needs of it: the alpha
// channel, the orientation, the filter and the conversion to linear colour.

#include "core/io/image_read_limits.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "nodes/core/float_environment.h"
#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/file_texture.h"
#include "nodes/textures/image_textures.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/import/texture_read_ahead.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace tq::nodes {

namespace {

using imageio::LinearTexel;
using imageio::LinearTexels;
using quelt_sdk::OutputInfo;
using quelt_sdk::interfaces::INode;

// The one extension whose files the image libraries cannot be trusted with.
char const* const kRefusedExtension = ".tx";
// A variation smaller than this counts as none.
constexpr double kNoVariation = 1e-12;
// The direct read holds no more float pixels than the shared cache may, nor
// does the linear copy of a cached image.
constexpr std::uint64_t kMaxDirectReadBytes = std::uint64_t(4096) << 20;
constexpr std::uint64_t kMaxLinearCopyBytes = kMaxDirectReadBytes;
// An image of this many channels or more is taken as RGBA, alpha fourth.
constexpr int kRgbaChannels = 4;
constexpr std::int64_t kRgbaAlphaChannel = 3;
// Grey and alpha, which the cache holds as RGBA.
constexpr int kGreyAlphaChannels = 2;
constexpr double kDefaultGamma = 2.2;

// The forced orientations by name, EXIF orientations 2 to 8 in order.
constexpr char const* kOrientations[] = {"flipHorizontal", "rotate180",  "flipVertical", "transpose",
                                         "rotateRight",    "transverse", "rotateLeft"};
constexpr std::int32_t kFirstForcedOrientation = 2;
constexpr std::int32_t kLastExifOrientation = 8;
constexpr std::int32_t kNoOrientation = 1;

// Extensions of files whose colour is sRGB-encoded unless they say otherwise.
constexpr char const* kSrgbTypes[] = {"png", "jpg", "jpeg", "tga", "targa", "bmp"};

bool sameNoCase(String const& text, char const* word)
{
    return text.compareNoCase(String(word)) == 0;
}

// The outputs that show the image's pixels: with any of them connected
// (or the record forced) the image is needed, and a failure to load it is
// reported. The single channels, the aspect, the paths and the colour space
// do not count.
bool needsPixels(FileTexture const& texture)
{
    OutputInfo const* const outputs[] = {&texture.outVector,  &texture.outVectorInv,  &texture.outColor,
                                         &texture.outColorInv, &texture.outAlpha,    &texture.outAlphaInv,
                                         &texture.outRes,     &texture.outMin,       &texture.outMax,
                                         &texture.outAverage, &texture.outAverageInv};
    for (OutputInfo const* record : outputs) {
        if (record->output && record->output->connected())
            return true;
    }
    return false;
}

// The outputs that answer converted colour: the sixteen of every texture.
// With one of them connected a linear copy of the image pays for itself.
bool readsColour(FileTexture const& texture)
{
    for (OutputInfo quelt_sdk::Texture::*member : quelt_sdk::kTextureOutputs) {
        OutputInfo const& record = texture.*member;
        if (record.output && record.output->connected())
            return true;
    }
    return false;
}

// Keeps the linear copy of the cached image exactly while it serves: an
// image converted per lookup, no inversion or variation (those work on the
// encoded values, before the conversion), and a colour output connected.
// Made once per read; a later Prep that changes none of that keeps it.
void keepLinearCopy(INode* node, FileTexture& texture)
{
    FileTexture::Data const& data = texture.data;
    bool const serves = data.loaded && texture.image.image && texture.toLinear && !data.invert &&
                        !data.hasVariation && readsColour(texture);
    if (!serves) {
        texture.linear.reset();
        return;
    }
    if (texture.linear)
        return;
    std::uint32_t const width = std::uint32_t(std::max(texture.spec.width, 0));
    std::uint32_t const height = std::uint32_t(std::max(texture.spec.height, 0));
    std::unique_ptr<LinearTexel[]> texels =
        LinearTexels::room(width, height, std::min(kMaxLinearCopyBytes, imageio::imageMemoryBudget()));
    if (texels && impl_imageRgbaTexels(texture.image.image, width, height, texels[0].c))
        texture.linear = LinearTexels::convert(std::move(texels), width, height, *texture.toLinear);
    if (!texture.linear)
        logWarning("%s converts its colours at every lookup: no room for a linear copy of %u x %u texels.",
                   node->id().buf(), width, height);
}

// The node's own file, else the one its scene finds for it (beside the
// scene, in its "res" folder); ".tx" files are refused at every Prep.
tq::Path resolvePath(INode* node)
{
    tq::Path const own(node->asPath(), true);
    if (sameNoCase(own.ext(true), kRefusedExtension)) {
        logError("OpenImageIO is crashing with .tx files, so I have disabled their use for now.");
        return tq::Path();
    }
    if (own.isFile())
        return own;
    // A named pipe or a device is kept as the path, to be refused by name:
    // searching on would only lose why.
    if (own.exists() && !own.isDir())
        return own;
    quelt_sdk::interfaces::IScene* const scene = node->scene(false);
    return scene ? tq::Path(scene->resolveInputPath(node, false), true) : own;
}

String settingsColorSpace(INode* node)
{
    quelt_sdk::interfaces::IScene* const scene = node->scene(false);
    INode* const settings = scene ? scene->settings(false) : nullptr;
    quelt_sdk::interfaces::IInput* const input = settings ? settings->findInput(String("colorSpace")) : nullptr;
    String space;
    if (!input || !input->getString(space, false, nullptr))
        return String();
    return space;
}

void reportFailure(INode* node, bool needed, tq::Path const& path)
{
    if (!needed)
        return;
    if (path.isFile())
        logError("Texture for %s failed to load: %s", node->id().buf(), path.canonical().buf());
    else if (path.exists() && !path.isDir())
        logError("Texture for %s is not read: %s is %s.", node->id().buf(), path.input().buf(),
                 path.whyNotFile().buf());
    else if (!path.isEmpty())
        logError("Path for %s not found: %s", node->id().buf(), path.input().buf());
}

std::int32_t decideOrientation(String const& text, imageio::FileSpec const& spec)
{
    String const name = text.trim();
    for (std::int32_t i = 0; i < std::int32_t(std::size(kOrientations)); ++i) {
        if (sameNoCase(name, kOrientations[i]))
            return kFirstForcedOrientation + i;
    }
    if (!sameNoCase(name, "useExif"))
        return kNoOrientation;
    int const orientation = spec.orientation > 0 ? spec.orientation : kNoOrientation;
    if (orientation > kLastExifOrientation) {
        logError("Invalid EXIF Orientation: %d", orientation);
        return kNoOrientation;
    }
    return orientation;
}

std::int32_t decideFilter(String const& text)
{
    if (sameNoCase(text, "bilinear"))
        return 1;
    if (sameNoCase(text, "bicubic"))
        return 2;
    return 0;
}

// The requested space, else the one the file's name or its own attribute
// names; a space the configuration lacks is dropped with a warning, and
// the extension decides what is left.
void decideColorSpace(INode* node, FileTexture& texture)
{
    FileTexture::Data& data = texture.data;
    String used = data.colorSpace;
    if (sameNoCase(used, "auto"))
        used = quelt_sdk::ColorConfig::parseColorSpace(data.path.file(false), false);
    if (used.isEmpty()) {
        String const stored(texture.spec.colorSpace.c_str());
        if (!stored.isEmpty())
            used = quelt_sdk::ColorConfig::findColorSpace(stored);
    }
    if (!used.isEmpty() && quelt_sdk::ColorConfig::findColorSpace(used).isEmpty()) {
        logWarning("%s uses non-existent color space '%s'.", node->id().buf(), used.buf());
        used = String();
    }
    if (used.isEmpty()) {
        String const ext = data.path.ext(false).toLower(true);
        bool srgb = false;
        for (char const* type : kSrgbTypes)
            srgb = srgb || ext == type;
        used = String(srgb ? "sRGB" : "linear");
    }
    data.usedColorSpace = used;
    texture.setProcessors(used);
}

void decide(INode* node, FileTexture& texture)
{
    FileTexture::Data& data = texture.data;
    data.alphaChannel = alphaChannelOf(texture.spec);
    data.hasAlpha = data.alphaChannel >= 0;
    texture.sampleAlphaChannel =
        texture.image.image && texture.spec.channels == kGreyAlphaChannels && data.hasAlpha ? kRgbaAlphaChannel
                                                                                          : data.alphaChannel;
    data.exifOrientation = decideOrientation(data.orientation, texture.spec);
    data.filter = decideFilter(data.interpolation);
    data.gamma = texture.spec.gamma ? double(*texture.spec.gamma) : kDefaultGamma;
    decideColorSpace(node, texture);
}

// The image library itself, for what the cache cannot hold (more than four
// channels), in the file's own pixel type and no larger than the cache may
// hold. False with nothing held.
bool readDirectly(FileTexture& texture, String const& canonical)
{
    texture.direct.reset();
    std::string error = "the image library is not available";
    if (imageio::ImageIo* const io = imageio::imageIo()) {
        error.clear();
        texture.direct =
            io->readSampled(canonical.buf(), std::min(kMaxDirectReadBytes, imageio::imageMemoryBudget()), error);
    }
    if (texture.direct) {
        texture.spec = texture.direct->spec();
        if (std::uint64_t const changed = texture.direct->nonFiniteValues()) {
            float const largest = imageio::largestFinite(texture.spec.format);
            logWarning("%s", imageio::nonFiniteWarning(canonical, changed, largest).buf());
        }
        return true;
    }
    // The cache's refusal was not logged, as the image might have been used
    // all the same: it is not, so both reasons are said now.
    if (error.empty())
        error = "no reason given";
    logError("OIIO file read failed for %s: %s (the image cache holds no %d-channel image)", canonical.buf(),
             error.c_str(), texture.spec.channels);
    texture.spec = imageio::FileSpec();
    return false;
}

// No image: the state of a cleared record, keeping what the border colour
// still answers by. The border is inverted as the setting asks, image or
// not, so `invert` survives the clear (the next Prep compares it as ever).
void clearAfterFailure(FileTexture& texture)
{
    FileTexture::Data& data = texture.data;
    bool const invert = data.invert;
    texture.clear(data.borderConnected, data.hasVariation, true, data.settingsColorSpace);
    data.invert = invert;
}

} // namespace

std::int64_t alphaChannelOf(imageio::FileSpec const& spec)
{
    // Only the channel the file names: a fourth channel it does not name
    // alpha is other data (depth, another view's red, a TIFF's unspecified
    // extra sample), which taken for alpha cut the image out by it.
    int const kept = std::min(spec.channels, kRgbaChannels);
    return spec.alphaChannel >= 0 && spec.alphaChannel < kept ? spec.alphaChannel : -1;
}

bool fileImageHasAlpha(Path const& path)
{
    // Through the cache's checks: the image library opens no file the
    // texture's own read would refuse before it does.
    imageio::FileSpec spec;
    String why;
    return !impl_imageFileSpec(&spec, &why, path.canonical()) || alphaChannelOf(spec) >= 0;
}

namespace {

bool initFileTexture(INode* node, void** data)
{
    bool const given = *data != nullptr;
    FileTexture* const texture = initRecord<FileTexture>(node, data);
    if (!texture || !bindTexture3D(node, *texture))
        return false;
    texture->forceLoad = given;
    if (!bindInputs(node, texture->invert, texture->colorSpace, texture->interpolation, texture->orientation,
                    texture->variation, texture->strictAlpha, texture->borderColor, texture->dir, texture->file,
                    texture->ext, texture->alphaOverBorder) ||
        !bindOutputs(node, texture->outVector, texture->outVectorInv, texture->outRes, texture->outAspect,
                     texture->outDir, texture->outFile, texture->outExt, texture->outPath, texture->outColorSpace))
        return false;
    texture->data.clear(false, false, false, String());
    texture->directColour = {};
    return true;
}

bool prepFileTexture(INode* node, void* record)
{
    if (!checkPrep(node, record))
        return false;
    auto& texture = *static_cast<FileTexture*>(record);
    if (!prepTexture3D(texture) ||
        !prepInputs(texture.invert, texture.colorSpace, texture.interpolation, texture.orientation, texture.variation,
                    texture.strictAlpha, texture.borderColor, texture.dir, texture.file, texture.ext,
                    texture.alphaOverBorder))
        return false;
    texture.overBorder = readInput(texture.alphaOverBorder, nullptr);

    FileTexture::Data& data = texture.data;
    String const requested = readInput(texture.colorSpace, nullptr);
    FileTexture::Data const previous = data;
    bool const borderConnected = texture.borderColor.input->connected();
    data.colorSpace = requested;
    data.colorSpaceIsAuto = sameNoCase(requested, "auto");
    data.loadPixels = texture.forceLoad || needsPixels(texture);
    data.path = resolvePath(node);
    data.interpolation = readInput(texture.interpolation, nullptr);
    data.orientation = readInput(texture.orientation, nullptr);
    data.invert = readInput(texture.invert, nullptr);
    data.hasVariation = std::fabs(readInput(texture.variation, nullptr)) >= kNoVariation;
    data.strictAlpha = readInput(texture.strictAlpha, nullptr);
    data.borderConnected = borderConnected;
    data.settingsColorSpace = settingsColorSpace(node);
    if (data.matches(previous)) {
        keepLinearCopy(node, texture);
        return true;
    }

    bool const needed = data.loadPixels;
    tq::Path const path = data.path;
    if (!path.isFile()) {
        clearAfterFailure(texture);
        reportFailure(node, needed, path);
        return true;
    }

    HeldFloatEnvironment const held;
    String const canonical = path.canonical();
    // A decode of the file started ahead is waited for, not repeated.
    quelt_sdk::awaitTextureRead(canonical);
    data.loaded = impl_imageCacheRead(&texture.image, &texture.spec, &texture.readResult, canonical, false);
    if (data.loaded) {
        texture.direct.reset(); // what an earlier direct read held
    } else {
        // Only a layout the cache does not hold is read again directly: a
        // file it refused (too large, not what its header says, a reader
        // known to fail on it) is refused for good, and the cache has said
        // why. Of a layout it does not hold it has said nothing: the direct
        // read reports when that fails too.
        data.loaded = texture.readResult == quelt_sdk::kCachedImageUnsupported && readDirectly(texture, canonical);
        if (!data.loaded) {
            clearAfterFailure(texture);
            reportFailure(node, needed, path);
            return true;
        }
    }
    decide(node, texture);
    keepLinearCopy(node, texture);
    return true;
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool fileTextureInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initFileTexture(node, data);
}

extern "C" TQ_API bool fileTexturePrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    bool const prepared = tq::nodes::prepFileTexture(node, data);
    // Whichever way Prep ended, a direct read sees what Eval would.
    if (data)
        tq::nodes::refreshDirectColour(*static_cast<FileTexture*>(data));
    return prepared;
}

extern "C" TQ_API bool fileTextureFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<FileTexture>(data);
}
