// The solver's side of render-state files: when one is due, how the film is
// set up at the start, which of a pass's two files (the final one and the
// temporary one) a render resumes from, and what becomes of the temporary
// file when the solver is discarded. Only solvers that can resume take part.

#include "engine/solvers/solver_old.h"

#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "engine/film/qsi_check.h"
#include "engine/util/logdev.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/scenefile/qsi_header.h"

#include <cmath>

namespace tq::quelt {

namespace {

using SdkHeader = quelt_sdk::QsiHeader;

// The seconds after which a running production render saves its state
// whatever the pass asks, unless it asks for never.
constexpr float kForcedSaveSeconds = 1800.0f;

// A damaged render state at `path` is said once and moved aside, so that
// nothing resumes from it and no new state destroys it. False when it could
// not be moved: the render must then save no state over it.
bool settleDamaged(String const& path, String const& reason)
{
    String error;
    String const kept = keepDamagedQsi(path, error);
    if (kept.isEmpty()) {
        logWarning("Render state %s is unreadable (%s) and cannot be moved aside (%s): no render state is saved "
                   "over it.",
                   path.buf(), reason.buf(), error.buf());
        return false;
    }
    logWarning("Render state %s is unreadable (%s): it is kept as %s and not resumed from.", path.buf(),
               reason.buf(), kept.buf());
    return true;
}

// A pass's two render-state files with their headers. A damaged one is
// settled (said and moved aside) when `settle` asks, else only left alone.
struct StateFiles {
    String finalPath;
    String tempPath;
    SdkHeader finalHeader;
    SdkHeader tempHeader;
    bool finalUsable = false;
    bool tempUsable = false;
    // A damaged file still in place: nothing is saved over it or removes it.
    bool finalBlocked = false;
    bool tempBlocked = false;

    StateFiles(quelt_sdk::Scene const& sdk, quelt_sdk::Node const& pass, unsigned long long sceneHash, bool settle)
    {
        if (sdk) {
            finalPath = sdk.get()->qsiPath(pass.get());
            tempPath = sdk.get()->qsiTempPath(pass.get());
        }
        finalUsable = usable(finalHeader, finalPath, finalBlocked, settle, pass, sceneHash);
        tempUsable = usable(tempHeader, tempPath, tempBlocked, settle, pass, sceneHash);
    }

    static bool usable(SdkHeader& header, String const& path, bool& blocked, bool settle, quelt_sdk::Node const& pass,
                       unsigned long long sceneHash)
    {
        if (path.isEmpty())
            return false;
        QsiCheck const check = checkQsi(path);
        if (check.state == QsiCheck::State::Missing)
            return false;
        if (check.state == QsiCheck::State::Damaged) {
            blocked = !settle || !settleDamaged(path, check.reason);
            return false;
        }
        String error;
        return header.read(path, &error) && header.canResume(pass, sceneHash);
    }
};

int qsiFromIteration(quelt_sdk::Node const& pass)
{
    quelt_sdk::Input const input = pass.findInput(String("saveQsi"));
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

} // namespace

int SolverOld::writeQsiFromIteration() const
{
    return qsiFromIteration(pass);
}

bool SolverOld::shouldSaveQsi(bool atEnd) const
{
    if (abortRequested || interactive || !onSupportsResume())
        return false;
    int const from = writeQsiFromIteration();
    if (from < 0)
        return false;
    if (atEnd)
        return !util::devMode() || renderTimer.elapsed() >= 60.0f || !stopRequested;
    if (stopRequested || util::devMode())
        return false;
    if (qsiTimer.elapsed() > kForcedSaveSeconds)
        return true;
    if (from == 0)
        return false;
    return iterations >= std::uint32_t(from) && iterations >= nextQsiIteration;
}

bool SolverOld::createQsi(bool transposed)
{
    uint2 const resolution = camera ? camera->sensor.resolution : uint2{0, 0};
    if (productionFilm)
        return film.createProduction(resolution, camera ? camera->sensor.sharpness : 0.0f, this);
    return transposed ? film.create1x1_T(resolution) : film.create1x1(resolution);
}

void SolverOld::loadQsi(unsigned long long hash)
{
    film.setScene(quelt_sdk::Scene());
    sceneHash = 0;
    stateFilePath = String();
    resumed = false;
    resumedIterations = 0;
    samples = samplesAtResume = resumedSeconds = resumedHostSeconds = 0;

    if (hash == 0 || util::devMode() || !onSupportsResume() || !pass.isTypeOf(String("beautyPass")))
        return;

    film.setScene(sdkScene);
    sceneHash = hash;
    createQsi(false);

    String const mode = pass.findInput(String("resume")).asString(true);
    StateFiles const files(sdkScene, pass, sceneHash, true);

    if (files.finalUsable && files.tempUsable) {
        bool const temp = files.tempHeader.iterations >= files.finalHeader.iterations;
        stateFilePath = temp ? files.tempPath : files.finalPath;
    } else if (files.finalUsable || files.tempUsable) {
        stateFilePath = files.finalUsable ? files.finalPath : files.tempPath;
    } else {
        // Nothing to resume from: save where no existing file is overwritten,
        // or over the one holding less; never over a damaged one.
        bool const finalExists = tq::Path::isFile(files.finalPath, true);
        bool const tempExists = tq::Path::isFile(files.tempPath, true);
        if (files.finalBlocked || files.tempBlocked)
            stateFilePath = files.finalBlocked ? (files.tempBlocked ? String() : files.tempPath) : files.finalPath;
        else if (finalExists && tempExists)
            stateFilePath = files.finalHeader.iterations < files.tempHeader.iterations ? files.finalPath
                                                                                        : files.tempPath;
        else if (finalExists)
            stateFilePath = files.tempPath;
        else
            stateFilePath = files.finalPath;
        return;
    }

    if (mode.compareNoCase(String("disabled")) == 0)
        return;
    String error;
    bool const force = mode.compareNoCase(String("byName")) == 0;
    // The film reads the header again on the handle it reads the body from.
    QsiHeader fileHeader;
    resumed = film.loadCompatible(fileHeader, stateFilePath, sceneHash, force, &error);
    if (resumed) {
        samples = samplesAtResume = film.computeNumSamples();
        unsigned long long hostSeconds = 0;
        resumedSeconds = film.totalNumSeconds(hostSeconds);
        resumedHostSeconds = hostSeconds;
        resumedIterations = static_cast<std::uint32_t>(film.header.iterations);
        generateImage(false, false);
        // The samples per pixel say what the file holds: a render already
        // at its target ends at once and renders nothing new.
        double const pixels =
            camera ? double(camera->sensor.regionSize.x) * double(camera->sensor.regionSize.y) : 0.0;
        double const perPixel = pixels > 0.0 ? double(samples) / pixels : 0.0;
        logInfo("Resume QSI: %s [%llu %llu], %.1f samples per pixel", stateFilePath.buf(), fileHeader.iterations,
                fileHeader.sceneHash, perPixel);
    } else if (error == String(QsiOld::kUnreadableData)) {
        // Its framing was whole but its packed bytes are not: damaged all
        // the same. The render starts afresh and saves a new state there.
        if (!settleDamaged(stateFilePath, String("its data cannot be unpacked")))
            stateFilePath = String();
    } else if (!error.isEmpty()) {
        logError("QSI: %s", error.buf());
    }
}

void SolverOld::deleteTempQsi() const
{
    // Only a render that could have written the temporary file settles it:
    // any other solver would remove a file another render left behind.
    if (!onSupportsResume() || sceneHash == 0)
        return;
    // What was damaged at the start was said and moved aside then.
    StateFiles const files(sdkScene, pass, sceneHash, false);
    if (files.tempPath.isEmpty() || files.tempBlocked)
        return;
    bool keep = false;
    if (files.finalUsable && files.tempUsable)
        keep = !tq::Path::isFile(files.finalPath, true) ||
               files.finalHeader.iterations < files.tempHeader.iterations;
    else
        keep = files.tempUsable;
    if (!keep) {
        fs::rmFile(files.tempPath);
        return;
    }
    // A damaged final file that could not be moved aside stays, and the
    // temporary file with it.
    if (files.finalBlocked)
        return;
    if (fs::moveFile(files.tempPath, files.finalPath))
        logInfo("Saved QSI: %s [%llu %llu]", files.finalPath.buf(), files.tempHeader.iterations,
                files.tempHeader.sceneHash);
    else
        logError("Failed to save QSI: %s (it stays in %s)", files.finalPath.buf(), files.tempPath.buf());
}

} // namespace tq::quelt
