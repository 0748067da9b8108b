// Texture-set resolution against what it cannot avoid: listing the folder,
// and, for a zipped set, resolving the same images from a folder.
//
// Targets: resolving one file in a folder of 5,000 files that share its
// prefix costs at most 3x listing that folder; resolving an unpacked
// 50-image archive again costs at most 1.5x resolving those images in a
// folder.

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/textureset/pbr_texture_set.h"

#include "core/io/tq_archive.h"
#include "core/system/tq_fs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::PbrTextureSet;

StringVector const kExtensions{".png", ".jpg", ".exr"};
char const* const kChannels[] = {"Color", "Roughness", "Metallic", "Normal", "Height"};

// A folder of its own below the temporary directory, removed at exit.
struct Scratch {
    std::string root;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "bench-texture-set-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            root = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Scratch& scratch()
{
    static Scratch s;
    return s;
}

void touch(std::string const& path)
{
    std::ofstream(path) << "x";
}

// 5,000 images named Big_<channel>_<n>.png: 1,000 sets of five that share
// the prefix "Big_".
std::string const& bigFolder()
{
    static std::string const dir = [] {
        std::string const d = scratch().root + "/big";
        fs::create_directories(d);
        for (int n = 0; n < 1000; ++n)
            for (char const* c : kChannels)
                touch(d + "/Big_" + c + "_" + std::to_string(n) + ".png");
        return d;
    }();
    return dir;
}

// 50 images of ten sets in a folder, and the same images in an archive.
std::string const& smallFolder()
{
    static std::string const dir = [] {
        std::string const d = scratch().root + "/small";
        fs::create_directories(d);
        for (int n = 0; n < 10; ++n)
            for (char const* c : kChannels)
                touch(d + "/Set_" + c + "_" + std::to_string(n) + ".png");
        return d;
    }();
    return dir;
}

std::string const& smallArchive()
{
    static std::string const zip = [] {
        StringVector files;
        for (auto const& e : fs::directory_iterator(smallFolder()))
            files.push_back(String(e.path().c_str()));
        std::string const z = scratch().root + "/Set_Pack.zip";
        tq::fs::writeZip(String(z.c_str()), files, nullptr);
        return z;
    }();
    return zip;
}

PbrTextureSet imageSet()
{
    return PbrTextureSet(new tq::quelt_sdk::impl::PbrTextureSet(kExtensions));
}

void BM_ListBigFolder(benchmark::State& state)
{
    String const dir(bigFolder().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(tq::fs::listFiles(dir, kExtensions));
}
BENCHMARK(BM_ListBigFolder)->Unit(benchmark::kMillisecond);

void BM_ResolveInBigFolder(benchmark::State& state)
{
    PbrTextureSet set = imageSet();
    String const file((bigFolder() + "/Big_Color_500.png").c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(set.resolve(file, Node()));
    state.counters["resolved"] = static_cast<double>(set.numResolvedPaths());
}
BENCHMARK(BM_ResolveInBigFolder)->Unit(benchmark::kMillisecond);

void BM_ResolveSmallFolder(benchmark::State& state)
{
    PbrTextureSet set = imageSet();
    String const file((smallFolder() + "/Set_Color_3.png").c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(set.resolve(file, Node()));
}
BENCHMARK(BM_ResolveSmallFolder)->Unit(benchmark::kMicrosecond);

// The first resolution unpacks; every timed one finds the images unpacked.
void BM_ResolveUnpackedArchive(benchmark::State& state)
{
    PbrTextureSet set = imageSet();
    String const zip(smallArchive().c_str());
    set.resolve(zip, Node());
    for (auto _ : state)
        benchmark::DoNotOptimize(set.resolve(zip, Node()));
    state.counters["resolved"] = static_cast<double>(set.numResolvedPaths());
}
BENCHMARK(BM_ResolveUnpackedArchive)->Unit(benchmark::kMicrosecond);

} // namespace
