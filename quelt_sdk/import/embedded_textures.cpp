/*
 * Turns one texture held in memory into an image file in a per-user folder and returns that file's
 * path. Compressed textures are written byte for byte, with an extension found from the hint or
 * the leading bytes; raw texels are reordered to RGBA and encoded as PNG. In both cases the name
 * comes from a hash of the content, so a file already there is reused. New files are first written
 * under a temporary name and then renamed.
 */
#include "quelt_sdk/import/embedded_textures.h"

#include "quelt_sdk/import/assimp_bridge.h"

#include "core/io/image_io.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_fs.h"
#include "core/system/tq_path.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// Raw textures larger than this (texels) are damage: 16384 x 16384.
constexpr unsigned long long maxRawTexels = 1ull << 28;

// The extension of the image format the bytes hold, from the format hint
// Assimp keeps, else from their first bytes; empty when neither tells one
// the file texture reads.
std::string compressedExtension(aiTexture const& texture, unsigned char const* bytes, std::size_t size)
{
    // The loop stops at the first zero or at the array's end, so the hint needs no terminator
    // here. "PNG" becomes "png" and gives ".png".
    std::string hint;
    for (char c : texture.achFormatHint)
        if (c)
            hint += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else
            break;
    // A known hint wins over the bytes; the signatures below are consulted only when it names none
    // of these.
    for (char const* known : {"png", "jpg", "jpeg", "bmp", "tga", "tif", "tiff", "exr", "hdr"})
        if (hint == known)
            return "." + hint;
    // Each signature is compared only after the size shows that enough bytes exist.
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ".png";
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ".jpg";
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return ".bmp";
    return std::string();
}

// The file of that content in the folder, written through a temporary file
// so a reader never sees half of it.
bool writeOnce(std::string const& path, void const* data, std::size_t size, std::string& why)
{
    // The existing file is not compared with data; this relies on the caller naming the path by
    // its content.
    if (Path(String(path.c_str()), true).isFile())
        return true;
    // The process id keeps two processes that store the same texture from writing into one
    // temporary file. It sits beside the target, so the rename stays within one directory.
    std::string const part = path + ".part" + std::to_string(::getpid());
    {
        // The inner block ends the stream's life, which flushes and closes the file before it is
        // renamed.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(static_cast<char const*>(data), static_cast<std::streamsize>(size));
        // Also true when the file could not be opened, since a failed open leaves the stream in a
        // failed state.
        if (!out) {
            why = "cannot write " + part;
            std::remove(part.c_str());
            return false;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        why = "cannot rename " + part;
        std::remove(part.c_str());
        return false;
    }
    return true;
}

std::string hexName(std::uint64_t hash)
{
    // Sixteen hex digits and the terminator. Leading zeros keep the length fixed: 255 gives
    // "00000000000000ff".
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

String embeddedTextureFile(aiTexture const& texture, String& why)
{
    // Width 0 means nothing to store in either form: no bytes when compressed, no texels when raw.
    if (!texture.pcData || texture.mWidth == 0) {
        why = "it holds no data";
        return String();
    }
    String user;
    if (!fs::getQueltUserDir(user, true)) {
        why = "there is no user folder to keep it in";
        return String();
    }
    String const folder = Path(Path::join(user, String("embedded")), false).normalized();
    if (!Path::isDir(folder, true) && !fs::mkDir(folder)) {
        why = String::format("cannot make %s", folder.buf());
        return String();
    }
    std::string const base = folder.buf();

    if (texture.mHeight == 0) {
        // A whole image file, as the model stored it.
        auto const* bytes = reinterpret_cast<unsigned char const*>(texture.pcData);
        // With height 0, Assimp uses mWidth as the number of bytes in pcData, not as a count of
        // texels.
        std::size_t const size = texture.mWidth;
        std::string const ext = compressedExtension(texture, bytes, size);
        if (ext.empty()) {
            why = String::format("its format '%s' is not one the file texture reads", texture.achFormatHint);
            return String();
        }
        std::string const path = base + "/" + hexName(tq::hash(reinterpret_cast<char const*>(bytes), size)) + ext;
        std::string error;
        if (!writeOnce(path, bytes, size, error)) {
            why = String(error.c_str());
            return String();
        }
        return Path(String(path.c_str()), true).canonical();
    }

    // Raw texels, B G R A bytes each, top row first.
    unsigned long long const texels = static_cast<unsigned long long>(texture.mWidth) * texture.mHeight;
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and slip under the
    // limit. Exactly 16384 x 16384 passes and needs 1 GiB for the buffer below.
    if (texels > maxRawTexels) {
        why = String::format("its %u x %u texels are too many", texture.mWidth, texture.mHeight);
        return String();
    }
    std::vector<unsigned char> rgba(static_cast<std::size_t>(texels) * 4);
    // aiTexel stores blue first, so the channels are copied by name instead of as a block.
    for (std::size_t i = 0; i < texels; ++i) {
        aiTexel const& t = texture.pcData[i];
        rgba[4 * i + 0] = t.r;
        rgba[4 * i + 1] = t.g;
        rgba[4 * i + 2] = t.b;
        rgba[4 * i + 3] = t.a;
    }
    // The size is mixed in because the bytes alone do not tell the shape: a 4 x 4 and a 2 x 8
    // texture of one colour hold the same 64 bytes, but are mixed with 0x0000000400000004 and
    // 0x0000000200000008.
    std::uint64_t const content =
        tq::hash(reinterpret_cast<char const*>(rgba.data()), static_cast<unsigned long>(rgba.size())) ^
        (static_cast<std::uint64_t>(texture.mWidth) << 32 | texture.mHeight);
    std::string const path = base + "/" + hexName(content) + ".png";
    // The image library is needed only when the file is not there yet.
    if (!Path(String(path.c_str()), true).isFile()) {
        imageio::ImageIo* const io = imageio::imageIo();
        if (!io) {
            why = "the image library is not available";
            return String();
        }
        std::string const part = path + ".part" + std::to_string(::getpid()) + ".png";
        // pixels only points into rgba, which must therefore outlive the write.
        imageio::Pixels pixels;
        pixels.data = rgba.data();
        pixels.width = static_cast<int>(texture.mWidth);
        pixels.height = static_cast<int>(texture.mHeight);
        pixels.channels = 4;
        pixels.type = imageio::PixelType::UInt8;
        // The rename runs only after a successful write; whichever of the two fails, the temporary
        // file is removed.
        if (!io->writePixels(part, pixels) || std::rename(part.c_str(), path.c_str()) != 0) {
            std::remove(part.c_str());
            why = String::format("cannot write %s", path.c_str());
            return String();
        }
    }
    return Path(String(path.c_str()), true).canonical();
}

} // namespace tq::quelt_sdk
