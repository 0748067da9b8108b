// Stand-in for the Atlas integrator: it traces no path and fills no film, so
// a render that asks for it fails at once with an error its observers see,
// rather than running to a black image as if it had rendered. It creates no
// render-state file. The Atlas integrator's own solver replaces it.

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
    failed = true;
    notifyError(String::format("Pass '%s' is not rendered: the Atlas integrator is not available yet.",
                               pass.name().buf()));
    notifyEnd();
}

String Tiki::onComputeDevRenderInfoString(bool) const
{
    return String();
}

} // namespace tq::quelt
