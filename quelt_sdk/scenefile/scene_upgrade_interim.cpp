// Stand-ins for the upgrade steps, whose rules are not in the library yet.
// Each changes nothing, so a scene from an older file is read as it was
// written, with its old input names and encodings; only the version stamp
// that follows the steps is real. Each step's own source replaces its line
// here when its rules land.

#include "quelt_sdk/scenefile/scene_upgrade.h"

namespace tq::quelt_sdk::impl {

void upgradeVersion1(quelt_sdk::Scene, EarlierNodes const&) {}
void upgradeVersion2(quelt_sdk::Scene, EarlierNodes const&) {}
void upgradeVersion3(quelt_sdk::Scene, EarlierNodes const&) {}
void upgradeVersion4(quelt_sdk::Scene, EarlierNodes const&) {}

} // namespace tq::quelt_sdk::impl
