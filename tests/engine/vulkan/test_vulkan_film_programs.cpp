// The GPU film and its final-image programs on the CPU device: creation and
// release, the upload slots, adds and merges against host references, the
// cleaning list, and the image programs against the processor's tone
// mappers, regions and the denoiser halves.

#include "engine/camera/tonemapping.h"
#include "engine/camera/tonemapping_colour.h"
#include "engine/vulkan/programgenerateimage.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_buffers.h"
#include "tests/engine/vulkan/kernel_test_support.h"
#include "tests/engine/vulkan/merge_reference.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace vulkan_test;
using tq::quelt::float3;
using tq::quelt::float4;
using tq::quelt::uint2;
using tq::quelt::Vector2d;
using tq::quelt::programVK::QsiGenerateImage;
using tq::quelt::programVK::SensorSamples;
using tq::quelt::vulkan::kStagingFlags;
using tq::quelt::vulkan::liveBufferCount;
using tq::quelt::vulkan::liveMemoryCount;
using tq::quelt::vulkan::VulkanStagingBuffer;

namespace {

namespace ref = merge_reference;

constexpr uint2 kFilm{ref::kWidth, ref::kHeight};
// Records that one upload slot holds. Eight slots make a ring of 8 * 4096 = 32768 records, and a
// test that wants to see a slot used again has to send more than that.
constexpr std::uint32_t kSlotCapacity = 4096;

using FilmPrograms = KernelTest;

// ---- SensorSamples ------------------------------------------------------------------

TEST_F(FilmPrograms, CreateKeepsOnlyTheLatestSizeAndRefusesWhatCoordinatesCannotCarry)
{
    // The live counts are taken before the film exists, so the checks after the inner scope can
    // show that buffers and memory are back where they were.
    std::int64_t const buffers = liveBufferCount(), memory = liveMemoryCount();
    std::int64_t small = 0;
    {
        SensorSamples s(context);
        ASSERT_TRUE(s.create(kSlotCapacity, uint2{5, 3}));
        // The number of buffers one film needs, used below to show that creating again replaces
        // the old buffers. If they piled up, the count after three creations would be higher.
        small = liveBufferCount() - buffers;
        ASSERT_TRUE(s.create(kSlotCapacity, kFilm));
        ASSERT_TRUE(s.create(kSlotCapacity, uint2{5, 3}));
        EXPECT_EQ(liveBufferCount() - buffers, small);
        // Three floats for each pixel, 45 for a 5 by 3 film. The luminance bins are kept for each
        // of the four sub-pixels of a pixel, so one bin has 60 entries.
        EXPECT_EQ(s.xyz.count, 3u * 5 * 3);
        EXPECT_EQ(s.luminances[7].count, 4u * 5 * 3);
        EXPECT_FALSE(s.failed);
        // The mapped pointers are copies of the buffers' host addresses. They have to be set anew
        // with each create, or writes would go to memory that has been released.
        EXPECT_EQ(s.samplesMapped[7], s.samples[7].host.mapped);
        EXPECT_EQ(s.mergedMapped, s.merged.host.mapped);

        // Sub-pixel coordinates travel in 16 bits.
        tq_test::LogCapture log;
        // The greatest side accepted is 32767, whose last sub-pixel coordinate is 2 * 32766 + 1 =
        // 65533. One pixel more is refused on either axis.
        EXPECT_FALSE(s.create(kSlotCapacity, uint2{32768, 1}));
        EXPECT_FALSE(s.create(kSlotCapacity, uint2{1, 32768}));
        EXPECT_TRUE(s.failed);
        // A refused create also drops the film that was there before: the slot pointers become
        // null and the buffer count falls to the starting value.
        EXPECT_EQ(s.samplesMapped[0], nullptr);
        EXPECT_EQ(liveBufferCount(), buffers);
        // A refusal is not final. The same object can be created again with a size that fits, and
        // this film is the one whose release is counted after the scope.
        ASSERT_TRUE(s.create(kSlotCapacity, uint2{32767, 1}));
    }
    EXPECT_EQ(liveBufferCount(), buffers);
    EXPECT_EQ(liveMemoryCount(), memory);
}

// Writes records and bin bytes into the slots in ring order and adds each
// slot as it fills.
void addRecords(SensorSamples& s, std::vector<float4> const& records, std::vector<unsigned char> const& bins)
{
    // Each round copies up to capacity records and their bin bytes, then adds them. With 40000
    // records and a capacity of 4096 there are ten rounds: slots 0 to 7, then 0 again, then slot 1
    // with the last 3136. bins must be as long as records, and a capacity of 0 would never
    // advance.
    std::uint32_t slot = 0;
    for (std::size_t first = 0; first < records.size(); first += s.capacity, slot = (slot + 1) % 8) {
        std::uint32_t const n = std::uint32_t(std::min<std::size_t>(s.capacity, records.size() - first));
        std::memcpy(static_cast<void*>(s.samplesMapped[slot]), &records[first], n * sizeof(float4));
        std::memcpy(static_cast<void*>(s.indexesMapped[slot]), &bins[first], n);
        s.executeAddSamplesProduction(n, slot);
    }
}

float4 record(float x, float y, float z, std::uint32_t x2, std::uint32_t y2)
{
    // The sub-pixel position travels as raw bits in w, y in the upper half and x in the lower: x2
    // = 4 and y2 = 1 give 0x00010004. memcpy keeps the bit pattern, where an assignment would
    // convert the number to a float.
    float4 r{x, y, z, 0.0f};
    std::uint32_t const coords = (y2 << 16) | x2;
    std::memcpy(&r.w, &coords, sizeof coords);
    return r;
}

TEST_F(FilmPrograms, AddsAndBothMergeStagesAgreeWithTheHostReference)
{
    // A film whose every bin of every sub-pixel is one record, with extra
    // empty records so that pixels differ in their sample counts; pixels
    // without samples get no records at all.
    ref::Film film = ref::randomFilm(129);
    // Records, bins and the expected sums are built side by side while film is changed to match,
    // so film can later serve as the reference for the counts, the bins and both merge stages.
    std::vector<float4> records;
    std::vector<unsigned char> bins;
    std::vector<double> wantXyz(3 * ref::kPixels, 0.0);
    for (std::uint32_t y = 0; y < kFilm.y; ++y)
        for (std::uint32_t x = 0; x < kFilm.x; ++x) {
            std::uint32_t const o = y * kFilm.x + x;
            // The random film may hold luminance in pixels whose count is zero. No records are
            // sent for them, so their bins and sub-pixel counts are cleared or the device could
            // not agree with the reference. Here s numbers the sub-pixels: s % 2 is the column, s
            // / 2 the row.
            if (film.counts[o] == 0) {
                for (std::uint32_t s = 0; s < 4; ++s) {
                    for (auto& b : film.bins)
                        b[(2 * y + s / 2) * ref::kWidth2 + 2 * x + s % 2] = 0.0f;
                    film.subCounts[(2 * y + s / 2) * ref::kWidth2 + 2 * x + s % 2] = 0;
                }
                continue;
            }
            // The count becomes 32 to 71, because 4 sub-pixels times 8 bins already take 32
            // records. A count of 45 turns into 32 + 5 = 37; the first sub-pixel then gets 37 - 24
            // = 13 and the other three 8 each.
            film.counts[o] = 32 + film.counts[o] % 40;
            // Eight records a sub-pixel, the empty ones in the first: the
            // pixel's samples fall unevenly.
            for (std::uint32_t s = 0; s < 4; ++s)
                film.subCounts[(2 * y + s / 2) * ref::kWidth2 + 2 * x + s % 2] = s == 0 ? film.counts[o] - 24 : 8;
            for (std::uint32_t s = 0; s < 4; ++s) {
                std::uint32_t const x2 = 2 * x + s % 2, y2 = 2 * y + s / 2;
                for (unsigned k = 0; k < ref::kBins; ++k) {
                    // The bin's value goes into the y component, and x and z get half and double
                    // of it, so a mix-up of components would show in the sums. As a bin receives
                    // one record that is not zero, its value can be compared for exact equality
                    // later.
                    float const v = film.bins[k][y2 * ref::kWidth2 + x2];
                    records.push_back(record(0.5f * v, v, 2.0f * v, x2, y2));
                    bins.push_back(static_cast<unsigned char>(k));
                    wantXyz[3 * o] += 0.5 * v;
                    wantXyz[3 * o + 1] += v;
                    wantXyz[3 * o + 2] += 2.0 * v;
                }
            }
            // These raise the sample count of the pixel's first sub-pixel without changing any
            // sum. For a count of 37 there are five of them, in bins 0 to 4.
            for (std::uint32_t extra = 32; extra < film.counts[o]; ++extra) {
                records.push_back(record(0.0f, 0.0f, 0.0f, 2 * x, 2 * y));
                bins.push_back(static_cast<unsigned char>(extra % ref::kBins));
            }
        }
    // Slots holding no sample's bin add nothing.
    records.push_back(record(5.0f, 5.0f, 5.0f, 0, 0));
    // Bin 255 marks a record to be ignored. Its values of 5 would stand out in sub-pixel (0, 0) if
    // it were added, and its count would be one too high.
    bins.push_back(255);

    SensorSamples s(context);
    ASSERT_TRUE(s.create(kSlotCapacity, kFilm));
    // Adding accumulates into the film, so the film has to be zeroed after create and before the
    // first slot is added.
    s.cleanBuffersPRO(false);
    addRecords(s, records, bins);
    // With more than 32768 records at least one slot has been filled a second time, so the test
    // also covers the reuse of slots.
    ASSERT_GT(records.size(), 8u * kSlotCapacity) << "the ring of slots comes round";

    std::vector<float> const xyz = read(s.xyz);
    // The tolerance is relative for sums above 1 and absolute below, as the device adds floats
    // while the expected sums are kept in double. The counts after it are whole numbers and must
    // match exactly.
    for (std::size_t i = 0; i < xyz.size(); ++i)
        ASSERT_NEAR(xyz[i], wantXyz[i], 1e-4 * std::max(1.0, wantXyz[i])) << i;
    EXPECT_EQ(read(s.numSamplesDone), film.counts);
    EXPECT_EQ(read(s.numSamplesDone2x2), film.subCounts);
    for (unsigned k = 0; k < ref::kBins; ++k)
        EXPECT_EQ(read(s.luminances[k]), film.bins[k]) << "bin " << k;

    std::vector<float> wantMerged(ref::kSubPixels), wantMeasure(ref::kSubPixels);
    ref::referencePrepare(film, wantMerged, wantMeasure);
    // The first stage turns the bins and counts into a merged luminance and an outlier measure for
    // each sub-pixel. The second stage works from these two, so the order of the calls matters.
    s.executeMergeIlluminancesStagePrepare(1.0f, false);
    std::vector<float> const merged = read(s.merged);
    std::vector<float> const measure = read(s.outliers);
    for (std::uint32_t i = 0; i < ref::kSubPixels; ++i) {
        ASSERT_NEAR(merged[i], wantMerged[i], 1e-5f * std::max(1.0f, wantMerged[i])) << i;
        ASSERT_NEAR(measure[i], wantMeasure[i], 1e-5f) << i;
    }
    constexpr std::uint32_t kIterations = 12;
    // The reference filter is fed the device's own output of the first stage, not the reference's,
    // so small differences from that stage do not add to those of the second.
    std::vector<float> const wantFiltered = ref::referenceFilter(film, merged, measure, float(kIterations));
    s.executeMergeIlluminancesStageFilterOutliers(kIterations, false);
    std::vector<float> const filtered = read(s.merged);
    // Counts the sub-pixels the filter altered. Without at least one the comparison would also
    // pass for a filter that does nothing.
    unsigned changed = 0;
    for (std::uint32_t i = 0; i < ref::kSubPixels; ++i) {
        ASSERT_NEAR(filtered[i], wantFiltered[i], 1e-5f * std::max(1.0f, wantFiltered[i])) << i;
        changed += filtered[i] != merged[i];
    }
    EXPECT_GT(changed, 0u) << "the film has outliers to filter";
}

TEST_F(FilmPrograms, CleaningZeroesTheProductionFilmAndNothingElse)
{
    SensorSamples s(context);
    ASSERT_TRUE(s.create(kSlotCapacity, kFilm));
    // Fills a buffer with 7 on the host and then uploads it, so both halves hold a value that
    // cleaning would change. The branch is chosen at compile time because the sample slots hold
    // float4, which cannot be assigned a plain 7.
    auto mark = [&](auto& b) {
        for (std::uint32_t i = 0; i < b.count; ++i)
            if constexpr (std::is_same_v<std::remove_reference_t<decltype(b.host.mapped[i])>, float4>)
                b.host.mapped[i] = float4{7, 7, 7, 7};
            else
                b.host.mapped[i] = 7;
        toDevice(b);
    };
    for (auto& b : s.luminances)
        mark(b);
    mark(s.numSamplesDone);
    mark(s.numSamplesDone2x2);
    mark(s.xyz);
    mark(s.merged);
    mark(s.outliers);
    mark(s.iterations);
    mark(s.samples[3]);
    mark(s.indexes[5]);
    // A non-zero w in one uniform entry, so that the check for 0 below proves cleaning resets it.
    s.uniform.mapped[2] = float4{1, 2, 3, 4};
    s.cleanBuffersPRO(true);

    // Compares as float so that one helper serves float buffers and whole-number counters alike.
    // An empty vector would pass, but the buffers here all have elements.
    auto all = [](auto const& v, float value) {
        return std::all_of(v.begin(), v.end(), [&](auto e) { return float(e) == value; });
    };
    // The luminance bins are checked on both halves: first the host memory as cleaning left it,
    // then the device's values through read.
    for (auto& b : s.luminances) {
        EXPECT_TRUE(all(std::vector<float>(b.host.mapped, b.host.mapped + b.count), 0.0f));
        EXPECT_TRUE(all(read(b), 0.0f));
    }
    EXPECT_TRUE(all(read(s.numSamplesDone), 0.0f));
    EXPECT_TRUE(all(read(s.numSamplesDone2x2), 0.0f));
    EXPECT_TRUE(all(read(s.xyz), 0.0f));
    EXPECT_EQ(s.uniform.mapped[2].w, 0.0f);
    // What cleaning must leave alone: the merge results, the iteration map and the upload slots
    // keep their 7.
    EXPECT_TRUE(all(read(s.merged), 7.0f));
    EXPECT_TRUE(all(read(s.outliers), 7.0f));
    EXPECT_TRUE(all(read(s.iterations), 7.0f));
    std::vector<float4> const slot = read(s.samples[3]);
    EXPECT_EQ(slot.front().x, 7.0f);
    EXPECT_EQ(read(s.indexes[5]).back(), 7u);
}

TEST_F(FilmPrograms, InteractiveSamplesAndTheReconstructionReachTheImage)
{
    SensorSamples s(context);
    ASSERT_TRUE(s.create(kSlotCapacity, kFilm));
    s.cleanBuffersPRO(false);
    // The interactive add takes whole-pixel coordinates, unlike the production one: (4, 1) is
    // looked up below at pixel 1 * width + 4, with no halving.
    s.samplesMapped[2][0] = record(1.0f, 2.0f, 3.0f, 4, 1);
    s.samplesMapped[2][1] = record(1.0f, 1.0f, 1.0f, 4, 1);
    s.samplesMapped[2][2] = float4{9.0f, 9.0f, 9.0f, 0.0f};
    // All bits set in w mark a slot entry without a sample. It is copied as bits because this
    // pattern is a NaN as a float.
    std::uint32_t const empty = 0xFFFFFFFFu;
    std::memcpy(&s.samplesMapped[2][2].w, &empty, sizeof empty);
    // Three entries from slot 2. The two for pixel (4, 1) add up to x = 1 + 1 = 2 and y = 2 + 1 =
    // 3, and the marked one must not be added anywhere.
    s.executeAddSamplesIPR(3, 2);
    std::vector<float> const xyz = read(s.xyz);
    EXPECT_EQ(xyz[3 * (1 * kFilm.x + 4)], 2.0f);
    EXPECT_EQ(xyz[3 * (1 * kFilm.x + 4) + 1], 3.0f);
    // All but three floats of the film are still zero, so the entry with 9s has left no trace.
    EXPECT_EQ(std::count(xyz.begin(), xyz.end(), 0.0f), std::ptrdiff_t(xyz.size() - 3));

    // Pixels not rendered in this pass take the colour of rendered ones.
    VulkanStagingBuffer<float> rgb;
    ASSERT_TRUE(rgb.create(context, 3 * ref::kPixels, kStagingFlags));
    // Pixels whose index divides by 3 belong to pass 0 and hold 0.5; the rest belong to pass 5 and
    // hold -1. If a -1 were left in place or blended in, the result would move away from 0.5.
    for (std::uint32_t i = 0; i < ref::kPixels; ++i) {
        // The pass in which each pixel is rendered: a third in the first.
        s.iterations.host.mapped[i] = (i % 3 == 0) ? 0u : 5u;
        for (std::uint32_t c = 0; c < 3; ++c)
            rgb.host.mapped[3 * i + c] = (i % 3 == 0) ? 0.5f : -1.0f;
    }
    toDevice(s.iterations);
    toDevice(rgb);
    s.executeImageReconstructionFiltered(rgb, 0);
    std::vector<float> const filled = read(rgb);
    for (std::uint32_t i = 0; i < ref::kPixels; ++i)
        ASSERT_NEAR(filled[3 * i], 0.5f, 1e-5f) << i;
}

// ---- QsiGenerateImage ---------------------------------------------------------------

// An operator the programs do not know: its image is the linear one.
class Halving final : public tq::quelt::Tonemapping {
public:
    float3 onCompute(float3 xyz) const override { return {0.5f * xyz.x, 0.5f * xyz.y, 0.5f * xyz.z}; }
};

float3 clamp01(float3 c)
{
    return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)};
}

class ImagePrograms : public FilmPrograms {
protected:
    void SetUp() override
    {
        FilmPrograms::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so without
        // this check the code below would go on with a context that may not have been brought up.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(xyz.create(context, 3 * ref::kPixels, kStagingFlags));
        ASSERT_TRUE(merged.create(context, ref::kSubPixels, kStagingFlags));
        // A fixed seed gives the same film on each run, so a failure can be repeated.
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (std::uint32_t i = 0; i < ref::kPixels; ++i) {
            // The offset of 0.1 keeps the luminance of ordinary pixels far above the 1e-24 limit
            // in expected, so that kDark is the single pixel which takes the dark path.
            float3 const c{0.1f + u(rng), 0.1f + u(rng), 0.1f + u(rng)};
            std::memcpy(&xyz.host.mapped[3 * i], &c, sizeof c);
        }
        for (std::uint32_t i = 0; i < ref::kSubPixels; ++i)
            merged.host.mapped[i] = 3.0f * u(rng);
        // A pixel too dark to rescale, whatever its merged luminance.
        std::fill_n(&xyz.host.mapped[3 * kDark], 3, 1e-25f);
        // Both inputs are uploaded before any image program runs, because the programs read the
        // device's half while expected reads the host's.
        toDevice(xyz);
        toDevice(merged);
        ASSERT_TRUE(images.create(kFilm, xyz, merged));
        ASSERT_TRUE(image.create(kFilm));
    }

    float3 pixelXyz(std::uint32_t o) const
    {
        return {xyz.host.mapped[3 * o], xyz.host.mapped[3 * o + 1], xyz.host.mapped[3 * o + 2]};
    }
    float subPixel(std::uint32_t x2, std::uint32_t y2) const { return merged.host.mapped[y2 * ref::kWidth2 + x2]; }
    // The processor's image of one pixel at a luminance.
    float3 expected(std::uint32_t o, float luminance, tq::quelt::Tonemapping const* tm, float multiplier,
                    bool clamp) const
    {
        // Rescales the pixel's colour so that its luminance becomes luminance * multiplier. With
        // c.y = 0.5, luminance 2 and multiplier 0.9, f is 1.8 and the new y is 0.5 * 2 * 1.8 =
        // 1.8. At or below 1e-24 the factor is 0, which avoids a huge quotient and makes the pixel
        // black.
        float3 const c = pixelXyz(o);
        float const f = c.y > 1e-24f ? multiplier / c.y : 0.0f;
        float3 scaled{c.x * luminance * f, c.y * luminance * f, c.z * luminance * f};
        // The operator works on XYZ, before the change to RGB. A null operator gives the linear
        // image.
        if (tm != nullptr)
            scaled = tm->onCompute(scaled);
        float3 const rgb = tq::quelt::impl::tonemapXyzToRgb(scaled);
        // Left unclamped for the values handed to the denoiser, which may exceed 1.
        return clamp ? clamp01(rgb) : rgb;
    }
    float meanOf(std::uint32_t x, std::uint32_t y) const
    {
        // The luminance that the 1x1 programs give a whole pixel: the plain mean of its four
        // sub-pixels, taken before tone mapping.
        return 0.25f * (subPixel(2 * x, 2 * y) + subPixel(2 * x + 1, 2 * y) + subPixel(2 * x, 2 * y + 1) +
                        subPixel(2 * x + 1, 2 * y + 1));
    }

    // Index of the pixel that SetUp fills with 1e-25, just under the limit in expected.
    static constexpr std::uint32_t kDark = 40;
    VulkanStagingBuffer<float> xyz;
    VulkanStagingBuffer<float> merged;
    // Declared after xyz and merged, the buffers it is created from, so it is destroyed before
    // them.
    QsiGenerateImage images{context};
    Vector2d<float3, true> image;
};

void expectNear(float3 got, float3 want, float tolerance, std::string const& what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST_F(ImagePrograms, EachOperatorAgreesWithTheProcessorsAndAnUnknownOneShowsTheLinearImage)
{
    tq::quelt::Reinhard reinhard;
    reinhard.exposure = 1.3f;
    reinhard.burn = 0.6f;
    tq::quelt::Aces2 aces;
    aces.exposure = 0.8f;
    tq::quelt::FilmicHable filmic;
    filmic.setUncharted2();
    tq::quelt::FalseColor falseColour;
    falseColour.initialize(0.7f, 1.4f);
    Halving unknown;
    // op is what the program is given and reference is what the processor applies. They differ for
    // the unknown operator alone, where null asks for the linear image and not for the halved one.
    struct Case {
        char const* name;
        tq::quelt::Tonemapping const* op;
        tq::quelt::Tonemapping const* reference;
    } const cases[] = {{"Reinhard", &reinhard, &reinhard}, {"ACES", &aces, &aces},
                       {"filmic", &filmic, &filmic},       {"false colour", &falseColour, &falseColour},
                       {"unknown", &unknown, nullptr}};
    constexpr float kMultiplier = 0.9f;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        images.executeFinalImageGenPRO_1x1(image, *c.op, kMultiplier, true);
        for (std::uint32_t y = 0; y < kFilm.y; ++y)
            for (std::uint32_t x = 0; x < kFilm.x; ++x) {
                std::uint32_t const o = y * kFilm.x + x;
                // The 1x1 program is compared at the mean luminance of the pixel. The dark pixel
                // is part of this loop too, and is then looked at again with a tighter tolerance.
                float3 const want = expected(o, meanOf(x, y), c.reference, kMultiplier, true);
                expectNear(image.data[o], want, 2e-5f, std::to_string(o));
            }
        // Black, whatever the merged luminance: the operator's image of zero.
        expectNear(image.data[kDark], expected(kDark, 1000.0f, c.reference, kMultiplier, true), 1e-7f, "dark pixel");
        // For these two the image of zero is exactly black, so no tolerance is given. The other
        // operators are held to their own result for zero.
        if (c.op == &reinhard || c.op == &unknown)
            expectNear(image.data[kDark], float3{0, 0, 0}, 0.0f, "dark pixel");
    }
}

TEST_F(ImagePrograms, FalseColourRunsFromBlackThroughBlueAndYellowToRed)
{
    tq::quelt::FalseColor ramp;
    ramp.initialize(1.0f, 1.0f);
    // Case i occupies pixel i of the first row. Its four sub-pixels get the same luminance, so
    // their mean is that value, and with a multiplier of 1 the ramp sees it unchanged. The cases
    // must not outnumber the film's columns.
    struct Case {
        float y;
        float3 rgb;
    } const cases[] = {{0.0f, {0, 0, 0}}, {0.1f, {0, 0, 1}}, {1.0f, {1, 1, 0}}, {2.0f, {1, 0, 0}}, {5.0f, {1, 0, 0}}};
    // The luminance of each case's pixel is set through its sub-pixels.
    for (std::uint32_t i = 0; i < std::size(cases); ++i)
        for (std::uint32_t s = 0; s < 4; ++s)
            merged.host.mapped[(s / 2) * ref::kWidth2 + 2 * i + s % 2] = cases[i].y;
    // The upload is needed because SetUp has already sent the random luminances to the device.
    toDevice(merged);
    images.executeFinalImageGenPRO_1x1(image, ramp, 1.0f, true);
    for (std::uint32_t i = 0; i < std::size(cases); ++i)
        expectNear(image.data[i], cases[i].rgb, 1e-4f, "luminance " + std::to_string(cases[i].y));
}

TEST_F(ImagePrograms, ARegionIsAllTheGenerationWritesAndTheFinalImageStartsAtZero)
{
    EXPECT_TRUE(std::all_of(images.finalImage.host.mapped, images.finalImage.host.mapped + images.finalImage.count,
                            [](float v) { return v == 0.0f; }));
    std::vector<float> const device = read(images.finalImage);
    EXPECT_TRUE(std::all_of(device.begin(), device.end(), [](float v) { return v == 0.0f; }));

    // The first corner is inside the region and the second is just past it: 24 - 8 = 16 columns
    // and 16 - 8 = 8 rows.
    images.setRegion(uint2{8, 8}, uint2{24, 16});
    EXPECT_EQ(images.regionSize.x, 16u);
    EXPECT_EQ(images.regionSize.y, 8u);
    // With burn at 1 this operator is expected to match the linear image, which is why the
    // references below pass null.
    tq::quelt::Reinhard linear;
    linear.burn = 1.0f;
    // A 4 by 4 grid of weights in which just the middle four count, a quarter each. These cover
    // the pixel's own sub-pixels, so no neighbour takes part and the expected value stays simple.
    float const weights[16] = {0, 0, 0, 0, 0, 0.25f, 0.25f, 0, 0, 0.25f, 0.25f, 0, 0, 0, 0, 0};
    for (bool subPixels : {false, true}) {
        SCOPED_TRACE(subPixels ? "2x2" : "1x1");
        // Starting from -1 shows that the whole image is written: outside the region it must read
        // 0, the value the final image was created with.
        std::fill(image.data, image.data + ref::kPixels, float3{-1, -1, -1});
        if (subPixels)
            images.executeFinalImageGenPRO(image, weights, linear, 1.0f, true);
        else
            images.executeFinalImageGenPRO_1x1(image, linear, 1.0f, true);
        for (std::uint32_t y = 0; y < kFilm.y; ++y)
            for (std::uint32_t x = 0; x < kFilm.x; ++x) {
                bool const inside = x >= 8 && x < 24 && y >= 8 && y < 16;
                float3 const got = image.data[y * kFilm.x + x];
                if (!inside) {
                    ASSERT_EQ(got.x, 0.0f) << x << ", " << y;
                    continue;
                }
                // Central weights of a quarter: the mean of the four clamped
                // sub-pixels.
                std::uint32_t const o = y * kFilm.x + x;
                float3 want{0, 0, 0};
                if (subPixels) {
                    // Each sub-pixel is clamped before the mean is taken. Channel values of 2, 0,
                    // 0 and 0 give 0.25 this way, while averaging first, as the 1x1 program does
                    // with the luminance, would give 0.5.
                    for (std::uint32_t s = 0; s < 4; ++s) {
                        float3 const c = expected(o, subPixel(2 * x + s % 2, 2 * y + s / 2), nullptr, 1.0f, true);
                        want = {want.x + 0.25f * c.x, want.y + 0.25f * c.y, want.z + 0.25f * c.z};
                    }
                } else {
                    want = expected(o, meanOf(x, y), nullptr, 1.0f, true);
                }
                expectNear(got, want, 2e-5f, std::to_string(x) + ", " + std::to_string(y));
            }
    }
}

TEST_F(ImagePrograms, TheDenoiserHalvesRoundTripAtBothResolutions)
{
    tq::quelt::Reinhard linear;
    linear.burn = 1.0f;
    // Bright enough to push values past 1. The check on maxSeen confirms it, as otherwise a
    // clamped image would pass as an unclamped one.
    constexpr float kBright = 4.0f;
    // Unclamped before the denoiser: the host memory the denoiser works on.
    float* const one = images.executeFinalImagePreDenoiserPRO_1x1(linear, kBright, true);
    // The pointer is the buffer's own host memory and not a copy, so what is written through it is
    // what the second half picks up. The 1x1 and 2x2 images have separate buffers, so both
    // pointers can be used side by side.
    ASSERT_EQ(one, images.denoise1x1.host.mapped);
    float* const four = images.executeFinalImagePreDenoiserPRO(linear, kBright, true);
    ASSERT_EQ(four, images.denoise2x2.host.mapped);
    float maxSeen = 0.0f;
    for (std::uint32_t y = 0; y < kFilm.y; ++y)
        for (std::uint32_t x = 0; x < kFilm.x; ++x) {
            std::uint32_t const o = y * kFilm.x + x;
            float3 const want = expected(o, meanOf(x, y), nullptr, kBright, false);
            expectNear(float3{one[3 * o], one[3 * o + 1], one[3 * o + 2]}, want, 1e-4f, "1x1");
            maxSeen = std::max(maxSeen, one[3 * o + 1]);
            for (std::uint32_t s = 0; s < 4; ++s) {
                std::uint32_t const x2 = 2 * x + s % 2, y2 = 2 * y + s / 2;
                // The 2x2 image is stored by rows of sub-pixels, three floats each, not grouped by
                // pixel.
                std::uint32_t const o2 = 3 * (y2 * ref::kWidth2 + x2);
                float3 const want2 = expected(o, subPixel(x2, y2), nullptr, kBright, false);
                expectNear(float3{four[o2], four[o2 + 1], four[o2 + 2]}, want2, 1e-4f, "2x2");
            }
        }
    EXPECT_GT(maxSeen, 1.0f);

    // The denoiser's stand-in here: halve every value in place.
    for (std::uint32_t i = 0; i < images.denoise1x1.count; ++i)
        one[i] *= 0.5f;
    for (std::uint32_t i = 0; i < images.denoise2x2.count; ++i)
        four[i] *= 0.5f;
    float const weights[16] = {0, 0, 0, 0, 0, 0.25f, 0.25f, 0, 0, 0.25f, 0.25f, 0, 0, 0, 0, 0};
    // The second half carries the edited host values into the final image and clamps them there.
    // The weights are passed here as well, but the result expected is simply the pixel's own
    // value, with no tolerance.
    images.executeFinalImagePostDenoiserPRO_1x1(image, weights, true);
    for (std::uint32_t o = 0; o < ref::kPixels; ++o)
        expectNear(image.data[o], clamp01(float3{one[3 * o], one[3 * o + 1], one[3 * o + 2]}), 0.0f, "after 1x1");
    images.executeFinalImagePostDenoiserPRO(image, weights, true);
    for (std::uint32_t y = 0; y < kFilm.y; ++y)
        for (std::uint32_t x = 0; x < kFilm.x; ++x) {
            float3 want{0, 0, 0};
            for (std::uint32_t s = 0; s < 4; ++s) {
                std::uint32_t const o2 = 3 * ((2 * y + s / 2) * ref::kWidth2 + 2 * x + s % 2);
                // The order is the same as without the denoiser: clamp first, then weigh. Values
                // still above 1 after halving would otherwise brighten the mean.
                float3 const c = clamp01(float3{four[o2], four[o2 + 1], four[o2 + 2]});
                want = {want.x + 0.25f * c.x, want.y + 0.25f * c.y, want.z + 0.25f * c.z};
            }
            expectNear(image.data[y * kFilm.x + x], want, 1e-6f, "after 2x2");
        }

    // The film's own image may be the final image's host half: nothing is
    // copied over itself.
    Vector2d<float3, true> own;
    // The borrowed image points into memory that images owns, viewed as packed triples of floats.
    // It must not outlive images, which holds here because own is local to the test.
    own.borrow(reinterpret_cast<float3*>(images.finalImage.host.mapped), kFilm);
    images.executeFinalImagePostDenoiserPRO_1x1(own, weights, true);
    expectNear(own.data[0], clamp01(float3{one[0], one[1], one[2]}), 0.0f, "own image");
}

TEST_F(ImagePrograms, TheInteractiveImageStaysOnTheDeviceUntilRead)
{
    tq::quelt::Reinhard linear;
    linear.burn = 1.0f;
    images.executeImageGenerationIPR(0.5f, linear, true);
    // Element 3 is the red of the second pixel, which cannot be zero on the device. That it still
    // is on the host shows that the interactive path does not copy the result back.
    EXPECT_EQ(images.finalImage.host.mapped[3], 0.0f);
    std::vector<float> const device = read(images.finalImage);
    for (std::uint32_t o = 0; o < ref::kPixels; ++o) {
        float3 const c = pixelXyz(o);
        // The interactive image scales the film's colour by the multiplier directly. It uses
        // neither the merged luminance nor the division by y that expected applies.
        float3 const want = clamp01(tq::quelt::impl::tonemapXyzToRgb({0.5f * c.x, 0.5f * c.y, 0.5f * c.z}));
        expectNear(float3{device[3 * o], device[3 * o + 1], device[3 * o + 2]}, want, 2e-5f, std::to_string(o));
    }
}

} // namespace
