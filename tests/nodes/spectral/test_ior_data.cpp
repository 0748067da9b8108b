/*
 * Checks the built-in optical tables that getIorN and getIorK return by medium name, as rows of
 * wavelength in nm and value. The expected figures are kept as decimal text, and the number of
 * digits in each text sets how closely the table must agree with it. One table-driven test walks
 * the whole list of media through expectTable, which checks row count, order, end wavelengths and
 * the row nearest 550 nm. The other tests compare exact doubles, tables shared between media,
 * names that match nothing, and whether a caller's changes reach a later call. No state passes
 * between the tests, so they can run in any order.
 */
#include "nodes/spectral/ior_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using tq::String;
using tq::ds::Vector;
using tq::math::Vec2d;
using tq::iordata::getIorK;
using tq::iordata::getIorN;

// Half a unit in the last printed digit of a decimal text ("1.52599",
// "6.9658e-09", "247970"): how far a value may lie from what the text shows.
double halfLastDigit(char const* printed)
{
    // "6.9658e-09" splits into a mantissa of 6 characters and an exponent of -9. Four digits
    // follow the point, so the result is 0.5 * 10^(-9 - 4), or 5e-14. Without an exponent, as in
    // "1.52599", the whole text is mantissa and the result is 5e-6.
    char const* exponentAt = std::strpbrk(printed, "eE");
    int const exponent = exponentAt ? std::atoi(exponentAt + 1) : 0;
    std::size_t const mantissaLength = exponentAt ? std::size_t(exponentAt - printed) : std::strlen(printed);
    // The search is bounded by the mantissa's length because the mantissa does not end in a null
    // when an exponent follows.
    char const* point = static_cast<char const*>(std::memchr(printed, '.', mantissaLength));
    // A text without a point has no decimals, so "247970" tolerates 0.5 either way.
    int const decimals = point ? int(mantissaLength - std::size_t(point - printed) - 1) : 0;
    return 0.5 * std::pow(10.0, exponent - decimals);
}

// The text serves twice, as the expected number and as the source of its tolerance, so adding or
// dropping a trailing zero changes how strict the check is.
void expectPrinted(double actual, char const* printed, char const* what)
{
    EXPECT_NEAR(actual, std::strtod(printed, nullptr), halfLastDigit(printed)) << what << " should read " << printed;
}

// What a table shows when printed: its rows, first and last wavelength, and
// the row nearest 550 nm as value and wavelength.
struct Printed {
    // Zero when the medium lacks this table; the four texts are then null pointers and must not be
    // read.
    unsigned rows;
    char const* first;
    char const* last;
    char const* value550;
    char const* at550;
};

struct Medium {
    char const* name;
    Printed n;
    Printed k; // rows 0: the medium has no k table
};

// An empty {} in the k column zero-initialises Printed, which is how a medium without k is
// written. The value at 550 nm comes before its wavelength in each entry, the reverse of the order
// in a table row.
Medium const kMedia[] = {
    {"aluminum", {200, "61.992", "247970", "0.93525", "541.47"}, {200, "61.992", "247970", "6.3099", "541.47"}},
    {"brass", {611, "210", "55555.6", "0.527", "550"}, {611, "210", "55555.6", "2.765", "550"}},
    {"copper", {200, "206.64", "12398", "0.64392", "554.77"}, {200, "206.64", "12398", "2.6639", "554.77"}},
    {"gold", {200, "247.97", "6199.2", "0.43326", "547.79"}, {200, "247.97", "6199.2", "2.3201", "547.79"}},
    {"iron", {49, "188", "1937", "2.95", "549"}, {49, "188", "1937", "2.93", "549"}},
    {"lead", {72, "450", "12000", "1.83", "550"}, {72, "450", "12000", "3.4", "550"}},
    {"mercury", {76, "63.58", "6199.21", "1.62088", "563.56"}, {76, "63.58", "6199.21", "4.7505", "563.56"}},
    {"platinum", {200, "247.97", "12398", "2.0984", "555.18"}, {200, "247.97", "12398", "3.7451", "555.18"}},
    {"silver", {200, "247.97", "12398", "0.14578", "555.18"}, {200, "247.97", "12398", "3.2295", "555.18"}},
    {"titanium", {49, "188", "1937", "2.54", "549"}, {49, "188", "1937", "3.43", "549"}},
    {"bk7", {101, "300", "2500", "1.51893", "542"}, {25, "300", "2500", "6.9658e-09", "546"}},
    {"baf10", {101, "350", "2500", "1.67365", "543.5"}, {21, "350", "2500", "1.7467e-08", "546"}},
    {"soda_lime_green", {101, "320", "4600", "1.52599", "534"}, {105, "320", "4600", "1.169e-06", "550"}},
    {"soda_lime_clear", {101, "310", "4600", "1.52429", "567.4"}, {106, "310", "4600", "2.2e-07", "550"}},
    {"soda_lime_grey", {101, "320", "4600", "1.52599", "534"}, {105, "320", "4600", "4.913e-06", "550"}},
    {"soda_lime_bronze", {101, "320", "4600", "1.52599", "534"}, {105, "320", "4600", "3.725e-06", "550"}},
    {"water", {169, "200", "200000", "1.333", "550"}, {169, "200", "200000", "1.96e-09", "550"}},
    {"acetone", {101, "476.5", "830", "1.36053", "550.7"}, {}},
    {"benzene", {101, "450", "1551", "1.49926", "549.1"}, {}},
    {"cellulose", {101, "436.8", "1052", "1.47213", "547.5"}, {}},
    {"nas21", {101, "436.8", "1052", "1.5753", "547.5"}, {}},
    {"optorez1330", {101, "436.8", "1052", "1.51173", "547.5"}, {}},
    {"pmma", {101, "436.8", "1052", "1.49273", "547.5"}, {}},
    {"polycarbonate", {101, "436.8", "1052", "1.58956", "547.5"}, {}},
    {"polystyrene", {101, "436.8", "1052", "1.59621", "547.5"}, {}},
    {"pvp", {101, "375", "1000", "1.52987", "550"}, {26, "375", "1000", "0.00227814", "550"}},
    {"zeonexE48R", {101, "436.8", "1052", "1.53286", "547.5"}, {}},
    {"diamond", {176, "35.424054", "10000", "2.42086", "563.564"}, {176, "35.424054", "10000", "0", "563.564"}},
    {"germanium", {46, "206.6", "826.6", "5.062", "539.1"}, {46, "206.6", "826.6", "2.318", "539.1"}},
    {"ice", {486, "44.3", "2000000000", "1.311", "550"}, {486, "44.3", "2000000000", "2.289e-09", "550"}},
    {"quartz", {101, "210", "6700", "1.45976", "553.7"}, {}},
    {"salt", {101, "200", "30000", "1.54733", "544.8"}, {}},
    {"sapphire", {101, "200", "5000", "1.77095", "542.5"}, {}},
    {"silicon", {129, "263.8", "826.6", "4.068", "551"}, {129, "263.8", "826.6", "0.006", "551"}},
    {"acetylene", {13, "435.8", "10000", "1.56", "550"}, {13, "435.8", "10000", "0.46", "550"}},
    {"diesel", {304, "260", "55555.6", "1.608", "540"}, {304, "260", "55555.6", "0.277", "540"}},
    {"propane", {13, "435.8", "10000", "1.57", "550"}, {13, "435.8", "10000", "0.53", "550"}},
};

void expectTable(Vector<Vec2d> const& table, Printed const& printed)
{
    // A wrong count leaves this function at once, but the caller goes on to the next table, so one
    // bad medium does not hide the others.
    ASSERT_EQ(table.size(), printed.rows);
    // Must come before front() and back(), which need at least one row, and before the null texts
    // are parsed.
    if (printed.rows == 0)
        return;
    // The returned vector is sized exactly, with no spare room from growth.
    EXPECT_EQ(table.capacity(), table.size());
    expectPrinted(table.front()[0], printed.first, "first wavelength");
    expectPrinted(table.back()[0], printed.last, "last wavelength");
    Vec2d nearest = table.front();
    for (uint64_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            // Strictly greater, so a repeated wavelength fails as well as a descending one.
            EXPECT_GT(table[i][0], table[i - 1][0]) << "row " << i;
        }
        // On a tie the earlier row stays, which is the shorter wavelength in an ascending table.
        if (std::abs(table[i][0] - 550.0) < std::abs(nearest[0] - 550.0))
            nearest = table[i];
    }
    expectPrinted(nearest[0], printed.at550, "wavelength nearest 550 nm");
    expectPrinted(nearest[1], printed.value550, "value nearest 550 nm");
}

TEST(IorData, EveryMediumHasItsRowsRangesAndValueNear550)
{
    for (Medium const& medium : kMedia) {
        SCOPED_TRACE(medium.name);
        {
            // The inner braces end this trace before the k check starts, so a failure names one
            // table.
            SCOPED_TRACE("n");
            expectTable(getIorN(String(medium.name)), medium.n);
        }
        {
            SCOPED_TRACE("k");
            expectTable(getIorK(String(medium.name)), medium.k);
        }
    }
}

// These rows are compared with EXPECT_EQ on doubles, without the tolerance used above, so a table
// entry rounded even in its last digit fails here.
TEST(IorData, TellingFirstAndLastRowsAreExact)
{
    struct Row {
        char const* name;
        bool k;
        bool last;
        Vec2d row;
    };
    Row const rows[] = {
        {"gold", false, false, {247.97, 1.4943}},
        {"gold", false, true, {6199.2, 5.1922}},
        {"gold", true, false, {247.97, 1.9575}},
        {"gold", true, true, {6199.2, 38.728}},
        {"copper", false, false, {206.64, 1.3031}},
        {"bk7", false, false, {300, 1.55277026357}},
        {"bk7", false, true, {2500, 1.48601770957}},
        {"diamond", true, true, {10000, 0.0}},
        {"water", false, false, {200, 1.396}},
        {"water", false, true, {200000, 2.13}},
    };
    for (Row const& r : rows) {
        Vector<Vec2d> const table = r.k ? getIorK(String(r.name)) : getIorN(String(r.name));
        // Ends the whole test on an empty table, since taking its front or back row would be
        // invalid.
        ASSERT_FALSE(table.empty()) << r.name;
        Vec2d const got = r.last ? table.back() : table.front();
        EXPECT_EQ(got[0], r.row[0]) << r.name << (r.k ? " k" : " n") << (r.last ? " last" : " first");
        EXPECT_EQ(got[1], r.row[1]) << r.name << (r.k ? " k" : " n") << (r.last ? " last" : " first");
    }
}

// One formula made the n tables of the three tinted soda-lime glasses; their
// k tables are measured apart.
TEST(IorData, TintedSodaLimeGlassesShareOneNTable)
{
    Vector<Vec2d> const green = getIorN(String("soda_lime_green"));
    for (char const* other : {"soda_lime_grey", "soda_lime_bronze"}) {
        Vector<Vec2d> const n = getIorN(String(other));
        // Equal sizes are required first because the loop indexes both tables with the same i.
        ASSERT_EQ(n.size(), green.size()) << other;
        for (uint64_t i = 0; i < n.size(); ++i) {
            EXPECT_EQ(n[i][0], green[i][0]) << other << " row " << i;
            EXPECT_EQ(n[i][1], green[i][1]) << other << " row " << i;
        }
        Vector<Vec2d> const k = getIorK(String(other));
        Vector<Vec2d> const greenK = getIorK(String("soda_lime_green"));
        ASSERT_EQ(k.size(), greenK.size()) << other;
        // A single differing value is enough; wavelengths are not compared.
        bool kDiffers = false;
        for (uint64_t i = 0; i < k.size(); ++i)
            kDiffers = kDiffers || k[i][1] != greenK[i][1];
        EXPECT_TRUE(kDiffers) << other;
    }
}

TEST(IorData, NamesMatchExactlyAndOthersGiveEmptyTables)
{
    // "path" and "data" select other sources in the node's type input, so they must not name a
    // medium. The rest show that case and a trailing space count.
    for (char const* name : {"Gold", "", "path", "data", "gold ", "GOLD"}) {
        SCOPED_TRACE(name);
        Vector<Vec2d> const n = getIorN(String(name));
        Vector<Vec2d> const k = getIorK(String(name));
        EXPECT_TRUE(n.empty());
        EXPECT_TRUE(k.empty());
        // A name that matches nothing allocates no storage.
        EXPECT_EQ(n.capacity(), 0u);
    }
    // A known medium may also give an empty k table, so an empty k does not prove the name
    // unknown; n tells the two apart.
    EXPECT_TRUE(getIorK(String("pmma")).empty());
    EXPECT_EQ(getIorN(String("pmma")).size(), 101u);
}

TEST(IorData, EachCallGivesItsOwnCopy)
{
    Vector<Vec2d> first = getIorN(String("gold"));
    ASSERT_FALSE(first.empty());
    // Read before the overwrite, so the later comparison is against the original value.
    double const n0 = first[0][1];
    first[0][1] = -1.0;
    // Changes the length as well as a value: storage shared between calls would show up as 201
    // rows or as -1 in the second table.
    first.push_back(Vec2d{1.0, 1.0});
    Vector<Vec2d> const second = getIorN(String("gold"));
    EXPECT_EQ(second.size(), 200u);
    EXPECT_EQ(second[0][1], n0);
}

} // namespace
