// Handing the path tracer's images to the outside: observers get the film's
// current image, host requests for a display or a file are served by the
// loop thread, and an extra pass is rendered into the film's output images so
// that it can be delivered and written like the beauty image.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/base/quelt_observer.h"
#include "engine/camera/camera.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"

namespace tq::quelt::rireri::cpu {

// ---- Observers --------------------------------------------------------------------------

void RireriCpuDummy::notify(Qsi const& image, String passName)
{
    math::RegionT<int> region{};
    if (camera != nullptr) {
        Sensor const& s = camera->sensor;
        bool const whole = s.regionOffset.x == 0 && s.regionOffset.y == 0 && s.regionSize.x == s.resolution.x &&
                           s.regionSize.y == s.resolution.y;
        if (!whole)
            region = {int(s.regionSize.x), int(s.regionSize.y), int(s.regionOffset.x), int(s.regionOffset.y)};
    }
    quelt_sdk::Image const delivered(
        image.image1x1.width, image.image1x1.height, region,
        reinterpret_cast<math::RgbaT<unsigned char>*>(image.imageRgba8.data),
        reinterpret_cast<math::RgbT<float>*>(image.image1x1.data));
    if (!delivered.isValid())
        return;
    String const name = passName.isEmpty() && pass ? pass.name() : passName;
    // An observer that asks for a display or a write from inside onImage
    // finds the lock held by its own thread: its request is recorded and the
    // loop serves it.
    RequestLock lock(*this);
    notifyObservers([&](QueltObserver* o) { o->onImage(name, delivered); });
}

// ---- Requests ---------------------------------------------------------------------------

void Solver::processPendingImageRequests(ThreadRegionPoolT<ThreadRegion>& pool)
{
    RireriCpuDummy& base = *owner;
    bool const display = base.displayUpdateRequested;
    bool const write = base.writeRequested;
    if (!display && !write)
        return;

    // The path threads are still adding to the images: regenerating would
    // show and write a half iteration. A display gets the last complete image
    // now (unless the film shows an extra pass or a view), the rest waits
    // until they are done.
    if (pathThreadsWorking) {
        if (display && outputHoldsBeauty) {
            base.displayUpdateRequested = false;
            base.notify(film, String());
        }
        return;
    }

    mergeIlluminances(pool);
    generateImage(pool, iteration.state > 2 ? GENERATE_DISPLAY : GENERATE_DISPLAY_1X1, shouldDenoise(write));
    if (display) {
        base.displayUpdateRequested = false;
        base.notify(film, String());
    }
    if (write) {
        base.writeRequested = false;
        quelt_sdk::Node requestPass;
        String path;
        unsigned long long depth = 0;
        String colorSpace;
        {
            SolverOld::RequestLock lock(base);
            requestPass = base.requestedPass;
            path = base.requestedPath;
            depth = base.requestedBitDepth;
            colorSpace = base.requestedColorSpace;
            // Off the record while it is written: a request an observer
            // makes meanwhile is a new one.
            base.requestedPath = String();
        }
        if (!base.writeImageFile(requestPass, path, depth, colorSpace, nullptr)) {
            // A failed write keeps its path, unless a newer request came.
            SolverOld::RequestLock lock(base);
            if (base.requestedPath.isEmpty())
                base.requestedPath = path;
        }
        // An extra pass written into the film replaced the beauty image that
        // a display during the next iteration would get.
        if (!outputHoldsBeauty) {
            mergeIlluminances(pool);
            generateImage(pool, iteration.state > 2 ? GENERATE_DISPLAY : GENERATE_DISPLAY_1X1, shouldDenoise(false));
        }
    }
}

void RireriCpuDummy::onUpdateDisplay(bool final, bool denoise)
{
    if (solver == nullptr)
        return;
    ThreadPool<ThreadRegion> pool(0, false);
    if (denoise)
        showRireriProgress(2.0f, 0, 0);
    if (final) {
        if (solver->liveLights.size != 0)
            solver->mergeIlluminances(pool);
        solver->generateImage(pool, Solver::GENERATE_FINAL, denoise);
    } else {
        solver->generateImage(pool, solver->iteration.state != IterationControl::PRODUCTION_STARTUP
                                        ? Solver::GENERATE_DISPLAY
                                        : Solver::GENERATE_DISPLAY_1X1,
                              denoise);
    }
    if (denoise)
        showRireriProgress(ended ? 1.0f : 3.0f, 0, 0);
    notify(solver->film, String());
}

bool RireriCpuDummy::onWriteImage(quelt_sdk::Node passNode, String path, unsigned long long bitDepth,
                                  String colorSpace, Vector2d<float3, true> const* image)
{
    if (solver == nullptr)
        return false;
    if (passNode && passNode.isTypeOf(String("beautyPass")))
        return solver->film.saveImage(passNode, path, bitDepth, colorSpace, image);
    for (Passes::Pass const* p : solver->passes.all) {
        if (!(p->node == passNode))
            continue;
        if (!solver->writePass(p->node, displayColorSpace(), solver->film))
            return false;
        notify(solver->film, p->node.name());
        return solver->film.saveImage(p->node, path, bitDepth, colorSpace, nullptr);
    }
    return false;
}

// ---- Extra passes -----------------------------------------------------------------------

bool Solver::writePass(quelt_sdk::Node node, String colorSpace, Qsi& target)
{
    Passes::Pass* pass = nullptr;
    for (Passes::Pass* p : passes.all)
        if (p->node == node) {
            pass = p;
            break;
        }
    if (pass == nullptr)
        return false;

    // The depth range is gathered per path thread; it is merged only here,
    // while the threads sleep.
    pass->onEndedThreads();

    Vector2d<float3, true>& out = target.image1x1;
    Vector2d<unsigned int, true> const& counts = target.sampleCounts;
    uint2 const size{out.width, out.height};
    Passes::Pass const& values = *pass;
    unsigned int const busy = target.threads.shareRegion(uint2{0, 0}, size, true);
    // Without workers nothing was rendered: nothing to deliver or write.
    bool const rendered = target.threads.run(
        [&](ThreadRegion& band) {
            for (std::uint32_t y = band.regionY0; y < band.regionY1; ++y)
                for (std::uint32_t x = 0; x < size.x; ++x) {
                    unsigned int const n = x < counts.width && y < counts.height ? counts(x, y) : 0u;
                    out(x, y) = values.onValue(uint2{x, y}, n);
                }
        },
        busy);
    if (!rendered)
        return false;
    outputHoldsBeauty = false;
    target.generateImageRgba8(colorSpace, nullptr, true);
    return true;
}

} // namespace tq::quelt::rireri::cpu
