#include "engine/images/image_file_input.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tq::quelt {

namespace {

std::uint64_t fileSize(String const& path)
{
    std::error_code ec;
    std::uintmax_t const n = std::filesystem::file_size(path.buf(), ec);
    return ec ? 0 : std::uint64_t(n);
}

} // namespace

String imageSizeProblem(long long width, long long height, long long depth, int channels, long long tileWidth,
                        long long tileHeight, std::uint64_t fileBytes)
{
    if (width < 0 || height < 0 || tileWidth < 0 || tileHeight < 0)
        return String("Image has a negative size.");
    if (depth != 1)
        return String::format("Volume images (depth %lld) are not read.", depth);
    if (channels < 1)
        return String::format("Image has %d channels.", channels);
    auto const side = [](long long n) { return std::uint64_t(n) > kMaxImageSide; };
    if (side(width) || side(height) || side(tileWidth) || side(tileHeight))
        return String::format("Image too large: %lld x %lld pixels (at most %llu a side).", width, height,
                              (unsigned long long)kMaxImageSide);
    // Sides of at most 2^16 and up to 2^31 channels: no product overflows.
    std::uint64_t const values = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels);
    std::uint64_t const tileValues = std::uint64_t(tileWidth) * std::uint64_t(tileHeight) * std::uint64_t(channels);
    std::uint64_t const most = values > tileValues ? values : tileValues;
    std::uint64_t const budget = kMaxImageExpansion * (fileBytes > 0 ? fileBytes : 1);
    if (most > kMaxImageValues || most > budget / sizeof(float))
        return String::format("Image too large: %llu values.", (unsigned long long)most);
    return String();
}

ImageFileInput::ImageFileInput() = default;

ImageFileInput::~ImageFileInput()
{
    close();
}

bool ImageFileInput::open(String const& path)
{
    close();
    m_error = String();
    imageio::ImageIo* const io = imageio::imageIo();
    if (io == nullptr) {
        m_error = String("The image library is not available.");
        return false;
    }
    std::string error;
    m_input = io->open(path.buf(), error);
    if (!m_input) {
        m_error = String(error.empty() ? "Cannot open the image." : error.c_str());
        return false;
    }
    m_spec = m_input->spec();
    if (m_spec.deep)
        m_error = String("Deep images are not read.");
    else
        m_error = imageSizeProblem(m_spec.width, m_spec.height, m_spec.depth, m_spec.channels, m_spec.tileWidth,
                                   m_spec.tileHeight, fileSize(path));
    if (!m_error.isEmpty()) {
        close();
        return false;
    }
    return true;
}

bool ImageFileInput::readFloats(int channels, float* out)
{
    if (!m_input || channels < 1 || channels > m_spec.channels || !out) {
        m_error = String("Cannot read the pixels.");
        return false;
    }
    if (m_spec.width == 0 || m_spec.height == 0)
        return true;
    std::string error;
    if (m_input->readFloat(channels, out, error))
        return true;
    m_error = String(error.empty() ? "Cannot read the pixels." : error.c_str());
    return false;
}

void ImageFileInput::close()
{
    // The reader lets go of the file when it goes.
    m_input.reset();
}

} // namespace tq::quelt
