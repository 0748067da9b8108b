/*
 * Reads the scene file a reference node names, with the files nested in it, and skips the read
 * while nothing has changed. prepReference compares the file and the node's children with what the
 * last Prep recorded; on a difference it clears the old contents and starts traverseInto, which
 * reads one file and hands its nested references to followReferences, which comes back through
 * traverseReference for each. Every file read is added to one shared list, while the chain is
 * copied for each branch and serves to detect cycles and limit depth. The top file goes into the
 * node's own scene; nested ones are read into scratch scenes and cloned below their reference.
 */
#include "nodes/reference/reference_node.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_logprogress.h"
#include "nodes/core/records.h"
#include "nodes/reference/proto_scene.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"


namespace tq::nodes {

namespace {

using quelt_sdk::AttrType;
using quelt_sdk::Node;
using quelt_sdk::NodeVector;
using quelt_sdk::Scene;

// Stands for a node with no recorded hash. It is meant to differ from the hash of the children, so
// a node prepared for the first time counts as changed.
constexpr unsigned long long kNoHash = ~0ull;

// The referenced file's own rendering set-up: the scene that references it
// brings its own.
StringVector strippedTypes()
{
    return StringVector{String("camera"),      String("sensor"), String("lens"),
                        String("tonemapping"), String("environment"), String("sun"),
                        String("groundPlane"), String("pass"),   String("liveLights")};
}

char const* const kClearedSettings[] = {"camera", "environment", "sun", "groundPlane", "beautyPass", "liveLights"};

unsigned long long childrenHash(Node const& node)
{
    return node.input(String("children")).hash(StringVector());
}

// The hash is taken from the children as they are at the call, so this must run after the contents
// are in place. Called earlier, it would make the next Prep see a change and read again.
void recordFile(Node& node, RefInfo const& info)
{
    node.createInput(String("_path"), AttrType::String).set(info.fullPath);
    node.createInput(String("_mtime"), AttrType::UInt).set(static_cast<unsigned long long>(info.mtime));
    node.createInput(String("_hash"), AttrType::UInt).set(childrenHash(node));
}

void forgetFile(Node& node)
{
    for (char const* name : {"_path", "_mtime", "_hash"}) {
        if (node.hasInput(String(name), AttrType::Null))
            node.removeInput(String(name));
    }
}

// What the node read last time, taken from the file system as it is now.
RefInfo storedFile(Node const& node)
{
    if (!node.hasInput(String("_path"), AttrType::Null))
        return RefInfo();
    return RefInfo::of(node.input(String("_path")).asString(false, nullptr));
}

unsigned long long storedHash(Node const& node)
{
    if (!node.hasInput(String("_hash"), AttrType::UInt))
        return kNoHash;
    return node.input(String("_hash")).asUInt(false, nullptr);
}

bool mustRead(RefInfo const& current, RefInfo const& stored, ds::Vector<RefInfo> const& filesRead)
{
    // The stored side is looked up on disk now, so for an unchanged path both sides normally agree
    // even after an edit. An edit to the node's own file shows up in the loop below, where the
    // first entry holds its mtime from when it was read.
    bool changed = current.exists != stored.exists || current.mtime != stored.mtime ||
                   current.fullPath != stored.fullPath;
    // Every entry is looked at: a nested file may have changed alone.
    for (RefInfo const& file : filesRead)
        changed = RefInfo::of(file.fullPath).mtime != file.mtime || changed;
    return changed;
}

// Paths that differ only in case count as the same file.
bool inChain(ds::Vector<RefInfo> const& chain, RefInfo const& found)
{
    for (RefInfo const& entry : chain) {
        if (entry.fullPath.compareNoCase(found.fullPath) == 0)
            return true;
    }
    return false;
}

// The reference nodes on visible paths below `world`, each once, in the
// order first met.
NodeVector referencesBelow(Node const& world)
{
    NodeVector found;
    for (quelt_sdk::Path const& path : world.paths(String("reference"), true)) {
        Node const leaf = path.leaf();
        if (!leaf.isNull() && !leaf.asPath().isEmpty() && !found.contains(leaf))
            found.push_back(leaf);
    }
    return found;
}

// By now the chain includes the file that holds these references. If A names B and B names A, the
// chain is A, B when A turns up again, and it is skipped. If A names B and C and both name D, D is
// in neither branch's chain and is read twice. A skipped reference does not stop the ones after
// it.
void followReferences(Node const& top, Node const& world, ds::Vector<RefInfo> const& chain,
                      ds::Vector<RefInfo>& all)
{
    for (Node const& nested : referencesBelow(world)) {
        String const text = nested.asPath();
        if (text.isEmpty())
            continue;
        RefInfo const found = RefInfo::of(text);
        if (!found.exists) {
            logWarning("Reference not found: %s", printRefs(chain).buf());
            continue;
        }
        if (inChain(chain, found)) {
            logWarning("Found reference cycle: %s", printRefs(chain).buf());
            continue;
        }
        if (chain.size() >= kMaxReferenceDepth) {
            logWarning("Reference nesting too deep: %s", printRefs(chain).buf());
            continue;
        }
        traverseReference(top, nested, found, chain, all);
    }
}

// Where buffers leave a scratch scene, they are moved rather than copied.
void markForOwnershipTransfer(Scene& scene)
{
    String const name("__take_ownership__");
    Node flag = scene.findNode(name);
    if (flag.isNull())
        flag = scene.createNode(String("node"), name, String());
    if (!flag.isNull())
        flag.createInput(String("enabled"), AttrType::Bool).set(true);
}

Node buildCloneref(Scene& target, Node const& ref, Node& world, RefInfo const& info)
{
    Node copy = target.cloneNode(ref, false, false);
    if (copy.isNull())
        return copy;
    quelt_sdk::Input steps = copy.input(String("steps"));
    // The clone brings the transform of the reference along. Setting its first step to identity
    // keeps that step from being applied to the file's contents through the cloneref.
    if (steps.inputCount() > 0)
        steps[0ull].input(String("xform")).set(math::Mat4d::identity);
    // The clone must lose the children it copied before the file's world goes below it; it then
    // becomes the scene's world itself.
    copy.input(String("children")).clearInputs();
    world.parentTo(copy);
    target.state(true).input(String("world")).set(copy);
    copy.setDisplayName(String::format("cloneref for %s", info.fileName.buf()));
    recordFile(copy, info);
    return copy;
}

// Everything read is marked dirty and, unless it is a reference (the engine
// gives those scenes of their own), prepared.
void prepareRead(Scene& target, RefInfo const& info)
{
    // The list is fixed before the first Prep, so nodes that a Prep adds are not visited here.
    NodeVector const nodes = target.nodes(String(), false);
    LogProgress progress(String::format("Prepare %s", info.fileName.buf()), static_cast<unsigned long>(nodes.size()),
                         0, true);
    for (Node node : nodes) {
        progress.step(-1);
        node.setDirty(true);
        if (!node.isTypeOf(String("reference")))
            node.nodePrep();
    }
    progress.end();
}

} // namespace

namespace {

// The traversal with the scene of `ref` given: the top node, once a read has
// taken it out of its scene, no longer names it itself.
void traverseInto(Scene parent, Node top, Node ref, RefInfo const& info, ds::Vector<RefInfo> chain,
                  ds::Vector<RefInfo>& all)
{
    logProgressBegin(String::format("Read referenced scene: %s", info.fileName.buf()));
    all.push_back(info);
    chain.push_back(info);

    // Only the node being prepared is both top and ref. Its file replaces the contents of the
    // parent scene, while a nested file gets a fresh copy of the prototype, so clearing that copy
    // leaves the parent untouched.
    bool const topCall = ref.get() == top.get();
    Scene target = topCall ? parent : getReferenceProtoScene();
    target.clearNodes(false, StringVector());

    RefProgress progress;
    Node root = target.read(info.fullPath, topCall, &progress);
    Node world = target.world(true);
    // A file's root need not be its world. It is put below the world so that the search for
    // references and the clone into the parent both reach it.
    if (!root.isNull() && root.get() != world.get())
        root.parentTo(world);

    Node settings = target.settings(true);
    // The settings let go of these nodes before the stripped types are removed from the scene.
    for (char const* name : kClearedSettings)
        settings.input(String(name)).set(Node());
    target.removeNodes(target.nodeNames(strippedTypes()));

    // Paths are resolved while the contents still belong to a scene with the file's own location;
    // once cloned into the parent they would sit under another file's.
    target.setLocation(info.fullPath);
    target.resolveInputPaths(true);

    buildCloneref(target, ref, world, info);

    if (!world.isNull()) {
        followReferences(top, world, chain, all);
        if (!topCall) {
            markForOwnershipTransfer(target);
            // Nested references have been followed by now, so the clone carries their contents
            // too. It starts at the file's world, which leaves the cloneref above it behind in the
            // scratch scene.
            Node moved = parent.cloneNode(world, true, false);
            if (!moved.isNull())
                moved.parentTo(ref);
        }
    }
    logProgressEnd();
}

} // namespace

void traverseReference(Node top, Node ref, RefInfo const& info, ds::Vector<RefInfo> chain, ds::Vector<RefInfo>& all)
{
    traverseInto(ref.scene(true), top, ref, info, chain, all);
}

Scene getReferenceProtoScene()
{
    static std::mutex s_referenceProtoSceneMutex;
    static Scene s_scene;
    return copyOfPrototype(s_referenceProtoSceneMutex, s_scene);
}

namespace {

// The traversal only appends to filesRead, so the list has to be emptied before each read.
void clearContents(Scene& target, Node& self, ReferenceData& record)
{
    target.removeNodes(self.children(0));
    record.filesRead.clear();
}

void prepReference(Node self, ReferenceData& record)
{
    Scene target = self.scene(true);
    // A node that an earlier read took out of its scene has none of its own, and the remembered
    // one is used. Once it has a scene again, the remembered handle is released.
    if (target.isNull())
        target = record.readInto;
    else
        record.readInto = Scene();
    RefInfo const current = RefInfo::of(self.asPath());
    RefInfo stored = storedFile(self);
    // Children altered since the last read, or another path, make the earlier record worthless.
    // With a blank stored entry, mustRead finds a difference for an existing file and reads it
    // even if its mtime is the same.
    if (childrenHash(self) != storedHash(self) || current.fullPath != stored.fullPath) {
        record.filesRead.clear();
        stored = RefInfo();
    }

    logProgressBegin(String::format("Prepare reference: %s", self.displayName().buf()));
    // A missing file is no failure of Prep: the old contents and the record of them go, so the
    // file is read when it appears. An empty path does the same without a warning.
    if (!current.exists) {
        if (!current.fullPath.isEmpty())
            logWarning("Failed to find file for %s: %s", self.id().buf(), current.fullPath.buf());
        clearContents(target, self, record);
        forgetFile(self);
    } else if (mustRead(current, stored, record.filesRead)) {
        clearContents(target, self, record);
        traverseInto(target, self, self, current, ds::Vector<RefInfo>(), record.filesRead);
        recordFile(self, current);
        prepareRead(target, current);
        if (self.scene(true).isNull())
            record.readInto = target;
    }
    logProgressEnd();
}

} // namespace

} // namespace tq::nodes

using tq::nodes::ReferenceData;

extern "C" TQ_API bool referenceInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    ReferenceData* const record = tq::nodes::initRecord<ReferenceData>(node, data);
    return record && tq::nodes::bindPath(node, record->path);
}

extern "C" TQ_API bool referencePrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto* record = static_cast<ReferenceData*>(data);
    if (!tq::nodes::prepPath(record->path))
        return false;
    // The traversal empties the node's scene, the node included: the handle
    // keeps it alive until the Prep is done with it.
    tq::nodes::prepReference(tq::quelt_sdk::Node(node), *record);
    return true;
}

extern "C" TQ_API bool referenceFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    delete static_cast<ReferenceData*>(*data);
    *data = nullptr;
    return true;
}
