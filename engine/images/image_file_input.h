#pragma once

// Image files from outside, opened through the image library (core/io/
// image_io.h) with the checks every
// reader of them makes before it allocates anything for the pixels: a
// regular file (never a named pipe or a device, which would block or never
// end), one two-dimensional image of plain pixels, no side longer than any
// format in use can store, no more values than a float image can index, no
// more float bytes than the file could plausibly expand to (for a PNG, no
// more pixel data than deflate can pack into its image chunks) and none
// past the image memory budget (core/io/image_read_limits.h). A header
// declaring a million pixels a side is refused at open, from its size
// alone. Files the dependency's readers would mishandle before any of that
// (a PNG that ends inside a chunk, an OpenEXR header attribute larger than
// the file, any IFF file) are refused before they reach them.

#include "core/io/image_io.h"
#include "core/text/tq_string.h"

#include <cstdint>
#include <memory>

namespace tq::quelt {

// The longest side read: 65535 is the most a JPEG stores and well beyond any
// texture or environment in use.
inline constexpr std::uint64_t kMaxImageSide = 65536;
// Float images index their values with 32 bits.
inline constexpr std::uint64_t kMaxImageValues = 0xFFFFFFFFull;
// For a format with no bound of its own checked here, no codec makes more
// than this many bytes of float pixels of one byte of file; a header
// promising more is lying about its size. A PNG is held to its own, tighter
// bound (what deflate can pack into its image chunks) instead: a flat mask
// of 1-bit or palette pixels expands far beyond this ratio, honestly.
inline constexpr std::uint64_t kMaxImageExpansion = 8192;
// Up to this many values (64 MiB of floats) an image is read whatever its
// file's size: an image this small costs too little memory to be worth
// refusing.
inline constexpr std::uint64_t kImageValuesAlwaysRead = std::uint64_t(1) << 24;

// Whose bound holds how far a file's pixels may expand: the generic one
// above, or the format's own, checked from its structure (a PNG's deflate
// bound).
enum class ExpansionBound { Generic, Format };

// Bytes of width · height · channels floats; 0 for an empty layout. Sides of
// at most kMaxImageSide keep it from overflowing.
std::uint64_t floatBytes(long long width, long long height, int channels);

// Why pixels of this declared layout are not read (empty when they are):
// sides and tile sides (0 for untiled), the pixel depth (1 for flat images),
// the channel count and the size of the file in bytes. Every refusal names
// the limit and the figures.
String imageSizeProblem(long long width, long long height, long long depth, int channels, long long tileWidth,
                        long long tileHeight, std::uint64_t fileBytes,
                        ExpansionBound bound = ExpansionBound::Generic);

class ImageFileInput {
public:
    ImageFileInput();
    ~ImageFileInput();
    ImageFileInput(ImageFileInput const&) = delete;
    ImageFileInput& operator=(ImageFileInput const&) = delete;

    // Opens the file and checks what its header declares; false, with the
    // reason in error(), when it is not a regular file, cannot be read or is
    // refused (larger than a side, the file or the image memory budget
    // allows), or when the image library cannot be loaded.
    bool open(String const& path);
    // The file as stored; valid after a successful open.
    imageio::FileSpec const& spec() const noexcept { return m_spec; }
    // The first channels of every pixel, as floats, row by row from the top:
    // width · height · channels values (channels between 1 and the file's).
    // Values that are not finite are made finite (NaN and -Inf 0, +Inf the
    // largest value of the stored type), with one warning naming the file.
    bool readFloats(int channels, float* out);
    // How many values the last readFloats made finite.
    std::uint64_t nonFiniteValues() const noexcept { return m_nonFinite; }
    void close();
    String error() const { return m_error; }

private:
    std::unique_ptr<imageio::ImageReader> m_input;
    imageio::FileSpec m_spec;
    String m_path;
    String m_error;
    std::uint64_t m_nonFinite = 0;
};

} // namespace tq::quelt
