// Feeds random, mutated and truncated bytes to every reader of compressed
// blocks. Nothing here checks values: a reader must either succeed with a
// sane result or fail cleanly, never crash, read out of bounds or allocate
// beyond what its input could hold. Run it under the sanitizer build.

#include "core/io/tq_file.h"

#include "io_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using tq::BufRef;
using tq::Compression;
using tq::DataType;
using tq::File;
using tq::String;
using Bytes = std::vector<unsigned char>;

namespace {

class BlockFuzz : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    // Every reader over one file content, in both formats.
    void feed(Bytes const& bytes)
    {
        std::string const p = dir.file("fuzz");
        tq::test::putFile(p, bytes);
        for (File::Format format : {File::Format::Binary, File::Format::Text}) {
            File f;
            ASSERT_TRUE(f.open(String(p.c_str()), File::Mode::Read, format));
            tq::ds::Vector<unsigned char> out;
            if (f.read(out, Compression::Zlib))
                EXPECT_LE(out.size(), 1032u * bytes.size());
            else
                EXPECT_FALSE(f.ok());

            f.seek(0);
            std::vector<unsigned char> pixels(4 * 16, 0);
            BufRef r;
            r.ptr = pixels.data();
            r.type = DataType::Rgba8;
            r.count = 16;
            f.read(r);

            f.seek(0);
            std::vector<float> floats(6, 0.0f);
            BufRef fr;
            fr.ptr = floats.data();
            fr.type = DataType::Float;
            fr.count = floats.size();
            f.read(fr);

            f.seek(0);
            String s;
            f.read(s);
        }

        tq::ds::Vector<unsigned char> const data = tq::test::toVector(bytes);
        Compression method;
        unsigned long long packed = 0, raw = 0;
        unsigned char* payload = nullptr;
        if (File::decodeRawFileData(data, method, packed, raw, payload)) {
            // The parse vouches for the payload's extent; unpacking must stay in it.
            tq::decompress(payload, packed, false, raw);
        }

        String error;
        tq::decompress(data.data(), data.size(), error, 0);
        tq::decompress(data.data(), data.size(), false, 0);
        tq::decompress(data.data(), data.size(), true, 1ul << 20);
    }

    tq::test::TempDir dir;
};

Bytes validBlock(File::Format format, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes raw(1 + rng() % 3000);
    for (auto& b : raw)
        b = static_cast<unsigned char>(rng() % 7); // compressible
    tq::test::TempDir dir;
    std::string const p = dir.file("block");
    File f;
    f.open(String(p.c_str()), File::Mode::Write, format);
    f.write(raw.data(), raw.size(), Compression::Zlib);
    f.close();
    return tq::test::fileBytes(p);
}

} // namespace

TEST_F(BlockFuzz, RandomBytes)
{
    std::mt19937 rng(20240501);
    for (int round = 0; round < 150; ++round) {
        Bytes bytes(rng() % 200);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rng());
        // Half the inputs start like a block so the readers get past the dots.
        if (round % 2 == 0 && bytes.size() >= 3) {
            bytes[0] = '.';
            bytes[1] = '1';
            bytes[2] = '.';
        }
        feed(bytes);
    }
}

TEST_F(BlockFuzz, TruncatedBlocks)
{
    for (File::Format format : {File::Format::Binary, File::Format::Text}) {
        Bytes const block = validBlock(format, format == File::Format::Binary ? 1 : 2);
        ASSERT_GT(block.size(), 21u);
        for (size_t n = 0; n < block.size(); n += 1 + n / 16)
            feed(Bytes(block.begin(), block.begin() + n));
        feed(block);
    }
}

TEST_F(BlockFuzz, MutatedBlocks)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 120; ++round) {
        File::Format const format = round % 2 ? File::Format::Text : File::Format::Binary;
        Bytes block = validBlock(format, round);
        int const flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            size_t const at = rng() % block.size();
            // Aim at the header half of the time: lengths are what drive allocations.
            size_t const where = (rng() % 2) ? at % std::min<size_t>(block.size(), 21) : at;
            block[where] = static_cast<unsigned char>(rng());
        }
        feed(block);
    }
}
