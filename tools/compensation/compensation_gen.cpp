// Build-time generator of the energy-compensation resources:
//
//   compensation_gen <conductors.bin> <dielectrics.bin> [samples-per-axis [threads]]
//
// Prints what it did and how long it took.

#include "tools/compensation/compensation_tables.h"

#include "engine/bsdf/bsdf_resources.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

// The program links the library without the unit that embeds what it
// writes, yet the library's table decoder (pulled in with the rest) names
// these two. This program never decodes tables; were it to, an empty
// resource fails the decode.
namespace tq::quelt {

ds::Vector<unsigned char> const& dataConductors()
{
    static ds::Vector<unsigned char> const none;
    return none;
}

ds::Vector<unsigned char> const& dataDielectrics()
{
    static ds::Vector<unsigned char> const none;
    return none;
}

} // namespace tq::quelt

int main(int argc, char** argv)
{
    using namespace tq::quelt::compensation;
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: compensation_gen <conductors.bin> <dielectrics.bin> [samples-per-axis [threads]]\n");
        return 2;
    }
    GeneratorOptions options;
    if (argc > 3)
        options.samplesPerAxis = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (argc > 4)
        options.threads = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    if (options.samplesPerAxis == 0) {
        std::fprintf(stderr, "compensation_gen: samples per axis must be at least 1\n");
        return 2;
    }

    auto const start = std::chrono::steady_clock::now();
    Tables const tables = generateTables(options);
    std::vector<unsigned char> const conductors = encodeConductors(tables);
    std::vector<unsigned char> const dielectrics = encodeDielectrics(tables);
    if (conductors.empty() || dielectrics.empty()) {
        std::fprintf(stderr, "compensation_gen: packing the tables failed\n");
        return 1;
    }
    if (!writeFile(argv[1], conductors) || !writeFile(argv[2], dielectrics)) {
        std::fprintf(stderr, "compensation_gen: cannot write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("compensation tables: %u x %u cells, %u x %u candidates per cell, %.1f s\n", tables.bins,
                tables.bins, options.samplesPerAxis, options.samplesPerAxis, seconds);
    return 0;
}
