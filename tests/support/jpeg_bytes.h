#pragma once

// JPEG files for the metadata checks' tests: a small image as the image
// library writes it, with segments of the test's own put where a reader
// looks for them.

#include "tests/support/temp_dir.h"

#include <OpenImageIO/imageio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tq_test {

// An 8 x 8 JPEG as the image library writes it, with `segments` just after
// its start of image and `afterScan` just before its end; empty when the
// library cannot write one.
inline std::string writtenJpeg(TempDir const& dir, std::string const& segments, std::string const& afterScan = "")
{
    std::string const path = dir.file("written.jpg");
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec const spec(8, 8, 1, OIIO::TypeDesc::UINT8);
    std::vector<unsigned char> const pixels(64, 128);
    if (!out || !out->open(path, spec) || !out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) || !out->close())
        return "";
    std::ifstream in(path, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.substr(0, 2) + segments + bytes.substr(2, bytes.size() - 4) + afterScan + bytes.substr(bytes.size() - 2);
}

} // namespace tq_test
