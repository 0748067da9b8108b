// Resolving a PBR texture set from one image of the set, or from a zip
// archive that holds one: the images share a name prefix and an ending, and
// each channel takes the first image whose name carries one of its keywords
// right after the prefix.

#include "quelt_sdk/textureset/pbr_texture_set.h"

#include "core/io/tq_archive.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace tq::quelt_sdk::impl {

namespace {

// Archive extraction is serialised across every set of the process.
std::mutex s_zipLock;

struct PathInfo {
    String name;   // file name without extension
    String ext;    // extension with its dot
    String prefix; // what every image of the set starts with
    String channel;
    String match;
    String suffix; // for a candidate: what follows prefix and match
    std::vector<String> paths;
};

// Every keyword of every channel, empty ones left out: an empty keyword would
// match anything.
std::vector<std::pair<unsigned, String>> allMatches(StringVector const* matches)
{
    std::vector<std::pair<unsigned, String>> result;
    for (unsigned c = 0; c < PbrTextureSet::ChannelCount; ++c)
        for (String const& m : matches[c])
            if (!m.isEmpty())
                result.emplace_back(c, m);
    return result;
}

bool hasExtension(StringVector const& extensions, String const& dotted)
{
    for (String const& e : extensions)
        if (e.compareNoCase(dotted) == 0)
            return true;
    return false;
}

// A private folder of its own below the temporary directory, named after the
// archive: nobody else can have placed files or links in it beforehand.
String makeExtractionFolder(String const& archive)
{
    String const stem = tq::Path::file(archive, false, false);
    std::string pattern(tq::Path::join(fs::tempDir(), stem + "-XXXXXX").buf());
    if (!fs::mkDir(fs::tempDir()) || ::mkdtemp(pattern.data()) == nullptr) {
        logError("Failed to create texture set temp output dir: %s", pattern.c_str());
        return String();
    }
    return String(pattern.c_str());
}

// The image of the archive that names the set: the first one whose path
// carries a keyword. The path is judged as the archive's folder name and the
// entry's name, not the folder's random part, so the choice stays the same
// from one extraction to the next.
String extractArchive(String const& archive, StringVector const& extensions,
                      std::vector<std::pair<unsigned, String>> const& matches)
{
    std::lock_guard<std::mutex> const lock(s_zipLock);
    String const folder = makeExtractionFolder(archive);
    if (folder.isEmpty())
        return String();

    String const nominalFolder = tq::Path::join(fs::tempDir(), tq::Path::file(archive, false, false));
    String const root = tq::Path::normalize(folder);
    String chosen;
    for (String const& written : fs::readZip(archive, folder, nullptr)) {
        if (!chosen.isEmpty())
            continue;
        if (!hasExtension(extensions, tq::Path::ext(written, true)))
            continue;
        String const entry = written.startsWith(root) ? written.substring(root.len()) : written;
        String const judged = nominalFolder + entry;
        for (auto const& m : matches) {
            if (judged.contains(m.second, true)) {
                chosen = written;
                break;
            }
        }
    }
    return chosen;
}

// The channel's file among the group: the first whose name, once the prefix
// is taken out, starts with one of the channel's keywords.
bool resolvePaths(std::vector<String> const& paths, String const& prefix, StringVector const& matches, String& out)
{
    out = String();
    for (String const& path : paths) {
        String const rest = tq::Path::file(path, false, true).removeFirst(prefix, true);
        if (rest.isEmpty())
            continue;
        for (String const& m : matches) {
            if (!m.isEmpty() && rest.startsWith(m, true)) {
                out = tq::Path::canonical(path);
                return true;
            }
        }
    }
    return false;
}

} // namespace

unsigned long long PbrTextureSet::resolve(String path, interfaces::INode* node)
{
    clear(true);
    auto const matches = allMatches(m_matches);

    tq::Path const given(path, true);
    if (!given.isFile())
        return 0; // a folder or a missing file names no set
    m_inputPath = given.canonical();

    // Step 1: the reference file, whose name yields the prefix.
    String reference = m_inputPath;
    if (given.hasExt(String(".zip"))) {
        String const chosen = extractArchive(m_inputPath, m_extensions, matches);
        if (!chosen.isEmpty())
            reference = chosen;
    }
    if (!tq::Path::isFile(reference, true))
        return 0;

    PathInfo ref;
    ref.name = tq::Path::file(reference, false, false);
    ref.ext = tq::Path::ext(reference, true);
    String const refDir = tq::Path::dir(reference, false);

    // Step 2: the prefix ends just before the keyword that starts closest to
    // the end of the name; a keyword at the very start is never taken, so
    // the prefix is never empty.
    unsigned long const nameLength = ref.name.len();
    for (unsigned long n = 1; n < nameLength && ref.prefix.isEmpty(); ++n) {
        String const tail = ref.name.right(n);
        for (auto const& m : matches) {
            if (tail.startsWith(m.second, true)) {
                ref.prefix = ref.name.left(nameLength - n);
                ref.channel = String(channelName(m.first));
                ref.match = m.second;
                break;
            }
        }
    }
    if (ref.prefix.isEmpty())
        return 0;

    // Step 3: groups of siblings that share the prefix and the ending after
    // their keyword; the largest wins, the earliest among equals.
    std::vector<String> candidates;
    // Names are judged as listed (a link by its own name); the channels
    // store canonical paths.
    for (String const& listed : fs::listFiles(refDir, m_extensions))
        if (tq::Path::file(listed, false, false).startsWith(ref.prefix, true))
            candidates.push_back(listed);
    PathInfo chosen;
    for (String const& candidate : candidates) {
        PathInfo info;
        info.name = tq::Path::file(candidate, false, false);
        for (auto const& m : matches) {
            if (m.second.len() > info.match.len() && info.name.startsWith(ref.prefix + m.second, true)) {
                info.match = m.second;
                info.channel = String(channelName(m.first));
            }
        }
        if (info.match.isEmpty())
            continue;
        info.prefix = ref.prefix;
        info.suffix = info.name.substring(ref.prefix.len() + info.match.len());
        for (String const& other : candidates)
            if (info.suffix.isEmpty() || tq::Path::file(other, false, false).endsWith(info.suffix, true))
                info.paths.push_back(other);
        if (info.paths.size() >= 2 && info.paths.size() > chosen.paths.size())
            chosen = info;
    }
    if (chosen.paths.empty())
        return 0;

    // Step 4: a set that ships both normal-map conventions keeps the one it
    // was resolved from when that is the OpenGL map, else the DirectX map.
    long dxIndex = -1;
    long glIndex = -1;
    for (std::size_t i = 0; i < chosen.paths.size(); ++i) {
        String const file = tq::Path::file(chosen.paths[i], false, true);
        if (isDXNormalMap(file))
            dxIndex = static_cast<long>(i);
        if (isGLNormalMap(file))
            glIndex = static_cast<long>(i);
    }
    if (dxIndex >= 0 && glIndex >= 0) {
        bool const fromGL = tq::Path::canonical(path) == tq::Path::canonical(chosen.paths[static_cast<std::size_t>(glIndex)]);
        chosen.paths.erase(chosen.paths.begin() + (fromGL ? dxIndex : glIndex));
    }

    // Step 5: the material's overrides win over the automatic choice. Their
    // sources are prepared first so that connected overrides evaluate.
    quelt_sdk::Node const material(node);
    if (!material.isNull())
        for (quelt_sdk::Node dependency : material.dependencies(true, false))
            dependency.nodePrep();

    for (unsigned c = 0; c < ChannelCount; ++c) {
        // Read without making: a node that lacks the input has no override.
        String const override = material.isNull()
                                    ? String()
                                    : material.findInput(String("overrides.") + String(channelName(c))).asString(true);
        if (override.isEmpty()) {
            if (resolvePaths(chosen.paths, ref.prefix, m_matches[c], m_paths[c]))
                ++m_count;
            continue;
        }
        m_paths[c] = tq::Path::isFile(override, true) ? override : tq::Path::join(refDir, override);
        if (tq::Path::isFile(m_paths[c], true))
            ++m_count;
    }
    return m_count;
}

} // namespace tq::quelt_sdk::impl
