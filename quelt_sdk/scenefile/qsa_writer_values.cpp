// Numbers, value texts and buffer elements as the qsa writer spells them.
// Fixed decimals would turn 1e-13 into 0 and cut floats short, so every
// number is the shortest text that reads back to the same bits.

#include "quelt_sdk/scenefile/qsa_writer.h"

#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/attrkinds.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;

namespace {

// A plain "inf" or "nan" starts with a letter and would lex as a node name.
// These start with a digit or '-', so they lex as numbers, and the double
// parse reads them back: 1e999 overflows to infinity.
constexpr char kPositiveInfinity[] = "1e999";
constexpr char kNegativeInfinity[] = "-1e999";
constexpr char kNotANumber[] = "-nan";

// The digits of a finite number, NUL-terminated; the end is returned.
template <class T>
char* shortestDigits(char* text, std::size_t size, T v)
{
    std::to_chars_result const r = std::to_chars(text, text + size - 1, v);
    *r.ptr = '\0';
    return r.ptr;
}

template <class T>
void appendShortest(StringIO& out, T v)
{
    if (std::isnan(v)) {
        out += kNotANumber;
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? kPositiveInfinity : kNegativeInfinity;
        return;
    }
    char text[64];
    char* end = shortestDigits(text, sizeof text, v);
    if constexpr (std::is_same_v<T, float>) {
        // Floats are read as a double and then narrowed. For a few values
        // (7.038531e-26 is one) the shortest float digits lie so close to the
        // midpoint between two floats that the two roundings land on the
        // other one; the digits of the float's exact double value never do.
        double read = 0;
        std::from_chars(text, end, read);
        if (static_cast<float>(read) != v)
            shortestDigits(text, sizeof text, static_cast<double>(v));
    }
    out += text;
}

template <class T>
void appendInteger(StringIO& out, void const* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    char text[32];
    std::to_chars_result const r = std::to_chars(text, text + sizeof text - 1, v);
    *r.ptr = '\0';
    out += text;
}

void appendComponent(StringIO& out, DataType component, void const* p)
{
    switch (component) {
    case DataType::Char: appendInteger<signed char>(out, p); return;
    case DataType::Byte:
    case DataType::Bool: appendInteger<unsigned char>(out, p); return;
    case DataType::Int16: appendInteger<short>(out, p); return;
    case DataType::Int32: appendInteger<int>(out, p); return;
    case DataType::Int64: appendInteger<long long>(out, p); return;
    case DataType::UInt16: appendInteger<unsigned short>(out, p); return;
    case DataType::UInt32: appendInteger<unsigned int>(out, p); return;
    case DataType::UInt64: appendInteger<unsigned long long>(out, p); return;
    case DataType::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        appendShortest(out, v);
        return;
    }
    case DataType::Double: {
        double v;
        std::memcpy(&v, p, sizeof v);
        appendShortest(out, v);
        return;
    }
    default:
        // Ptr components never get here (the writer leaves pointer buffers
        // out); a 0 keeps the count of numbers right all the same.
        out += "0";
        return;
    }
}

// The value of a plain-kind input read in its own type, as a value record.
// False when the input's type is not a plain kind or the read fails.
bool readPlain(IInput const* input, AttrData& value)
{
    switch (input->type()) {
#define TQ_QSA_READ_PLAIN(Kind, Type)                     \
    case AttrType::Kind: {                                \
        Type v{};                                         \
        if (!input->get##Kind(v, false, nullptr))         \
            return false;                                 \
        value = AttrData::of(v);                          \
        return true;                                      \
    }
        TQ_SDK_PLAIN_VALUE_KINDS(TQ_QSA_READ_PLAIN)
#undef TQ_QSA_READ_PLAIN
    default: return false;
    }
}

// The definition's default of a plain-kind input; the neutral value of the
// kind when the input has none, as the default getters leave it.
AttrData defaultPlain(IInput const* input)
{
    switch (input->type()) {
#define TQ_QSA_DEFAULT_PLAIN(Kind, Type)                  \
    case AttrType::Kind: {                                \
        Type v{};                                         \
        input->defaultVal##Kind(v);                       \
        return AttrData::of(v);                           \
    }
        TQ_SDK_PLAIN_VALUE_KINDS(TQ_QSA_DEFAULT_PLAIN)
#undef TQ_QSA_DEFAULT_PLAIN
    default: return AttrData();
    }
}

// Vector and matrix components count as changed from 1e-12 on, so values that
// only picked up rounding noise stay out of the file. A NaN always counts.
bool componentsDiffer(AttrData const& a, AttrData const& b, int count)
{
    for (int i = 0; i < count; ++i) {
        double const x = a.payload.reals[i];
        double const y = b.payload.reals[i];
        if (x != y && !(std::fabs(x - y) < 1e-12))
            return true;
    }
    return false;
}

} // namespace

void appendNumber(StringIO& out, double v)
{
    appendShortest(out, v);
}

void appendNumber(StringIO& out, float v)
{
    appendShortest(out, v);
}

String valueText(IInput const* input)
{
    AttrType const type = input->type();
    int const count = componentCount(type);
    AttrData value;
    if (count == 0 || !readPlain(input, value))
        return input->valueToString();

    StringIO text;
    if (type == AttrType::Real) {
        appendShortest(text, value.payload.reals[0]);
        text += 'f';
        return String(text.buf(), text.len());
    }
    text += String(attrTypeName(type)).toLower(true);
    text += '(';
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        appendShortest(text, value.payload.reals[i]);
    }
    text += ')';
    return String(text.buf(), text.len());
}

bool differsFromDefault(IInput const* input)
{
    AttrType const type = input->type();
    switch (type) {
    case AttrType::Bool:
    case AttrType::Int:
    case AttrType::UInt: {
        AttrData value;
        if (!readPlain(input, value))
            return false;
        return value.payload.words[0] != defaultPlain(input).payload.words[0];
    }
    case AttrType::Real: {
        AttrData value;
        if (!readPlain(input, value))
            return false;
        double const v = value.payload.reals[0];
        // Exact: the smallest change of a real is a change. A NaN differs from
        // every default, itself included.
        return !(v == defaultPlain(input).payload.reals[0]);
    }
    case AttrType::String: {
        String value, def;
        if (!input->getString(value, false, nullptr))
            return false;
        input->defaultValString(def);
        return value != def;
    }
    case AttrType::Node: {
        interfaces::INode* node = nullptr;
        return input->getNode(node, false, nullptr) && node != nullptr;
    }
    case AttrType::Buffer: {
        BufRef buffer;
        return input->getBuffer(buffer, false, nullptr) && buffer.ptr && buffer.count != 0;
    }
    default: {
        int const count = componentCount(type);
        AttrData value;
        if (count == 0 || !readPlain(input, value))
            return false;
        return componentsDiffer(value, defaultPlain(input), count);
    }
    }
}

void appendElements(StringIO& out, BufRef const& buffer, unsigned long long first, unsigned long long last)
{
    unsigned long long const size = buffer.typeSize();
    unsigned long long const componentSize = buffer.typeElemSize();
    unsigned long long const components = buffer.typeElemCount();
    unsigned long long const stride = buffer.stride ? buffer.stride : size;
    DataType const component = dataTypeElemType(buffer.type);
    auto const* base = static_cast<unsigned char const*>(buffer.ptr) + buffer.offset;
    for (unsigned long long i = first; i < last; ++i) {
        unsigned char const* element = base + i * stride;
        for (unsigned long long j = 0; j < components; ++j) {
            if (i != 0 || j != 0)
                out += ' ';
            appendComponent(out, component, element + j * componentSize);
        }
    }
}

} // namespace tq::quelt_sdk::impl
