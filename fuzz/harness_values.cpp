// Typed values read from a file, in the binary and the text format. The
// input is a small recipe and the file content:
//   byte 0      bit 0: the format (1 binary, 0 text); bits 1-3: recipe length r
//   bytes 1..r  the reads, one byte each (see read())
//   the rest    the file
// Every read either succeeds or fails with the file's error set; none may
// write past the value it was given or allocate more than the file holds.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_datatype.h"
#include "core/io/tq_file.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringio.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quelt_fuzz::values {

namespace {

constexpr unsigned long long kMaxRatio = 1032;

// The element types a typed-array read is tried with: one-byte elements (the
// compressed-block path), every component width, and wide composites.
constexpr tq::DataType kArrayTypes[] = {
    tq::DataType::Byte,  tq::DataType::Rgba8, tq::DataType::Int16, tq::DataType::Float,
    tq::DataType::Double, tq::DataType::Vec3f, tq::DataType::Mat4d, tq::DataType::Bool,
};
constexpr uint64_t kArrayCount = 16;

template <class T>
void readValue(tq::File& file)
{
    T value{};
    if (!file.read(value))
        QUELT_FUZZ_CHECK("values", !file.ok() || file.eof());
}

void read(tq::File& file, uint8_t op, unsigned long long fileSize)
{
    // Seeking past the end is allowed; reading past it is not.
    unsigned long long const limit = std::max(file.pos(), fileSize);
    switch (op % 20) {
    case 0: {
        tq::String text;
        if (file.read(text))
            QUELT_FUZZ_CHECK("values", text.len() <= fileSize);
        break;
    }
    case 1: readValue<char>(file); break;
    case 2: readValue<bool>(file); break;
    case 3: readValue<int>(file); break;
    case 4: readValue<long long>(file); break;
    case 5: readValue<unsigned long long>(file); break;
    case 6: readValue<float>(file); break;
    case 7: readValue<double>(file); break;
    case 8: readValue<tq::math::VecT<3, double>>(file); break;
    case 9: readValue<tq::math::QuatT<double>>(file); break;
    case 10: readValue<tq::math::RgbaT<double>>(file); break;
    case 11: readValue<tq::math::MatT<3, double>>(file); break;
    case 12: readValue<tq::math::MatT<4, double>>(file); break;
    case 13:
    case 14: {
        tq::ds::Vector<unsigned char> bytes;
        tq::Compression const method = op % 20 == 13 ? tq::Compression::Zlib : tq::Compression::None;
        if (file.read(bytes, method))
            QUELT_FUZZ_CHECK("values", bytes.size() <= kMaxRatio * fileSize + 64);
        else
            QUELT_FUZZ_CHECK("values", !file.ok());
        break;
    }
    case 15: {
        tq::DataType const type = kArrayTypes[(op / 20) % std::size(kArrayTypes)];
        uint64_t const elementSize = tq::dataTypeSize(type);
        // A guard byte after the array shows a read that ran past it.
        std::vector<unsigned char> storage(elementSize * kArrayCount + 1, 0);
        storage.back() = 0xA5;
        tq::BufRef buffer;
        buffer.ptr = storage.data();
        buffer.type = type;
        buffer.count = kArrayCount;
        file.read(buffer);
        QUELT_FUZZ_CHECK("values", storage.back() == 0xA5);
        break;
    }
    case 16: {
        tq::StringIO text;
        if (file.read(text))
            QUELT_FUZZ_CHECK("values", text.len() <= fileSize);
        break;
    }
    case 17:
        if (file.format() == tq::File::Format::Text)
            QUELT_FUZZ_CHECK("values", file.read().len() <= fileSize);
        break;
    case 18:
        (void)file.peek();
        (void)file.skip(op / 20);
        return;
    case 19:
        (void)file.seek(op / 20);
        return;
    }
    QUELT_FUZZ_CHECK("values", file.pos() <= limit);
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    LogCount const log;
    bool const binary = (data[0] & 1) != 0;
    size_t const recipeLength = std::min<size_t>((data[0] >> 1) & 7, size - 1);
    uint8_t const* const recipe = data + 1;
    uint8_t const* const content = recipe + recipeLength;
    size_t const contentSize = size - 1 - recipeLength;

    std::string const path = freshFolder() + "/values";
    putFile(path, content, contentSize);

    tq::File file;
    QUELT_FUZZ_CHECK("values", file.open(tq::String(path.c_str()), tq::File::Mode::Read,
                                         binary ? tq::File::Format::Binary : tq::File::Format::Text));
    QUELT_FUZZ_CHECK("values", file.len() == contentSize);
    // An empty recipe still reads something: the compressed block, the
    // reader the other values build on.
    if (recipeLength == 0)
        read(file, 13, contentSize);
    for (size_t i = 0; i < recipeLength; ++i)
        read(file, recipe[i], contentSize);
    file.close();
    return 0;
}

} // namespace quelt_fuzz::values
