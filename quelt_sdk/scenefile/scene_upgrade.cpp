/*
 * Picks the upgrade steps that a file's version calls for, runs them in table order and stamps the
 * scene last. backCompat feeds the whole table to runUpgradeSteps, which asks upgradeStepRuns
 * about each row. The steps in turn get their nodes from upgradeNodes, which drops those
 * isEarlierNode finds, and report values they refuse through warnUpgradeSkipped.
 */
#include "quelt_sdk/scenefile/scene_upgrade.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scene/file_version.h"

#include <array>

namespace tq::quelt_sdk::impl {

namespace {

// Step 15 does not exist: no version 15 was released.
constexpr std::array<UpgradeStep, 16> s_steps{{
    {1, QSX_FILE_VERSION_1, upgradeVersion1},
    {2, QSX_FILE_VERSION_2, upgradeVersion2},
    {3, QSX_FILE_VERSION_3, upgradeVersion3},
    {4, QSX_FILE_VERSION_4, upgradeVersion4},
    {5, QSX_FILE_VERSION_5, upgradeVersion5},
    {6, QSX_FILE_VERSION_6, upgradeVersion6},
    {7, QSX_FILE_VERSION_7, upgradeVersion7},
    {8, QSX_FILE_VERSION_8, upgradeVersion8},
    {9, QSX_FILE_VERSION_9, upgradeVersion9},
    {10, QSX_FILE_VERSION_10, upgradeVersion10},
    {11, QSX_FILE_VERSION_11, upgradeVersion11},
    {12, QSX_FILE_VERSION_12, upgradeVersion12},
    {13, QSX_FILE_VERSION_13, upgradeVersion13},
    {14, QSX_FILE_VERSION_14, upgradeVersion14},
    {16, QSX_FILE_VERSION_16, upgradeVersion16},
    {17, QSX_FILE_VERSION_17, upgradeVersion17},
}};

} // namespace

std::span<UpgradeStep const> upgradeSteps()
{
    // The span views a table with static storage, so it stays valid for the whole run.
    return s_steps;
}

// Step 1 mends what only the very first format wrote; texts of that age are
// stamped with exactly its version by the qsa reader, so equality is the test.
bool upgradeStepRuns(UpgradeStep const& step, unsigned long long fileVersion)
{
    if (step.number == 1)
        return fileVersion == step.version;
    // The step of the file's own version still runs: a file of QSX_FILE_VERSION_14 gets steps 14,
    // 16 and 17.
    return fileVersion <= step.version;
}

void runUpgradeSteps(std::span<UpgradeStep const> steps, quelt_sdk::Scene scene, unsigned long long fileVersion,
                     EarlierNodes const& earlier)
{
    for (UpgradeStep const& step : steps) {
        // The test uses the version passed in, not the scene's field, so no step can alter which
        // later ones run.
        if (upgradeStepRuns(step, fileVersion))
            step.run(scene, earlier);
    }
    // The field is the scene's own; the interface only reads it.
    if (auto* internal = dynamic_cast<Scene*>(scene.get()))
        internal->setFileVersion(QSX_FILE_VERSION_CURRENT);
}

void backCompat(quelt_sdk::Scene scene, unsigned long long fileVersion, EarlierNodes const& earlier)
{
    runUpgradeSteps(s_steps, scene, fileVersion, earlier);
}

bool isEarlierNode(EarlierNodes const& earlier, interfaces::INode const* node)
{
    // The map is keyed by non-const pointers; the cast serves the lookup alone. Null counts as not
    // earlier.
    return node && earlier.findNode(const_cast<interfaces::INode*>(node)) != nullptr;
}

NodeVector upgradeNodes(quelt_sdk::Scene const& scene, StringVector types, EarlierNodes const& earlier)
{
    interfaces::IScene* target = scene.get();
    return target ? upgradeNodes(target->nodesByTypes(types, false), earlier) : NodeVector();
}

NodeVector upgradeNodes(interfaces::INodeIterator* nodes, EarlierNodes const& earlier)
{
    NodeVector result;
    if (!nodes)
        return result;
    for (interfaces::INode* node = nodes->first(); node; node = nodes->next()) {
        // If the scene held A and B and the read added C, only C is kept.
        if (!isEarlierNode(earlier, node))
            result.push_back(quelt_sdk::Node(node));
    }
    // The one release of the iterator: callers must not release it again.
    nodes->decRef();
    return result;
}

void warnUpgradeSkipped(quelt_sdk::Node const& node, char const* input, char const* reason)
{
    // The format adds the full stop, so the reason is a clause without one.
    logWarning("Upgrade left %s.%s as it was: %s.", node.id().buf(), input, reason);
}

} // namespace tq::quelt_sdk::impl
