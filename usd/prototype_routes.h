#pragma once

// The bookkeeping that lets the import's analysis and walk go through a
// point instancer's prototype once, however many chains of instancers reach
// it. The walk finds every node of a prototype walked before by its name and
// writes into it values that come from the prims alone, so walking it again
// along another chain changes nothing. Only two things a chain brings can
// change such a walk: what the chain hands down (the material in force,
// which the caller compares), and which of the targets the walk asks about
// are under way, since a target under way is left out. A recorded walk
// stands for a new one when both agree.
//
// Two bounds keep a hostile stage from turning this into unbounded work:
// prototypes nested deeper than the scene's own transform nesting allows,
// and prims walked again below prototypes (which only stages whose
// instancers lead back into their own walks make in numbers). Once either
// is met no further prototype is walked.

#include "usd/usd_api.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tq::quelt_sdk {

// Prototype walks nested deeper than this are left out. Each level hangs at
// least an instancer node and the prototype's transform node below the one
// above, so a stage nesting deeper is refused by the scene's own transform
// nesting bound (256 levels) in any case.
constexpr std::size_t kMostPrototypeNesting = 256;
// Prims walked again below a prototype, past which no further prototype is
// walked. A stage without instancers that lead back into their own walks
// walks a prim again only for another material in force.
constexpr std::uint64_t kMostPrototypeRevisits = 1'000'000;

// The paths of the prims whose walk is under way, outermost first. A path
// can stand twice: a prototype's walk can lead back into the prim holding
// the instancer that named it.
class PathsUnderWay {
public:
    void push(usd::SdfPath const& path);
    void pop();
    bool contains(usd::SdfPath const& path) const { return m_counts.count(path) != 0; }
    bool empty() const { return m_paths.empty(); }

private:
    std::vector<usd::SdfPath> m_paths;
    std::unordered_map<usd::SdfPath, std::uint32_t, usd::SdfPath::Hash> m_counts;
};

// Which instancer targets a prototype's walk asked about, each with whether
// it was under way when the walk began (it was then left out wherever the
// walk met it).
class RouteDependence {
public:
    // Whether a walk begun now would leave out the same targets.
    bool holds(PathsUnderWay const& now) const;

private:
    friend class RouteRecorder;
    std::vector<std::pair<usd::SdfPath, bool>> m_targets;
};

// The prototype walks open, innermost last, each gathering the targets asked
// about anywhere below it.
class RouteRecorder {
public:
    std::size_t depth() const { return m_open.size(); }
    void open() { m_open.emplace_back(); }
    // A target asked about in the innermost walk, and so in all open ones.
    void consult(usd::SdfPath const& target);
    // A recorded walk taken as made here: what it asked, this walk asked.
    void consult(RouteDependence const& walk);
    // A prototype a bound left out below the walks open: how deep they
    // began, or how much was walked before, decided what they hold, so none
    // of them stands for a later walk.
    void leftOut();
    // Ends the innermost walk, once the prims under way are again those of
    // its start: what it depended on, or nothing when a bound cut it short.
    std::optional<RouteDependence> close(PathsUnderWay const& underWay);

private:
    struct Open {
        std::unordered_set<usd::SdfPath, usd::SdfPath::Hash> targets;
        bool whole = true;
    };
    std::vector<Open> m_open;
};

// Prims met again below prototypes, against kMostPrototypeRevisits.
class RevisitCount {
public:
    void visit(usd::SdfPath const& path);
    bool exhausted() const { return m_again > kMostPrototypeRevisits; }

private:
    std::unordered_set<usd::SdfPath, usd::SdfPath::Hash> m_met;
    std::uint64_t m_again = 0;
};

// The walks of prototypes made so far, each with what it depended on.
template <class Outcome>
class PrototypeWalks {
public:
    struct Walk {
        Outcome outcome;
        RouteDependence dependence;
    };

    // The recorded walk of path that stands for one begun now, or null.
    // accepts compares what the chain hands down; the walk found counts as
    // asked about in the walks open.
    template <class Accepts>
    Outcome const* find(usd::SdfPath const& path, PathsUnderWay const& underWay, Accepts const& accepts)
    {
        auto const it = m_walks.find(path);
        if (it == m_walks.end())
            return nullptr;
        for (Walk const& walk : it->second) {
            if (accepts(walk.outcome) && walk.dependence.holds(underWay)) {
                recorder.consult(walk.dependence);
                return &walk.outcome;
            }
        }
        return nullptr;
    }

    // Whether a walk of a prototype not found may begin; when not, the
    // walks open are marked cut short.
    bool mayBegin()
    {
        if (m_stop == Stop::None) {
            if (recorder.depth() >= kMostPrototypeNesting)
                m_stop = Stop::TooDeep;
            else if (revisits.exhausted())
                m_stop = Stop::TooManyRevisits;
        }
        if (m_stop == Stop::None)
            return true;
        recorder.leftOut();
        return false;
    }

    // Which bound stopped the walks, once mayBegin refused one.
    bool tooDeep() const { return m_stop == Stop::TooDeep; }

    // Ends the innermost walk and keeps it when nothing cut it short.
    void close(usd::SdfPath const& path, PathsUnderWay const& underWay, Outcome outcome)
    {
        std::optional<RouteDependence> dependence = recorder.close(underWay);
        if (dependence)
            m_walks[path].push_back(Walk{std::move(outcome), std::move(*dependence)});
    }

    RouteRecorder recorder;
    RevisitCount revisits;

private:
    enum class Stop { None, TooDeep, TooManyRevisits };
    std::unordered_map<usd::SdfPath, std::vector<Walk>, usd::SdfPath::Hash> m_walks;
    Stop m_stop = Stop::None;
};

// Says, the first time a bound leaves prototypes out, which bound and at
// which instancer; reported is set then.
void reportPrototypeBound(bool& reported, bool tooDeep, char const* instancerPath);

} // namespace tq::quelt_sdk
