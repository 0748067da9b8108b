/*
 * Tracks the prims being walked and the instancer targets each open prototype walk asks about, so
 * a finished walk can stand for a later one. Targets gather in the innermost walk and move outward
 * as walks close. Closing pairs each with whether it is under way, which a later walk must match.
 */
#include "usd/prototype_routes.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk {

void PathsUnderWay::push(usd::SdfPath const& path)
{
    m_paths.push_back(path);
    ++m_counts[path];
}

void PathsUnderWay::pop()
{
    // Needs an earlier push. A path pushed twice stays under way until its second pop.
    auto const it = m_counts.find(m_paths.back());
    if (--it->second == 0)
        m_counts.erase(it);
    m_paths.pop_back();
}

bool RouteDependence::holds(PathsUnderWay const& now) const
{
    // A mismatch either way refuses the walk; one that asked about no targets always holds.
    for (auto const& [target, wasUnderWay] : m_targets)
        if (now.contains(target) != wasUnderWay)
            return false;
    return true;
}

void RouteRecorder::consult(usd::SdfPath const& target)
{
    if (!m_open.empty())
        m_open.back().targets.insert(target);
}

void RouteRecorder::consult(RouteDependence const& walk)
{
    if (m_open.empty())
        return;
    for (auto const& entry : walk.m_targets)
        m_open.back().targets.insert(entry.first);
}

void RouteRecorder::leftOut()
{
    // Every open walk contains the gap, not just the innermost.
    for (Open& open : m_open)
        open.whole = false;
}

std::optional<RouteDependence> RouteRecorder::close(PathsUnderWay const& underWay)
{
    Open const closed = std::move(m_open.back());
    m_open.pop_back();
    // What the inner walk asked, the walk around it asked too.
    if (!m_open.empty())
        m_open.back().targets.insert(closed.targets.begin(), closed.targets.end());
    // Comes after the merge, so even a walk cut short hands its targets outward.
    if (!closed.whole)
        return std::nullopt;
    RouteDependence dependence;
    dependence.m_targets.reserve(closed.targets.size());
    // The prims under way now are those under way when the walk began: it
    // pushed and popped only its own.
    for (usd::SdfPath const& target : closed.targets)
        dependence.m_targets.emplace_back(target, underWay.contains(target));
    return dependence;
}

void RevisitCount::visit(usd::SdfPath const& path)
{
    // Only repeats count: a path met three times adds two.
    if (!m_met.insert(path).second)
        ++m_again;
}

void reportPrototypeBound(bool& reported, bool tooDeep, char const* instancerPath)
{
    if (reported)
        return;
    reported = true;
    if (tooDeep)
        logError("USD: Point instancer %s nests prototypes more than %zu levels deep, deeper than the scene's xforms "
                 "may nest; it and the instancers after it place no more prototypes.",
                 instancerPath, kMostPrototypeNesting);
    else
        logError("USD: Point instancer %s leads back into prototypes walked before: past %llu prims walked again, "
                 "it and the instancers after it place no more prototypes.",
                 instancerPath, static_cast<unsigned long long>(kMostPrototypeRevisits));
}

} // namespace tq::quelt_sdk
