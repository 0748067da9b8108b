// The frame of one USD import: the checks on the file, the collector of the
// layer's diagnostics, the archive phases, the opening of the stage with the
// listing of what it reported, and the phases after it in their fixed order.
// Only the opening can fail the import; later phases log their own trouble
// and the import still succeeds.

#include "usd/importer_usd.h"

#include "usd/diagnostics_delegate.h"
#include "usd/importer_usd_util.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_time.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/import/disable_undo_events.h"

namespace tq::quelt_sdk {

namespace {

// Keeps the collector registered with the layer's diagnostic manager until it
// is removed or the run ends, on every way out, exceptions included.
class DelegateRegistration {
public:
    explicit DelegateRegistration(usd::TfDiagnosticMgr::Delegate& delegate) : m_delegate(&delegate)
    {
        usd::TfDiagnosticMgr::GetInstance().AddDelegate(m_delegate);
    }
    ~DelegateRegistration() { remove(); }
    DelegateRegistration(DelegateRegistration const&) = delete;
    DelegateRegistration& operator=(DelegateRegistration const&) = delete;

    void remove()
    {
        if (m_delegate)
            usd::TfDiagnosticMgr::GetInstance().RemoveDelegate(m_delegate);
        m_delegate = nullptr;
    }

private:
    usd::TfDiagnosticMgr::Delegate* m_delegate;
};

// What the opening issued: warnings, then errors, each numbered from 1. The
// lists are emptied, so what later phases issue is collected and dropped.
void listDiagnostics(DiagnosticsDelegate& collector)
{
    int number = 0;
    for (String const& warning : collector.warnings)
        logWarning("USD:  %d. %s", ++number, warning.trim(true, true).buf());
    number = 0;
    for (String const& error : collector.errors)
        logError("USD:  %d. %s", ++number, error.trim(true, true).buf());
    collector.errors.clear();
    collector.warnings.clear();
    collector.statuses.clear();
}

void failOpening(DiagnosticsDelegate& collector, char const* format, String const& stagePath)
{
    logError("USD: %s", String::format(format, stagePath.buf()).buf());
    listDiagnostics(collector);
}

} // namespace

int ImporterUsd::import()
{
    DisableUndoAndEvents const quiet(scene);
    if (filePath.isEmpty()) {
        logError("USD: %s", "Path is empty.");
        return 1;
    }
    if (!path.isFile()) {
        logError("USD: Path does not exist: %s", path.normalized().buf());
        return 1;
    }
    // Process-wide and left as set: the layer prints nothing by itself
    // unless import debugging is on.
    usd::TfDiagnosticMgr::GetInstance().SetQuiet(!logDebugEnv());
    DiagnosticsDelegate collector;
    DelegateRegistration registration(collector);

    String stagePath = path.canonical();
    if (path.hasExt(String("usdz"))) {
        String extractionDir;
        if (!usdzExtractionDir(extractionDir) || !unpackUsdz(extractionDir, stagePath))
            return 1;
    }

    if (progress)
        progress->onProgress(String("USD: open model"), 0.0);
    stage = usd::UsdStage::Open(std::string(stagePath.buf()), usd::UsdStage::LoadAll);
    if (!stage) {
        failOpening(collector, "Failed to create stage for %s.", stagePath);
        return 1;
    }
    usd::UsdPrim const pseudoRoot = stage->GetPseudoRoot();
    if (!pseudoRoot.IsValid()) {
        failOpening(collector, "Stage opened but no pseudoroot found for %s.", stagePath);
        return 1;
    }
    listDiagnostics(collector);

    // Unpacking and opening are not part of the reported time.
    sys::Time const timer;
    std::optional<ImportScope> scope;
    PreparedScene const prepared = prepareImport(pseudoRoot, scope);
    readStageFrame();
    applyRootTransform();
    translateContent(pseudoRoot, scope);
    if (!importIntoScene)
        completeScene();
    resolveInputPaths(prepared, stagePath);

    registration.remove();
    logInfo("USD: Read %s in %s.", stagePath.buf(), timer.elapsedToString().buf());
    return 0;
}

} // namespace tq::quelt_sdk
