#pragma once

// Render-state headers written byte by byte, field by field in the order the
// film writes them, for the tests of the header reader and of the scene's
// resume question.

#include "core/containers/tq_vector.h"
#include "core/io/tq_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qsi_test {

using tq::File;

// The fields of a header as a test writes them; `cut` stops the file after
// the n-th field to show each field's failure text.
struct HeaderBytes {
    std::string id = "QSI";
    unsigned long long version = 7;
    unsigned long long sceneHash = 1234;
    unsigned long long iterations = 64;
    uint32_t previewX = 0, previewY = 0;
    std::vector<unsigned char> preview;
    uint32_t xRes = 1920, yRes = 1080;
    float samplingFactor = 1.0f, sharpness = 0.5f;
    uint32_t flags = 3, numHosts = 2;
    unsigned long long idSolver = 0;
    int cut = -1;

    bool write(std::string const& path) const
    {
        File f;
        if (!f.open(path.c_str(), File::Mode::Write, File::Format::Binary))
            return false;
        int field = 0;
        auto more = [&] { return cut < 0 || field++ < cut; };
        for (char c : id)
            if (more())
                f.write(c);
        if (more()) f.write(version);
        if (more()) f.write(sceneHash);
        if (more()) f.write(iterations);
        if (more()) f.write(previewX);
        if (more()) f.write(previewY);
        if (previewX && previewY && more()) {
            tq::ds::Vector<unsigned char> bytes;
            for (unsigned char b : preview)
                bytes.push_back(b);
            f.write(bytes, tq::Compression::Zlib);
        }
        if (more()) f.write(xRes);
        if (more()) f.write(yRes);
        if (more()) f.write(samplingFactor);
        if (more()) f.write(sharpness);
        if (more()) f.write(flags);
        if (version >= 5 && more()) f.write(numHosts);
        if (version >= 6 && more()) f.write(idSolver);
        return f.close();
    }
};

} // namespace qsi_test
