#pragma once

// Connections and node references made many at a time, as a scene file's
// reader makes them once its last statement is read. Checking each one for
// a cycle as it is made walks everything upstream of it, so a chain of n
// connected nodes costs n^2 / 2 steps (100,000 nodes: hours). A batch makes
// each link at once with every other check of its operation, and checks
// them all for cycles in one pass at the end.
//
// The outcome is the one the links made one by one would have had, in the
// order the batch was given them: a link that would have closed a cycle
// with the links before it (the scene's own and the batch's) is undone,
// with the message its own operation gives, and every other link stays.
// Only the part of the graph that holds a cycle costs more than one walk:
// each link refused there costs a few walks of that part. A hostile file
// whose cycles would cost more than kCycleCheckBudget steps has the links
// still undecided there refused with one error saying so.

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <cstdint>
#include <vector>

namespace tq::quelt_sdk::impl {

class Input;

// Steps of the cycle check's walks, past the first, after which the links
// still undecided in a cyclic part of the graph are refused unchecked: some
// seconds of walking, far beyond what a scene of real cycles needs.
inline constexpr std::uint64_t kCycleCheckBudget = std::uint64_t(1) << 27;

class LinkBatch {
public:
    LinkBatch() = default;
    // Finishes the batch when finish() was not called, and lets go of the
    // references it held.
    ~LinkBatch();
    LinkBatch(LinkBatch const&) = delete;
    LinkBatch& operator=(LinkBatch const&) = delete;

    // The input's connect (or setNode), less the cycle check: the link is
    // made now, or refused for any other reason with that reason's message.
    // An input of another implementation is connected by its own operation.
    bool connect(interfaces::IInput* input, interfaces::IOutput* output);
    bool setNode(interfaces::IInput* input, interfaces::INode* node);

    // A link the cycle check undid: its input and the output (a connection)
    // or the node (a reference) it named.
    struct Refused {
        interfaces::IInput* input = nullptr;
        interfaces::IOutput* output = nullptr;
        interfaces::INode* node = nullptr;
    };
    // The cycle check of every link made: the refused ones are undone (the
    // input goes back to what it had) and listed in the order they were
    // made. The inputs and targets listed stay alive as long as the batch.
    // A second call checks nothing and lists nothing. `budget` is the
    // number of walking steps past the first walk (smaller in tests).
    std::vector<Refused> finish(std::uint64_t budget = kCycleCheckBudget);

    // What the batch made, undid and walked, for its tests and benchmarks.
    struct Figures {
        std::uint64_t links = 0;
        std::uint64_t refused = 0;
        std::uint64_t steps = 0;
    };
    Figures figures() const { return m_figures; }

private:
    struct Link {
        Input* input = nullptr;            // counted
        interfaces::IOutput* output = nullptr; // a connection's output; counted
        interfaces::INode* node = nullptr;     // a reference's node; counted
        interfaces::IOutput* priorOutput = nullptr; // what the input had; counted
        interfaces::INode* priorNode = nullptr;     // counted
    };

    // Undoes the links, the refused ones in `refused`, and says so.
    void undo(std::vector<std::uint32_t> const& refused, std::vector<std::uint32_t> const& unchecked,
              std::uint64_t uncheckedNodes);
    void release();

    std::vector<Link> m_links;
    Figures m_figures;
    bool m_finished = false;
};

} // namespace tq::quelt_sdk::impl
