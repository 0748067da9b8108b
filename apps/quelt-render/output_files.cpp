#include "output_files.h"

#include <quelt/handles/handle_vectors.h>
#include <quelt/handles/quelt_scene_input.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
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

// The longest file name the folder's file system takes.
std::size_t longestName(std::filesystem::path const& dir)
{
    constexpr long kUsualLongest = 255;
    long const most = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    return static_cast<std::size_t>(most > 0 ? most : kUsualLongest);
}

// Links followed before a chain counts as a loop, as the system counts them.
constexpr int kMostLinks = 40;

// A link to nothing is written where it leads, and the link stays: that
// place's folder must exist and take a new file. Empty when it does, or no
// link stands there.
std::string danglingLinkRefusal(std::filesystem::path const& file)
{
    std::filesystem::path at = file;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error)))
            break;
        std::filesystem::path const to = std::filesystem::read_symlink(at, error);
        if (error)
            return "its link cannot be read (" + error.message() + ")";
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    if (at == file)
        return {};
    std::error_code error;
    if (!std::filesystem::is_directory(at.parent_path(), error))
        return "it is a link to '" + at.string() + "', whose folder does not exist";
    std::string why;
    if (!folderTakesFiles(at.parent_path(), why))
        return "it is a link to '" + at.string() + "', and " + why;
    return {};
}

// Why the file itself cannot be written, as the image writer would find it
// at the end: a name too long, something other than a file in its place (a
// character device such as /dev/null is written into), or a file this
// process may not write, which is kept even where its folder would let a
// new file take its place. Empty when none of these holds.
std::string fileRefusal(std::filesystem::path const& file)
{
    std::string const name = file.filename().string();
    std::size_t const most = longestName(file.parent_path());
    if (name.size() > most)
        return "its name is " + std::to_string(name.size()) + " bytes, longer than the " + std::to_string(most) +
               " a file name may have here";
    struct stat status = {};
    if (::stat(file.c_str(), &status) != 0) {
        // A link loop, or a folder on the way that cannot be searched: the
        // writer would meet the same at the end.
        if (errno != ENOENT)
            return std::string("it cannot be reached (") + std::strerror(errno) + ")";
        return danglingLinkRefusal(file);
    }
    if (S_ISDIR(status.st_mode))
        return "a folder of that name is in the way";
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode))
        return S_ISFIFO(status.st_mode) ? "a named pipe is in its place" : "it is not a regular file";
    if (::access(file.c_str(), W_OK) != 0)
        return std::string("the file there may not be written (") + std::strerror(errno) + ")";
    return {};
}

// The render state the Atlas integrator saves beside the beauty image
// (and the temporary it writes first), when its pass saves one.
std::vector<std::filesystem::path> stateFiles(tq::quelt_sdk::Scene const& scene, Node const& beauty)
{
    Input const solver = beauty.findInput(String("solver"));
    Input const save = beauty.findInput(String("saveQsi"));
    if (solver.isNull() || solver.asString() != "atlas" || (!save.isNull() && save.asInt() < 0))
        return {};
    std::vector<std::filesystem::path> files;
    for (String const& path : {scene.qsiPath(beauty), scene.qsiTempPath(beauty)})
        if (!path.isEmpty())
            files.emplace_back(path.buf());
    return files;
}

} // namespace

bool checkImagesWritable(tq::quelt_sdk::Scene const& scene, Node const& beauty, std::string& problem)
{
    NodeVector const passes = imagePasses(scene, beauty);
    std::vector<std::filesystem::path> files;
    for (std::uint64_t i = 0; i < passes.size(); ++i)
        if (recordsAnImage(passes[i]))
            files.emplace_back(scene.outputPath(passes[i]).buf());
    // The image writer takes the format from the extension, and a name that
    // starts with a dot has none to it (".hidden.png" is a name, not a PNG):
    // that write would only fail after the whole render.
    for (std::filesystem::path const& image : files) {
        if (std::string const name = image.filename().string(); !name.empty() && name.front() == '.') {
            problem = "cannot write '" + image.string() +
                      "': a name that starts with a dot has no extension to choose the image format by";
            return false;
        }
        // Standard output lists the images written one a line, for scripts
        // to read: a path with a line break in it would read as two.
        if (image.string().find_first_of("\n\r") != std::string::npos) {
            problem = "cannot write '" + image.string() +
                      "': its path holds a line break, and the list of images written on standard output "
                      "gives each path as one line";
            return false;
        }
    }
    for (std::filesystem::path const& state : stateFiles(scene, beauty))
        files.push_back(state);
    std::vector<std::filesystem::path> tried;
    for (std::filesystem::path const& file : files) {
        std::filesystem::path const dir = file.parent_path();
        std::error_code error;
        std::string why;
        if (std::filesystem::is_directory(file, error))
            why = "a folder of that name is in the way";
        else if (!std::filesystem::is_directory(dir, error))
            why = "its folder does not exist";
        else if (std::find(tried.begin(), tried.end(), dir) == tried.end() && folderTakesFiles(dir, why))
            tried.push_back(dir);
        if (why.empty())
            why = fileRefusal(file);
        if (!why.empty()) {
            problem = "cannot write '" + file.string() + "': " + why;
            return false;
        }
    }
    return true;
}

bool removeRenderState(tq::quelt_sdk::Scene const& scene, Node const& beauty, std::string& problem)
{
    for (std::filesystem::path const& state : stateFiles(scene, beauty)) {
        std::error_code error;
        std::filesystem::remove(state, error);
        if (error) {
            problem = "cannot remove the render state '" + state.string() + "': " + error.message();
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
                        std::string& problem, std::string& failed)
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
            failed = path.buf();
            problem = "cannot write '" + failed + "'";
            return false;
        }
    }
    return true;
}

} // namespace quelt_render
