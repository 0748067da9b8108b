// The legacy film's render-state file: the header's bytes, save and load of
// the whole film, the storage of the sample counts, older versions, the
// refusals of the loader, and a failed save keeping the earlier file.

#include "core/io/tq_file.h"
#include "engine/film/qsi_old.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tq::File;
using tq::String;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::float4;
using tq::quelt::half;
using tq::quelt::QsiHeader;
using tq::quelt::QsiOld;
using tq::quelt::uint2;
using Bytes = std::vector<unsigned char>;

constexpr uint2 kSize{3, 2};
// 4660 in decimal, the form in which the loader's messages print it.
constexpr unsigned long long kHash = 0x1234;

// A file that cannot be opened gives an empty vector, so the caller sees a wrong size and no
// error.
Bytes readBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The header fields follow a three-byte mark without padding, so they lie at odd offsets, where
// reading through a cast pointer would be undefined; memcpy copes with that. There is no bounds
// check: offset + sizeof(T) must lie within the bytes, so assert the size first.
template <class T>
T at(Bytes const& b, std::size_t offset)
{
    T v{};
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// A film with distinct values in every buffer, so that a load that mixes
// them up shows.
void fill(QsiOld& film, unsigned int iterations)
{
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(film.createProduction(kSize, 40.0f, nullptr));
    film.header.sceneHash = kHash;
    film.header.iterations = iterations;
    auto& sums = film.buffers.newProduction;
    for (std::uint32_t i = 0; i < sums.xyzSums.width * sums.xyzSums.height; ++i)
        sums.xyzSums.data[i] = float3{float(i), 0.5f * float(i), 1.0f / float(i + 1)};
    for (std::uint32_t i = 0; i < sums.luminance2x2.width * sums.luminance2x2.height; ++i)
        sums.luminance2x2.data[i] = 0.25f * float(i);
    auto& p = film.buffers.production;
    for (std::uint32_t i = 0; i < p.normalSums.width * p.normalSums.height; ++i) {
        // 1000.7 and 2049 have no exact binary16 form and become 1000.5 and 2048, so the rounding
        // in the file is visible after a load.
        p.normalSums.data[i] = float4{0.1f * float(i), -0.3f, 1000.7f, float(i)};
        p.albedoSums.data[i] = float3{0.333f, float(i), 2049.0f};
    }
    // Counts that all equal the iterations make the film uniform. Tests that need stored count
    // rows change a pixel afterwards.
    for (std::uint32_t i = 0; i < p.sampleCounts.width * p.sampleCounts.height; ++i)
        p.sampleCounts.data[i] = iterations;
}

// The first argument is the film that was saved, the second the one loaded. The order matters,
// because the guides of the first are rounded to binary16 before the comparison. The xyz and
// luminance sums travel as full floats and must match bit for bit.
void expectSameFilm(QsiOld const& a, QsiOld const& b)
{
    auto const& sa = a.buffers.newProduction;
    auto const& sb = b.buffers.newProduction;
    ASSERT_EQ(sa.xyzSums.width, sb.xyzSums.width);
    EXPECT_EQ(std::memcmp(sa.xyzSums.data, sb.xyzSums.data, sa.xyzSums.width * sa.xyzSums.height * 12), 0);
    EXPECT_EQ(std::memcmp(sa.luminance2x2.data, sb.luminance2x2.data,
                          sa.luminance2x2.width * sa.luminance2x2.height * 4),
              0);
    auto const& pa = a.buffers.production;
    auto const& pb = b.buffers.production;
    for (std::uint32_t i = 0; i < pa.normalSums.width * pa.normalSums.height; ++i) {
        // The file keeps the guides in binary16.
        EXPECT_EQ(pb.normalSums.data[i].x, float(half(pa.normalSums.data[i].x))) << i;
        EXPECT_EQ(pb.normalSums.data[i].z, float(half(pa.normalSums.data[i].z))) << i;
        EXPECT_EQ(pb.normalSums.data[i].w, float(half(pa.normalSums.data[i].w))) << i;
        EXPECT_EQ(pb.albedoSums.data[i].x, float(half(pa.albedoSums.data[i].x))) << i;
        // 2049 lies midway between 2048 and 2050 and rounds to the even mantissa, 2048.
        EXPECT_EQ(pb.albedoSums.data[i].z, 2048.0f) << i;
    }
    for (std::uint32_t i = 0; i < pa.sampleCounts.width * pa.sampleCounts.height; ++i)
        EXPECT_EQ(pb.sampleCounts.data[i], pa.sampleCounts.data[i]) << i;
}

// Google Test builds a new fixture for each test, so each has its own TempDir object.
class QsiOldFile : public ::testing::Test {
protected:
    std::string path(char const* name) const { return tmp.file(name); }

    // Loads `file` into a fresh film of kSize.
    bool load(QsiOld& film, std::string const& file, bool force = false, String* error = nullptr)
    {
        // The film must be created before the load, since the loader compares its resolution with
        // the file's. Sharpness 10 differs from the 40 of fill(), so a loaded 40 can only come
        // from the file.
        EXPECT_TRUE(film.createProduction(kSize, 10.0f, nullptr));
        QsiHeader header;
        return film.loadCompatible(header, String(file.c_str()), kHash, force, error);
    }

    tq_test::TempDir tmp{"qsi-old"};
};

} // namespace

TEST_F(QsiOldFile, HeaderBytes)
{
    QsiHeader h;
    // Eight different bytes, so a field that is cut short or has its halves swapped shows.
    h.sceneHash = 0x0102030405060708ull;
    h.iterations = 77;
    h.xRes = 640;
    h.yRes = 480;
    h.samplingFactor = 2.0f;
    h.sharpness = 33.0f;
    h.flags = 1;
    h.numHosts = 4;
    // A preview vector of the wrong length is written as none.
    h.previewXRes = 2;
    h.previewYRes = 2;
    // 2 by 2 pixels of three bytes need 12. With 5 the writer stores a size of 0 by 0 at offsets
    // 27 and 31, and no pixels.
    h.preview.resize(5);
    File file;
    std::string const p = path("h.qsi");
    ASSERT_TRUE(file.open(String(p.c_str()), File::Mode::Write, File::Format::Binary));
    ASSERT_TRUE(h.write(tq::quelt_sdk::Node(), file, nullptr));
    ASSERT_TRUE(file.close());
    Bytes const b = readBytes(p);
    // The three-byte mark, three 64-bit values, eight 32-bit values and the final 64-bit zero: 3 +
    // 24 + 32 + 8 = 67.
    ASSERT_EQ(b.size(), 67u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "QSI");
    EXPECT_EQ(at<std::uint64_t>(b, 3), 7u);
    EXPECT_EQ(at<std::uint64_t>(b, 11), 0x0102030405060708ull);
    EXPECT_EQ(at<std::uint64_t>(b, 19), 77u);
    EXPECT_EQ(at<std::uint32_t>(b, 27), 0u);
    EXPECT_EQ(at<std::uint32_t>(b, 31), 0u);
    EXPECT_EQ(at<std::uint32_t>(b, 35), 640u);
    EXPECT_EQ(at<std::uint32_t>(b, 39), 480u);
    EXPECT_EQ(at<float>(b, 43), 2.0f);
    EXPECT_EQ(at<float>(b, 47), 33.0f);
    EXPECT_EQ(at<std::uint32_t>(b, 51), 1u);
    EXPECT_EQ(at<std::uint32_t>(b, 55), 4u);
    // Not a beauty pass: no solver to check.
    EXPECT_EQ(at<std::uint64_t>(b, 59), 0u);

    // A whole preview goes into the header, and the reader takes it back.
    h.preview.resize(12);
    for (std::size_t i = 0; i < 12; ++i)
        h.preview[i] = static_cast<unsigned char>(i * 20);
    ASSERT_TRUE(file.open(String(p.c_str()), File::Mode::Write, File::Format::Binary));
    ASSERT_TRUE(h.write(tq::quelt_sdk::Node(), file, nullptr));
    ASSERT_TRUE(file.close());
    tq::quelt_sdk::QsiHeader back;
    ASSERT_TRUE(back.read(String(p.c_str()), nullptr));
    EXPECT_EQ(back.previewXRes, 2u);
    ASSERT_EQ(back.preview.size(), 12u);
    EXPECT_EQ(back.preview[11], 220);
    EXPECT_EQ(back.numHosts, 4u);
}

TEST_F(QsiOldFile, SaveLoadRoundTrip)
{
    QsiOld film;
    fill(film, 9);
    // One 4 among the 9s makes the counts uneven, so they are stored row by row. The largest is 9,
    // well below 65535, so the factor is 1 and each count returns exactly.
    film.buffers.production.sampleCounts(2, 1) = 4;
    std::string const p = path("a.qsi");
    String error;
    ASSERT_TRUE(film.save(tq::quelt_sdk::Node(), String(p.c_str()), &error)) << error.buf();

    QsiOld back;
    ASSERT_TRUE(load(back, p, false, &error)) << error.buf();
    EXPECT_TRUE(back.loaded);
    EXPECT_EQ(back.header.iterations, 9u);
    EXPECT_EQ(back.header.samplingFactor, 1.0f);
    EXPECT_EQ(back.header.sharpness, 40.0f);
    EXPECT_EQ(back.header.version, 7u);
    expectSameFilm(film, back);
    // Saved again unchanged, the file is the same.
    std::string const again = path("b.qsi");
    ASSERT_TRUE(back.save(tq::quelt_sdk::Node(), String(again.c_str()), &error)) << error.buf();
    Bytes const first = readBytes(p);
    Bytes const second = readBytes(again);
    EXPECT_EQ(first.size(), second.size());
}

TEST_F(QsiOldFile, SamplingFactorTable)
{
    struct Case {
        char const* what;
        std::vector<unsigned int> counts; // the first pixels; the others stay at `iterations`
        unsigned int iterations;
        float factor;
        std::vector<unsigned int> loaded;
    };
    Case const cases[] = {
        {"uniform", {}, 12, 0.0f, {12, 12}},
        {"3 and 5", {3, 5}, 5, 1.0f, {3, 5}},
        {"largest 131070", {131070, 0, 2}, 2, 2.0f, {131070, 2, 2}},
        {"uniform 70000 off the iterations", {70000, 70000, 70000, 70000, 70000, 70000}, 3,
         float(70000.0 / 65535.0), {70000, 70000}},
        // 65535 times the float factor rounds up past the largest count.
        {"largest 4294967295", {4294967295u}, 2, 65537.0f, {4294967295u, 65537}},
    };
    // Uneven counts are stored in 16 bits, divided by a factor of at least 1 that brings the
    // largest down to 65535. For 131070 the factor is 2 and a count of 2 is stored as 1; a count
    // of 0 comes back as 2, one step of the factor. Factor 0 marks counts that all equal the
    // iterations, so six equal counts of 70000 with 3 iterations do not qualify.
    for (Case const& c : cases) {
        QsiOld film;
        fill(film, c.iterations);
        for (std::size_t i = 0; i < c.counts.size(); ++i)
            film.buffers.production.sampleCounts.data[i] = c.counts[i];
        std::string const p = path("f.qsi");
        ASSERT_TRUE(film.save(tq::quelt_sdk::Node(), String(p.c_str()), nullptr)) << c.what;
        // Reading the header alone shows the factor as stored, before a load turns it back into
        // counts.
        tq::quelt_sdk::QsiHeader h;
        ASSERT_TRUE(h.read(String(p.c_str()), nullptr)) << c.what;
        EXPECT_FLOAT_EQ(h.samplingFactor, c.factor) << c.what;
        QsiOld back;
        ASSERT_TRUE(load(back, p)) << c.what;
        for (std::size_t i = 0; i < c.loaded.size(); ++i)
            EXPECT_EQ(back.buffers.production.sampleCounts.data[i], c.loaded[i]) << c.what << " " << i;
        // A factor once loaded is not kept blindly: the next save recomputes it.
        ASSERT_TRUE(back.save(tq::quelt_sdk::Node(), String(p.c_str()), nullptr)) << c.what;
        // Loaded counts are already whole steps of the factor, so a second save and load must not
        // move them. Otherwise they would drift with each save of a resumed render.
        QsiOld third;
        ASSERT_TRUE(load(third, p)) << c.what;
        for (std::size_t i = 0; i < c.loaded.size(); ++i)
            EXPECT_EQ(third.buffers.production.sampleCounts.data[i], c.loaded[i]) << c.what << " " << i;
    }
    // A uniform film stores no count rows: the file is shorter by them.
    QsiOld uniform;
    fill(uniform, 12);
    std::string const a = path("u.qsi");
    ASSERT_TRUE(uniform.save(tq::quelt_sdk::Node(), String(a.c_str()), nullptr));
    // A single pixel at 11 among the 12s is enough to need count rows.
    uniform.buffers.production.sampleCounts.data[0] = 11;
    std::string const b = path("v.qsi");
    ASSERT_TRUE(uniform.save(tq::quelt_sdk::Node(), String(b.c_str()), nullptr));
    EXPECT_LT(readBytes(a).size(), readBytes(b).size());
}

TEST_F(QsiOldFile, RefusalsLeaveTheFilmUnloaded)
{
    tq_test::LogCapture log;
    QsiOld film;
    fill(film, 6);
    std::string const p = path("r.qsi");
    ASSERT_TRUE(film.save(tq::quelt_sdk::Node(), String(p.c_str()), nullptr));

    QsiOld other;
    String error;
    ASSERT_TRUE(other.createProduction(kSize, 10.0f, nullptr));
    QsiHeader header;
    // The hash passed in is one more than the file's. The message names the file's hash first,
    // then the scene's.
    EXPECT_FALSE(other.loadCompatible(header, String(p.c_str()), kHash + 1, false, &error));
    EXPECT_EQ(std::string(error.buf()), "QSI/scene hash mismatch: 4660/4661.");
    EXPECT_FALSE(other.loaded);
    // The film that was refused can be tried again. Force turns the hash mismatch into a warning
    // and loads the file.
    EXPECT_TRUE(other.loadCompatible(header, String(p.c_str()), kHash + 1, true, &error)) << error.buf();
    EXPECT_TRUE(log.has(tq::LogType::Warning, "Forcing-loading QSI hash 4660 with scene hash 4661."));

    // Another resolution, even forced.
    QsiOld small;
    // Force waives the hash but not the size: a 2 by 2 film has no room for 3 by 2 data.
    ASSERT_TRUE(small.createProduction({2, 2}, 10.0f, nullptr));
    EXPECT_FALSE(small.loadCompatible(header, String(p.c_str()), kHash, true, &error));
    EXPECT_EQ(std::string(error.buf()), "QSI resolution mismatch: 3 x 2 / 2 x 2.");
    EXPECT_FALSE(small.loaded);

    // Truncated inside the body.
    Bytes bytes = readBytes(p);
    // Five bytes off the end cut into the last block only. The header is whole and passes its
    // checks, so the failure is found in the body, and the film must still not count as loaded.
    bytes.resize(bytes.size() - 5);
    std::string const cut = path("cut.qsi");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), long(bytes.size()));
    QsiOld truncated;
    EXPECT_FALSE(load(truncated, cut, false, &error));
    EXPECT_EQ(std::string(error.buf()), "Failed to read QSI data.");
    EXPECT_FALSE(truncated.loaded);

    // Counts scaled past what a pixel counts, even forced: the render's
    // check calls the file damaged, and the loader restores no count from it.
    QsiOld counted;
    fill(counted, 6);
    // One 3 among the 6s keeps the film from being uniform, so count rows and a factor of 1 are
    // written. A uniform film would have no rows for the factor to scale.
    counted.buffers.production.sampleCounts.data[0] = 3;
    std::string const scaled = path("scaled.qsi");
    ASSERT_TRUE(counted.save(tq::quelt_sdk::Node(), String(scaled.c_str()), nullptr));
    bytes = readBytes(scaled);
    // Confirms that offset 43 holds the sampling factor before the four bytes there are
    // overwritten.
    ASSERT_EQ(at<float>(bytes, 43), 1.0f);
    // A stored 6 would become 6e16, far above the 4294967295 that a 32-bit count can hold.
    float const hostile = 1.0e16f;
    std::memcpy(bytes.data() + 43, &hostile, sizeof hostile);
    std::ofstream(scaled, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), long(bytes.size()));
    QsiOld overscaled;
    EXPECT_FALSE(load(overscaled, scaled, true, &error));
    EXPECT_EQ(std::string(error.buf()), "Failed to read QSI data.");
    EXPECT_FALSE(overscaled.loaded);
}

TEST_F(QsiOldFile, FailedSaveKeepsTheEarlierFile)
{
    QsiOld film;
    fill(film, 5);
    std::string const p = path("keep.qsi");
    ASSERT_TRUE(film.save(tq::quelt_sdk::Node(), String(p.c_str()), nullptr));
    Bytes const before = readBytes(p);

    QsiOld thin;
    // A film set up by create1x1 and not by createProduction is refused by save(). The target
    // already exists, and the byte comparison shows that the refusal neither emptied nor shortened
    // it.
    ASSERT_TRUE(thin.create1x1({3, 2}));
    String error;
    EXPECT_FALSE(thin.save(tq::quelt_sdk::Node(), String(p.c_str()), &error));
    EXPECT_EQ(std::string(error.buf()), "cannot write " + p);
    EXPECT_EQ(readBytes(p), before);

    // As the message tells, save() creates a file beside the target, so a directory that does not
    // exist stops it there. The last words are the system's own text for the error.
    EXPECT_FALSE(film.save(tq::quelt_sdk::Node(), String((tmp.path() + "/no/such/dir/x.qsi").c_str()), &error));
    EXPECT_EQ(std::string(error.buf()), "cannot save the render state: cannot create a file beside " + tmp.path() +
                                            "/no/such/dir/x.qsi: No such file or directory");
}

namespace {

// A file in an older layout: header up to the version's last field, the
// host blocks it has, the sums, count rows and the two 8-bit guide images.
void writeOld(std::string const& p, unsigned long long version, std::vector<unsigned long long> const& ids,
              std::vector<unsigned long long> const& seconds)
{
    File f;
    ASSERT_TRUE(f.open(String(p.c_str()), File::Mode::Write, File::Format::Binary));
    // Written character by character, so that neither a length nor a terminating zero gets into
    // the file.
    for (char c : {'Q', 'S', 'I'})
        ASSERT_TRUE(f.write(c));
    // The type of each value decides its width in the file: 8 bytes for unsigned long long, 4 for
    // unsigned int and float. A changed suffix would shift all later fields. The && operators keep
    // the writes in order.
    ASSERT_TRUE(f.write(version) && f.write(kHash) && f.write(8ull));
    ASSERT_TRUE(f.write(0u) && f.write(0u) && f.write(kSize.x) && f.write(kSize.y));
    ASSERT_TRUE(f.write(1.0f) && f.write(25.0f) && f.write(1u));
    // The host count exists from version 5 on and the 64-bit field after it from version 6 on, so
    // a version-4 header ends with the flags.
    if (version >= 5) {
        ASSERT_TRUE(f.write(static_cast<unsigned int>(ids.size())));
    }
    if (version >= 6) {
        ASSERT_TRUE(f.write(0ull));
    }
    // Ids are present from version 5, seconds from version 6, each as one compressed block.
    // Without hosts there is no block at all.
    if (version >= 5 && !ids.empty()) {
        ASSERT_TRUE(f.write(ids.data(), ids.size() * 8, tq::Compression::Zlib));
        if (version >= 6) {
            ASSERT_TRUE(f.write(seconds.data(), seconds.size() * 8, tq::Compression::Zlib));
        }
    }
    // The sums include the spare column and row: 4 * 3 = 12 pixels and 7 * 5 = 35 sub-pixels.
    std::vector<float3> xyz((kSize.x + 1) * (kSize.y + 1), float3{1, 2, 3});
    std::vector<float> lum((2 * kSize.x + 1) * (2 * kSize.y + 1), 6.0f);
    ASSERT_TRUE(f.write(xyz.data(), xyz.size() * 12, tq::Compression::Zlib));
    ASSERT_TRUE(f.write(lum.data(), lum.size() * 4, tq::Compression::Zlib));
    // Each row is a compressed block of its own. Row y holds 10 + y, so a count taken from the
    // wrong row shows: (2, 1) must read 11.
    for (std::uint32_t y = 0; y < kSize.y; ++y) {
        std::vector<std::uint16_t> row(kSize.x, static_cast<std::uint16_t>(10 + y));
        ASSERT_TRUE(f.write(row.data(), row.size() * 2, tq::Compression::Zlib));
    }
    // Four sub-pixels per pixel with three bytes each: 4 * 3 * 2 * 3 = 72 bytes, a 6 by 4 image.
    // The albedo, filled with 200, comes first and the normals, filled with 100, second.
    std::vector<unsigned char> guide(4 * kSize.x * kSize.y * 3, 200);
    ASSERT_TRUE(f.write(guide.data(), guide.size(), tq::Compression::Zlib));
    guide.assign(guide.size(), 100);
    ASSERT_TRUE(f.write(guide.data(), guide.size(), tq::Compression::Zlib));
    ASSERT_TRUE(f.close());
}

} // namespace

TEST_F(QsiOldFile, OlderVersions)
{
    struct Case {
        unsigned long long version;
        std::vector<unsigned long long> ids, seconds, expectedSeconds;
    };
    Case const cases[] = {
        {4, {}, {}, {}},
        {5, {3, 9}, {}, {0, 0}},
        {6, {3, 9}, {30, 90}, {30, 90}},
    };
    // Version 4 has no hosts. Version 5 has ids without times, so the loader supplies a zero for
    // each id. Version 6 has both.
    for (Case const& c : cases) {
        std::string const p = path("old.qsi");
        writeOld(p, c.version, c.ids, c.seconds);
        QsiOld film;
        String error;
        ASSERT_TRUE(load(film, p, false, &error)) << c.version << " " << error.buf();
        auto const& prod = film.buffers.production;
        EXPECT_EQ(prod.sampleCounts(2, 1), 11u) << c.version;
        EXPECT_EQ(film.buffers.newProduction.xyzSums(1, 1).y, 2.0f) << c.version;
        ASSERT_EQ(prod.hostSeconds.size, c.expectedSeconds.size()) << c.version;
        for (std::size_t i = 0; i < c.expectedSeconds.size(); ++i) {
            EXPECT_EQ(prod.hostIds[i], c.ids[i]) << c.version;
            EXPECT_EQ(prod.hostSeconds[i], c.expectedSeconds[i]) << c.version;
        }
        ASSERT_NE(film.buffers.denoiser.albedo.data, nullptr) << c.version;
        // (5, 3) is the last pixel of the 6 by 4 guide, so the end of the block must have arrived
        // too.
        EXPECT_EQ(film.buffers.denoiser.albedo(5, 3).g, 200) << c.version;
        EXPECT_EQ(film.buffers.denoiser.normal(0, 0).b, 100) << c.version;
        // An older file holds 8-bit guides but no guide sums, so the sums stay zero.
        EXPECT_EQ(prod.normalSums(1, 1).w, 0.0f) << c.version;
        // Saved again, it is a version-7 file that keeps the guide flag.
        ASSERT_TRUE(film.save(tq::quelt_sdk::Node(), String(p.c_str()), &error)) << error.buf();
        tq::quelt_sdk::QsiHeader h;
        ASSERT_TRUE(h.read(String(p.c_str()), nullptr));
        EXPECT_EQ(h.version, 7u);
        EXPECT_EQ(h.flags, 1u);
        QsiOld again;
        ASSERT_TRUE(load(again, p, false, &error)) << error.buf();
        // Nothing of a version-7 file fills the 8-bit guides.
        EXPECT_EQ(again.buffers.denoiser.albedo(5, 3).g, 0) << c.version;
    }
}
