// Materials and atmosphere around a render: the environments are chosen early
// in the preparation; once the scene bounds are known every material prepares
// itself and the environments get their suns and dome sizes.

#include "engine/scene/scene_prepare_walk.h"
#include "engine/util/math_constants.h"

#include "quelt_sdk/interfaces/scene.h"

#include <typeinfo>

namespace tq::quelt {

namespace {

// A null instance or material gives a null node, so callers can compare nodes without testing the
// pointers first.
quelt_sdk::Node materialNode(Instance const* instance)
{
    return instance != nullptr && instance->material != nullptr ? instance->material->node : quelt_sdk::Node();
}

} // namespace

// Runs before the instances are checked. The suns are not settled yet, so each environment is
// prepared with none; prepareAtmosphericSystem hands them over once the bounds are known.
void Scene::setAtmosphericSystem(UpdateFlags flags)
{
    quelt_sdk::Node const environment =
        sdkScene.isNull() ? quelt_sdk::Node() : quelt_sdk::Node(sdkScene.get()->environment());
    UpdateFlags copy = flags;
    environmentSystem.set(*this, environment, sunNode(), copy);
    for (Environment* slot : environmentSystem.system.environments) {
        if (slot == nullptr)
            continue;
        slot->prepareSun(nullptr);
        slot->liveGroup = noRecordNumber;
    }
}

void Scene::prepareMaterials()
{
    if (materials.size == 0)
        return;
    // Compositions blend materials that must be ready first.
    auto const isComposition = [](Material const& m) { return typeid(m) == typeid(MaterialComposition); };
    ds::Vector<Material*> order;
    order.reserve(materials.size);
    // Ordinary materials go in from last to first, compositions after them from first to last. A
    // list of A, C1, B, C2, with C1 and C2 compositions, is prepared as B, A, C1, C2. The unsigned
    // counter is tested before it is lowered, so index 0 is visited and the loop then ends.
    for (std::uint64_t i = materials.size; i-- > 0;) {
        Material* m = materials[i];
        if (m != nullptr && !isComposition(*m))
            order.push_back(m);
    }
    for (Material* m : materials)
        if (m != nullptr && isComposition(*m))
            order.push_back(m);

    double const radius = renderData.sphereRadius;
    double const distance = static_cast<double>(cameraViewingDistance());
    for (Material* m : order) {
        if ((m->flags & isEmitter) != 0) {
            if (auto* emitter = dynamic_cast<Emitter*>(m)) {
                emitter->sceneCenter = renderData.sphereCentre;
                emitter->sceneRadius = radius;
                // One over the area of a disc as wide as the scene sphere: for radius 2, 1 / 12.57
                // or about 0.08.
                emitter->sceneDiskAreaInv = 1.0 / (pi * radius * radius);
                // The fourth scene value a light receives is the camera's
                // viewing distance.
                emitter->sceneDiagonal = distance;
            }
        }
        // The scene values above must be set first, so that an emitter can use them while it
        // prepares itself.
        m->onPrepare();
        m->needsPrepare = 0;
        float4& colour = m->idColor;
        if (colour.x == 0.f && colour.y == 0.f && colour.z == 0.f && colour.w > 0.f) {
            // Seeded by the node's name, so a material keeps its colour from render to render and
            // materials of the same name share one.
            float4 const drawn = prepare::seededColour(m->node.name().hash());
            colour = float4{drawn.x, drawn.y, drawn.z, colour.w};
        }
    }
}

void Scene::prepareAtmosphericSystem()
{
    auto& atmospheres = environmentSystem.atmospheres;
    // A local list of pointers: sharing a sun below changes what the environments are given, not
    // the atmosphere records.
    Instance* suns[illuminationChannelCount];
    for (unsigned k = 0; k < illuminationChannelCount; ++k)
        suns[k] = atmospheres[k].sunInstance;
    // Channels whose sun uses the illumination channel's sun material share
    // its sun instance.
    quelt_sdk::Node const illuminationSun = materialNode(suns[illumination]);
    for (unsigned k : {2u, 3u, 0u})
        if (suns[k] != nullptr && materialNode(suns[k]) == illuminationSun)
            suns[k] = suns[illumination];
    for (unsigned k = 0; k < illuminationChannelCount; ++k)
        if (Environment* environment = environmentSystem.system.environments[k])
            environment->prepareSun(suns[k]);

    double const r = renderData.sphereRadius;
    // The surface of the whole scene sphere, 4 pi r squared. For a radius of 1.7338 that is about
    // 37.8, with an inverse of about 0.0265.
    auto const area = static_cast<float>(4.0 * pi * r * r);
    float const inverse = 1.f / area;
    for (unsigned k : {0u, 1u, 2u}) {
        Instance const* dome = atmospheres[k].iblInstance;
        if (dome == nullptr || dome->emitterData == nullptr)
            continue;
        dome->emitterData->totalArea = area;
        // The inverse becomes 0 when it or the area is below 1e-24, so extreme scene sizes do not
        // put a huge or vanishing factor into the record.
        dome->emitterData->inverseArea = area >= 1e-24f && inverse >= 1e-24f ? inverse : 0.f;
    }

    // Comes last, when each environment already has its sun and the domes their areas.
    for (Environment* environment : environmentSystem.system.environments)
        if (environment != nullptr)
            environment->onPrepare(view());
}

} // namespace tq::quelt
