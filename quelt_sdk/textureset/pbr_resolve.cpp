// Resolving a PBR texture set from one image of the set, or from a zip
// archive that holds one: the images share a name prefix and an ending, and
// each channel takes the first image whose name carries one of its keywords
// right after the prefix.

#include "quelt_sdk/textureset/pbr_texture_set.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/textureset/pbr_path_info.h"

#include "core/containers/tq_hashmap.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_fs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tq::quelt_sdk::impl {

namespace {

using ChannelMap = ds::HashMap<String, StringVector>;

// One keyword of one channel.
struct Keyword {
    String channel;
    String match;
};

// Every non-empty keyword of every channel, through the map of channel names
// to their lists: an empty keyword would match anything. Every test below
// tries all of them, so the order of the walk does not change any result.
std::vector<Keyword> allKeywords(ChannelMap const& channels)
{
    std::vector<Keyword> result;
    for (String const& channel : channels.keys())
        if (ChannelMap::Node const* node = channels.findNode(channel))
            for (String const& m : node->value)
                if (!m.isEmpty())
                    result.push_back(Keyword{channel, m});
    return result;
}

bool hasExtension(StringVector const& extensions, String const& dotted)
{
    for (String const& e : extensions)
        if (e.compareNoCase(dotted) == 0)
            return true;
    return false;
}

// The image of an extracted archive that names the set: the first whose path
// carries a keyword. The path is judged as the temporary directory, the
// archive's name and the entry's name, not the private folder the images
// actually sit in, so the choice is the same from one process to the next.
String chooseArchiveEntry(String const& archive, TextureArchive const& extracted, StringVector const& extensions,
                          std::vector<Keyword> const& keywords)
{
    String const nominalFolder = tq::Path::join(fs::tempDir(), tq::Path::file(archive, false, false));
    for (String const& written : extracted.images) {
        if (!hasExtension(extensions, tq::Path::ext(written, true)))
            continue;
        String const judged = nominalFolder + written.substring(extracted.folder.len());
        for (Keyword const& k : keywords)
            if (judged.contains(k.match, true))
                return written;
    }
    return String();
}

// The name's keyword that starts closest to its end, never at its start: the
// prefix is what stands before it.
bool findPrefix(PathInfo& info, std::vector<Keyword> const& keywords)
{
    unsigned long const length = info.name.len();
    for (unsigned long n = 1; n < length; ++n) {
        String const tail = info.name.right(n);
        for (Keyword const& k : keywords) {
            if (tail.startsWith(k.match, true)) {
                info.prefix = info.name.left(length - n);
                info.channel = k.channel;
                info.match = k.match;
                return true;
            }
        }
    }
    return false;
}

// The listed images of the folder that start with the prefix, by name in byte
// order: the directory's own order differs between file systems, and the
// groups must not.
std::vector<String> candidatesOf(String const& folder, StringVector const& extensions, String const& prefix)
{
    std::vector<String> listed;
    for (String const& file : fs::listFiles(folder, extensions))
        if (tq::Path::file(file, false, false).startsWith(prefix, true))
            listed.push_back(file);
    std::sort(listed.begin(), listed.end(),
              [](String const& a, String const& b) { return std::strcmp(a.buf(), b.buf()) < 0; });
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    return listed;
}

// The group each candidate seeds is every candidate whose name ends like
// it (ASCII case ignored); the first of the largest groups wins. Equal
// endings give equal groups, so each ending is counted once: every
// candidate adds itself to the endings among its own name's tails, one map
// lookup per tail, where comparing every candidate with every seed would
// take the square of a large folder.
PathInfo chooseGroup(std::vector<String> const& candidates, String const& prefix, std::vector<Keyword> const& keywords)
{
    // The prefix and each keyword, joined once for all candidates.
    std::vector<String> leads;
    leads.reserve(keywords.size());
    for (Keyword const& k : keywords)
        leads.push_back(prefix + k.match);

    std::vector<PathInfo> seeds;
    std::vector<String> names;
    names.reserve(candidates.size());
    for (String const& candidate : candidates) {
        PathInfo info;
        info.name = tq::Path::file(candidate, false, false);
        names.push_back(info.name.toLower(true));
        for (std::size_t k = 0; k < keywords.size(); ++k) {
            if (keywords[k].match.len() > info.match.len() && info.name.startsWith(leads[k], true)) {
                info.match = keywords[k].match;
                info.channel = keywords[k].channel;
            }
        }
        if (info.match.isEmpty())
            continue;
        info.ext = tq::Path::ext(candidate, true);
        info.prefix = prefix;
        info.suffix = info.name.substring(prefix.len() + info.match.len());
        seeds.push_back(info);
    }

    ds::HashMap<String, std::uint64_t> members; // ending, folded -> candidates ending so
    for (PathInfo const& seed : seeds)
        if (!seed.suffix.isEmpty())
            members.set(seed.suffix.toLower(true), 0);
    for (String const& name : names) {
        for (unsigned long n = 1; n <= name.len(); ++n)
            if (ds::HashMap<String, std::uint64_t>::Node* node = members.findNode(name.right(n)))
                ++node->value;
    }

    PathInfo chosen;
    std::uint64_t best = 0;
    for (PathInfo const& seed : seeds) {
        std::uint64_t const count =
            seed.suffix.isEmpty() ? candidates.size() : members.find(seed.suffix.toLower(true));
        if (count >= 2 && count > best) {
            best = count;
            chosen = seed;
        }
    }
    if (best == 0)
        return chosen;
    String const ending = chosen.suffix.toLower(true);
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (ending.isEmpty() || names[i].endsWith(ending))
            chosen.paths.push_back(tq::Path(candidates[i], true));
    return chosen;
}

// A set that ships both normal-map conventions keeps the one it was resolved
// from when that is the OpenGL map, else the DirectX map. Only files named as
// normal maps take part: a glossiness map also carries "gl".
void settleNormalConvention(PathInfo& group, String const& given, StringVector const& normalKeywords)
{
    long dx = -1;
    long gl = -1;
    for (std::size_t i = 0; i < group.paths.size(); ++i) {
        String const file = group.paths[i].file(true);
        String const rest = file.removeFirst(group.prefix, true);
        bool named = false;
        for (String const& k : normalKeywords)
            named = named || (!k.isEmpty() && rest.startsWith(k, true));
        if (!named)
            continue;
        if (PbrTextureSet::isDXNormalMap(file))
            dx = static_cast<long>(i);
        if (PbrTextureSet::isGLNormalMap(file))
            gl = static_cast<long>(i);
    }
    if (dx < 0 || gl < 0)
        return;
    bool const fromGL = tq::Path::canonical(given) == group.paths[static_cast<std::size_t>(gl)].canonical();
    std::size_t const leaving = static_cast<std::size_t>(fromGL ? dx : gl);
    if (leaving < group.paths.size())
        group.paths.extract(leaving);
}

} // namespace

unsigned long long resolvePaths(ds::Vector<tq::Path> const& paths, String prefix, StringVector const& matches,
                                String& out)
{
    out = String();
    for (tq::Path const& path : paths) {
        String const rest = path.file(true).removeFirst(prefix, true);
        if (rest.isEmpty())
            continue;
        for (String const& m : matches) {
            if (!m.isEmpty() && rest.startsWith(m, true)) {
                out = path.canonical();
                return 1;
            }
        }
    }
    return 0;
}

unsigned long long PbrTextureSet::resolve(String path, interfaces::INode* node)
{
    ChannelMap channels;
    for (unsigned c = 0; c < ChannelCount; ++c)
        channels.set(String(channelName(c)), m_matches[c]);
    clear(true);
    std::vector<Keyword> const keywords = allKeywords(channels);

    tq::Path const given(path, true);
    if (!given.isFile())
        return 0; // a folder or a missing file names no set
    m_inputPath = given.canonical();

    // The reference file, whose name yields the prefix.
    String reference = m_inputPath;
    if (given.hasExt(String(".zip"))) {
        std::lock_guard<std::mutex> const lock(s_zipLock);
        TextureArchive const extracted = extractTextureArchive(m_inputPath, m_extensions);
        String const chosen = chooseArchiveEntry(m_inputPath, extracted, m_extensions, keywords);
        if (!chosen.isEmpty())
            reference = chosen;
    }
    tq::Path const referenceFile(reference, true);
    if (!referenceFile.isFile())
        return 0;

    PathInfo ref;
    ref.name = referenceFile.file(false);
    ref.ext = tq::Path::ext(reference, true);
    if (!findPrefix(ref, keywords))
        return 0;

    String const folder = tq::Path::dir(reference, false);
    PathInfo chosen = chooseGroup(candidatesOf(folder, m_extensions, ref.prefix), ref.prefix, keywords);
    if (chosen.paths.empty())
        return 0;
    settleNormalConvention(chosen, path, m_matches[Normal]);

    // The material's overrides win over the automatic choice. Their sources
    // are prepared first so that connected overrides evaluate.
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
            m_count += resolvePaths(chosen.paths, ref.prefix, m_matches[c], m_paths[c]);
            continue;
        }
        m_paths[c] = tq::Path::isFile(override, true) ? override : tq::Path::join(folder, override);
        if (tq::Path::isFile(m_paths[c], true))
            ++m_count;
    }
    return m_count;
}

} // namespace tq::quelt_sdk::impl
