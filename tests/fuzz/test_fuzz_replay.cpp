// Every input the fuzzers ever kept, replayed through its harness: the seeds
// made from valid files and every input that once broke a reader (a ".note"
// beside such an input says what it broke). A harness aborts on a broken
// invariant, which fails the test.

#include "fuzz/harnesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace quelt_fuzz {

// The harness by its name in test listings.
void PrintTo(Harness const& harness, std::ostream* out)
{
    *out << harness.name;
}

} // namespace quelt_fuzz

namespace {

namespace fsys = std::filesystem;
using quelt_fuzz::Harness;

std::vector<fsys::path> corpus(char const* name)
{
    std::vector<fsys::path> files;
    fsys::path const folder = fsys::path(QUELT_FUZZ_CORPUS_DIR) / name;
    std::error_code ignored;
    for (auto const& entry : fsys::directory_iterator(folder, ignored))
        if (entry.is_regular_file(ignored) && entry.path().extension() != ".note")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> bytes(fsys::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<Harness> {};

TEST_P(FuzzReplay, EveryKeptInputPasses)
{
    Harness const harness = GetParam();
    std::vector<fsys::path> const files = corpus(harness.name);
    ASSERT_FALSE(files.empty()) << "no corpus for " << harness.name;
    for (fsys::path const& file : files) {
        SCOPED_TRACE(file.string());
        std::vector<uint8_t> const input = bytes(file);
        EXPECT_EQ(harness.fuzzOne(input.data(), input.size()), 0);
    }
}

// The empty input and a lone byte are where length checks go wrong first.
TEST_P(FuzzReplay, TinyInputsPass)
{
    Harness const harness = GetParam();
    uint8_t const one[1] = {0};
    EXPECT_EQ(harness.fuzzOne(one, 0), 0);
    EXPECT_EQ(harness.fuzzOne(one, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzReplay, ::testing::ValuesIn(quelt_fuzz::harnesses().begin(),
                                                                  quelt_fuzz::harnesses().end()),
                         [](::testing::TestParamInfo<Harness> const& info) { return std::string(info.param.name); });

} // namespace
