// Where a render's files go: the base name and directory of the outputs, the
// image path of every render pass, the render-state paths of the beauty pass,
// the camera macros and the thread counts. Every answer is derived anew from
// the settings, the passes and the scene location; nothing is cached and no
// node changes.
//
// The texts come from a scene file, which may have been received from
// anybody, so none of them may steer a write outside the directory the
// output directory names: the camera's name is put in without separators or
// ".." parts, an output name keeps only its last file-name component, the
// extension is one of the image formats the pass offers, and ".." parts of an
// output directory are resolved where the log shows the result.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_dirs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "core/system/tq_process.h"
#include "quelt_sdk/scene/node_reads.h"
#include "quelt_sdk/scene/output_name.h"
#include "quelt_sdk/thread_count.h"

#include <algorithm>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;
using interfaces::IScene;

namespace {

// The parts of a text between separators of either kind, empty parts left out.
StringVector pathParts(String const& text)
{
    return text.replace('\\', '/').split('/', true);
}

bool isDotPart(String const& part)
{
    return part == "." || part == "..";
}

// A camera's name as it may appear inside a path: its parts joined by "_",
// with no separator and no "." or ".." part left, so "../../x" becomes "x".
String pathSafeName(String const& name)
{
    StringVector kept;
    for (String const& part : pathParts(name)) {
        if (!isDotPart(part))
            kept.push_back(part);
    }
    return kept.join(String("_"));
}

// The camera's display name for the macros; a name with nothing usable left
// falls back to the node's id.
String cameraMacroName(INode* camera)
{
    String name = pathSafeName(camera->displayName());
    if (name.isEmpty())
        name = pathSafeName(camera->id());
    return name.isEmpty() ? String("camera") : name;
}

// An output directory with its "." and ".." parts resolved; a relative one is
// first taken from the current directory, as the file system would. The
// result is logged, since the text came from the scene and now points
// somewhere its reader may not expect.
String withoutDotDots(String const& dir)
{
    String const normal = tq::Path::normalize(dir);
    StringVector const parts = pathParts(normal);
    if (!std::any_of(parts.begin(), parts.end(), [](String const& part) { return part == ".."; }))
        return dir;

    String const absolute = tq::Path::hasRoot(normal) ? normal : tq::Path::join(fs::currentDir(), normal);
    StringVector kept;
    for (String const& part : pathParts(absolute)) {
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (part != ".") {
            kept.push_back(part);
        }
    }
    String const resolved = tq::Path::root(absolute) + kept.join(String("/"));
    logWarning("Output directory '%s' holds '..'; using '%s'.", dir.buf(), resolved.buf());
    return resolved;
}

bool isExistingDir(String const& dir)
{
    return !dir.isEmpty() && tq::Path::isDir(dir, true);
}

// The image formats a pass can write: the choices of its "outputExt" input.
StringVector imageFormats(INode* pass)
{
    StringVector formats = enumTexts(pass, "outputExt");
    formats.erase(String("*"));
    return formats;
}

// The format choice that an extension text names (dot optional, letter case
// ignored, or the longer spelling image files also carry: ".jpeg", ".tiff"),
// in the choice's own spelling, or as written when `asWritten`; empty when it
// names none.
String formatNamed(StringVector const& formats, String const& ext, bool asWritten)
{
    struct Spelling {
        char const* longer;
        char const* format;
    };
    static constexpr Spelling kLongerSpellings[] = {{".jpeg", ".jpg"}, {".tiff", ".tif"}};
    String const dotted = ext.startsWith(String(".")) ? ext : String(".") + ext;
    String named = dotted;
    for (Spelling const& s : kLongerSpellings) {
        if (dotted.compare(String(s.longer), true) == 0)
            named = String(s.format);
    }
    for (String const& format : formats) {
        if (format.compare(named, true) == 0)
            return asWritten ? dotted : format;
    }
    return String();
}

// The extension of a pass's file: the override's when it is an image format
// the pass offers, else the pass's own format, else ".png". An override names
// the file explicitly, so its extension is kept as written ("box.jpeg" stays
// "box.jpeg"); the pass's own is a choice of its list.
String outputExtension(INode* pass, String const& overrideExt)
{
    StringVector const formats = imageFormats(pass);
    if (!overrideExt.isEmpty()) {
        String const format = formatNamed(formats, overrideExt, true);
        if (!format.isEmpty())
            return format;
        logWarning("Extension '%s' at %s:overridePath is not an image format of the pass.", overrideExt.buf(),
                   pass->name().buf());
    }
    String const ext = evaluatedText(pass, "outputExt");
    if (ext.isEmpty())
        return String(".png");
    String const format = formatNamed(formats, ext, false);
    if (!format.isEmpty())
        return format;
    logWarning("Extension '%s' of %s is not an image format of the pass; using '.png'.", ext.buf(),
               pass->name().buf());
    return String(".png");
}

// The word that names a pass's kind in a generated file name: the first word
// of its type, lower-cased ("albedoPass" gives "albedo").
String passWord(String const& type)
{
    StringVector const words = type.titleCased().split(' ', true);
    return words.empty() ? String() : words[0].toLower(true);
}

// One pass's path before macro expansion and duplicate numbering.
String rawOutputPath(INode* pass)
{
    String dir;
    String file;
    String ext;
    if (INode* override = storedNode(pass, "overridePath")) {
        if (!override->isTypeOf(String("path"))) {
            logError("Found node of type '%s' at %s:overridePath, expected outputImagePath.", override->type().buf(),
                     pass->name().buf());
        } else {
            dir = withoutDotDots(evaluatedText(override, "dir"));
            file = fileNameOnly(evaluatedText(override, "file"));
            ext = evaluatedText(override, "ext");
        }
    }

    IScene* owner = pass->scene(false);
    if (dir.isEmpty() && owner)
        dir = owner->outputDir(true);
    if (file.isEmpty())
        file = fileNameOnly(evaluatedText(pass, "outputName"));
    if (file.isEmpty()) {
        String base = owner ? owner->outputName(true) : String();
        if (base.isEmpty())
            base = String("untitled");
        bool const mainPass = owner && owner->beautyPass() == pass;
        file = mainPass ? base : base + "_" + passWord(pass->type());
    }
    return tq::Path::join(dir, file + outputExtension(pass, ext));
}

// The passes in allPasses() order, each with its path.
struct PassPath {
    INode* pass;
    String path;
};

PassPath* entryOf(ds::Vector<PassPath>& entries, INode* pass)
{
    for (PassPath& entry : entries) {
        if (entry.pass == pass)
            return &entry;
    }
    return nullptr;
}

} // namespace

// An output name is a file name: only its last component is kept, and a name
// that tried to be more is reported.
String fileNameOnly(String const& name)
{
    StringVector const parts = pathParts(name);
    bool const single = parts.size() == 1 && parts[0] == name && !isDotPart(name);
    if (name.isEmpty() || single)
        return name;
    String const last = parts.empty() || isDotPart(parts.back()) ? String() : parts.back();
    logWarning("Output name '%s' may not hold directories; using '%s'.", name.buf(), last.buf());
    return last;
}

String Scene::applyMacros(String text) const
{
    INode* cam = camera();
    if (!cam)
        return text;
    String const name = cameraMacroName(cam);
    return text.replace(String("$camera"), name, false, false).replace(String("$cam"), name, false, false);
}

String Scene::location(bool expand) const
{
    return expand ? applyMacros(m_location) : m_location;
}

String Scene::outputName(bool expand) const
{
    String name = fileNameOnly(evaluatedText(settings(false), "outputName"));
    if (name.isEmpty())
        name = tq::Path::file(m_location, false, false);
    if (name.isEmpty())
        name = String("untitled");
    return expand ? applyMacros(name) : name;
}

String Scene::outputDir(bool resolve) const
{
    String dir = evaluatedText(settings(false), "outputDir");
    if (!resolve)
        return dir;
    dir = withoutDotDots(dir);
    String const asked = dir;
    if (!isExistingDir(dir)) {
        String const location = applyMacros(m_location);
        String const sceneDir = location.isEmpty() ? String() : tq::Path::dir(location, true);
        if (isExistingDir(sceneDir))
            dir = sceneDir;
    }
    if (!isExistingDir(dir))
        fs::getQueltOutputDir(dir, true);
    // A folder the settings name but that is not there is not made: the
    // images go elsewhere, and a host that meant it should hear where.
    if (!asked.isEmpty() && asked != dir)
        logWarning("Output directory '%s' does not exist; using '%s'.", asked.buf(), dir.buf());
    return dir;
}

String Scene::outputPath(INode* pass) const
{
    if (!pass)
        return String();
    if (!pass->isTypeOf(String("renderPass"))) {
        logError("Cannot compute output path for %s node '%s'.", pass->type().buf(), pass->name().buf());
        return String();
    }
    if (pass->scene(false) != this)
        return applyMacros(rawOutputPath(pass));

    ds::Vector<PassPath> entries;
    ds::Vector<INode*> order;
    ds::HashMap<String, long long> counts;
    bool duplicates = false;
    if (INodeIterator* passes = allPasses()) {
        for (INode* p = passes->first(); p; p = passes->next()) {
            String const path = applyMacros(rawOutputPath(p));
            if (auto* count = counts.findNode(path)) {
                ++count->value;
                duplicates = true;
            } else {
                counts.set(path, 0);
            }
            if (PassPath* entry = entryOf(entries, p))
                entry->path = path;
            else
                entries.push_back(PassPath{p, path});
            order.push_back(p);
        }
        passes->decRef();
    }

    // Of the passes that share a path the first keeps it; the k-th further
    // one gets k before the extension, counted down from the last.
    if (duplicates) {
        for (unsigned long long i = order.size(); i-- > 0;) {
            PassPath* entry = entryOf(entries, order[i]);
            auto* count = counts.findNode(entry->path);
            if (!count || count->value <= 0)
                continue;
            tq::Path const parsed(entry->path, false);
            String const numbered = parsed.file(false) + String(count->value) + parsed.ext(true);
            --count->value;
            entry->path = tq::Path::join(parsed.dir(), numbered);
        }
    }
    PassPath const* asked = entryOf(entries, pass);
    return asked ? asked->path : String();
}

long long Scene::numThreads(bool interactive) const
{
    long long const requested = evaluatedInt(settings(false), interactive ? "iprThreads" : "threads");
    return computeNumThreads(requested, os::numLogicalProcessors(0));
}

String Scene::qsiPath(INode* pass) const
{
    if (!pass)
        return tq::Path::join(fs::queltOutputDir(true), String("temp.qsi"));
    if (!pass->isTypeOf(String("beautyPass")))
        logError("Computing QSI path for non-beauty pass %s.", pass->name().buf());
    // A pass without an image path has no state file either; ".qsi" alone
    // would name a hidden file in whatever the current directory is.
    String const image = outputPath(pass);
    return image.isEmpty() ? String() : tq::Path::changeExt(image, String(".qsi"));
}

String Scene::qsiTempPath(INode* pass) const
{
    String const state = qsiPath(pass);
    return state.isEmpty() ? String() : tq::Path::changeExt(state, String(".qsi.tmp"));
}

} // namespace tq::quelt_sdk::impl
