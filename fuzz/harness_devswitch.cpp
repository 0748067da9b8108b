// The developer render counter's file: whatever it holds, the counter takes
// a number from it and writes that number back as the file's whole text, so
// the next call counts on from there.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/text/tq_string.h"
#include "engine/util/logdev.h"

#include <fstream>
#include <iterator>
#include <string>

namespace quelt_fuzz::devswitch {

namespace {

// What the counter does with a number it reads back: counts on, up to a ceiling.
constexpr unsigned int kLastCounted = 999999;

std::string contents(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    std::string const folder = freshFolder();
    std::string const path = folder + "/idRender.txt";
    putFile(path, data, size);

    tq::String const file(path.c_str());
    unsigned int const id = tq::quelt::util::nextRenderId(file);
    QUELT_FUZZ_CHECK("devswitch", onlyInput(folder, "idRender.txt"));
    QUELT_FUZZ_CHECK("devswitch", contents(path) == std::to_string(id));
    unsigned int const again = tq::quelt::util::nextRenderId(file);
    QUELT_FUZZ_CHECK("devswitch", again == (id <= kLastCounted ? id + 1 : id));
    return 0;
}

} // namespace quelt_fuzz::devswitch
