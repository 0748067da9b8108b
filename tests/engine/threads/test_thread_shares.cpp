// How jobs are divided among workers: ranges and regions of a pool, and the
// job splits of the older image workers and bands.

#include "engine/threads/types.h"
#include "engine/threads/types_old.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

using tq::quelt::ThreadImageOld;
using tq::quelt::ThreadImageRegionOld;
using tq::quelt::ThreadRegion;
using tq::quelt::ThreadVector;
using tq::quelt::uint2;

namespace {

// A half-open range, begin included and end not. Adjacent shares therefore meet when one's end
// equals the next one's begin, and an empty share has the two equal.
struct Range {
    std::uint32_t begin, end;
    bool operator==(Range const&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print both values
// when a comparison fails.
std::ostream& operator<<(std::ostream& os, Range const& r)
{
    return os << "[" << r.begin << ", " << r.end << ")";
}

// Builds a new worker for each call, so a share depends on the arguments alone and nothing carries
// over from an earlier index. `index` has to be set before setLengthRange(), which picks the share
// by it. Pass `has` to learn what the call returned as well.
Range shareOf(unsigned int length, unsigned int threads, std::uint32_t index, bool* has = nullptr)
{
    ThreadVector worker;
    worker.index = index;
    bool const got = worker.setLengthRange(length, threads);
    if (has)
        *has = got;
    return Range{worker.current, worker.end};
}

} // namespace

TEST(ThreadVector, LengthRangeTable)
{
    struct Case {
        unsigned int length, threads;
        std::vector<Range> shares; // empty ones as [length, length)
    };
    // The remainder goes to the lowest indices, one item each: 10 over 4 is 2 each with 2 left
    // over, so workers 0 and 1 take 3 and workers 2 and 3 take 2. Each case needs as many shares
    // as it has threads, because the loop below indexes `shares` by thread.
    Case const cases[] = {
        {10, 4, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {2, 4, {{0, 1}, {1, 2}, {2, 2}, {2, 2}}},
        {12, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 12}}},
        {7, 1, {{0, 7}}},
        {0, 3, {{0, 0}, {0, 0}, {0, 0}}},
    };
    for (Case const& c : cases) {
        for (std::uint32_t i = 0; i < c.threads; ++i) {
            bool has = false;
            Range const got = shareOf(c.length, c.threads, i, &has);
            EXPECT_EQ(got, c.shares[i]) << c.length << "/" << c.threads << " thread " << i;
            // The returned flag must agree with the range: true for a share with items in it,
            // false for an empty one.
            EXPECT_EQ(has, got.begin != got.end) << c.length << "/" << c.threads << " thread " << i;
        }
    }
    // Starts as true so that the false expected below can only have come from the call.
    bool has = true;
    shareOf(5, 0, 0, &has); // no workers: nobody gets anything
    EXPECT_FALSE(has);
}

TEST(ThreadVector, SharesTileTheLengthInIndexOrder)
{
    // The bounds take in a length of zero, lengths below the thread count, exact multiples and
    // lengths that leave a remainder.
    for (unsigned int length = 0; length <= 40; ++length) {
        for (unsigned int threads = 1; threads <= 9; ++threads) {
            std::uint32_t next = 0;
            for (std::uint32_t i = 0; i < threads; ++i) {
                Range const r = shareOf(length, threads, i);
                // Workers beyond the length get nothing and must not move `next`. With 2 items
                // over 4 threads, indices 2 and 3 are skipped and `next` stays at 2.
                if (r.begin == r.end)
                    continue;
                // Starting exactly where the last non-empty share ended rules out both a gap and
                // an overlap; the check after the loop then proves that the tail is not lost.
                ASSERT_EQ(r.begin, next) << length << "/" << threads << " thread " << i;
                std::uint32_t const n = r.end - r.begin;
                ASSERT_TRUE(n == length / threads || n == length / threads + 1 || (length < threads && n == 1));
                next = r.end;
            }
            ASSERT_EQ(next, length) << length << "/" << threads;
        }
    }
}

namespace {

// The fields of a region worker that setRegion() decides, gathered so that one comparison covers
// them all. (x0, y0) is the first corner of the region and (x1, y1) lies just past the last one.
struct RegionShare {
    std::uint32_t current, end, x, y, x0, y0, x1, y1;
    bool has;
    bool operator==(RegionShare const&) const = default;
};

std::ostream& operator<<(std::ostream& os, RegionShare const& s)
{
    return os << "current " << s.current << " end " << s.end << " at (" << s.x << ", " << s.y << ") region (" << s.x0
              << ", " << s.y0 << ")-(" << s.x1 << ", " << s.y1 << ") has " << s.has;
}

// The mode is checked here and not in the table, so it is also verified for workers that get an
// empty share.
RegionShare regionOf(uint2 origin, uint2 size, unsigned int threads, bool byRows, std::uint32_t index)
{
    ThreadRegion worker;
    worker.index = index;
    bool const has = worker.setRegion(origin, size, threads, byRows);
    EXPECT_EQ(worker.byRows, byRows);
    return RegionShare{worker.current,  worker.end,      worker.x,        worker.y, worker.regionX0,
                       worker.regionY0, worker.regionX1, worker.regionY1, has};
}

} // namespace

TEST(ThreadRegion, RegionTable)
{
    struct Case {
        uint2 origin, size;
        unsigned int threads;
        bool byRows;
        std::uint32_t index;
        RegionShare expected;
    };
    // Expected values read current, end, x, y, x0, y0, x1, y1, has. In pixel mode x and y follow
    // from current: in the 4-wide region at (1, 1), pixel 6 is column 2 of row 1, hence (3, 2). An
    // empty share still gets a position, one row past the region in the 1x1 case. In row mode
    // current and end stay 0, so only the band's corners describe the work.
    Case const cases[] = {
        // Pixels 0-2 from (4, 2) and 3-5 from (4, 3).
        {{4, 2}, {3, 2}, 2, false, 0, {0, 3, 4, 2, 4, 2, 7, 4, true}},
        {{4, 2}, {3, 2}, 2, false, 1, {3, 6, 4, 3, 4, 2, 7, 4, true}},
        // 12 pixels over 5 workers start mid-row: 3 3 2 2 2.
        {{1, 1}, {4, 3}, 5, false, 1, {3, 6, 4, 1, 1, 1, 5, 4, true}},
        {{1, 1}, {4, 3}, 5, false, 2, {6, 8, 3, 2, 1, 1, 5, 4, true}},
        {{1, 1}, {1, 1}, 2, false, 1, {1, 1, 1, 2, 1, 1, 2, 2, false}},
        // Rows: 7 rows over 3 workers give 3 2 2; the band is the region.
        {{2, 0}, {5, 7}, 3, true, 0, {0, 0, 2, 0, 2, 0, 7, 3, true}},
        {{2, 0}, {5, 7}, 3, true, 1, {0, 0, 2, 3, 2, 3, 7, 5, true}},
        {{2, 0}, {5, 2}, 3, true, 2, {0, 0, 2, 2, 2, 2, 7, 2, false}},
        // Row numbers of row mode start at 0 whatever the origin's row.
        {{0, 10}, {4, 4}, 2, true, 1, {0, 0, 0, 2, 0, 2, 4, 4, true}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(regionOf(c.origin, c.size, c.threads, c.byRows, c.index), c.expected)
            << "origin (" << c.origin.x << ", " << c.origin.y << ") size (" << c.size.x << ", " << c.size.y << ") "
            << c.threads << " threads, thread " << c.index << (c.byRows ? " by rows" : " by pixels");
    }
}

// Walking every share pixel by pixel, as a job body does, visits each pixel
// of the region exactly once.
TEST(ThreadRegion, PixelSharesCoverTheRegionOnce)
{
    struct Case {
        uint2 origin, size;
        unsigned int threads;
    };
    // The shapes stress the step to the next row: a width of 1 wraps after each pixel, a single
    // row is cut into 3, 3, 2 and 2, and 4 pixels over 6 workers leave two with nothing.
    Case const cases[] = {{{0, 0}, {7, 5}, 4}, {{3, 9}, {1, 6}, 3}, {{5, 5}, {10, 1}, 4}, {{2, 3}, {2, 2}, 6}};
    for (Case const& c : cases) {
        // A multiset keeps repeated entries, so a pixel visited twice makes the comparison fail; a
        // plain set would hide it.
        std::multiset<std::pair<std::uint32_t, std::uint32_t>> seen;
        for (std::uint32_t i = 0; i < c.threads; ++i) {
            ThreadRegion w;
            w.index = i;
            // The result can be ignored: an empty share has current equal to end, and the loop
            // below does not run.
            w.setRegion(c.origin, c.size, c.threads, false);
            for (; w.current < w.end; ++w.current) {
                seen.insert({w.x, w.y});
                if (++w.x == w.regionX1) {
                    // Back to the left edge of the whole region, not to the column where this
                    // share began. A share that starts in mid-row covers full rows from its second
                    // row on.
                    w.x = w.regionX0;
                    ++w.y;
                }
            }
        }
        // Built from the origin and size alone, without the worker's own arithmetic. Equality
        // therefore rules out missing, repeated and out-of-region pixels at once.
        std::multiset<std::pair<std::uint32_t, std::uint32_t>> all;
        for (std::uint32_t y = 0; y < c.size.y; ++y)
            for (std::uint32_t x = 0; x < c.size.x; ++x)
                all.insert({c.origin.x + x, c.origin.y + y});
        EXPECT_EQ(seen, all) << c.size.x << "x" << c.size.y << " over " << c.threads;
    }
}

// ---- Splits of the older workers ----------------------------------------------------

namespace {

// One older worker's job: a run of passes over the rectangle from start up to, but not including,
// end. `current` is the cursor inside it, and in the tables below `size` equals end minus start.
struct Job {
    std::uint32_t firstPass, passes;
    uint2 current, start, end, size;
};

// Must stand before the Job comparison, which uses it. Templates inside EXPECT_EQ would not find
// it, since they search the namespace of uint2 and not this one; corners are therefore compared
// with == inside EXPECT_TRUE.
bool operator==(uint2 a, uint2 b)
{
    return a.x == b.x && a.y == b.y;
}

std::ostream& operator<<(std::ostream& os, Job const& j)
{
    return os << "pass " << j.firstPass << " x" << j.passes << " cursor (" << j.current.x << ", " << j.current.y
              << ") rect (" << j.start.x << ", " << j.start.y << ")-(" << j.end.x << ", " << j.end.y << ") size ("
              << j.size.x << ", " << j.size.y << ")";
}

bool operator==(Job const& a, Job const& b)
{
    return a.firstPass == b.firstPass && a.passes == b.passes && a.current == b.current && a.start == b.start &&
           a.end == b.end && a.size == b.size;
}

// Writes the fields directly so that a case can place the cursor in the middle of the rectangle,
// as in a job that is partly done.
void load(ThreadImageOld& t, Job const& j)
{
    t.firstPass = j.firstPass;
    t.passes = j.passes;
    t.current = j.current;
    t.start = j.start;
    t.end = j.end;
    t.size = j.size;
}

Job jobOf(ThreadImageOld const& t)
{
    return Job{t.firstPass, t.passes, t.current, t.start, t.end, t.size};
}

} // namespace

TEST(ThreadImageOld, SplitJobTable)
{
    // The state of a newly constructed worker. A refused split must leave the asking worker
    // exactly like this.
    Job const idle{0xFFFFFFFFu, 0, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    struct Case {
        char const* what;
        Job job;
        bool split;
        Job kept, given;
    };
    // With several passes the giver keeps the larger half: of 5 from pass 10 it keeps 10 to 12 and
    // gives 13 and 14. With one pass, rows are cut if more remain than the width: cursor row 4 of
    // 20 leaves 16, so the cut is at 4 + 8 = 12. Otherwise columns are cut at the middle. A cursor
    // at x = 5 of 8 has already passed the left half of its row, so that half starts one row
    // lower, and on the last row there is nothing to give. Width below 4 refuses first, even with
    // 8 rows left.
    Case const cases[] = {
        {"five passes: 3 kept, 2 given over the whole rectangle",
         {10, 5, {3, 2}, {0, 0}, {8, 8}, {8, 8}}, true,
         {10, 3, {3, 2}, {0, 0}, {8, 8}, {8, 8}}, {13, 2, {0, 0}, {0, 0}, {8, 8}, {8, 8}}},
        {"two passes: one each",
         {4, 2, {1, 1}, {1, 1}, {5, 3}, {4, 2}}, true,
         {4, 1, {1, 1}, {1, 1}, {5, 3}, {4, 2}}, {5, 1, {1, 1}, {1, 1}, {5, 3}, {4, 2}}},
        {"more rows than width: the lower half of the remaining rows",
         {7, 1, {3, 4}, {2, 0}, {6, 20}, {4, 20}}, true,
         {7, 1, {3, 4}, {2, 0}, {6, 12}, {4, 12}}, {7, 1, {2, 12}, {2, 12}, {6, 20}, {4, 8}}},
        {"columns, cursor left of the middle: the right half",
         {0, 1, {2, 3}, {0, 0}, {8, 6}, {8, 6}}, true,
         {0, 1, {2, 3}, {0, 0}, {4, 6}, {4, 6}}, {0, 1, {4, 3}, {4, 0}, {8, 6}, {4, 6}}},
        {"columns, cursor right of the middle: the left half from the next row",
         {0, 1, {5, 3}, {0, 0}, {8, 6}, {8, 6}}, true,
         {0, 1, {5, 3}, {4, 0}, {8, 6}, {4, 6}}, {0, 1, {0, 4}, {0, 0}, {4, 6}, {4, 6}}},
        {"narrower than 4 pixels: refused",
         {0, 1, {0, 2}, {0, 0}, {3, 10}, {3, 10}}, false,
         {0, 1, {0, 2}, {0, 0}, {3, 10}, {3, 10}}, idle},
        {"cursor right of the middle on the last row: refused",
         {0, 1, {6, 5}, {0, 0}, {8, 6}, {8, 6}}, false,
         {0, 1, {6, 5}, {0, 0}, {8, 6}, {8, 6}}, idle},
    };
    for (Case const& c : cases) {
        ThreadImageOld self;
        ThreadImageOld other;
        load(self, c.job);
        EXPECT_EQ(self.splitJobWithThread(other), c.split) << c.what;
        // Compared after refusals too, where `kept` equals the original job: a split that fails
        // must not have changed the giver halfway.
        EXPECT_EQ(jobOf(self), c.kept) << c.what;
        EXPECT_EQ(jobOf(other), c.given) << c.what;
    }
}

TEST(ThreadImageRegionOld, ShareJobTable)
{
    constexpr std::uint32_t none = ThreadImageRegionOld::kNoRequest;
    struct Band {
        uint2 start, end, current;
        std::uint32_t slot;
    };
    struct Case {
        char const* what;
        std::uint32_t request; // written into band 0's slot
        uint2 current;         // band 0's cursor; band 0 spans (0, 0)-(10, 8)
        bool split;
        Band band0, band1;
    };
    // Band 1 as created, with no rows and no request; this is what it must still look like when
    // band 0 gives nothing.
    Band const waiting{{0, 0}, {0, 0}, {0, 0}, none};
    // From cursor row 2 to row 8 there are 6 rows, so the cut is at 2 + 3 = 5: band 0 keeps its
    // cursor and ends at row 5, and band 1 starts there with its own index in its slot. In each
    // case band 0's slot ends up empty, whether the request was met or dropped.
    Case const cases[] = {
        {"nobody asked", none, {3, 2}, false, {{0, 0}, {10, 8}, {3, 2}, none}, waiting},
        {"band 1 asked: rows from the middle of what remains", 1, {3, 2}, true,
         {{0, 0}, {10, 5}, {3, 2}, none}, {{0, 5}, {10, 8}, {0, 5}, 1}},
        {"one row left: request dropped", 1, {3, 7}, false, {{0, 0}, {10, 8}, {3, 7}, none}, waiting},
        {"request naming the band itself: dropped", 0, {3, 2}, false, {{0, 0}, {10, 8}, {3, 2}, none}, waiting},
        {"request outside the table: dropped", 9, {3, 2}, false, {{0, 0}, {10, 8}, {3, 2}, none}, waiting},
    };
    for (Case const& c : cases) {
        tq::quelt::ThreadImageRegionSystemT<ThreadImageRegionOld> system;
        tq::quelt::Vector<ThreadImageRegionOld, false>& bands = system.bands;
        ASSERT_TRUE(bands.create(2));
        // shareJob() takes no arguments and the request is only a number, so the bands need their
        // system pointer and index set before the call.
        for (std::uint32_t i = 0; i < 2; ++i) {
            bands[i].system = &system;
            bands[i].index = i;
        }
        ThreadImageRegionOld& b0 = bands[0];
        b0.start = {0, 0};
        b0.end = {10, 8};
        b0.current = c.current;
        b0.shareSlot = c.request;
        EXPECT_EQ(b0.shareJob(), c.split) << c.what;
        for (std::uint32_t i = 0; i < 2; ++i) {
            Band const& want = i == 0 ? c.band0 : c.band1;
            ThreadImageRegionOld const& got = bands[i];
            EXPECT_TRUE(got.start == want.start && got.end == want.end && got.current == want.current)
                << c.what << ", band " << i;
            EXPECT_EQ(got.shareSlot, want.slot) << c.what << ", band " << i;
        }
    }
}

// ---- Sharing a region worker's remaining pixels -------------------------------------

TEST(ThreadRegion, OnShareJobTable)
{
    // Both workers hold shares of the 4-wide region at (2, 1), as setRegion
    // leaves them; the giver then holds [current, end).
    struct Case {
        std::uint32_t current, end;
        unsigned int minimum;
        bool byRows;
        bool shared;
        Range giver, receiver;           // after the call, when shared
        uint2 giverPixel, receiverPixel; // (x, y) of their currents
    };
    // The cut falls after the larger half: 5..8 leaves 3 pixels, so the giver keeps 5 and 6 and
    // the receiver gets 7. In the 4-wide region at (2, 1), pixel 5 is column 1 of row 1, so (3,
    // 2), and pixel 7 is (5, 2). Exactly the minimum is enough: 3..13 holds 10 and is cut at 8.
    Case const cases[] = {
        // 3 left: the giver keeps the middle one, 2 + 1.
        {5, 8, 2, false, true, {5, 7}, {7, 8}, {3, 2}, {5, 2}},
        {0, 4, 0, false, true, {0, 2}, {2, 4}, {2, 1}, {4, 1}},
        {3, 13, 10, false, true, {3, 8}, {8, 13}, {5, 1}, {2, 3}},
        // Refusals: 1 left whatever the minimum, fewer than the minimum, none
        // left, row mode.
        {5, 6, 0, false, false, {}, {}, {}, {}},
        {0, 4, 5, false, false, {}, {}, {}, {}},
        {9, 9, 0, false, false, {}, {}, {}, {}},
        {0, 4, 0, true, false, {}, {}, {}, {}},
    };
    for (Case const& c : cases) {
        ThreadRegion giver;
        ThreadRegion receiver;
        // Set before setRegion(), which chooses the share by index. The receiver starts with
        // pixels 12 to 23 of the 24, so a successful call has to replace a range that is not
        // empty.
        receiver.index = 1;
        giver.setRegion({2, 1}, {4, 6}, 2, c.byRows);
        receiver.setRegion({2, 1}, {4, 6}, 2, c.byRows);
        // In row mode too, so that only the mode refuses.
        giver.current = c.current;
        giver.end = c.end;
        // Taken after current and end were overwritten, so a refusal is measured against the
        // values the call actually saw.
        Range const giverBefore{giver.current, giver.end};
        Range const receiverBefore{receiver.current, receiver.end};
        std::string const what = std::to_string(c.current) + ".." + std::to_string(c.end) + " min " +
                                 std::to_string(c.minimum) + (c.byRows ? " rows" : "");

        EXPECT_EQ(giver.onShareJob(receiver, c.minimum), c.shared) << what;
        if (c.shared) {
            // The extra parentheses keep the preprocessor from reading the comma inside the braces
            // as a separator of macro arguments.
            EXPECT_EQ((Range{giver.current, giver.end}), c.giver) << what;
            EXPECT_EQ((Range{receiver.current, receiver.end}), c.receiver) << what;
            // Only current was moved by hand, while x and y still belong to the start of the
            // original share. The call must work out the giver's position anew as well as the
            // receiver's.
            EXPECT_TRUE((uint2{giver.x, giver.y}) == c.giverPixel) << what;
            EXPECT_TRUE((uint2{receiver.x, receiver.y}) == c.receiverPixel) << what;
        } else {
            EXPECT_EQ((Range{giver.current, giver.end}), giverBefore) << what;
            EXPECT_EQ((Range{receiver.current, receiver.end}), receiverBefore) << what;
        }
    }
}

TEST(ThreadRegion, OnShareJobNeedsAnotherRegionWorker)
{
    ThreadRegion giver;
    // One thread gets all 64 pixels, far above the minimum of 2 used below, so the refusals can
    // only come from who the other worker is.
    giver.setRegion({0, 0}, {8, 8}, 1, false);
    tq::quelt::Thread plain;
    EXPECT_FALSE(giver.onShareJob(plain, 2));
    // Giving to itself would overwrite the giver's own range with the half meant for the receiver.
    EXPECT_FALSE(giver.onShareJob(giver, 2));
    EXPECT_FALSE(plain.onShareJob(giver, 2)); // the base worker has no share to give
    // Checked once after all three refusals: none of them may have taken pixels from the giver.
    EXPECT_EQ((Range{giver.current, giver.end}), (Range{0, 64}));
}
