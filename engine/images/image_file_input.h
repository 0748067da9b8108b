#pragma once

// Image files from outside, opened through the image library (core/io/
// image_io.h) with the checks every
// reader of them makes before it allocates anything for the pixels: one
// two-dimensional image of plain pixels, no side longer than any format in
// use can store, no more values than a float image can index, and no more
// float bytes than the file could plausibly expand to. A header declaring a
// million pixels a side is refused at open, from its size alone. Files the
// dependency's readers would mishandle before any of that (a PNG that ends
// inside a chunk, an OpenEXR header attribute larger than the file, any IFF
// file) are refused before they reach them.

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
// No codec makes more than this many bytes of float pixels of one byte of
// file; a header promising more is lying about its size.
inline constexpr std::uint64_t kMaxImageExpansion = 8192;
// Up to this many values (64 MiB of floats) an image is read whatever its
// file's size: a 1-bit palette image of a few hundred bytes expands far
// beyond the ratio above, and an image this small costs too little memory to
// be worth refusing.
inline constexpr std::uint64_t kImageValuesAlwaysRead = std::uint64_t(1) << 24;

// Why pixels of this declared layout are not read (empty when they are):
// sides and tile sides (0 for untiled), the pixel depth (1 for flat images),
// the channel count and the size of the file in bytes.
String imageSizeProblem(long long width, long long height, long long depth, int channels, long long tileWidth,
                        long long tileHeight, std::uint64_t fileBytes);

class ImageFileInput {
public:
    ImageFileInput();
    ~ImageFileInput();
    ImageFileInput(ImageFileInput const&) = delete;
    ImageFileInput& operator=(ImageFileInput const&) = delete;

    // Opens the file and checks what its header declares; false, with the
    // reason in error(), when it cannot be read or is refused, or when the
    // image library cannot be loaded.
    bool open(String const& path);
    // The file as stored; valid after a successful open.
    imageio::FileSpec const& spec() const noexcept { return m_spec; }
    // The first channels of every pixel, as floats, row by row from the top:
    // width · height · channels values (channels between 1 and the file's).
    bool readFloats(int channels, float* out);
    void close();
    String error() const { return m_error; }

private:
    std::unique_ptr<imageio::ImageReader> m_input;
    imageio::FileSpec m_spec;
    String m_error;
};

} // namespace tq::quelt
