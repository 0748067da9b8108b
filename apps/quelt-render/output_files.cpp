#include "output_files.h"

#include <quelt/handles/handle_vectors.h>
#include <quelt/handles/quelt_scene_input.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace quelt_render {

namespace {

using tq::String;
using tq::StringVector;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;

// The depth a pass without its own is written at.
constexpr unsigned long long kDefaultDepth = 8;

bool samePath(String const& a, String const& b)
{
    std::error_code error;
    return std::filesystem::weakly_canonical(a.buf(), error) == std::filesystem::weakly_canonical(b.buf(), error);
}

bool listed(StringVector const& paths, String const& path)
{
    for (String const& p : paths) {
        if (samePath(p, path))
            return true;
    }
    return false;
}

// The passes whose images the render writes: the beauty pass and the
// extra passes that record one.
NodeVector imagePasses(tq::quelt_sdk::Scene const& scene, Node const& beauty)
{
    NodeVector passes;
    passes.push_back(beauty);
    NodeVector const extra = scene.extraPasses();
    for (std::uint64_t i = 0; i < extra.size(); ++i)
        passes.push_back(extra[i]);
    return passes;
}

// Whether a new file can be made in the folder; the reason when not.
bool folderTakesFiles(std::filesystem::path const& dir, std::string& why)
{
    std::string probe = (dir / ".quelt-render-probe-XXXXXX").string();
    int const fd = ::mkstemp(probe.data());
    if (fd < 0) {
        why = std::string("its folder takes no new file (") + std::strerror(errno) + ")";
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

} // namespace

bool checkImagesWritable(tq::quelt_sdk::Scene const& scene, Node const& beauty, std::string& problem)
{
    NodeVector const passes = imagePasses(scene, beauty);
    std::vector<std::filesystem::path> tried;
    for (std::uint64_t i = 0; i < passes.size(); ++i) {
        if (!recordsAnImage(passes[i]))
            continue;
        std::filesystem::path const file(scene.outputPath(passes[i]).buf());
        std::filesystem::path const dir = file.parent_path();
        std::error_code error;
        std::string why;
        if (std::filesystem::is_directory(file, error))
            why = "a folder of that name is in the way";
        else if (!std::filesystem::is_directory(dir, error))
            why = "its folder does not exist";
        else if (std::find(tried.begin(), tried.end(), dir) == tried.end() && folderTakesFiles(dir, why))
            tried.push_back(dir);
        if (!why.empty()) {
            problem = "cannot write '" + file.string() + "': " + why;
            return false;
        }
    }
    return true;
}

bool prepareOutputDir(std::filesystem::path const& dir, std::string& problem)
{
    std::error_code error;
    if (std::filesystem::is_directory(dir, error))
        return true;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir)) {
        problem = "cannot create output folder '" + dir.string() + "'" + (error ? ": " + error.message() : "");
        return false;
    }
    return true;
}

bool recordsAnImage(Node const& pass)
{
    for (char const* type : {"falsePass", "lightPass"})
        if (pass.isTypeOf(String(type)))
            return false;
    return true;
}

bool writeMissingImages(tq::quelt_sdk::Engine& engine, tq::quelt_sdk::Scene const& scene, Node const& beauty,
                        std::string& problem)
{
    NodeVector const passes = imagePasses(scene, beauty);
    StringVector const written = engine.writtenImages();
    for (std::uint64_t i = 0; i < passes.size(); ++i) {
        Node const pass = passes[i];
        String const path = scene.outputPath(pass);
        if (!recordsAnImage(pass) || listed(written, path))
            continue;
        Input const depthInput = pass.findInput(String("outputDepth"));
        Input const spaceInput = pass.findInput(String("colorSpace"));
        unsigned long long const depth =
            depthInput.isNull() ? kDefaultDepth : static_cast<unsigned long long>(depthInput.asInt());
        String const space = spaceInput.isNull() ? String() : spaceInput.asString();
        if (!engine.writeImage(pass.id(), path, depth, space)) {
            problem = std::string("cannot write '") + path.buf() + "'";
            return false;
        }
    }
    return true;
}

} // namespace quelt_render
