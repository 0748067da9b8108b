/*
 * Stores either a full replacement list or a set of edit lists, and merges it into a weaker list
 * on request. The item setters drop repeated items and then pass through makeExplicit, which
 * empties the lists of the other mode on a switch, so the two modes never hold items together.
 * ApplyOperations changes the caller's vector in place and leaves the list op as it was, so
 * several opinions combine by applying them to one vector from the weakest to the strongest.
 */
#pragma once

// Edits of a list across layers (references, payloads, inherits, API
// schemas, relationship targets ...). Either an explicit list that replaces
// what weaker layers say, or edits applied to it, in this order: delete, add
// (append when missing), prepend, append, reorder.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/tf/tf_token.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace tq::usd {

enum SdfListOpType {
    SdfListOpTypeExplicit,
    SdfListOpTypeAdded,
    SdfListOpTypeDeleted,
    SdfListOpTypeOrdered,
    SdfListOpTypePrepended,
    SdfListOpTypeAppended
};

// Items are compared with == in linear searches, so T needs equality but neither a hash nor an
// order. The cost grows with the product of the list lengths.
template <class T>
class SdfListOp {
public:
    using ItemType = T;
    using ItemVector = std::vector<T>;

    // Without arguments this gives an explicit empty list, which is an opinion of its own:
    // applying it empties the weaker list.
    static SdfListOp CreateExplicit(ItemVector items = {})
    {
        SdfListOp op;
        op.SetExplicitItems(std::move(items));
        return op;
    }
    static SdfListOp Create(ItemVector prepended = {}, ItemVector appended = {}, ItemVector deleted = {})
    {
        SdfListOp op;
        op.SetPrependedItems(std::move(prepended));
        op.SetAppendedItems(std::move(appended));
        op.SetDeletedItems(std::move(deleted));
        return op;
    }

    bool IsExplicit() const noexcept { return explicit_; }
    // An explicit list op counts even with no items, because it still replaces the weaker list
    // with nothing.
    bool HasKeys() const noexcept
    {
        return explicit_ || !added_.empty() || !prepended_.empty() || !appended_.empty() || !deleted_.empty()
            || !ordered_.empty();
    }

    ItemVector const& GetExplicitItems() const noexcept { return explicitItems_; }
    ItemVector const& GetAddedItems() const noexcept { return added_; }
    ItemVector const& GetPrependedItems() const noexcept { return prepended_; }
    ItemVector const& GetAppendedItems() const noexcept { return appended_; }
    ItemVector const& GetDeletedItems() const noexcept { return deleted_; }
    ItemVector const& GetOrderedItems() const noexcept { return ordered_; }
    ItemVector const& GetItems(SdfListOpType type) const noexcept
    {
        switch (type) {
        case SdfListOpTypeExplicit: return explicitItems_;
        case SdfListOpTypeAdded: return added_;
        case SdfListOpTypeDeleted: return deleted_;
        case SdfListOpTypeOrdered: return ordered_;
        case SdfListOpTypePrepended: return prepended_;
        // Leaves the switch for the return below it, so that every path through the function
        // returns a reference.
        case SdfListOpTypeAppended: break;
        }
        return appended_;
    }

    // Setting the explicit items makes the list op explicit; setting any other
    // kind makes it a list of edits. Repeated items are kept once: the first
    // of prepended, explicit, added, deleted and ordered items, the last of
    // appended ones (where it ends up).
    void SetExplicitItems(ItemVector items)
    {
        explicitItems_ = uniqueFirst(std::move(items));
        makeExplicit(true);
    }
    void SetAddedItems(ItemVector items) { setEdit(added_, uniqueFirst(std::move(items))); }
    void SetPrependedItems(ItemVector items) { setEdit(prepended_, uniqueFirst(std::move(items))); }
    void SetAppendedItems(ItemVector items) { setEdit(appended_, uniqueLast(std::move(items))); }
    void SetDeletedItems(ItemVector items) { setEdit(deleted_, uniqueFirst(std::move(items))); }
    void SetOrderedItems(ItemVector items) { setEdit(ordered_, uniqueFirst(std::move(items))); }
    void SetItems(ItemVector items, SdfListOpType type)
    {
        switch (type) {
        case SdfListOpTypeExplicit: SetExplicitItems(std::move(items)); return;
        case SdfListOpTypeAdded: SetAddedItems(std::move(items)); return;
        case SdfListOpTypeDeleted: SetDeletedItems(std::move(items)); return;
        case SdfListOpTypeOrdered: SetOrderedItems(std::move(items)); return;
        case SdfListOpTypePrepended: SetPrependedItems(std::move(items)); return;
        case SdfListOpTypeAppended: SetAppendedItems(std::move(items)); return;
        }
    }

    void Clear() { *this = SdfListOp(); }
    // Clear resets the mode as well, so the flag has to be set after it.
    void ClearAndMakeExplicit()
    {
        Clear();
        explicit_ = true;
    }

    // Applies the list op to *items, a weaker opinion.
    void ApplyOperations(ItemVector* items) const
    {
        if (!items)
            return;
        if (explicit_) {
            *items = explicitItems_;
            return;
        }
        ItemVector& v = *items;
        auto const in = [](ItemVector const& list, T const& x) {
            return std::find(list.begin(), list.end(), x) != list.end();
        };
        // Deletion runs first, so an item that is both deleted and appended is still in the
        // result. For example, [a, b, c] with b deleted, [c, d] prepended and [a] appended becomes
        // [a, c], then [c, d, a], and stays [c, d, a] after the append.
        std::erase_if(v, [&](T const& x) { return in(deleted_, x); });
        // An added item that is already in the list keeps its place there.
        for (T const& x : added_)
            if (!in(v, x))
                v.push_back(x);
        if (!prepended_.empty()) {
            // Taking out the items first makes this a move to the front instead of a second copy.
            // An item that is also appended is moved again below and ends up at the back.
            std::erase_if(v, [&](T const& x) { return in(prepended_, x); });
            v.insert(v.begin(), prepended_.begin(), prepended_.end());
        }
        if (!appended_.empty()) {
            std::erase_if(v, [&](T const& x) { return in(appended_, x); });
            v.insert(v.end(), appended_.begin(), appended_.end());
        }
        if (!ordered_.empty())
            reorder(v);
    }
    // The list op applied to an empty list.
    ItemVector GetAppliedItems() const
    {
        ItemVector v;
        ApplyOperations(&v);
        return v;
    }

    // Compares the stored lists and their order, not their effect: two list ops that give the same
    // result for some list can still be unequal.
    friend bool operator==(SdfListOp const& a, SdfListOp const& b)
    {
        return a.explicit_ == b.explicit_ && a.explicitItems_ == b.explicitItems_ && a.added_ == b.added_
            && a.prepended_ == b.prepended_ && a.appended_ == b.appended_ && a.deleted_ == b.deleted_
            && a.ordered_ == b.ordered_;
    }
    friend bool operator!=(SdfListOp const& a, SdfListOp const& b) { return !(a == b); }

private:
    static ItemVector uniqueFirst(ItemVector items)
    {
        ItemVector out;
        // An item is moved from only after the search has shown that it is new, so the comparison
        // sees it intact.
        for (T& x : items)
            if (std::find(out.begin(), out.end(), x) == out.end())
                out.push_back(std::move(x));
        return out;
    }
    static ItemVector uniqueLast(ItemVector items)
    {
        // Reversing turns "keep the last" into "keep the first": [a, b, a] reads the same
        // reversed, is cut to [a, b], and comes out as [b, a].
        std::reverse(items.begin(), items.end());
        ItemVector out = uniqueFirst(std::move(items));
        std::reverse(out.begin(), out.end());
        return out;
    }
    void makeExplicit(bool isExplicit)
    {
        // Lists are cleared only when the mode changes, so setting prepended and then deleted
        // items keeps both.
        if (isExplicit != explicit_) {
            if (isExplicit) {
                added_.clear();
                prepended_.clear();
                appended_.clear();
                deleted_.clear();
                ordered_.clear();
            } else {
                explicitItems_.clear();
            }
        }
        explicit_ = isExplicit;
    }
    // Setting even an empty edit list ends explicit mode and drops the explicit items. The new
    // items arrive by value, so clearing the old lists cannot disturb them.
    void setEdit(ItemVector& field, ItemVector items)
    {
        makeExplicit(false);
        field = std::move(items);
    }
    // The items that the order names come in that order, each followed by the
    // items it does not name that followed it in the list; items before the
    // first named one stay in front. Named items the list lacks are ignored.
    void reorder(ItemVector& v) const
    {
        // Example: the list [x, c, a, y, b, z] with the order [b, q, c] splits into leading [x], c
        // with [a, y] and b with [z]; q is absent. The result is [x, b, z, c, a, y].
        auto const named = [&](T const& x) { return std::find(ordered_.begin(), ordered_.end(), x) != ordered_.end(); };
        ItemVector leading;
        std::vector<ItemVector> followers(ordered_.size());
        std::vector<bool> present(ordered_.size(), false);
        // Points to the group that takes the next unnamed item. followers keeps its size
        // throughout, so the pointer stays valid.
        ItemVector* group = &leading;
        for (T const& x : v) {
            if (named(x)) {
                // The order holds no repeated items, so the index is unambiguous. A named item
                // that occurs twice in the list comes out once, followed by the followers of both
                // places.
                auto const k = static_cast<std::size_t>(std::find(ordered_.begin(), ordered_.end(), x) - ordered_.begin());
                present[k] = true;
                group = &followers[k];
            } else {
                group->push_back(x);
            }
        }
        ItemVector out = std::move(leading);
        for (std::size_t k = 0; k < ordered_.size(); ++k) {
            if (!present[k])
                continue;
            out.push_back(ordered_[k]);
            out.insert(out.end(), followers[k].begin(), followers[k].end());
        }
        v = std::move(out);
    }

    // A default list op is a list of no edits: HasKeys is false and applying it changes nothing.
    bool explicit_ = false;
    ItemVector explicitItems_;
    ItemVector added_;
    ItemVector prepended_;
    ItemVector appended_;
    ItemVector deleted_;
    ItemVector ordered_;
};

using SdfTokenListOp = SdfListOp<TfToken>;
using SdfStringListOp = SdfListOp<std::string>;
using SdfPathListOp = SdfListOp<SdfPath>;
using SdfReferenceListOp = SdfListOp<SdfReference>;
using SdfPayloadListOp = SdfListOp<SdfPayload>;
using SdfIntListOp = SdfListOp<int>;
using SdfInt64ListOp = SdfListOp<std::int64_t>;
using SdfUIntListOp = SdfListOp<unsigned int>;
using SdfUInt64ListOp = SdfListOp<std::uint64_t>;

} // namespace tq::usd
