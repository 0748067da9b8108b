// What a solver decides and does about images: when the display is
// refreshed, when a file is written and whether it is denoised, where the
// output and denoised images go, how a write asked for while rendering waits
// for the next image, and the developer names of output files. The pixels
// themselves are the film's.

#include "engine/solvers/solver_old.h"

#include "core/system/tq_dirs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "engine/base/quelt_observer.h"
#include "engine/base/scene_view.h"
#include "engine/util/logdev.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/scene/output_name.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

using quelt_sdk::AttrType;
using quelt_sdk::Input;
using quelt_sdk::Node;

// Iterations from which a file is due, from a pass input in levels: no input
// 0 (at the end), -1 never, 0 at the end, k from level k (at most 100).
int fromIteration(Node const& pass, char const* name)
{
    Input const input = pass.findInput(String(name));
    if (input.isNull())
        return 0;
    long long const v = input.asInt(true);
    if (v > 99)
        return static_cast<int>(std::ceil(SolverOld::ComputeNumSamplesFromLevel(100)));
    if (v < 0)
        return -1;
    if (v == 0)
        return 0;
    return static_cast<int>(std::ceil(SolverOld::ComputeNumSamplesFromLevel(double(v))));
}

Node settingsOf(quelt_sdk::Scene const& scene)
{
    return scene ? Node(scene.get()->settings(false)) : Node();
}

} // namespace

int SolverOld::writeImgTikiInterval() const
{
    Input const input = pass.findInput(String("saveImage"));
    return input.isNull() ? 0 : static_cast<int>(input.asInt(true)) * 600;
}

int SolverOld::writeImgFromIteration() const
{
    return fromIteration(pass, "saveImage");
}

void SolverOld::computeDenoisedOutputPath()
{
    tq::Path const parsed(outputPath, false);
    String const dir = parsed.dir();
    String const ext = parsed.ext(true);

    // The name comes from a scene file: one file-name component, so it
    // cannot put the image outside the output folder.
    String name;
    if (pass.hasInput(String("denoisedOutputName"), AttrType::String))
        name = quelt_sdk::impl::fileNameOnly(pass.findInput(String("denoisedOutputName")).asString(true));

    // The override node names a whole path on purpose, folder included.
    if (pass.hasInput(String("denoisedOverridePath"), AttrType::Node)) {
        Node const override = pass.findInput(String("denoisedOverridePath")).asNode();
        if (override.isTypeOf(String("outputPath")))
            denoisedOutputPath = override.asPath();
    }
    if (denoisedOutputPath.isEmpty() && !name.isEmpty())
        denoisedOutputPath = tq::Path::join(dir, name + ext);
    if (denoisedOutputPath.isEmpty())
        denoisedOutputPath = tq::Path::join(dir, parsed.file(false) + "_denoised" + ext);
}

bool SolverOld::shouldShowDisplay() const
{
    if (abortRequested)
        return false;
    if (interactive)
        return true;
    if (iterations > 0 && displayedLevel == 0)
        return true;
    return double(displayedLevel) < std::trunc(ComputeLevelFromSamples(iterations));
}

bool SolverOld::shouldSaveImage(bool atEnd, bool byInterval) const
{
    if (abortRequested || interactive)
        return false;
    if (util::devMode() && renderTimer.elapsed() < 5.0f)
        return false;
    if (byInterval) {
        int const interval = writeImgTikiInterval();
        if (interval < 0)
            return false;
        if (atEnd)
            return true;
        if (interval == 0 || stopRequested)
            return false;
        return imageTimer.elapsed() >= float(interval);
    }
    int const from = writeImgFromIteration();
    if (from < 0)
        return false;
    if (atEnd)
        return true;
    if (from == 0 || stopRequested)
        return false;
    return iterations >= std::uint32_t(from) && iterations >= nextImageIteration;
}

bool SolverOld::shouldDenoise(bool atEnd)
{
    if (interactive) {
        Input const input = settingsOf(sdkScene).findInput(String("iprDenoise"));
        return input.asBool(true);
    }
    if (!pass.isTypeOf(String("beautyPass")))
        return false;
    String const mode = pass.findInput(String("denoiseImage")).asString(true);
    if (mode.compareNoCase(String("never")) == 0)
        return false;
    if (mode.compareNoCase(String("atEachUpdate")) == 0)
        return true;
    return atEnd;
}

bool SolverOld::generateImage(bool reportProgress, bool denoise)
{
    if (scene == nullptr || camera == nullptr)
        return false;
    quelt_sdk::Scene const s = scene->sdkScene;
    bool const useGpu = settingsOf(s).findInput(String("useGpu")).asBool(false);
    Node const cameraNode = camera->path.leaf();
    camera->sensor.createTonemapping(cameraNode.findInput(String("sensor")).asNode());
    film.setScene(s);
    String const colorSpace = s ? s.get()->colorSpace() : String();
    return film.generateImage(useGpu, colorSpace, *camera->sensor.activeTonemapping, float(denoiserTextureStrength()),
                              reportProgress, denoise);
}

void SolverOld::onUpdateDisplay(bool reportProgress, bool denoise)
{
    film.camera.update();
    film.header.iterations = iterations;
    generateImage(reportProgress, denoise);
    notifyImage();
    displayedLevel = static_cast<std::uint32_t>(ComputeLevelFromSamples(iterations));
}

void SolverOld::notifyImage()
{
    RequestLock lock(*this);
    math::RegionT<int> region{};
    if (camera) {
        Sensor const& s = camera->sensor;
        bool const whole = s.regionOffset.x == 0 && s.regionOffset.y == 0 && s.regionSize.x == s.resolution.x &&
                           s.regionSize.y == s.resolution.y;
        if (!whole)
            region = {int(s.regionSize.x), int(s.regionSize.y), int(s.regionOffset.x), int(s.regionOffset.y)};
    }
    quelt_sdk::Image const image = film.outputImage(region);
    if (!image.isValid())
        return;
    String const name = passName();
    notifyObservers([&](QueltObserver* o) { o->onImage(name, image); });
    if (!requestedPath.isEmpty()) {
        // Taken off the record first: a request the write itself makes is
        // kept for the next image.
        String const path = requestedPath;
        requestedPath = String();
        writeRequested = false;
        writeImageFile(pass, path, requestedBitDepth, requestedColorSpace, nullptr);
    }
}

// The film knows its own pass; subclasses that write other passes use it.
bool SolverOld::onWriteImage(Node /*pass*/, String path, unsigned long long bitDepth, String colorSpace,
                             Vector2d<float3, true> const* image)
{
    return film.writeImage(path, bitDepth, colorSpace, image);
}

bool SolverOld::writeImageFile(Node passNode, String path, unsigned long long bitDepth, String colorSpace,
                               Vector2d<float3, true> const* image)
{
    bool const written = onWriteImage(passNode, path, bitDepth, colorSpace, image);
    if (written)
        recordWrittenImage(path);
    else
        forgetWrittenImage(path);
    return written;
}

void SolverOld::recordWrittenImage(String const& path)
{
    std::lock_guard<std::mutex> lock(m_writtenMutex);
    if (!m_written.contains(path))
        m_written.push_back(path);
}

void SolverOld::forgetWrittenImage(String const& path)
{
    std::lock_guard<std::mutex> lock(m_writtenMutex);
    m_written.erase(path);
}

StringVector SolverOld::writtenImages() const
{
    std::lock_guard<std::mutex> lock(m_writtenMutex);
    return m_written.dup();
}

bool SolverOld::writeImage(bool final, Vector2d<float3, true> const* image, String folder, String suffix)
{
    if (interactive)
        return false;
    String path = outputPath;
    if (!suffix.isEmpty()) {
        tq::Path const parsed(path, false);
        path = tq::Path::join(parsed.dir(), parsed.file(false) + suffix + parsed.ext(true));
    }
    if (util::devModeVantry() || (util::devModeOmbrel() && path.contains(String("untitled")))) {
        String const info = onComputeDevRenderInfoString(false) + suffix;
        String qsiPath;
        computeDevOutputPath(path, qsiPath, folder, info, final);
    }
    unsigned long long bitDepth = 8;
    String colorSpace("sRGB");
    if (pass) {
        bitDepth = pass.findInput(String("outputDepth")).asUInt(true);
        colorSpace = pass.findInput(String("colorSpace")).asString(true);
    }
    return writeImageFile(pass, path, bitDepth, colorSpace, image);
}

void SolverOld::computeDevOutputPath(String& imagePath, String& qsiPath, String folder, String info,
                                     bool final) const
{
    if (!util::devMode())
        logError("SolverOld::computeDevOutputPath used in release mode.");
    String base;
    fs::getQueltOutputDir(base, true);
    if (!folder.isEmpty())
        base = base + "/" + folder;
    base = base + "/output";
    qsiPath = base + ".qsi";
    if (final || parameters.includeRenderInfo)
        base = base + info;
    imagePath = base + ".png";
}

SolverOld::RequestLock::RequestLock(SolverOld& solver) : m_solver(solver)
{
    if (solver.holdsRequests())
        return;
    solver.requestMutex.lock();
    solver.requestHolder.store(std::this_thread::get_id());
    m_owner = true;
}

SolverOld::RequestLock::~RequestLock()
{
    if (!m_owner)
        return;
    m_solver.requestHolder.store(std::thread::id());
    m_solver.requestMutex.unlock();
}

bool SolverOld::holdsRequests() const
{
    // Only the holder stores its own id, so the answer for the calling
    // thread cannot change under it.
    return requestHolder.load() == std::this_thread::get_id();
}

void SolverOld::requestDisplayUpdate()
{
    // From inside a delivery the display would be regenerated (and its
    // observers called) in the middle of the one under way: recorded only.
    if (!ended || holdsRequests()) {
        displayUpdateRequested = true;
        return;
    }
    displayUpdateRequested = false;
    onUpdateDisplay(true, shouldDenoise(true));
    serveRecordedRequests(true);
}

void SolverOld::requestWriteImage(Node passNode, String path, unsigned long long bitDepth, String colorSpace)
{
    auto const record = [&] {
        writeRequested = true;
        requestedPass = passNode;
        requestedPath = path;
        requestedBitDepth = bitDepth;
        requestedColorSpace = colorSpace;
    };
    if (holdsRequests()) {
        record();
        return;
    }
    {
        // The end is checked under the lock that notifyEnd takes after
        // setting it, so a request is either stored before the end serves it
        // or written here.
        RequestLock lock(*this);
        if (!ended) {
            record();
            return;
        }
        writeImageFile(passNode, path, bitDepth, colorSpace, nullptr);
    }
    serveRecordedRequests(true);
}

void SolverOld::serveRecordedRequests(bool display)
{
    if (display && displayUpdateRequested.exchange(false))
        onUpdateDisplay(true, shouldDenoise(true));
    RequestLock lock(*this);
    if (requestedPath.isEmpty())
        return;
    String const path = requestedPath;
    requestedPath = String();
    writeRequested = false;
    writeImageFile(requestedPass, path, requestedBitDepth, requestedColorSpace, nullptr);
}

String SolverOld::displayColorSpace() const
{
    return scene && scene->sdkScene ? scene->sdkScene.get()->colorSpace() : String();
}

double SolverOld::denoiserTextureStrength() const
{
    if (!pass.isTypeOf(String("beautyPass")))
        return 1.0;
    double const percent = pass.findInput(String("denoiserTextureStrength")).asReal(true);
    return std::clamp(percent * 0.01, 0.01, 1.0);
}

} // namespace tq::quelt
