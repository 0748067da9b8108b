// The structural sections of crate files before version 0.4, which stored
// them plainly: tokens as raw text, fields and specs as fixed records (with
// four leading padding bytes in 0.0.1), field sets as a plain array and the
// path tree as linked records. The tree is turned into the pre-order items
// of later versions, so one rebuild checks both. Targets of relationships
// (the spec type 0.0.1 still wrote) are left out, as OpenUSD leaves them.

#include "usd/sdk/formats/usdc/crate_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tq::usd::crate {

namespace {

constexpr char kTokens[] = "TOKENS";
constexpr char kFields[] = "FIELDS";
constexpr char kFieldSets[] = "FIELDSETS";
constexpr char kPaths[] = "PATHS";
constexpr char kSpecs[] = "SPECS";

// Bits of a linked path record.
constexpr std::uint8_t kHasChild = 0x01;
constexpr std::uint8_t kHasSibling = 0x02;
constexpr std::uint8_t kIsProperty = 0x04;
// Spec type of a relationship target.
constexpr std::uint32_t kRelationshipTarget = 9;
// The jumps of the pre-order items: a child and no sibling, neither.
constexpr std::int32_t kChildOnly = -1;
constexpr std::int32_t kLeaf = -2;

void checkCount(Cursor const& in, std::uint64_t n, char const* what)
{
    if (n > kMaxTableEntries)
        fail(in.where(), in.tell(), std::string(what) + " count " + std::to_string(n) + " above the limit of "
                                        + std::to_string(kMaxTableEntries));
}

} // namespace

bool CrateFile::legacyLayout() const noexcept
{
    return !version_.atLeast(0, 4);
}

std::uint64_t CrateFile::legacyPadding() const noexcept
{
    return version_.atLeast(0, 1) ? 0 : sizeof(std::uint32_t);
}

void CrateFile::readLegacyTokens(Cursor& in)
{
    std::uint64_t const count = in.read<std::uint64_t>();
    std::uint64_t const at = in.tell();
    std::uint64_t const rawSize = in.read<std::uint64_t>();
    checkCount(in, count, "token");
    in.need(rawSize, "tokens");
    if (rawSize < count || rawSize > kMaxTokenBytes)
        fail(kTokens, at, "token bytes " + std::to_string(rawSize) + " do not fit " + std::to_string(count) + " tokens");
    if (count == 0)
        return;
    char const* p = in.here();
    char const* const end = p + rawSize;
    if (end[-1] != '\0')
        fail(kTokens, at + 8, "the last token has no terminator");
    charge(rawSize, kTokens, at);
    tokens_.reserve(count);
    while (p < end) {
        if (tokens_.size() == count)
            fail(kTokens, at + 8, "more than the " + std::to_string(count) + " tokens stated");
        std::size_t const len = std::strlen(p);
        tokens_.emplace_back(std::string_view(p, len));
        p += len + 1;
    }
    if (tokens_.size() != count)
        fail(kTokens, at + 8, std::to_string(tokens_.size()) + " tokens, not the " + std::to_string(count) + " stated");
}

void CrateFile::readLegacyFields(Cursor& in)
{
    constexpr std::uint64_t kRecord = 16;
    std::uint64_t const count = in.read<std::uint64_t>();
    checkCount(in, count, "field");
    in.needItems(count, kRecord, "fields");
    charge(count * sizeof(Field), kFields, in.tell());
    fields_.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t const at = in.tell();
        in.read<std::uint32_t>(); // unused
        fields_[i].token = in.read<std::uint32_t>();
        fields_[i].rep.bits = in.read<std::uint64_t>();
        if (fields_[i].token >= tokens_.size())
            fail(kFields, at, "field " + std::to_string(i) + " names token " + std::to_string(fields_[i].token)
                                  + " of " + std::to_string(tokens_.size()));
    }
}

void CrateFile::readLegacyFieldSets(Cursor& in)
{
    std::uint64_t const count = in.read<std::uint64_t>();
    checkCount(in, count, "field set entry");
    in.needItems(count, sizeof(std::uint32_t), "field sets");
    charge(count * sizeof(std::uint32_t), kFieldSets, in.tell());
    fieldSets_.resize(count);
    for (std::uint64_t i = 0; i < count; ++i)
        fieldSets_[i] = in.read<std::uint32_t>();
}

void CrateFile::readLegacyPaths(Cursor& in)
{
    std::uint64_t const pathCount = in.read<std::uint64_t>();
    checkCount(in, pathCount, "path");
    std::uint64_t const padding = legacyPadding();
    // Slot, element token, then the bits and three bytes of padding.
    std::uint64_t const record = padding + 3 * sizeof(std::uint32_t);
    // Each record is at least this long, so the section bounds the items.
    in.needItems(pathCount, record, "paths");
    std::uint64_t const first = in.tell();
    charge(pathCount * (3 * sizeof(std::uint32_t) + sizeof(std::uint64_t)), kPaths, first);

    // The walk: each record's slot, element and parent, in pre-order.
    constexpr std::size_t kNoParent = ~std::size_t(0);
    std::vector<std::uint32_t> slots, elements;
    std::vector<std::size_t> parents;
    // Records whose sibling comes after their subtree: (owner, offset).
    std::vector<std::pair<std::size_t, std::uint64_t>> pending;
    std::uint64_t offset = first;
    std::size_t parent = kNoParent;
    for (;;) {
        if (slots.size() > pathCount)
            fail(kPaths, offset, "more tree records than the " + std::to_string(pathCount) + " paths stated");
        in.seek(offset);
        in.need(record, "path record");
        if (padding)
            in.read<std::uint32_t>();
        std::uint32_t const slot = in.read<std::uint32_t>();
        std::uint32_t const token = in.read<std::uint32_t>();
        std::uint8_t const bits = in.read<std::uint8_t>();
        in.skip(3);
        if (token >= tokens_.size() && !slots.empty())
            fail(kPaths, offset, "a tree record names token " + std::to_string(token) + " of "
                                     + std::to_string(tokens_.size()));
        std::size_t const item = slots.size();
        slots.push_back(slot);
        // A property element is marked by a negative token index, as later
        // versions mark it.
        elements.push_back((bits & kIsProperty) ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(token)) : token);
        parents.push_back(parent);
        bool const child = bits & kHasChild;
        bool const sibling = bits & kHasSibling;
        if (child && sibling) {
            std::uint64_t const at = in.tell();
            std::int64_t const to = in.read<std::int64_t>();
            if (to < static_cast<std::int64_t>(first) || static_cast<std::uint64_t>(to) >= in.end())
                fail(kPaths, at, "a sibling offset of " + std::to_string(to) + " outside the tree");
            pending.emplace_back(item, static_cast<std::uint64_t>(to));
        }
        offset = in.tell();
        if (child) {
            parent = item;
            continue;
        }
        if (sibling)
            continue;
        if (pending.empty())
            break;
        auto const [owner, at] = pending.back();
        pending.pop_back();
        parent = parents[owner];
        offset = at;
    }

    // Relationship targets ("[...]" elements) and what lies below them are
    // no part of the layer model: their items go, and their slots stay
    // empty. Parents come before their children, so one pass marks both.
    std::size_t const n = slots.size();
    std::vector<bool> drop(n, false);
    for (std::size_t i = 1; i < n; ++i) {
        auto const index = static_cast<std::int32_t>(elements[i]);
        std::uint32_t const t = index < 0 ? static_cast<std::uint32_t>(-index) : static_cast<std::uint32_t>(index);
        bool const target = t < tokens_.size() && !tokens_[t].GetString().empty() && tokens_[t].GetString()[0] == '[';
        drop[i] = target || (parents[i] != kNoParent && drop[parents[i]]);
    }
    // The kept items in pre-order, each with the jump of later versions:
    // -2 nothing follows, -1 a child, 0 a sibling, k > 0 a child and a
    // sibling k items on.
    std::vector<std::size_t> position(n, 0);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i)
        if (!drop[i]) {
            position[i] = kept.size();
            kept.push_back(i);
        }
    std::vector<bool> hasChild(n, false);
    std::vector<std::size_t> nextSibling(n, kNoParent);
    std::vector<std::size_t> lastChild(n, kNoParent);
    std::size_t lastRoot = kNoParent;
    for (std::size_t i : kept) {
        std::size_t const p = parents[i];
        std::size_t& previous = p == kNoParent ? lastRoot : lastChild[p];
        if (previous != kNoParent)
            nextSibling[previous] = i;
        previous = i;
        if (p != kNoParent)
            hasChild[p] = true;
    }
    std::vector<std::uint32_t> indexes, keptElements, jumps;
    for (std::size_t i : kept) {
        std::int32_t jump = kLeaf;
        bool const sibling = nextSibling[i] != kNoParent;
        if (hasChild[i] && sibling)
            jump = static_cast<std::int32_t>(position[nextSibling[i]] - position[i]);
        else if (hasChild[i])
            jump = kChildOnly;
        else if (sibling)
            jump = 0;
        indexes.push_back(slots[i]);
        keptElements.push_back(elements[i]);
        jumps.push_back(static_cast<std::uint32_t>(jump));
    }
    elements = std::move(keptElements);
    paths_ = buildPathTable(tokens_, pathCount, indexes, elements, jumps, first, &skippedPaths_);
}

void CrateFile::readLegacySpecs(Cursor& in, std::uint64_t count, std::vector<std::uint32_t>& paths,
                                std::vector<std::uint32_t>& sets, std::vector<std::uint32_t>& types)
{
    std::uint64_t const padding = legacyPadding();
    in.needItems(count, padding + 3 * sizeof(std::uint32_t), "specs");
    charge(count * 3 * sizeof(std::uint32_t), kSpecs, in.tell());
    for (std::uint64_t i = 0; i < count; ++i) {
        if (padding)
            in.read<std::uint32_t>();
        std::uint32_t const path = in.read<std::uint32_t>();
        std::uint32_t const set = in.read<std::uint32_t>();
        std::uint32_t const type = in.read<std::uint32_t>();
        // What the tree left out, the specs leave out too.
        // A property whose name no path holds goes on to be counted and
        // named as skipped.
        bool const named = skippedPaths_.count(path) != 0;
        if (type == kRelationshipTarget || (path < paths_.size() && paths_[path].IsEmpty() && !named))
            continue;
        paths.push_back(path);
        sets.push_back(set);
        types.push_back(type);
    }
}

} // namespace tq::usd::crate
