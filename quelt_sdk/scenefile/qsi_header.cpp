/*
 * Loads the header of a render-state file into memory and judges whether a render pass may
 * continue from it. The fields carry no labels in the stream, so they are read strictly in stored
 * order, and the version read early on decides where reading stops. The resume decision uses only
 * the loaded fields, the pass and the current scene hash, so a header must be read successfully
 * before it is asked. The static form does both steps for a path.
 */
#include "quelt_sdk/scenefile/qsi_header.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <cmath>

namespace tq::quelt_sdk {

namespace {

// A preview is a thumbnail; no writer makes one near this size, so a larger
// stated size is a damaged or hostile file, refused before anything is unpacked.
constexpr unsigned long long kMaxPreviewPixels = 16384ull * 16384ull;

// Returns false in every case, so a failing step can store its reason and leave in one statement.
bool fail(String* error, char const* reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

// A failure partway leaves the fields read so far filled in, so only a true result makes the
// header usable.
bool QsiHeader::read(String path, File file, String* error)
{
    *this = QsiHeader{}; // the old preview's memory goes with it
    if (error)
        *error = "";

    if (!file.open(path, File::Mode::Read, File::Format::Binary))
        return fail(error, "failed to open file.");

    for (char& c : fileId)
        if (!file.read(c))
            return fail(error, "failed to read file ID.");
    if (fileId[0] != 'Q' || fileId[1] != 'S' || fileId[2] != 'I')
        return fail(error, "wrong file ID.");

    if (!file.read(version))
        return fail(error, "failed to read version.");
    if (version < 4)
        return fail(error, "deprecated version invalid.");
    if (!file.read(sceneHash))
        return fail(error, "failed to read scene hash.");
    if (!file.read(iterations))
        return fail(error, "failed to read number of iterations.");
    if (!file.read(previewXRes))
        return fail(error, "failed to read preview xres.");
    if (!file.read(previewYRes))
        return fail(error, "failed to read preview yres.");

    // If either size is 0, no preview block is consumed and the next bytes are taken as xRes.
    if (previewXRes != 0 && previewYRes != 0) {
        // The stated sizes bound what may be unpacked, and the unpacked block
        // must match them: a viewer trusts width * height * 3 bytes to be there.
        unsigned long long const pixels = static_cast<unsigned long long>(previewXRes) * previewYRes;
        // The product is formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and slip
        // under the limit.
        if (pixels > kMaxPreviewPixels)
            return fail(error, "failed to read preview buffer.");
        // A 160 x 90 preview must unpack to exactly 43200 bytes; on a mismatch the buffer is
        // emptied so no partial image remains.
        if (!file.read(preview, Compression::Zlib) || preview.size() != pixels * 3) {
            preview.clear();
            return fail(error, "failed to read preview buffer.");
        }
    }

    if (!file.read(xRes))
        return fail(error, "failed to read xRes.");
    if (!file.read(yRes))
        return fail(error, "failed to read yRes.");
    // 0 means "not set"; a factor below 1 would render fewer samples than pixels.
    if (!file.read(samplingFactor) || !(samplingFactor >= 0.0f) ||
        (samplingFactor > 0.0f && samplingFactor < 1.0f))
        return fail(error, "failed to read samplingFactor.");
    if (!file.read(sharpness))
        return fail(error, "failed to read sharpness.");
    if (!file.read(flags))
        return fail(error, "failed to read flags.");

    // Version 4 ends here and version 5 after numHosts; the fields not read keep the zeros set by
    // the reset at the top.
    if (version < 5)
        return true;
    if (!file.read(numHosts))
        return fail(error, "failed to read num hosts.");
    if (version < 6)
        return true;
    if (!file.read(idSolver))
        return fail(error, "failed to read idSolver.");
    return true;
}

bool QsiHeader::read(String path, String* error)
{
    File file;
    return read(path, file, error);
}

bool QsiHeader::canResume(Node pass, unsigned long long currentSceneHash) const
{
    if (version < kQsiResumableVersion)
        return false;

    // Other passes get an empty mode, which matches neither "disabled" nor "byName", so the scene
    // hash decides for them.
    bool const beauty = pass.isTypeOf("beautyPass");
    String const mode = beauty ? pass["resume"].asString() : String();
    if (mode.compareNoCase("disabled") == 0)
        return false;

    // The header stores a hash of the solver's name, not the name, so hashes are compared; 0 skips
    // the check.
    if (idSolver != 0) {
        unsigned long long const solverHash = pass["solver"].asString().hash();
        if (solverHash != idSolver) {
            logInfo("Cannot resume %s due to solver mismatch (expected %llu found %llu).", pass.name().buf(),
                    solverHash, idSolver);
            return false;
        }
    }

    // Without a scene or camera there is no size to compare, and the decision falls through to the
    // checks below.
    if (beauty) {
        Scene scene = pass.scene(false);
        interfaces::INode* camera = scene ? scene.get()->camera() : nullptr;
        if (camera) {
            math::Vec2d const resolution = Node(camera)["resolution"].asVec2();
            // std::lround rounds halves away from zero, as the film sizes its image.
            long const width = std::lround(resolution.x());
            long const height = std::lround(resolution.y());
            if (width != static_cast<long>(xRes) || height != static_cast<long>(yRes)) {
                logWarning("Cannot resume %s due to resolution mismatch (expected %d x %d found %d x %d).",
                           pass.name().buf(), static_cast<int>(width), static_cast<int>(height),
                           static_cast<int>(xRes), static_cast<int>(yRes));
                return false;
            }
        }
    }

    // This mode waives only the scene hash comparison; version, solver and resolution have already
    // had to pass.
    if (mode.compareNoCase("byName") == 0)
        return true;
    return sceneHash == currentSceneHash;
}

// An unreadable header counts as not resumable, and its reason is dropped.
bool QsiHeader::canResumeQsi(String path, Node pass, unsigned long long currentSceneHash)
{
    QsiHeader header;
    if (!header.read(path, nullptr))
        return false;
    return header.canResume(pass, currentSceneHash);
}

} // namespace tq::quelt_sdk
