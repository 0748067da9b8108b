// Image files, colour configurations and colour processors through
// OpenImageIO. Every call of the image library that can throw is caught
// here: the interface reports failures as results.

#include "imageio/oiio_image_io.h"

#include "core/io/image_curves.h"
#include "imageio/icon_layout.h"
#include "imageio/jpeg_layout.h"
#include "imageio/psd_layout.h"
#include "imageio/softimage_layout.h"
#include "imageio/staged_output.h"
#include "imageio/stored_layout.h"
#include "imageio/exif_layout.h"
#include "imageio/heif_layout.h"
#include "imageio/xmp_layout.h"

#include <OpenImageIO/color.h>
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imagecache.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/simd.h>

#include <Imath/half.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tq::imageio {

namespace {

OIIO::TypeDesc typeOf(PixelType type)
{
    switch (type) {
    case PixelType::UInt8: return OIIO::TypeDesc::UINT8;
    case PixelType::UInt16: return OIIO::TypeDesc::UINT16;
    case PixelType::Half: return OIIO::TypeDesc::HALF;
    case PixelType::Float: return OIIO::TypeDesc::FLOAT;
    default: return OIIO::TypeDesc::UNKNOWN;
    }
}

PixelType pixelTypeOf(OIIO::TypeDesc type)
{
    if (type == OIIO::TypeDesc::UINT8)
        return PixelType::UInt8;
    if (type == OIIO::TypeDesc::UINT16)
        return PixelType::UInt16;
    if (type == OIIO::TypeDesc::HALF)
        return PixelType::Half;
    if (type == OIIO::TypeDesc::FLOAT)
        return PixelType::Float;
    return type == OIIO::TypeDesc::UNKNOWN ? PixelType::Unknown : PixelType::Other;
}

OIIO::ImageSpec specOf(Pixels const& pixels)
{
    return OIIO::ImageSpec(pixels.width, pixels.height, pixels.channels, typeOf(pixels.type));
}

FileSpec fileSpecOf(OIIO::ImageSpec const& s)
{
    FileSpec out;
    out.width = s.width;
    out.height = s.height;
    out.channels = s.nchannels;
    out.format = pixelTypeOf(s.format);
    out.colorSpace = s.get_string_attribute("oiio:ColorSpace");
    long long const depth = s.depth > s.tile_depth ? s.depth : s.tile_depth;
    out.depth = depth < 1 ? 1 : depth;
    out.tileWidth = s.tile_width;
    out.tileHeight = s.tile_height;
    out.deep = s.deep;
    out.alphaChannel = s.alpha_channel;
    out.orientation = s.get_int_attribute("Orientation", 0);
    if (OIIO::ParamValue const* const gamma = s.find_attribute("oiio:Gamma", OIIO::TypeFloat))
        out.gamma = gamma->get_float();
    return out;
}

// How a reader hands the library's pixels over.
struct ReadPlan {
    // When more than 0 and fewer than the library presents: the channels
    // that hold the image, the next one being padding (no alpha).
    int imageChannels = 0;
    // The library was asked for straight colour, which is multiplied by
    // alpha here.
    bool associates = false;
};

// Whether the library hands colour over multiplied by a power of alpha
// (its gamma) instead of alpha itself: its PNG and TGA readers do for a
// file that declares a gamma other than 1, its JPEG 2000 reader always
// (2.2 unless declared). Divided by alpha again, such colour comes out
// darker the more transparent a texel is: a PNG of gamma 1/1.52 gave 64
// for 254 at alpha 104.
bool associatesByPowerOfAlpha(OIIO::ImageInput& input)
{
    OIIO::ImageSpec const& s = input.spec();
    if (s.alpha_channel < 0 || s.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0)
        return false;
    std::string const format = input.format_name();
    constexpr float kJpeg2000Gamma = 2.2f;
    if (format == "jpeg2000")
        return s.get_float_attribute("oiio:Gamma", kJpeg2000Gamma) != 1.0f;
    return (format == "png" || format == "targa") && s.get_float_attribute("oiio:Gamma", 1.0f) != 1.0f;
}

// Whether the library hands colour over as the file stores it, not
// multiplied by alpha as its other readers do: its BMP and DDS readers,
// for formats whose alpha is straight. Divided by alpha again, such colour
// came out brighter the more transparent a texel is.
bool handsStraightAlpha(OIIO::ImageInput& input)
{
    std::string const format = input.format_name();
    return input.spec().alpha_channel >= 0 && (format == "bmp" || format == "dds");
}

// Multiplies every channel but alpha of `pixels` values of `channels` by
// the pixel's alpha, as the library does for the files it associates
// itself.
void associate(float* values, std::size_t pixels, int channels, int alpha)
{
    for (std::size_t p = 0; p < pixels; ++p) {
        float* const pixel = values + p * std::size_t(channels);
        for (int c = 0; c < channels; ++c) {
            if (c != alpha)
                pixel[c] *= pixel[alpha];
        }
    }
}

// Whether the library presents the file as the RGB of CMYK inks stored in
// tiles. Its TIFF reader converts the inks of scanlines to RGB but reads
// tiles without the conversion, four inks into room for three colours: a
// tiled CMYK file of another image library's tests corrupted the heap. Such
// a file is read with its inks, which are converted here.
bool isCmykInTiles(OIIO::ImageInput& input)
{
    OIIO::ImageSpec const& s = input.spec();
    return std::string(input.format_name()) == "tiff" && s.tile_width > 0 && s.nchannels == 3 &&
           s.get_string_attribute("tiff:ColorSpace") == "CMYK";
}

// Why a CMYK file in tiles is not read (empty when it is). Inks compressed
// as JPEG come out of the library's scanline reader otherwise than by the
// conversion of their raw values (a public pair of such files, one in
// strips and one in tiles, holds the same inks, and the strips read as
// another image library reads them, the raw conversion black), so there is
// no sound conversion of their tiles to give.
std::string cmykTilesRefusal(OIIO::ImageInput& input)
{
    constexpr int kTiffJpeg = 7;
    constexpr int kTiffOldJpeg = 6;
    int const compression = input.spec().get_int_attribute("tiff:Compression", 0);
    if (compression != kTiffJpeg && compression != kTiffOldJpeg)
        return std::string();
    return "The TIFF file stores CMYK inks compressed as JPEG in tiles, which the image library's TIFF reader "
           "reads past its buffers; stored in strips, or as RGB, the file reads.";
}

// The same file opened with its inks as its channels.
std::unique_ptr<OIIO::ImageInput> openInks(std::string const& path)
{
    OIIO::ImageSpec config;
    config.attribute("oiio:RawColor", 1);
    return OIIO::ImageInput::open(path, &config);
}

// The RGB of a CMYK image as the TIFF reader makes it of scanlines: each
// colour (1 - its ink)(1 - black), the inks as fractions, stored in the
// file's own type `format`. `inks` is the file opened by openInks.
bool rgbOfInks(OIIO::ImageInput& inks, OIIO::TypeDesc format, void* rgb)
{
    constexpr int kInks = 4;
    constexpr int kColours = 3;
    OIIO::ImageSpec const& s = inks.spec();
    if (s.nchannels != kInks)
        return false;
    std::size_t const pixels = std::size_t(s.image_pixels());
    std::vector<float> values(pixels * kInks);
    if (!inks.read_image(0, 0, 0, kInks, OIIO::TypeDesc::FLOAT, values.data()))
        return false;
    // Each pixel's colours overwrite the first three of its four values,
    // which it has read already.
    for (std::size_t p = 0; p < pixels; ++p) {
        float const* const ink = &values[p * kInks];
        float const white = 1.0f - ink[3];
        float const colour[kColours] = {(1.0f - ink[0]) * white, (1.0f - ink[1]) * white, (1.0f - ink[2]) * white};
        std::copy_n(colour, kColours, &values[p * kColours]);
    }
    return OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, values.data(), format, rgb, int(pixels * kColours));
}

class OiioReader final : public ImageReader {
public:
    // `inksOfCmyk`: the file opened with its inks, for a CMYK file whose
    // tiles are read through them.
    OiioReader(std::unique_ptr<OIIO::ImageInput> opened, ReadPlan how,
               std::unique_ptr<OIIO::ImageInput> inksOfCmyk = nullptr)
        : input(std::move(opened)), inks(std::move(inksOfCmyk)), plan(how), fileSpec(fileSpecOf(input->spec()))
    {
        if (plan.imageChannels > 0 && plan.imageChannels < fileSpec.channels) {
            fileSpec.channels = plan.imageChannels;
            fileSpec.alphaChannel = -1;
        }
    }
    ~OiioReader() override
    {
        try {
            input->close();
            if (inks)
                inks->close();
        } catch (std::exception const&) {
        }
    }

    FileSpec const& spec() const override { return fileSpec; }

    bool readFloat(int channels, float* pixels, std::string& error) override
    {
        if (channels < 1 || channels > fileSpec.channels || pixels == nullptr) {
            error = "Cannot read the pixels.";
            return false;
        }
        try {
            if (plan.associates ? readAssociated(channels, pixels) : readChannels(channels, pixels))
                return true;
            error = input->geterror(true);
        } catch (std::exception const& e) {
            error = e.what();
        }
        return false;
    }

private:
    bool readChannels(int channels, float* pixels)
    {
        if (inks)
            return readInks(channels, pixels);
        return convertsByRows() ? readConvertedRows(channels, pixels)
                                : input->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels);
    }

    // The straight colour the library gives, multiplied by alpha; read with
    // the alpha channel when the caller asks for fewer.
    bool readAssociated(int channels, float* pixels)
    {
        OIIO::ImageSpec const& s = input->spec();
        int const alpha = s.alpha_channel;
        std::size_t const count = std::size_t(s.width) * std::size_t(s.height);
        if (alpha < channels) {
            if (!readChannels(channels, pixels))
                return false;
            associate(pixels, count, channels, alpha);
            return true;
        }
        int const withAlpha = alpha + 1;
        std::vector<float> all(count * std::size_t(withAlpha));
        if (!readChannels(withAlpha, all.data()))
            return false;
        associate(all.data(), count, withAlpha, alpha);
        for (std::size_t p = 0; p < count; ++p)
            std::copy_n(&all[p * std::size_t(withAlpha)], channels, pixels + p * std::size_t(channels));
        return true;
    }

    // Rows of native values converted per read: a few megabytes at most.
    static constexpr std::size_t kConvertedBytes = std::size_t(4) << 20;

    // A scanline file of one integer or half format. Asked for floats, the
    // image library converts through a buffer of 64 MiB whatever the
    // image's size; reading its own values a few rows at a time and
    // converting them with the same routine gives the same floats.
    bool convertsByRows() const
    {
        OIIO::ImageSpec const& s = input->spec();
        return s.format != OIIO::TypeDesc::FLOAT && s.channelformats.empty() && s.tile_width == 0 && s.depth <= 1 &&
               !s.deep && s.width > 0 && s.height > 0;
    }

    // The rows are numbered from the data window's origin, which may be
    // negative (an overscan) or so far out that the last row's number
    // passes what the library's row numbers hold.
    bool readConvertedRows(int channels, float* pixels)
    {
        OIIO::ImageSpec const& s = input->spec();
        std::int64_t const last = std::int64_t(s.y) + s.height;
        if (last > std::numeric_limits<int>::max())
            throw std::range_error("The image's rows run from " + std::to_string(s.y) + " to " +
                                   std::to_string(last - 1) + ", past the last row number the image library reads.");
        std::size_t const rowValues = std::size_t(s.width) * std::size_t(channels);
        std::size_t const rowBytes = rowValues * s.format.size();
        std::int64_t const rows =
            std::int64_t(std::clamp<std::size_t>(kConvertedBytes / rowBytes, 1, std::size_t(s.height)));
        std::unique_ptr<unsigned char[]> const native(new unsigned char[std::size_t(rows) * rowBytes]);
        for (std::int64_t y = s.y; y < last;) {
            std::int64_t const end = std::min(last, y + rows);
            if (!input->read_scanlines(0, 0, int(y), int(end), s.z, 0, channels, OIIO::TypeDesc::UNKNOWN,
                                       native.get()))
                return false;
            std::size_t const values = std::size_t(end - y) * rowValues;
            if (!OIIO::convert_pixel_values(s.format, native.get(), OIIO::TypeDesc::FLOAT,
                                            pixels + std::size_t(y - s.y) * rowValues, int(values)))
                return false;
            y = end;
        }
        return true;
    }

    // The colours of the inks in the file's own type, as its scanlines
    // would give them, then as floats.
    bool readInks(int channels, float* pixels)
    {
        OIIO::ImageSpec const& s = input->spec();
        std::size_t const pixelCount = std::size_t(s.image_pixels());
        std::vector<unsigned char> rgb(pixelCount * std::size_t(s.nchannels) * s.format.size());
        if (!rgbOfInks(*inks, s.format, rgb.data()))
            return false;
        if (channels == s.nchannels)
            return OIIO::convert_pixel_values(s.format, rgb.data(), OIIO::TypeDesc::FLOAT, pixels,
                                              int(pixelCount * std::size_t(channels)));
        std::vector<float> all(pixelCount * std::size_t(s.nchannels));
        if (!OIIO::convert_pixel_values(s.format, rgb.data(), OIIO::TypeDesc::FLOAT, all.data(), int(all.size())))
            return false;
        for (std::size_t p = 0; p < pixelCount; ++p)
            std::copy_n(&all[p * std::size_t(s.nchannels)], channels, pixels + p * std::size_t(channels));
        return true;
    }

    std::unique_ptr<OIIO::ImageInput> input;
    std::unique_ptr<OIIO::ImageInput> inks;
    ReadPlan plan;
    FileSpec fileSpec;
};

// Sampling writes every channel of a pixel: past the four it uses, the
// channels are left out once, at the read, rather than held room for per
// sample.
constexpr int kSampledChannels = 4;

class OiioSampledImage final : public SampledImage {
public:
    OiioSampledImage(OIIO::ImageBuf held, FileSpec stored, std::uint64_t madeFinite)
        : buffer(std::move(held)), fileSpec(std::move(stored)), nonFinite(madeFinite)
    {
    }

    FileSpec const& spec() const override { return fileSpec; }
    int channels() const override { return buffer.nchannels(); }
    std::uint64_t nonFiniteValues() const override { return nonFinite; }

    // (x, y) counts from the image's first pixel; the buffer addresses its
    // pixels where the file's data window lies, which an OpenEXR file may
    // place anywhere (654 pixels right and 245 down of its display window's
    // corner, say), so the lookup moves by the window's corner.
    void sample(Filter filter, float x, float y, float* rgba) const override
    {
        int const left = buffer.xbegin();
        int const top = buffer.ybegin();
        switch (filter) {
        case Filter::Bicubic:
            buffer.interppixel_bicubic(x + float(left), y + float(top), rgba, OIIO::ImageBuf::WrapPeriodic);
            return;
        case Filter::Bilinear:
            buffer.interppixel(x + float(left), y + float(top), rgba, OIIO::ImageBuf::WrapPeriodic);
            return;
        case Filter::Nearest:
            buffer.getpixel(int(x) + left, int(y) + top, 0, rgba, kSampledChannels, OIIO::ImageBuf::WrapBlack);
            return;
        }
    }

private:
    OIIO::ImageBuf buffer;
    FileSpec fileSpec;
    std::uint64_t nonFinite = 0;
};

// Why the path is not opened as an image (empty when it is a regular file,
// links followed). The library's readers would wait on a named pipe for a
// writer and read a device such as /dev/zero for ever.
std::string notARegularFile(std::string const& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return std::string(); // left for the library to report as it does
    if (S_ISREG(status.st_mode))
        return std::string();
    if (S_ISDIR(status.st_mode))
        return "it is a folder, not a regular file";
    if (S_ISFIFO(status.st_mode))
        return "it is a named pipe, not a regular file";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return "it is a device, not a regular file";
    return "it is not a regular file";
}

// The extensions the library's camera-raw reader claims, in lower case,
// from the list the library gives of its readers ("format:ext,ext;...").
std::vector<std::string> const& cameraRawExtensions()
{
    static std::vector<std::string> const s_extensions = [] {
        std::vector<std::string> found;
        std::string const list = OIIO::get_string_attribute("extension_list");
        std::size_t const start = list.find("raw:");
        if (start == std::string::npos || (start > 0 && list[start - 1] != ';'))
            return found;
        std::size_t const end = std::min(list.find(';', start), list.size());
        std::string entry;
        for (char const c : list.substr(start + 4, end - start - 4)) {
            if (c != ',') {
                entry += char(std::tolower(static_cast<unsigned char>(c)));
                continue;
            }
            found.push_back(entry);
            entry.clear();
        }
        if (!entry.empty())
            found.push_back(entry);
        return found;
    }();
    return s_extensions;
}

// Why a file the library opened with its camera-raw reader is not read
// (empty when another reader opened it, or the file is named as a camera
// raw). The library tries that reader for a file its own format's reader
// refused, as it tries every reader; the camera-raw library then sizes its
// buffers by the camera it takes the file for, not by the image it reports,
// and a damaged 2-KiB file named as a DPX image asked it for 1.3 GiB.
std::string cameraRawRefusal(std::string const& path, std::string const& format)
{
    if (format != "raw")
        return std::string();
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> const& claimed = cameraRawExtensions();
    if (!extension.empty() && std::find(claimed.begin(), claimed.end(), extension) != claimed.end())
        return std::string();
    return "it is not a camera-raw file by its name, and only such a file is read as camera raw";
}

// A file's bytes mapped for reading, released with it; empty when the
// file cannot be mapped.
class MappedFile {
public:
    explicit MappedFile(std::string const& path)
    {
        int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat status = {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            void* const mapped = ::mmap(nullptr, std::size_t(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                bytes = static_cast<unsigned char const*>(mapped);
                size = std::size_t(status.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (bytes != nullptr)
            ::munmap(const_cast<unsigned char*>(bytes), size);
    }
    MappedFile(MappedFile const&) = delete;
    MappedFile& operator=(MappedFile const&) = delete;

    unsigned char const* bytes = nullptr;
    std::size_t size = 0;
};

// Whether a PNG file's chunks before its pixels run past its `size`
// bytes. The PNG reader reads them all as it opens the file; one that ends
// early it reports through text that libpng then jumps past, which is
// never freed, so such an icon is not handed to it.
bool pngCutShortBeforeItsPixels(unsigned char const* png, std::size_t size)
{
    constexpr std::size_t kSignatureBytes = 8;
    constexpr std::size_t kChunkHeadBytes = 8; // length and type
    constexpr std::size_t kChunkCrcBytes = 4;
    std::size_t at = kSignatureBytes;
    while (true) {
        if (size - std::min(size, at) < kChunkHeadBytes)
            return true;
        std::uint64_t const length = std::uint64_t(png[at]) << 24 | std::uint64_t(png[at + 1]) << 16 |
                                     std::uint64_t(png[at + 2]) << 8 | std::uint64_t(png[at + 3]);
        std::string const type(reinterpret_cast<char const*>(png + at + 4), 4);
        if (type == "IDAT" || type == "IEND")
            return false;
        std::uint64_t const next = at + kChunkHeadBytes + length + kChunkCrcBytes;
        if (next > size)
            return true;
        at = std::size_t(next);
    }
}

// Why a file the library would read as an ICO image is not handed to it
// (empty when it may be): its first icon is a PNG file that the library's
// PNG reader cannot open. The ICO reader reads that PNG header for the
// icon's size without looking at the outcome and then divides by the
// channels it found, none: a 348-byte icon whose PNG header was damaged
// ended the process. The icon is read from where it starts to the end of
// the file, as the ICO reader reads it.
std::string icoRefusal(std::string const& path)
{
    std::optional<std::uint64_t> const at = icoFirstPngAt(path);
    if (!at)
        return std::string();
    MappedFile const file(path);
    if (file.bytes == nullptr || *at >= file.size)
        return std::string();
    if (pngCutShortBeforeItsPixels(file.bytes + *at, file.size - std::size_t(*at)))
        return "The file reads as an ICO image whose first icon is a PNG file cut short before its pixels, which "
               "the image library's ICO reader, tried on any file no other reader opens, would end the process on.";
    OIIO::Filesystem::IOMemReader icon(file.bytes + *at, file.size - std::size_t(*at));
    // By its format's name: a reader chosen by file name would fall back to
    // every other reader, and these bytes are not what that name says.
    std::unique_ptr<OIIO::ImageInput> png = OIIO::ImageInput::create("png");
    if (!png)
        return std::string();
    png->set_ioproxy(&icon);
    OIIO::ImageSpec spec;
    if (png->open("icon.png", spec)) {
        png->close();
        return std::string();
    }
    std::string why = png->geterror(true);
    if (why.empty())
        why = "unknown error";
    return "The file reads as an ICO image whose first icon is a PNG file that does not open (" + why +
           "), which the image library's ICO reader, tried on any file no other reader opens, would end the "
           "process on.";
}

// "3.0 GiB", "4.0 MiB", "40 bytes".
std::string sizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
    constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    char text[32];
    if (bytes >= kGiB)
        std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(kGiB));
    else if (bytes >= kMiB)
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / double(kMiB));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

// Why the file's pixels are not held (empty when they fit): more float
// bytes than `maxFloatBytes`, from its header alone.
std::string budgetProblem(OIIO::ImageSpec const& header, std::uint64_t maxFloatBytes)
{
    std::uint64_t const floatBytes =
        std::uint64_t(header.image_pixels()) * std::uint64_t(std::max(header.nchannels, 0)) * sizeof(float);
    if (floatBytes <= maxFloatBytes)
        return std::string();
    char text[200];
    std::snprintf(text, sizeof text, "image too large: %d x %d pixels of %d channels take %s as floats, more than %s",
                  header.width, header.height, header.nchannels, sizeText(floatBytes).c_str(),
                  sizeText(maxFloatBytes).c_str());
    return text;
}

// Makes every value of a buffer of floating-point type T finite: NaN and
// -Inf 0, +Inf the largest value T holds; the number changed.
template <class T>
std::uint64_t makeFiniteAs(OIIO::ImageBuf& buffer, float largest)
{
    std::uint64_t changed = 0;
    int const channels = buffer.nchannels();
    for (OIIO::ImageBuf::Iterator<T, float> it(buffer); !it.done(); ++it) {
        for (int c = 0; c < channels; ++c) {
            float const v = it[c];
            if (std::isfinite(v))
                continue;
            it[c] = v > 0.0f ? largest : 0.0f;
            ++changed;
        }
    }
    return changed;
}

// Only floating-point pixels can be NaN or infinite; the buffer is made
// local first, so the values changed are the ones sampled.
std::uint64_t makeFinite(OIIO::ImageBuf& buffer)
{
    OIIO::TypeDesc const type = buffer.spec().format;
    if (type != OIIO::TypeDesc::HALF && type != OIIO::TypeDesc::FLOAT)
        return 0;
    buffer.make_writable(false);
    if (type == OIIO::TypeDesc::HALF)
        return makeFiniteAs<Imath::half>(buffer, float(std::numeric_limits<Imath::half>::max()));
    return makeFiniteAs<float>(buffer, std::numeric_limits<float>::max());
}

// Why the file is not handed to the image library, from what its bytes say
// before the library opens it (empty when it may be); `bmp` receives its
// BMP layout, whose channels the caller keeps.
std::string refusalBeforeOpening(std::string const& path, StoredLayout& bmp)
{
    // First: the layouts below read the file, which a pipe would block.
    if (std::string why = notARegularFile(path); !why.empty())
        return why;
    bmp = bmpLayout(path);
    // Each check reads the file only as far as its own format's mark says
    // it is that format; they run in turn, and the first refusal is given.
    using Check = std::string (*)(std::string const&);
    static constexpr Check kChecks[] = {
        [](std::string const& p) { return ddsLayout(p).refusal; },
        [](std::string const& p) { return rlaLayout(p).refusal; },
        [](std::string const& p) { return sgiLayout(p).refusal; },
        [](std::string const& p) { return cineonLayout(p).refusal; },
        icoRefusal,
        icoDibRefusal,
        softimageRefusal,
        jpegIccRefusal,
        xmpRefusal,
        exifRefusal,
        heifExifRefusal,
        psdRefusal,
    };
    if (!bmp.refusal.empty())
        return bmp.refusal;
    for (Check const check : kChecks) {
        if (std::string why = check(path); !why.empty())
            return why;
    }
    return std::string();
}

// Why the rows of the file the library opened as `input` are not read
// (empty when they may be): the library reads an image in scanlines by
// whole strips of the "tiff:RowsPerStrip" its header gives, any format's
// header, and divides by it; a public OpenEXR file giving 0 ended the
// process.
std::string rowsPerStripProblem(OIIO::ImageInput& input)
{
    constexpr int kLibraryDefault = 64; // what the library takes when the header gives none
    OIIO::ImageSpec const& s = input.spec();
    int const rows = s.get_int_attribute("tiff:RowsPerStrip", kLibraryDefault);
    if (s.tile_width != 0 || rows > 0)
        return std::string();
    return "The file's header gives " + std::to_string(rows) +
           " rows a strip (\"tiff:RowsPerStrip\"), which the image library divides by as it reads the image's rows.";
}

// Why the file the library opened as `input` is not read (empty when it
// may be); `tga` is its TGA layout when it opened as TGA.
std::string refusalOfOpened(std::string const& path, OIIO::ImageInput& input, StoredLayout const& tga)
{
    if (std::string why = cameraRawRefusal(path, input.format_name()); !why.empty())
        return why;
    if (std::string why = rowsPerStripProblem(input); !why.empty())
        return why;
    if (!tga.refusal.empty())
        return tga.refusal;
    return isCmykInTiles(input) ? cmykTilesRefusal(input) : std::string();
}

// The types the library's cache holds pixels in, as sampled images were
// held before; any other is held as float.
OIIO::TypeDesc heldType(OIIO::TypeDesc stored)
{
    bool const kept = stored == OIIO::TypeDesc::UINT8 || stored == OIIO::TypeDesc::UINT16 ||
                      stored == OIIO::TypeDesc::HALF || stored == OIIO::TypeDesc::FLOAT;
    return kept ? stored : OIIO::TypeDesc::FLOAT;
}

// Reads the file opened as `in` into memory of its own, in the type the
// library's cache would hold it in; `buffer` is the image, `stored` what
// its header says.
bool readDirectly(OIIO::ImageInput& in, std::string const& path, std::uint64_t maxFloatBytes, OIIO::ImageBuf& buffer,
                  FileSpec& stored, std::string& error)
{
    OIIO::ImageSpec held = in.spec();
    if (held.deep) {
        error = "Deep images are not read.";
        return false;
    }
    if (std::string const problem = budgetProblem(held, maxFloatBytes); !problem.empty()) {
        error = problem;
        return false;
    }
    held.format = heldType(held.format);
    held.channelformats.clear();
    held.tile_width = held.tile_height = held.tile_depth = 0;
    buffer.reset(held);
    if (isCmykInTiles(in)) {
        std::unique_ptr<OIIO::ImageInput> const inks = openInks(path);
        if (!inks || !rgbOfInks(*inks, held.format, buffer.localpixels())) {
            error = inks ? inks->geterror(true) : OIIO::geterror(true);
            return false;
        }
    } else if (!in.read_image(0, 0, 0, held.nchannels, held.format, buffer.localpixels())) {
        error = in.geterror(true);
        return false;
    }
    stored = fileSpecOf(held);
    return true;
}

std::unique_ptr<SampledImage> readWholeImage(std::string const& path, std::uint64_t maxFloatBytes,
                                             std::string& error)
{
    StoredLayout bmp;
    if (std::string const why = refusalBeforeOpening(path, bmp); !why.empty()) {
        error = why;
        return nullptr;
    }
    // Read by the file's reader into memory of its own, not through the
    // library's shared cache. The cache closes a file under the lock of the
    // file's share of its table; the PSD reader, closing, clears its
    // thumbnail's buffer through the same cache, which waits on itself for
    // ever when the two names share a lock (one path in a few dozen). And
    // where the reader fails (a file cut short), the cache gave whatever
    // its memory held, a different image each time; the reader says why.
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
    if (!in) {
        error = OIIO::geterror(true);
        return nullptr;
    }
    StoredLayout const tga = std::string(in->format_name()) == "targa" ? tgaLayout(path) : StoredLayout();
    if (std::string const why = refusalOfOpened(path, *in, tga); !why.empty()) {
        error = why;
        return nullptr;
    }
    OIIO::ImageBuf buffer;
    FileSpec stored;
    if (!readDirectly(*in, path, maxFloatBytes, buffer, stored, error))
        return nullptr;
    in->close();
    std::uint64_t const madeFinite = makeFinite(buffer);
    if (buffer.nchannels() > kSampledChannels) {
        OIIO::ImageBuf firstFour = OIIO::ImageBufAlgo::channels(buffer, kSampledChannels, OIIO::cspan<int>());
        if (firstFour.has_error()) {
            error = firstFour.geterror(true);
            return nullptr;
        }
        buffer = std::move(firstFour);
    }
    return std::make_unique<OiioSampledImage>(std::move(buffer), std::move(stored), madeFinite);
}

// ---- Built-in curves

// The library converts float images with the same curves itself
// (core/io/image_curves.h); these processors are what the image library
// runs for every other layout and for single colours.
class CurveProcessor final : public OIIO::ColorProcessor {
public:
    explicit CurveProcessor(BuiltinCurve which) : curve(which) {}

    void apply(float* data, int width, int height, int nchannels, OIIO::stride_t chanstride, OIIO::stride_t xstride,
               OIIO::stride_t ystride) const override
    {
        applyBuiltinCurve(curve, data, width, height, nchannels, chanstride, xstride, ystride);
    }

private:
    BuiltinCurve curve;
};

// A processor of the image library, with the configuration it came from
// when nothing else keeps that alive.
class OiioProcessor final : public Processor {
public:
    // `perColour`: the processor converts each colour alone, to the same bits
    // however many it is handed at once (the built-in curves). A processor of
    // the configuration may take a batch by other code than a single colour.
    OiioProcessor(OIIO::ColorProcessorHandle made, std::shared_ptr<OIIO::ColorConfig> from, bool perColour = false)
        : handle(std::move(made)), config(std::move(from)), perColour(perColour)
    {
    }

    void apply(float* rgb) const override
    {
        handle->apply(rgb, 1, 1, 3, sizeof(float), 3 * sizeof(float), 3 * sizeof(float));
    }

    void applyEach(float* first, std::uint64_t count, std::ptrdiff_t stride) const override
    {
        if (!perColour) {
            Processor::applyEach(first, count, stride);
            return;
        }
        // One row of colours a call, as many as the library's int width holds.
        constexpr std::uint64_t kRow = 1u << 20;
        auto* at = reinterpret_cast<unsigned char*>(first);
        for (std::uint64_t done = 0; done < count;) {
            std::uint64_t const n = std::min(kRow, count - done);
            handle->apply(reinterpret_cast<float*>(at), int(n), 1, 3, sizeof(float), stride,
                          stride * std::ptrdiff_t(n));
            at += stride * std::ptrdiff_t(n);
            done += n;
        }
    }

    OIIO::ColorProcessorHandle handle;
    std::shared_ptr<OIIO::ColorConfig> config;
    bool perColour;
};

// The built-in processor for the pair, shared by every caller; null for a
// pair the configuration must resolve.
ProcessorHandle curveProcessor(std::string const& from, std::string const& to)
{
    auto make = [](BuiltinCurve c) {
        return std::make_shared<OiioProcessor const>(std::make_shared<CurveProcessor>(c), nullptr, true);
    };
    static ProcessorHandle const s_srgbToLinear = make(BuiltinCurve::SrgbToLinear);
    static ProcessorHandle const s_linearToSrgb = make(BuiltinCurve::LinearToSrgb);
    static ProcessorHandle const s_rec709ToLinear = make(BuiltinCurve::Rec709ToLinear);
    static ProcessorHandle const s_linearToRec709 = make(BuiltinCurve::LinearToRec709);
    switch (builtinCurve(from, to)) {
    case BuiltinCurve::SrgbToLinear: return s_srgbToLinear;
    case BuiltinCurve::LinearToSrgb: return s_linearToSrgb;
    case BuiltinCurve::Rec709ToLinear: return s_rec709ToLinear;
    case BuiltinCurve::LinearToRec709: return s_linearToRec709;
    case BuiltinCurve::None: break;
    }
    return nullptr;
}

class OiioImageIo final : public ImageIo {
public:
    std::unique_ptr<ImageReader> open(std::string const& path, std::string& error) override
    {
        StoredLayout bmp;
        if (std::string const why = refusalBeforeOpening(path, bmp); !why.empty()) {
            error = why;
            return nullptr;
        }
        try {
            std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
            if (!in) {
                error = OIIO::geterror(true);
                return nullptr;
            }
            std::string const format = in->format_name();
            StoredLayout const tga = format == "targa" ? tgaLayout(path) : StoredLayout();
            if (std::string const why = refusalOfOpened(path, *in, tga); !why.empty()) {
                error = why;
                return nullptr;
            }
            ReadPlan plan;
            plan.imageChannels = format == "targa" ? tga.imageChannels : format == "bmp" ? bmp.imageChannels : 0;
            bool const padding = plan.imageChannels > 0 && plan.imageChannels < in->spec().nchannels;
            bool const powerOfAlpha = !padding && associatesByPowerOfAlpha(*in);
            plan.associates = powerOfAlpha || (!padding && handsStraightAlpha(*in));
            // Straight values, which the library multiplies by no padding
            // byte and by no power of alpha.
            if (padding || powerOfAlpha) {
                OIIO::ImageSpec config;
                config.attribute("oiio:UnassociatedAlpha", 1);
                in = OIIO::ImageInput::open(path, &config);
                if (!in) {
                    error = OIIO::geterror(true);
                    return nullptr;
                }
            }
            if (isCmykInTiles(*in)) {
                std::unique_ptr<OIIO::ImageInput> inks = openInks(path);
                if (!inks) {
                    error = OIIO::geterror(true);
                    return nullptr;
                }
                return std::make_unique<OiioReader>(std::move(in), plan, std::move(inks));
            }
            return std::make_unique<OiioReader>(std::move(in), plan);
        } catch (std::exception const& e) {
            error = e.what();
        }
        return nullptr;
    }

    WriteStep write(std::string const& path, FileSpec const& spec, std::vector<Attribute> const& attributes,
                    Pixels const& pixels, std::string& error) override
    {
        try {
            OIIO::ImageSpec header(spec.width, spec.height, spec.channels, typeOf(spec.format));
            for (Attribute const& a : attributes)
                header.attribute(a.name, a.value);
            return writeStaged(path, header, typeOf(pixels.type), pixels.data, error);
        } catch (std::exception const& e) {
            error = e.what();
            return WriteStep::Write;
        }
    }

    std::unique_ptr<SampledImage> readSampled(std::string const& path, std::uint64_t maxFloatBytes,
                                              std::string& error) override
    {
        try {
            return readWholeImage(path, maxFloatBytes, error);
        } catch (std::exception const& e) {
            error = e.what();
            return nullptr;
        }
    }

    bool writePixels(std::string const& path, Pixels const& pixels) override
    {
        try {
            OIIO::ImageBuf buffer(specOf(pixels), pixels.data);
            std::string error; // the result says it
            return writeBufferStaged(path, buffer, error);
        } catch (std::exception const&) {
            return false;
        }
    }

    bool resetConfig(std::string const& file, std::string& reason) override
    {
        try {
            // The first configuration is made with its file and taken as it
            // comes, as constructing one does.
            if (!processConfig) {
                processConfig = std::make_shared<OIIO::ColorConfig>(file);
                return true;
            }
            if (processConfig->reset(file))
                return true;
            reason = processConfig->geterror(true);
            if (reason.empty())
                reason = OIIO::geterror(true);
        } catch (std::exception const& e) {
            reason = e.what();
        }
        return false;
    }

    std::string colorSpaceIn(std::string const& text) override
    {
        if (!processConfig)
            return std::string();
        try {
            return std::string(processConfig->parseColorSpaceFromString(text));
        } catch (std::exception const&) {
            return std::string();
        }
    }

    std::vector<std::string> displayViews(Config which, std::string const& display) override
    {
        std::vector<std::string> views;
        try {
            std::shared_ptr<OIIO::ColorConfig> const config =
                which == Config::Process ? processConfig : std::make_shared<OIIO::ColorConfig>();
            if (!config)
                return views;
            for (int i = 0, n = config->getNumViews(display); i < n; ++i) {
                char const* raw = config->getViewNameByIndex(display, i);
                views.emplace_back(raw != nullptr ? raw : "");
            }
        } catch (std::exception const&) {
        }
        return views;
    }

    void limitSharedCache(int maxMemoryMB, int maxErrorsPerFile) override
    {
        try {
            // The process's one shared cache, which the image library keeps
            // until the process ends.
            if (OIIO::ImageCache* const cache = OIIO::ImageCache::create(true)) {
                cache->attribute("max_memory_MB", maxMemoryMB);
                cache->attribute("max_errors_per_file", maxErrorsPerFile);
            }
        } catch (std::exception const&) {
        }
    }

    ProcessorHandle processor(Config which, std::string const& from, std::string const& to) override
    {
        if (ProcessorHandle curve = curveProcessor(from, to))
            return curve;
        try {
            std::shared_ptr<OIIO::ColorConfig> config =
                which == Config::Process ? processConfig : std::make_shared<OIIO::ColorConfig>();
            if (!config)
                return nullptr;
            OIIO::ColorProcessorHandle made = config->createColorProcessor(from, to, "", "");
            if (!made)
                return nullptr;
            // A processor of the process's configuration is used after the
            // configuration may have been reset; a default one keeps its own.
            return std::make_shared<OiioProcessor const>(std::move(made), std::move(config));
        } catch (std::exception const&) {
            return nullptr;
        }
    }

    bool convert(Processor const& processor, Pixels const& target, Pixels const& source, std::string& error) override
    {
        auto const& made = static_cast<OiioProcessor const&>(processor);
        try {
            OIIO::ImageBuf to(specOf(target), target.data);
            bool ok;
            // The same memory is converted in place through one buffer.
            if (target.data == source.data && target.channels == source.channels && target.type == source.type) {
                ok = OIIO::ImageBufAlgo::colorconvert(to, to, made.handle.get(), false, OIIO::ROI(), 0);
            } else {
                OIIO::ImageBuf const from(specOf(source), source.data);
                ok = OIIO::ImageBufAlgo::colorconvert(to, from, made.handle.get(), false, OIIO::ROI(), 0);
            }
            error = to.geterror(true);
            return ok;
        } catch (std::exception const& e) {
            error = e.what();
            return false;
        }
    }

private:
    std::shared_ptr<OIIO::ColorConfig> processConfig;
};

} // namespace

ImageIo& oiioImageIo()
{
    static OiioImageIo s_io;
    return s_io;
}

} // namespace tq::imageio
