// Stand-in for the Atlas integrator: it creates its render-state film when it
// starts, then its render thread counts iterations until its level or time
// limit, honours stop and abort and notifies the end. It samples no path and
// fills no film; the Atlas integrator's own solver replaces it.

#include "engine/solvers/interim_render_loop.h"
#include "engine/solvers/tiki.h"

namespace tq::quelt {

Tiki::Tiki(quelt_sdk::Node passNode) : SolverOld(std::move(passNode)) {}

Tiki::~Tiki()
{
    stopRequested = true;
    if (renderThread.joinable())
        renderThread.join();
}

void Tiki::onCreateThreads(unsigned int count)
{
    numThreads = count;
}

void Tiki::onStart()
{
    notifyStart();
    if (renderThread.joinable())
        renderThread.join();
    if (!createQsi(false)) {
        failed = true;
        notifyError(String("Cannot create the render state."));
        notifyEnd();
        return;
    }
    renderThread = std::thread([this] { impl::runCountingLoop(*this); });
}

String Tiki::onComputeDevRenderInfoString(bool) const
{
    return String();
}

} // namespace tq::quelt
