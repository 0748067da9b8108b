// The change count of a host scene, kept by the SDK's own scene class.

#include "engine/sdk_engine/sdk_engine.h"

#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

bool sceneChangeCount(quelt_sdk::Scene const& scene, std::uint64_t& count)
{
    auto const* own = dynamic_cast<impl::Scene const*>(scene.get());
    if (own == nullptr)
        return false;
    count = own->changeCount();
    return true;
}

} // namespace tq::quelt_sdk::impl
