// The embedded raster of standard-time offsets: its telling points, the
// geometry of its cells, input that no place has, and its one expansion.

#include "nodes/location/utc_offset.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using tq::utcoffset::cellOf;
using tq::utcoffset::kCells;
using tq::utcoffset::kRows;
using tq::utcoffset::lookup;

double const kNaN = std::numeric_limits<double>::quiet_NaN();
double const kInf = std::numeric_limits<double>::infinity();

std::uint32_t columnOf(double latitude, double longitude)
{
    return cellOf(latitude, longitude) / kRows;
}

std::uint32_t rowOf(double latitude, double longitude)
{
    return cellOf(latitude, longitude) % kRows;
}

TEST(UtcOffsetRaster, TellingPointsGiveTheirStandardOffsets)
{
    struct Case {
        char const* place;
        double latitude, longitude, hours;
    };
    Case const cases[] = {
        {"Barcelona", 41.3870165, 2.170094, 1},
        {"Madrid", 40.41539, -3.707425, 1},
        {"Minneapolis", 44.9778, -93.265, -6},
        {"Delhi", 28.6, 77.2, 5.5},
        {"Kathmandu", 27.7, 85.3, 5.75},
        {"Adelaide", -34.93, 138.6, 9.5},
        {"Nuku'alofa", -21.13, -175.2, 13},
        {"Chatham Islands", -43.95, -176.55, 12.75},
        // At sea: the nautical zone, and +12 west of the date line to 172.5 W.
        {"mid-Atlantic", 0, -30, -2},
        {"mid-Pacific", 0, -175, 12},
    };
    for (Case const& c : cases)
        EXPECT_EQ(lookup(c.latitude, c.longitude), c.hours) << c.place;
}

// Pairs of places a few kilometres to either side of a zone border, chosen
// where borders run through countries or bend away from the straight line
// between zone centres: a raster that draws borders halfway between zone
// points gives Evansville Eastern time and Goiania Cuiaba's offset.
TEST(UtcOffsetRaster, PlacesEitherSideOfARealBorderReadTheirOwnZone)
{
    struct Case {
        char const* place;
        double latitude, longitude, hours;
    };
    Case const cases[] = {
        {"Spain at Badajoz", 38.88, -6.92, 1},
        {"Portugal at Elvas", 38.88, -7.16, 0},
        {"Spain at the Minho", 42.0, -8.05, 1},
        {"Portugal at the Minho", 42.0, -8.3, 0},
        {"Nepal at Birgunj", 27.05, 84.88, 5.75},
        {"India at Raxaul", 26.9, 84.85, 5.5},
        {"Indiana, Starke County (Central)", 41.3, -86.62, -6},
        {"Indiana, Pulaski County (Eastern)", 41.05, -86.6, -5},
        {"Indiana, Evansville (Central)", 37.97, -87.57, -6},
        {"Indiana, Terre Haute (Eastern)", 39.47, -87.35, -5},
        {"Illinois across from Terre Haute", 39.6, -87.7, -6},
        {"Broken Hill, New South Wales", -31.95, 141.45, 9.5},
        {"New South Wales east of Broken Hill", -32.0, 141.9, 10},
        {"Texas, Van Horn (Central)", 31.04, -104.83, -6},
        {"Texas, El Paso (Mountain)", 31.76, -106.44, -7},
        {"North Dakota, Dickinson (Mountain)", 46.88, -102.79, -7},
        {"Quintana Roo", 18.65, -88.6, -5},
        {"Campeche", 19.0, -89.3, -6},
        {"Goias, Goiania", -16.7, -49.25, -3},
        {"Mato Grosso, Cuiaba", -15.6, -56.1, -4},
        {"Congo, Kisangani", 0.52, 25.2, 2},
        {"Congo, Kinshasa", -4.32, 15.31, 1},
        {"Bali", -8.65, 115.2, 8},
        {"Java across the Bali Strait", -8.2, 114.35, 7},
    };
    for (Case const& c : cases)
        EXPECT_EQ(lookup(c.latitude, c.longitude), c.hours) << c.place;
}

TEST(UtcOffsetRaster, PlacesFallInTheirCells)
{
    // Rows: the equator in row 1649, the south pole in row 0; the north pole
    // is row 3298, one past its column, so it reads the next column's first.
    EXPECT_EQ(rowOf(0, 0), 1649u);
    EXPECT_EQ(rowOf(-90, 0), 0u);
    EXPECT_EQ(cellOf(90, 0), (columnOf(0, 0) + 1) * kRows);
    // Columns: one turn from -168.08443 degrees, so both ends of the date
    // line share a column and the band west of column 0 wraps to the end.
    struct Case {
        double longitude;
        std::uint32_t column;
    };
    Case const columns[] = {
        {-180, 4351}, {180, 4351}, {-175.2, 4411}, {-168.08443, 0}, {-168.08443 - 1e-9, 4499},
        {191.9, 4499}, {-168.08443 + 360, 0}, {-175.2 - 720, 4411}, // whole turns
    };
    for (Case const& c : columns)
        EXPECT_EQ(columnOf(0, c.longitude), c.column) << c.longitude;
    EXPECT_EQ(lookup(-21.13, -175.2), lookup(-21.13, -175.2 + 360));
}

TEST(UtcOffsetRaster, InputNoPlaceHasStillReadsInsideTheRaster)
{
    double const odd[] = {kNaN, kInf, -kInf, 1e300, -1e300, 1e-320};
    for (double latitude : odd) {
        for (double longitude : odd) {
            EXPECT_LT(cellOf(latitude, longitude), kCells) << latitude << " " << longitude;
            EXPECT_LT(cellOf(latitude, 2.0), kCells) << latitude;
            EXPECT_LT(cellOf(41.0, longitude), kCells) << longitude;
        }
    }
    // Within the node's limits every place reads a cell, the corners too.
    for (double latitude : {-90.0, -89.99, 0.0, 89.99, 90.0})
        for (double longitude : {-180.0, -179.99, 0.0, 179.99, 180.0})
            EXPECT_LT(cellOf(latitude, longitude), kCells);
    EXPECT_EQ(cellOf(kNaN, kNaN), 0u);
}

TEST(UtcOffsetRaster, EveryCellHoldsAStandardOffset)
{
    tq::ds::Vector<unsigned char> const& raster = utcData();
    ASSERT_EQ(raster.size(), 14841000u);
    for (std::uint64_t i = 0; i < raster.size(); i += 997) {
        double const hours = (raster[i] - 126) * 0.125;
        ASSERT_GE(hours, -11) << i;
        ASSERT_LE(hours, 14) << i;
    }
}

// Run in a process of its own (each test is), so this is the first use.
TEST(UtcOffsetRaster, AFirstUseFromManyThreadsExpandsOnce)
{
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<unsigned char const*> seen(kThreads, nullptr);
    std::vector<double> offsets(kThreads, 0.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            offsets[t] = lookup(41.3870165, 2.170094);
            seen[t] = utcData().data();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], utcData().data()) << t; // one raster for all
        EXPECT_EQ(offsets[t], 1.0) << t;
    }
    EXPECT_EQ(utcData().size(), 14841000u);
}

} // namespace
