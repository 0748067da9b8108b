#include "engine/scene/environment_system.h"

namespace tq::quelt {

SceneEnvironmentSystem::SceneEnvironmentSystem()
{
    reset();
}

void SceneEnvironmentSystem::reset()
{
    environmentNode = quelt_sdk::Node();
    for (Environment*& environment : system.environments)
        environment = &defaultDome;
}

} // namespace tq::quelt
