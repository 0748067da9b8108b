/*
 * Checks how a list op edits a weaker list and how its two modes replace each other. A table runs
 * each op on the same list {a, b, c} and compares the outcome, order included. A second test
 * switches one op between explicit items and edits and watches what each switch clears.
 */
#include "usd/sdk/sdf/sdf_list_op.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tq::usd {
namespace {

using Items = std::vector<std::string>;

struct ListOpCase {
    char const* name;
    SdfStringListOp op;
    Items expected; // applied to {a, b, c}
};

// Takes the five lists in the order delete, add, prepend, append, reorder, so a row's empty braces
// stand for the edits it leaves out.
SdfStringListOp edits(Items deleted, Items added, Items prepended, Items appended, Items ordered)
{
    SdfStringListOp op;
    op.SetDeletedItems(std::move(deleted));
    op.SetAddedItems(std::move(added));
    op.SetPrependedItems(std::move(prepended));
    op.SetAppendedItems(std::move(appended));
    op.SetOrderedItems(std::move(ordered));
    return op;
}

TEST(SdfListOp, ApplyOperationsEditsAWeakerList)
{
    // The "all edits" row shows the order of steps: deleting b gives a c, adding d gives a c d,
    // prepending e gives e a c d, appending a gives e c d a. Reordering by a, e then moves a to
    // the front and lets c and d follow e.
    ListOpCase const cases[] = {
        {"explicit", SdfStringListOp::CreateExplicit({"d", "e"}), {"d", "e"}},
        {"explicit empty", SdfStringListOp::CreateExplicit({}), {}},
        {"no edits", SdfStringListOp(), {"a", "b", "c"}},
        {"prepend moves to the front", edits({}, {}, {"c", "x"}, {}, {}), {"c", "x", "a", "b"}},
        {"append moves to the back", edits({}, {}, {}, {"a", "y"}, {}), {"b", "c", "a", "y"}},
        {"delete, missing ones ignored", edits({"b", "z"}, {}, {}, {}, {}), {"a", "c"}},
        {"add only what is missing", edits({}, {"b", "w"}, {}, {}, {}), {"a", "b", "c", "w"}},
        {"reorder", edits({}, {}, {}, {}, {"c", "a"}), {"c", "a", "b"}},
        {"reorder keeps followers", edits({}, {}, {}, {}, {"c", "b"}), {"a", "c", "b"}},
        {"reorder ignores missing", edits({}, {}, {}, {}, {"q", "c", "a"}), {"c", "a", "b"}},
        {"delete before prepend and append", edits({"a"}, {}, {"c"}, {"a"}, {}), {"c", "b", "a"}},
        {"prepend keeps the first repeat", edits({}, {}, {"x", "y", "x"}, {}, {}), {"x", "y", "a", "b", "c"}},
        {"append keeps the last repeat", edits({}, {}, {}, {"x", "y", "x"}, {}), {"a", "b", "c", "y", "x"}},
        {"all edits", edits({"b"}, {"d"}, {"e"}, {"a"}, {"a", "e"}), {"a", "e", "c", "d"}},
    };
    for (ListOpCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh list because ApplyOperations changes it in place.
        Items items{"a", "b", "c"};
        c.op.ApplyOperations(&items);
        EXPECT_EQ(items, c.expected);
    }
}

TEST(SdfListOp, ExplicitAndEditsExcludeEachOther)
{
    SdfPathListOp op;
    EXPECT_FALSE(op.HasKeys());
    op.SetPrependedItems({SdfPath("/A")});
    EXPECT_FALSE(op.IsExplicit());
    // Setting explicit items drops the prepended ones and folds the repeated /B into one.
    op.SetExplicitItems({SdfPath("/B"), SdfPath("/B")});
    EXPECT_TRUE(op.IsExplicit());
    EXPECT_TRUE(op.GetPrependedItems().empty());
    EXPECT_EQ(op.GetExplicitItems(), SdfPathVector{SdfPath("/B")});
    // Setting any edit list leaves explicit mode again and discards /B.
    op.SetAppendedItems({SdfPath("/C")});
    EXPECT_FALSE(op.IsExplicit());
    EXPECT_TRUE(op.GetExplicitItems().empty());
    EXPECT_EQ(op.GetAppliedItems(), SdfPathVector{SdfPath("/C")});
    // An explicit empty list is still an opinion, so HasKeys is true here although it was false
    // for the new op.
    op.ClearAndMakeExplicit();
    EXPECT_TRUE(op.IsExplicit());
    EXPECT_TRUE(op.HasKeys());
    EXPECT_TRUE(op.GetAppliedItems().empty());
}

} // namespace
} // namespace tq::usd
