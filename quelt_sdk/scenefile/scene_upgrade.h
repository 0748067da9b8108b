#pragma once

// Bringing a scene read from an older file up to the present node types.
// Every format change that older files need mending for has one upgrade step,
// keyed by the file version that introduced it; after a native read the steps
// the file's version calls for run in ascending order, and the scene is then
// stamped with the current version, so that writing it records that and
// reading it again runs nothing.
//
// The steps act only through the public scene, node and input handles, read
// stored values without evaluating connections, and never touch a node that
// the scene held before a merging read (an earlier node) unless the step says
// it has to. They run inside the read, with the scene silenced: nothing they
// change is recorded for undo or reported to observers.

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <span>

namespace tq::quelt_sdk::impl {

// The nodes a scene held before a merging read, each mapped to its id; empty
// for a replacing read. Only the keys are looked at.
using EarlierNodes = ds::HashMap<interfaces::INode*, String>;

using UpgradeStepFn = void (*)(quelt_sdk::Scene scene, EarlierNodes const& earlier);

// One row of the version table: the step's number, the version constant it
// belongs to, and its rules.
struct UpgradeStep {
    unsigned number;
    unsigned long long version;
    UpgradeStepFn run;
};

// The table in the order the steps run: 1 to 14, then 16 and 17.
std::span<UpgradeStep const> upgradeSteps();

// Whether a step runs for a file of the version: step 1 only for exactly its
// version (the oldest files, which later steps also see), every other step for
// versions at or below its own.
bool upgradeStepRuns(UpgradeStep const& step, unsigned long long fileVersion);

// Runs the steps of the table that the version selects, in table order, then
// stamps the scene with the current version, whatever the file's version
// was. An empty handle is stamped with nothing (its steps find no nodes).
void runUpgradeSteps(std::span<UpgradeStep const> steps, quelt_sdk::Scene scene, unsigned long long fileVersion,
                     EarlierNodes const& earlier);

// The upgrade after a read: runUpgradeSteps over upgradeSteps().
void backCompat(quelt_sdk::Scene scene, unsigned long long fileVersion, EarlierNodes const& earlier);

// The nodes a step works on: the scene's nodes whose type is, or derives from,
// one of the types, in scene order, as a copy taken now (nodes the step
// creates are not in it), earlier nodes left out.
NodeVector upgradeNodes(quelt_sdk::Scene const& scene, StringVector types, EarlierNodes const& earlier);

// The same for a list the scene hands out otherwise (its render passes, say):
// the iterator's nodes without the earlier ones. Takes over the iterator's
// reference; a null iterator gives no nodes.
NodeVector upgradeNodes(interfaces::INodeIterator* nodes, EarlierNodes const& earlier);

// A rule that would store a value no renderer can use (an infinity or a NaN
// from a zero divisor, indices read from a buffer of another element type)
// leaves the input as the file had it and says so, naming node and input.
void warnUpgradeSkipped(quelt_sdk::Node const& node, char const* input, char const* reason);

// Whether the node was in the scene before a merging read.
bool isEarlierNode(EarlierNodes const& earlier, interfaces::INode const* node);

// ---- The steps (one per version constant; each file of the family holds its rules) ----
void upgradeVersion1(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion2(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion3(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion4(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion5(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion6(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion7(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion8(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion9(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion10(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion11(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion12(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion13(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion14(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion16(quelt_sdk::Scene scene, EarlierNodes const& earlier);
void upgradeVersion17(quelt_sdk::Scene scene, EarlierNodes const& earlier);

} // namespace tq::quelt_sdk::impl
