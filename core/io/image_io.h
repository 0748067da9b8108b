#pragma once

// Image files and colour processing. The image library behind them brings a
// long chain of shared libraries of its own (codecs, video, volumes, GIS):
// binding them costs a process about half a second and 120 MiB before it has
// done anything. So the library stays out of the process until something
// reads or writes an image file or converts between colour spaces: the
// shared library loads it as a module of its own on first use (or earlier,
// on a thread of its own, when prefetchImageIo() says it will be needed);
// the static archive has it linked in.
//
// The interface speaks in plain types only, so the module and the library
// share no type of either side. Nothing here throws: failures come back as
// results with the image library's reason.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tq::imageio {

// The type of a file's or a caller's pixel values.
enum class PixelType : std::uint8_t { Unknown = 0, UInt8, UInt16, Half, Float, Other };

// What an image file holds (its first subimage), as its header declares it.
struct FileSpec {
    int width = 0;
    int height = 0;
    int channels = 0;
    PixelType format = PixelType::Unknown;
    // The colour space the file names for itself; empty when it names none.
    std::string colorSpace;
    // Pixels deep: 1 for a flat image, more for a volume (the larger of the
    // image's and its tiles' depth).
    long long depth = 1;
    // Tile sides; 0 for an image stored in scanlines.
    long long tileWidth = 0;
    long long tileHeight = 0;
    // A deep image holds a list of samples per pixel.
    bool deep = false;
    // The channel the file names as alpha; -1 when it names none.
    int alphaChannel = -1;
    // The EXIF orientation the file stores; 0 when it stores none.
    int orientation = 0;
    // The gamma the file declares for its encoding, when it declares one.
    std::optional<float> gamma;
};

// Caller memory holding width x height pixels of `channels` packed values.
struct Pixels {
    void* data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    PixelType type = PixelType::Float;
};

// An open image file.
class ImageReader {
public:
    virtual ~ImageReader() = default;
    virtual FileSpec const& spec() const = 0;
    // The first `channels` channels (1 to the file's) of every pixel of the
    // first subimage as floats into `pixels` (room for width x height x
    // channels values), row by row from the top; false with the reason.
    virtual bool readFloat(int channels, float* pixels, std::string& error) = 0;
};

// A whole image in the file's own pixel type, held for sampling where the
// shared cache cannot hold the file (two channels, more than four, pixel
// types it does not decode). At most the first four channels are kept.
class SampledImage {
public:
    enum class Filter : std::uint8_t { Nearest = 0, Bilinear, Bicubic };

    virtual ~SampledImage() = default;
    // The file as stored (its own channel count, not the kept one).
    virtual FileSpec const& spec() const = 0;
    // The channels kept: the file's, at most four.
    virtual int channels() const = 0;
    // How many values of a floating-point file were not finite numbers and
    // were made finite at the read: NaN and -Inf 0, +Inf the largest value
    // of the file's pixel type.
    virtual std::uint64_t nonFiniteValues() const = 0;
    // The kept channels at (x, y) in pixel units into rgba; the rest of
    // rgba is left as it is. Bilinear and bicubic wrap periodically; the
    // nearest pixel is black outside the image.
    virtual void sample(Filter filter, float x, float y, float* rgba) const = 0;
};

// A colour conversion between two named spaces.
class Processor {
public:
    virtual ~Processor() = default;
    // Converts one RGB colour in place.
    virtual void apply(float* rgb) const = 0;
    // Converts `count` colours in place, the first three floats of each
    // `stride` bytes after the one before, each to the bits apply() gives it.
    // A processor whose conversion is the same per colour however many it
    // is handed takes them in one call; the others go one at a time.
    virtual void applyEach(float* first, std::uint64_t count, std::ptrdiff_t stride) const
    {
        auto* at = reinterpret_cast<unsigned char*>(first);
        for (std::uint64_t i = 0; i < count; ++i, at += stride)
            apply(reinterpret_cast<float*>(at));
    }
};
using ProcessorHandle = std::shared_ptr<Processor const>;

// A name and value written into an image file's header.
struct Attribute {
    std::string name;
    std::string value;
};

// How far a file write came: Done, or the step that failed.
enum class WriteStep : std::uint8_t { Done = 0, Create, Open, Write, Close };

// Which configuration a processor comes from: the process's (reset by
// resetConfig) or a fresh default one (what the environment names).
enum class Config : std::uint8_t { Process = 0, Default };

class ImageIo {
public:
    virtual ~ImageIo() = default;

    // ---- Files
    // Null, with the reason, when the file is not a regular file (a named
    // pipe, a device) or cannot be opened as an image.
    virtual std::unique_ptr<ImageReader> open(std::string const& path, std::string& error) = 0;
    // Writes a file of the path's format with `spec` (size, channels and
    // stored type) and the attributes, from `pixels`.
    virtual WriteStep write(std::string const& path, FileSpec const& spec, std::vector<Attribute> const& attributes,
                            Pixels const& pixels, std::string& error) = 0;
    // The whole first subimage for sampling, in the file's pixel type; null
    // with the reason when it is not a regular file or cannot be read, or,
    // as "image too large: ...", when the header declares more than
    // `maxFloatBytes` of float pixels.
    virtual std::unique_ptr<SampledImage> readSampled(std::string const& path, std::uint64_t maxFloatBytes,
                                                      std::string& error) = 0;
    // Writes the pixels as they are to a file of the path's format.
    virtual bool writePixels(std::string const& path, Pixels const& pixels) = 0;

    // ---- The process's colour configuration (callers serialise these)
    // Makes the file the configuration in use; false, with the reason, when
    // it cannot be loaded.
    virtual bool resetConfig(std::string const& file, std::string& reason) = 0;
    // The colour space named somewhere in the text (a file path); empty
    // when none is.
    virtual std::string colorSpaceIn(std::string const& text) = 0;
    // The views a configuration offers for a display, in its order; empty
    // when it knows no such display.
    virtual std::vector<std::string> displayViews(Config config, std::string const& display) = 0;

    // ---- The shared image cache
    // Gives the process's shared image cache its memory budget and the
    // number of errors it reports for one file.
    virtual void limitSharedCache(int maxMemoryMB, int maxErrorsPerFile) = 0;

    // ---- Conversions
    // Between "linear" and "sRGB" or "Rec709" (any ASCII case) the built-in
    // curves, shared by every caller; every other pair is asked of the
    // configuration. Null when the configuration cannot resolve the pair.
    // A Process processor is made while the caller serialises the
    // configuration; using it afterwards needs nothing.
    virtual ProcessorHandle processor(Config config, std::string const& from, std::string const& to) = 0;
    // Converts `source` into `target`, which may be the same memory, with
    // the processor; true when it did, `error` holding any reason given.
    virtual bool convert(Processor const& processor, Pixels const& target, Pixels const& source,
                         std::string& error) = 0;
};

// The image library of the process: linked in, or loaded now when it is not
// yet (waiting for a prefetch under way). Null when the module cannot be
// loaded; the reason is logged once.
ImageIo* imageIo();

// Starts loading the module on a thread of its own and returns at once; a
// later imageIo() finds it loaded or waits for the rest. Does nothing when
// it is loaded, linked in or already on its way.
void prefetchImageIo();

// Makes `file` the process's colour configuration in the image library
// (ImageIo::resetConfig) without binding the library for it: at once when
// it is linked in or loaded, else as soon as the module is loaded, before
// anything else uses it. False, with the library's reason, only when it was
// applied at once and refused. The caller serialises these calls, as it does
// resetConfig.
bool useConfigFile(std::string const& file, std::string& reason);

// The same for a configuration that is no file of its own: `step` gives it
// to the image library (through ImageIo::resetConfig), at once or as soon as
// the module is loaded, and can make and remove whatever file that takes
// around the call. Only the latest step still waiting is run.
using ConfigStep = std::function<bool(ImageIo& io, std::string& reason)>;
bool useConfig(ConfigStep step, std::string& reason);

// Limits the shared image cache (ImageIo::limitSharedCache) without binding
// the image library for it: at once when the library is linked in or
// loaded, else as soon as the module is loaded. Nothing reads through that
// cache before then. The latest limits asked for are the ones kept.
void limitSharedImageCache(int maxMemoryMB, int maxErrorsPerFile);

// The module's file name, found beside the shared library.
inline constexpr char kModuleFile[] = "libquelt_imageio.so";
// The module's entry point and the version of this interface it must speak.
inline constexpr char kModuleEntry[] = "queltImageIo";
inline constexpr std::uint32_t kInterfaceVersion = 5;
using ModuleEntry = ImageIo* (*)(std::uint32_t interfaceVersion);

} // namespace tq::imageio
