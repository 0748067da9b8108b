// Pass images for the engine's observers. Solvers post images from their own
// threads as often as they make them; the engine keeps the newest of each
// pass and its image timer hands every stored pass to the observers at most
// once every 10 milliseconds.

#include "engine/sdk_engine/sdk_engine.h"

#include "core/system/tq_logging.h"

#include <cstring>
#include <utility>

namespace tq::quelt_sdk::impl {

namespace {

bool sameSize(Engine::ImageSet const& set, std::uint32_t width, std::uint32_t height)
{
    return set.rgbf.width == width && set.rgbf.height == height && set.rgba8.width == width &&
           set.rgba8.height == height;
}

} // namespace

void Engine::onImage(String pass, Image image)
{
    if (destroying || !image.isValid())
        return;
    std::uint64_t const w64 = image.width();
    std::uint64_t const h64 = image.height();
    if (w64 > 0xFFFFFFFFull || h64 > 0xFFFFFFFFull)
        return;
    auto const width = static_cast<std::uint32_t>(w64);
    auto const height = static_cast<std::uint32_t>(h64);

    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    quelt::uint2 const stored = imageSizes.findNode(pass) ? imageSizes.at(pass) : quelt::uint2{0, 0};
    std::shared_ptr<PassImages>& images = imageSets.find(pass);
    if (!images)
        images = std::make_shared<PassImages>();
    ImageSet& set = images->incoming;
    set.region = image.region();
    if (stored.x != width || stored.y != height || !sameSize(set, width, height)) {
        quelt::uint2 const dims{width, height};
        if (!set.rgba8.create(dims) || !set.rgbf.create(dims)) {
            // Without room for it the pass has no image to show; drop it
            // rather than deliver a buffer of the wrong size.
            logError("Out of memory storing an image of pass '%s'.", pass.buf());
            imageSets.erase(pass);
            imageSizes.erase(pass);
            return;
        }
        imageSizes.set(pass, dims);
    }
    std::size_t const pixels = static_cast<std::size_t>(width) * height;
    std::memcpy(set.rgba8.data, image.rgba8(), pixels * sizeof(quelt::Rgba8));
    std::memcpy(set.rgbf.data, image.rgbf(), pixels * sizeof(quelt::Rgb));
    images->fresh = true;
    ++imagesChanged;
}

void Engine::processImageUpdates()
{
    if (destroying || imagesChanged.load() == 0)
        return;
    std::lock_guard<std::recursive_mutex> delivery(imageDeliveryMutex);
    ds::Vector<std::pair<String, std::shared_ptr<PassImages>>> toDeliver;
    {
        std::lock_guard<std::recursive_mutex> lock(imageMutex);
        for (String const& key : imageSets.keys()) {
            std::shared_ptr<PassImages> images = imageSets.at(key);
            if (!images)
                continue;
            if (images->fresh) {
                // Swapping keeps both buffer sets allocated: the next image of
                // the same size is a plain copy again.
                std::swap(images->incoming, images->delivered);
                images->fresh = false;
            }
            if (images->delivered.rgbf.data)
                toDeliver.push_back({key, images});
        }
        imagesChanged = 0;
    }
    // The delivered sets change only here, on this thread, so observers read
    // them without the image lock while solvers keep posting.
    for (auto const& [pass, images] : toDeliver)
        updateImage(pass, images->delivered);
}

void Engine::updateImage(String const& pass, ImageSet const& set)
{
    if (destroying)
        return;
    Image const image(set.rgbf.width, set.rgbf.height, set.region,
                      reinterpret_cast<math::RgbaT<unsigned char>*>(set.rgba8.data),
                      reinterpret_cast<math::RgbT<float>*>(set.rgbf.data));
    notifyObservers([&](EngineObserver* o) { o->onImage(pass, image); });
}

bool Engine::waitForImageDelivery(std::chrono::milliseconds limit)
{
    return imageTimer && imageTimer->waitForFreshRun(limit);
}

void Engine::clearImages()
{
    if (destroying)
        return;
    std::lock_guard<std::recursive_mutex> delivery(imageDeliveryMutex);
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    imagesChanged = 0;
    imageSets = ds::HashMap<String, std::shared_ptr<PassImages>>();
    imageSizes = ds::HashMap<String, quelt::uint2>();
}

void Engine::dropUndeliveredImages()
{
    // The delivery lock first: an image being handed out now reaches its
    // observers before the restart they would otherwise see it after.
    std::lock_guard<std::recursive_mutex> delivery(imageDeliveryMutex);
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    // With nothing counted as new, the timer does not hand the stored images
    // out again either until the next render posts one.
    imagesChanged = 0;
    for (String const& key : imageSets.keys())
        if (std::shared_ptr<PassImages> const& images = imageSets.at(key))
            images->fresh = false;
}

void Engine::removeUnusedPassImages(Scene scene)
{
    if (destroying)
        return;
    std::lock_guard<std::recursive_mutex> delivery(imageDeliveryMutex);
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    imagesChanged = 0;
    StringVector ids;
    NodeVector const extra = scene.extraPasses();
    for (std::uint64_t i = 0; i < extra.size(); ++i)
        ids.push_back(extra[i].id());
    String const beauty = scene.beautyPass().id();
    for (String const& key : imageSets.keys()) {
        bool keep = key == beauty;
        for (std::uint64_t i = 0; !keep && i < ids.size(); ++i)
            keep = ids[i] == key;
        if (keep)
            continue;
        imageSets.erase(key);
        imageSizes.erase(key);
    }
}

} // namespace tq::quelt_sdk::impl
