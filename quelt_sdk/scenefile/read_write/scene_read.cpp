// Reading a file into the scene. A USD stage or a model file goes to the
// importer; a native file (qsa text or a qsx stream, whatever its extension
// says) goes to the reader its first three bytes call for, and is then
// upgraded from its file version and has its camera resolutions and sensor
// sizes brought up to their minimums. A scene archive is expanded first and
// its scene file read as a native file; its nodes then find their files among
// the expanded ones.
//
// A read either succeeds or leaves the scene as it found it: a host that is
// told of a failure must not be left showing half a file, and the nodes a
// replacing read took out must not be lost with it. The read therefore runs
// as a transaction over the scene's tables (ReadTransaction): a replacing read
// takes the old nodes out of the tables instead of removing them, and only
// releases them once the new ones are in; a failed read drops what it added
// and puts back what it took, with the location, header data, definitions and
// dirty state of its start.
//
// For its whole run the read silences the scene (ReadingScope): the reading
// flag is set, undo recording is off and events are disabled, so nothing it
// does reaches an observer or the undo history, and all three are given back
// on every way out.

#include "quelt_sdk/scene/scene.h"

#include "core/io/tq_file.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/import.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/model/attrpath.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/file_version.h"
#include "quelt_sdk/scene/queries/xform_nesting.h"
#include "quelt_sdk/scenefile/read_write/native_file_check.h"
#include "quelt_sdk/scenefile/read_write/scene_archive.h"
#include "quelt_sdk/scenefile/read_write/scene_files.h"
#include "quelt_sdk/scenefile/qsa_reader.h"
#include "quelt_sdk/scenefile/qsx_blocks.h"
#include "quelt_sdk/scenefile/qsx_reader.h"
#include "quelt_sdk/scenefile/scene_upgrade.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;

namespace {

// Silences the scene for a read; see the file comment. Any other scope the
// caller holds stays counted: the events counter goes back to the caller's
// value, not to zero.
class ReadingScope {
public:
    explicit ReadingScope(Scene& scene)
        : m_scene(scene), m_wasReading(scene.setReading(true)), m_undoWasOn(scene.undoEnabled())
    {
        m_scene.disableUndo();
        m_scene.disableEvents();
    }
    ReadingScope(ReadingScope const&) = delete;
    ReadingScope& operator=(ReadingScope const&) = delete;
    ~ReadingScope()
    {
        if (m_undoWasOn)
            m_scene.enableUndo();
        m_scene.enableEvents();
        m_scene.setReading(m_wasReading);
    }

private:
    Scene& m_scene;
    bool m_wasReading;
    bool m_undoWasOn;
};

// Cuts what ties the input, and everything below it, to the nodes the test
// picks: connections to their outputs and node values naming them. While the
// scene reads, the changes are neither heard nor recorded.
template <class Pick>
void cutTies(IInput* input, Pick const& pick)
{
    if (!input)
        return;
    if (IOutput* output = input->output(); output && pick(output->node()))
        input->disconnect();
    if (input->isNode()) {
        INode* held = nullptr;
        if (input->getNode(held, false, nullptr) && held && pick(held))
            input->setNode(nullptr);
    } else if (input->isArray(AttrType::Null) || input->isObject()) {
        for (unsigned long long i = 0; i < input->inputCount(); ++i)
            cutTies(input->inputAt(i), pick);
    }
}

// Quietly: the node's own observers are not told either.
template <class Pick>
void cutNodeTies(INode* node, Pick const& pick)
{
    auto* internal = dynamic_cast<Node*>(node);
    bool const wasQuiet = internal && internal->quiet();
    if (internal)
        internal->setQuiet(true);
    for (unsigned long long i = 0; i < node->inputCount(); ++i)
        cutTies(node->inputAt(i), pick);
    if (internal)
        internal->setQuiet(wasQuiet);
}

// The nodes leave for good, already out of the scene's tables. A host may
// still hold some of them: their ties are cut first (to each other and, from
// the kept nodes, to them), so none is left pointing at a node that is gone.
void releaseNodes(NodeList const& going, NodeList const& kept)
{
    if (going.empty())
        return;
    if (!kept.empty()) {
        ds::HashMap<INode*, bool> set;
        for (INode* node : going)
            set.set(node, true);
        auto const inSet = [&set](INode* node) { return set.findNode(node) != nullptr; };
        for (INode* node : kept)
            cutNodeTies(node, inSet);
    }
    auto const any = [](INode*) { return true; };
    for (INode* node : going)
        cutNodeTies(node, any);
    for (INode* node : going)
        Scene::detachNode(node);
    for (INode* node : going)
        node->decRef();
}

// Rounds halves away from zero; a resolution that is not a number counts as 0.
long long roundedPixels(double v)
{
    if (std::isnan(v))
        return 0;
    double const limit = static_cast<double>(std::numeric_limits<long long>::max());
    return std::llround(std::clamp(v, -limit, limit));
}

void forEachNodeOfType(Scene& scene, char const* type, void (*visit)(INode*))
{
    interfaces::INodeIterator* nodes = scene.nodesByType(String(type), false);
    if (!nodes)
        return;
    for (INode* node = nodes->first(); node; node = nodes->next())
        visit(node);
    nodes->decRef();
}

// Cameras render at least 32 pixels a side. A resolution that is large
// enough keeps its value, fractions included.
void correctCamera(INode* node)
{
    quelt_sdk::Node camera(node);
    if (!camera.hasInput(String("resolution"), AttrType::Null))
        return;
    quelt_sdk::Input resolution = camera[String("resolution")];
    math::Vec2d const size = resolution.asVec2();
    long long rx = roundedPixels(size.x());
    long long ry = roundedPixels(size.y());
    if (rx >= 32 && ry >= 32)
        return;
    logWarning("Correcting camera '%s' resolution from %lld x %lld to minimum of 32 x 32.", node->id().buf(), rx, ry);
    rx = std::max(rx, 32ll);
    ry = std::max(ry, 32ll);
    resolution = math::Vec2d{static_cast<double>(rx), static_cast<double>(ry)};
}

// Sensors are at least 0.001 a side; a side that is not a number becomes that.
void correctSensor(INode* node)
{
    quelt_sdk::Node sensor(node);
    if (!sensor.hasInput(String("size"), AttrType::Null))
        return;
    quelt_sdk::Input input = sensor[String("size")];
    math::Vec2d const size = input.asVec2();
    double const minimum = 0.001;
    if (size.x() >= minimum && size.y() >= minimum)
        return;
    logWarning("Correcting sensor '%s' size from %f x %f to minimum of 0.001 x 0.001.", node->id().buf(), size.x(),
               size.y());
    auto const atLeast = [minimum](double v) { return v >= minimum ? v : minimum; };
    input = math::Vec2d{atLeast(size.x()), atLeast(size.y())};
}

} // namespace

// ---- The transaction -------------------------------------------------------------------------

// Keeps what a failed read has to give back; see the file comment. The
// nodes mutexes are taken only around the table changes: a read takes no lock
// for its whole run, and the caller keeps other threads off the scene.
class ReadTransaction {
public:
    ReadTransaction(Scene& scene, bool merge)
        : m_scene(scene),
          m_merge(merge),
          m_location(scene.m_location),
          m_time(scene.m_fileTime),
          m_version(scene.m_fileVersion),
          m_defCount(scene.defCount()),
          m_hash(scene.m_hash.load()),
          m_hashExclusionKey(scene.m_hashExclusionKey.load()),
          m_dirty(scene.m_dirty.load()),
          m_dirtyStateCached(scene.m_dirtyStateCached.load())
    {
        DataLock lock(scene.m_nodesMutex);
        for (String const& line : scene.m_fileComments)
            m_comments.push_back(line);
        m_nameSeqs = scene.m_nameSeqs;
        // Counted, so that a node the file removes cannot hand its address
        // to one the file creates while the map still names it.
        for (INode* node : scene.m_nodes) {
            node->incRef();
            m_entry.set(node, node->id());
        }
    }
    ReadTransaction(ReadTransaction const&) = delete;
    ReadTransaction& operator=(ReadTransaction const&) = delete;
    ~ReadTransaction()
    {
        if (!m_done)
            rollback();
        for (INode* node : m_entry.keys())
            node->decRef();
    }

    // The map of earlier nodes the upgrade gets: the scene's nodes at the
    // start for a merging read, none for a replacing one.
    EarlierNodes const& earlierNodes() const { return m_merge ? m_entry : m_none; }

    // The location while the file is read: relative paths resolve against
    // the file's folder.
    void locate(String path) { m_scene.setLocation(path); }

    // A replacing read's removal of the scene's nodes: they leave the tables
    // (the file's names are free again) but stay alive for a rollback.
    void takeNodes()
    {
        if (m_taken)
            return;
        DataLock lock(m_scene.m_nodesMutex);
        m_takenNodes.swap(m_scene.m_nodes);
        m_takenByName = m_scene.m_nodesByName;
        m_scene.m_nodesByName = ds::HashMap<String, INode*>();
        m_scene.m_nameSeqs = NameSequences();
        m_scene.markDirty();
        m_taken = true;
    }

    // The read succeeded: the nodes taken out go for good, and a merging read
    // gives the scene its own location back.
    void commit()
    {
        m_done = true;
        if (m_merge)
            m_scene.setLocation(m_location);
        NodeList going;
        going.swap(m_takenNodes);
        releaseNodes(going, NodeList());
    }

private:
    void rollback()
    {
        m_done = true;
        {
            DataLock defsLock(m_scene.m_defsMutex);
            DataLock nodesLock(m_scene.m_nodesMutex);

            // Everything the tables hold after a removal came from the read.
            if (m_taken) {
                NodeList going;
                going.swap(m_scene.m_nodes);
                m_scene.m_nodes.swap(m_takenNodes);
                m_scene.m_nodesByName = m_takenByName;
                releaseNodes(going, NodeList());
            }
            // Nodes added beside the ones of the start (a merge, or a node made
            // before the removal).
            NodeList going;
            NodeList kept;
            for (INode* node : m_scene.m_nodes)
                (m_entry.findNode(node) ? kept : going).push_back(node);
            if (!going.empty()) {
                for (INode* node : going)
                    m_scene.m_nodesByName.erase(node->id());
                m_scene.m_nodes = kept;
                releaseNodes(going, kept);
            }
            m_scene.m_nameSeqs = m_nameSeqs;

            // Types the read defined on the way, newest first; their prototypes
            // stay alive for whoever holds them, as after clearDefs.
            while (m_scene.defCount() > m_defCount && !m_scene.m_defs.empty()) {
                INode* prototype = m_scene.m_defs.back();
                m_scene.m_defs.pop_back();
                m_scene.m_defsByType.erase(prototype->type());
                m_scene.m_clearedDefs.push_back(prototype);
            }
        }

        m_scene.setLocation(m_location);
        m_scene.setFileTime(m_time);
        m_scene.setFileVersion(m_version);
        m_scene.clearComments();
        for (String const& line : m_comments)
            m_scene.pushFileComment(line);
        m_scene.m_hash.store(m_hash);
        m_scene.m_hashExclusionKey.store(m_hashExclusionKey);
        m_scene.m_dirty.store(m_dirty);
        m_scene.m_dirtyStateCached.store(m_dirtyStateCached);
    }

    Scene& m_scene;
    bool m_merge;
    bool m_done = false;
    bool m_taken = false;
    String m_location;
    String m_time;
    unsigned long long m_version;
    StringVector m_comments;
    unsigned long long m_defCount;
    unsigned long long m_hash;
    unsigned long long m_hashExclusionKey;
    bool m_dirty;
    bool m_dirtyStateCached;
    EarlierNodes m_entry;
    EarlierNodes const m_none;
    NameSequences m_nameSeqs;
    NodeList m_takenNodes;
    ds::HashMap<String, INode*> m_takenByName;
};

// ---- The read ----------------------------------------------------------------------------------

namespace {

// A chain of xforms as long as the file can hold would have every later walk
// of the scene graph take steps by the square of its length. False, logged,
// for a scene nested deeper than the bound.
bool xformsNestWithinBound(Scene& scene, String const& path)
{
    INode* const top = xformNestedDeeperThan(&scene, kMaxXformNesting);
    if (!top)
        return true;
    logError("Cannot read %s: its xforms are nested deeper than %llu levels (from xform '%s' down).", path.buf(),
             static_cast<unsigned long long>(kMaxXformNesting), top->id().buf());
    return false;
}

// The import branch: the importer builds the file's nodes under one root node.
INode* importFile(Scene& scene, String path, bool merge, SceneProgress* progress)
{
    ReadTransaction transaction(scene, merge);
    transaction.locate(path);

    // Where USDZ files are unpacked is a setting of the scene, not of the
    // file: it survives the removal of the global node that holds it.
    String const tempDir = quelt_sdk::Node(scene.global(true))[String("usdzTempDir")].asString();
    if (!merge)
        transaction.takeNodes();
    quelt_sdk::Node(scene.global(true))[String("usdzTempDir")] = tempDir;

    quelt_sdk::Node root;
    int const code = quelt_sdk::import(path, quelt_sdk::Scene(&scene), root, progress, merge);
    if (code != 0 || !xformsNestWithinBound(scene, path))
        return nullptr;
    if (root)
        root.setDisplayName(tq::Path::file(path, false, true));
    scene.ensureNameMap();
    transaction.commit();
    return root.get(); // the scene holds the root node
}

// A file names its current state by an index into the global node's
// "states" array, and asking for the state fills the array up to that index:
// an index far past the array would have the read make elements without end.
// The bound is the one an array index in an input path has. False, logged,
// for such an index.
bool currentStateInRange(Scene const& scene, String const& path)
{
    INode* const global = scene.global(false);
    String const statesName("states");
    String const currentName("currentState");
    if (!global || !global->hasInputNamed(statesName, AttrType::Null) ||
        !global->hasInputNamed(currentName, AttrType::Null))
        return true;
    IInput* const states = global->inputNamed(statesName);
    unsigned long long index = 0;
    if (!states || !states->isArray(AttrType::Node) ||
        !global->inputNamed(currentName)->getUInt(index, false, nullptr))
        return true;
    unsigned long long const count = states->inputCount();
    if (index < count || index < maxPathArrayElements)
        return true;
    logError("Cannot read %s: its current state %llu is beyond the %llu states a file may create.", path.buf(),
             index, static_cast<unsigned long long>(maxPathArrayElements));
    return false;
}

// Runs the reader the file's first bytes call for. False, the reason logged,
// when the file could not be opened for it or the reader failed.
bool parseNative(Scene& scene, String const& path, ReadTransaction& transaction, bool merge,
                 SceneProgress* progress)
{
    File file;
    if (!file.open(path, File::Mode::Read, File::Format::Binary)) {
        logError("Failed to open file in binary mode: %s", path.buf());
        return false;
    }
    if (String const problem = nativeFileProblem(file); !problem.isEmpty()) {
        logError("Cannot read %s: %s.", path.buf(), problem.buf());
        return false;
    }
    if (QsxFileID().read(file)) {
        if (!merge)
            transaction.takeNodes();
        bool const parsed = parseQsx(&scene, file, progress);
        // The qsa reader says the same at the version comment, with its line.
        if (scene.fileVersion() > QSX_FILE_VERSION_CURRENT)
            logWarning("%s: the file is of format version %llu, newer than %llu, the newest this reader knows: "
                       "what it does not know may be read wrongly or left out.",
                       path.buf(), scene.fileVersion(), QSX_FILE_VERSION_CURRENT);
        return parsed;
    }
    if (!file.close()) {
        logError("Failed to close file, in order to re-open in text mode: %s", path.buf());
        return false;
    }
    if (!file.open(path, File::Mode::Read, File::Format::Text)) {
        logError("Failed to re-open file in text mode: %s", path.buf());
        return false;
    }
    if (!merge)
        transaction.takeNodes();
    return parseQsa(&scene, file, progress, path);
}

// The native branch. expansion: the archive the file came from, or null.
INode* readNative(Scene& scene, String path, bool merge, SceneProgress* progress, QszExpansion const* expansion,
                  bool sharedScene)
{
    ReadTransaction transaction(scene, merge);
    transaction.locate(path);
    unsigned long long const nodesBefore = scene.nodeCount();

    bool parsed = false;
    unsigned long long version = 0;
    {
        // A merged file's header does not become the scene's.
        FileInfoScope const header(&scene, merge);
        parsed = parseNative(scene, path, transaction, merge, progress);
        version = scene.fileVersion();
    }
    if (!parsed || !currentStateInRange(scene, path) || !xformsNestWithinBound(scene, path))
        return nullptr;

    backCompat(quelt_sdk::Scene(&scene), version, transaction.earlierNodes());
    forEachNodeOfType(scene, "camera", correctCamera);
    forEachNodeOfType(scene, "sensor", correctSensor);
    scene.ensureNameMap();
    if (expansion && !sharedScene) {
        // The archive's files now lie beside the scene file and in its "res"
        // folder; the nodes are pointed at them, and a scene read into an
        // empty scene is written back with the paths found.
        pointAtRenamedEntries(&scene, *expansion);
        scene.resolveInputPaths(true);
        if (nodesBefore == 0)
            scene.write(path, nullptr);
    }

    // A merging read finds the world only when there is one.
    INode* world = scene.world(!merge);
    transaction.commit();
    return world;
}

} // namespace

INode* Scene::read(String path, bool merge, SceneProgress* progress)
{
    ReadingScope const silence(*this);
    bool const sharedScene = definesType(String("__cli__shared__scene__"));

    if (tq::Path const file(path, true); !file.isFile()) {
        // A named pipe or a device is refused before anything opens it.
        if (file.exists() && !file.isDir())
            logError("Cannot read %s: it is %s.", path.buf(), file.whyNotFile().buf());
        else
            logError("File not found: %s", path.buf());
        return nullptr;
    }
    // Classified by the path as given: the canonical path of a link may end
    // otherwise.
    bool const native = isQueltFile(path);
    bool const archive = isQszFile(path);
    bool const foreign = isUsdFile(path) || isAssimpFile(path);
    path = tq::Path::canonical(path);
    if (!native && !foreign) {
        logError("Cannot read unsupported file format: %s (models are read from %s files)", path.buf(),
                 modelExtensionsText().buf());
        return nullptr;
    }
    // The read goes on, as it always did, but its nodes are of empty types
    // and whatever fails later points elsewhere: the cause is said here.
    if (defCount() == 0)
        logError("Reading '%s' into a scene with no node definitions: its nodes are made of empty types. "
                 "Load the definitions first with loadDefs(\"\").",
                 path.buf());
    if (foreign)
        return importFile(*this, path, merge, progress);
    if (!archive)
        return readNative(*this, path, merge, progress, nullptr, sharedScene);
    QszExpansion expansion;
    if (!expandQszArchive(path, progress, expansion))
        return nullptr;
    return readNative(*this, expansion.scene, merge, progress, &expansion, sharedScene);
}

} // namespace tq::quelt_sdk::impl
