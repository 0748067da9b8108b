// The path tree of a binary layer: a pre-order walk in which each item names
// its table slot, the token of its last element (negative for a prim
// property) and a jump telling whether a child and a sibling follow. The
// rebuild is iterative, visits each item at most once and fills each slot at
// most once, so no tree, however crafted, loops or recurses.

#include "usd/sdk/formats/usdc/crate_file.h"

#include "usd/sdk/sdf/sdf_identifier.h"

#include <limits>

namespace tq::usd::crate {

namespace {

constexpr char kPaths[] = "PATHS";

enum class Kind : std::uint8_t { Root, Prim, Variant, Property };

struct Node {
    SdfPath path;
    Kind kind = Kind::Root;
    std::uint32_t depth = 0;
    // A property whose name no path can hold ("bora::dora"): its slot stays
    // empty and its specs are left out, not the layer with them.
    std::string skippedName;
};

bool primLike(Kind k) noexcept { return k == Kind::Prim || k == Kind::Variant; }

// The child of parent named by an element token; throws on anything the
// layer model cannot hold (legacy target and mapper elements included).
Node element(Node const& parent, std::int32_t tokenIndex, std::vector<TfToken> const& tokens, std::uint64_t offset,
             std::uint64_t item)
{
    std::string const where = "item " + std::to_string(item);
    bool const property = tokenIndex < 0;
    std::uint64_t const index = property ? std::uint64_t(0) - static_cast<std::uint64_t>(std::int64_t(tokenIndex))
                                         : static_cast<std::uint64_t>(tokenIndex);
    if (index >= tokens.size())
        fail(kPaths, offset, where + " names token " + std::to_string(index) + " of " + std::to_string(tokens.size()));
    if (parent.depth + 1 > kSdfMaxPathElements)
        fail(kPaths, offset, where + " is deeper than " + std::to_string(kSdfMaxPathElements) + " elements");
    std::string const& text = tokens[index].GetString();
    Node child;
    child.depth = parent.depth + 1;
    if (property) {
        if (!primLike(parent.kind))
            fail(kPaths, offset, where + ": property \"" + text + "\" cannot follow " + parent.path.GetString());
        if (!SdfIsValidNamespacedIdentifier(text)) {
            child.kind = Kind::Property;
            child.skippedName = parent.path.GetString() + "." + text;
            return child;
        }
        child.kind = Kind::Property;
        child.path = parent.path.AppendProperty(tokens[index]);
        return child;
    }
    if (!text.empty() && text.front() == '{') {
        std::size_t const eq = text.find('=');
        if (eq == std::string::npos || text.back() != '}' || parent.kind == Kind::Root || parent.kind == Kind::Property)
            fail(kPaths, offset, where + ": variant selection \"" + text + "\" cannot follow " + parent.path.GetString());
        std::string const set = text.substr(1, eq - 1);
        std::string const selection = text.substr(eq + 1, text.size() - eq - 2);
        if (!SdfIsValidVariantSetName(set) || !SdfIsValidVariantName(selection))
            fail(kPaths, offset, where + ": malformed variant selection \"" + text + "\"");
        child.kind = Kind::Variant;
        child.path = parent.path.AppendVariantSelection(set, selection);
        return child;
    }
    if (parent.kind == Kind::Property || !SdfIsValidIdentifier(text))
        fail(kPaths, offset, where + ": element \"" + text + "\" cannot follow " + parent.path.GetString()
                                 + " (relationship targets and mappers are not read)");
    child.kind = Kind::Prim;
    child.path = parent.path.AppendChild(tokens[index]);
    return child;
}

} // namespace

std::vector<SdfPath> buildPathTable(std::vector<TfToken> const& tokens, std::uint64_t pathCount,
                                    std::vector<std::uint32_t> const& pathIndexes,
                                    std::vector<std::uint32_t> const& elementTokens,
                                    std::vector<std::uint32_t> const& jumps, std::uint64_t offset,
                                    std::map<std::uint32_t, std::string>* skipped)
{
    std::vector<SdfPath> table(pathCount);
    std::size_t const n = pathIndexes.size();
    if (n == 0)
        return table;
    std::vector<bool> written(pathCount, false);
    struct Pending {
        std::size_t item;
        std::size_t parent; // index into nodes, or kNone for the root item
    };
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    // Nodes by item, so a pushed sibling finds its parent; each item is
    // visited at most once, so this never outgrows the tree.
    std::vector<Node> nodes(n);
    std::vector<Pending> stack{{0, kNone}};
    std::size_t visits = 0;
    while (!stack.empty()) {
        auto [i, parent] = stack.back();
        stack.pop_back();
        for (;;) {
            if (i >= n)
                fail(kPaths, offset, "a jump leads to item " + std::to_string(i) + " of " + std::to_string(n));
            if (++visits > n)
                fail(kPaths, offset, "the tree visits an item twice (item " + std::to_string(i) + ")");
            auto const jump = static_cast<std::int32_t>(jumps[i]);
            if (jump < -2)
                fail(kPaths, offset, "item " + std::to_string(i) + " has the jump " + std::to_string(jump));
            if (parent == kNone) {
                if (i != 0)
                    fail(kPaths, offset, "item " + std::to_string(i) + " is a second root");
                nodes[i].path = SdfPath::AbsoluteRootPath();
                nodes[i].kind = Kind::Root;
                if (jump >= 0)
                    fail(kPaths, offset, "the root item has a sibling");
            } else {
                nodes[i] = element(nodes[parent], static_cast<std::int32_t>(elementTokens[i]), tokens, offset, i);
            }
            std::uint32_t const slot = pathIndexes[i];
            if (slot >= pathCount)
                fail(kPaths, offset, "item " + std::to_string(i) + " names slot " + std::to_string(slot) + " of "
                                         + std::to_string(pathCount));
            if (written[slot])
                fail(kPaths, offset, "slot " + std::to_string(slot) + " is written twice (item " + std::to_string(i) + ")");
            written[slot] = true;
            table[slot] = nodes[i].path;
            if (!nodes[i].skippedName.empty() && skipped)
                (*skipped)[slot] = nodes[i].skippedName;
            bool const child = jump > 0 || jump == -1;
            bool const sibling = jump >= 0;
            if (child && sibling) {
                std::uint64_t const next = static_cast<std::uint64_t>(i) + static_cast<std::uint64_t>(jump);
                if (next >= n)
                    fail(kPaths, offset, "item " + std::to_string(i) + " jumps past the tree");
                stack.push_back({static_cast<std::size_t>(next), parent});
            }
            if (child)
                parent = i;
            if (!child && !sibling)
                break;
            ++i;
        }
    }
    return table;
}

} // namespace tq::usd::crate
