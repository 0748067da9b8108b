// Buffer values of qsa text: an element type name, the element count in
// brackets and the elements in braces, "vec3f[2]{1 2 3 4 5 6}", or for
// buffers of one-byte components one compressed block between the braces,
// "byte[4]{.1.4.24.789c...}". And the matching of a buffer value to a buffer
// input.
//
// A count comes from a file: the buffer it asks for is refused above the
// size one buffer may have before anything is allocated, and a compressed
// block must unpack to exactly the stated size (its own stated length is
// bounded by the unpacking rules of the core library before it allocates).

#include "quelt_sdk/scenefile/qsa_reader.h"

#include "core/containers/tq_datatype.h"
#include "core/io/tq_compress.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/model/input.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;

namespace {

// Every element type a buffer input can hold under its lower-case name,
// except Null and Ptr: an address means nothing in a file.
ds::HashMap<String, DataType> const& bufferTypes()
{
    static ds::HashMap<String, DataType> const table = [] {
        ds::HashMap<String, DataType> t;
        for (std::uint32_t code = 0; code < dataTypeCount; ++code) {
            auto const type = static_cast<DataType>(code);
            if (type != DataType::Null && type != DataType::Ptr)
                t.set(String(dataTypeName(type)).toLower(true), type);
        }
        return t;
    }();
    return table;
}

template <class T>
bool parseInto(String const& text, unsigned char* dst)
{
    T value{};
    if (!String::parse(text, value, String::Dec))
        return false;
    std::memcpy(dst, &value, sizeof value);
    return true;
}

template <class T>
bool parseRealInto(String const& text, unsigned char* dst)
{
    T value{};
    if (!String::parse(text, value))
        return false;
    std::memcpy(dst, &value, sizeof value);
    return true;
}

// The most bytes one read's buffers may leave zero past the elements their
// lists give: room for a damaged file's short lists, none for a few bytes
// that claim gigabytes.
constexpr std::uint64_t maxZeroFilledBytes = std::uint64_t{64} << 20;

// The blank-separated pieces between a brace group's braces; the lexer has
// made every separator and run of white space a single space.
std::uint64_t pieceCount(String const& elements)
{
    std::uint64_t pieces = 0;
    char const* const text = elements.buf();
    unsigned long const end = elements.len() > 0 ? elements.len() - 1 : 0;
    bool inPiece = false;
    for (unsigned long at = 1; at < end; ++at) {
        bool const blank = text[at] == ' ';
        pieces += !blank && !inPiece;
        inPiece = !blank;
    }
    return pieces;
}

} // namespace

bool QsaParser::buffer(AssignInfo& info)
{
    if (!peek(0).is(Token::Identifier) || !peek(1).is(Token::Brackets) || !peek(2).is(Token::Braces))
        return false;
    auto const* entry = bufferTypes().findNode(peek(0).text.toLower(true));
    if (!entry)
        return false;
    info.valueToken = consume();
    info.countToken = consume();
    info.elementsToken = consume();

    DataType const type = entry->value;
    std::uint64_t const elementSize = dataTypeSize(type);
    std::uint64_t const componentSize = dataTypeElemSize(type);
    DataType const componentType = dataTypeElemType(type);
    String const& name = info.valueToken.text;

    String const countText = info.countToken.text.trimChars("[]");
    bool digits = !countText.isEmpty();
    for (unsigned long i = 0; i < countText.len() && digits; ++i)
        digits = String::isDigit(countText[i]);
    unsigned long long count = 0;
    if (!digits || !String::parse(countText, count, String::Dec))
        parseError("invalid buffer element count: %s", info.countToken.text.buf());
    // Twenty digits or more may have wrapped around 64 bits while parsing.
    if (countText.trimCharsStart("0").len() > 19 || count > maxBufferBytes / elementSize)
        bufferError("Too many elements (%s) for %s buffer, at most %llu bytes are allowed.", countText.buf(),
                    name.buf(), static_cast<unsigned long long>(maxBufferBytes));

    AttrData& v = info.value;
    v.tag = AttrType::Buffer;
    v.payload.buffer.type = type;
    v.payload.buffer.count = count;
    v.payload.buffer.byteSize = count * elementSize;
    std::uint64_t const byteSize = v.payload.buffer.byteSize;
    if (byteSize == 0)
        return true; // whatever the braces hold is ignored

    String const& elements = info.elementsToken.text;
    if (componentSize == 1 && elements.len() > 2 && elements[1] == '.') {
        // Nothing is allocated before the block has unpacked to exactly the
        // size the count gives.
        String error;
        ds::Vector<unsigned char> const bytes = decompress(elements.substring(1, elements.len() - 2), error, byteSize);
        if (bytes.size() != byteSize)
            parseError("%s", error.isEmpty() ? "invalid compressed byte array" : error.buf());
        v.payload.buffer.data = std::malloc(byteSize);
        if (!v.payload.buffer.data)
            bufferError("Cannot allocate %llu bytes for %s[%llu].", static_cast<unsigned long long>(byteSize),
                        name.buf(), count);
        std::memcpy(v.payload.buffer.data, bytes.data(), byteSize);
        return true;
    }

    // Elements too few are zero: the buffer starts zero-filled. A list
    // gives at most one component a piece, and the rest it leaves zero is
    // bounded over the read, before anything is allocated.
    std::uint64_t const listed = pieceCount(info.elementsToken.text) * componentSize;
    std::uint64_t const zeroed = byteSize > listed ? byteSize - listed : 0;
    if (zeroed > maxZeroFilledBytes - m_zeroFilled)
        bufferError("Too few elements for %s[%llu] buffer: the %llu bytes its list leaves zero would take the "
                    "buffers' zero-filled remainders past %llu bytes.",
                    name.buf(), count, static_cast<unsigned long long>(zeroed),
                    static_cast<unsigned long long>(maxZeroFilledBytes));
    m_zeroFilled += zeroed;
    v.payload.buffer.data = std::calloc(byteSize, 1);
    if (!v.payload.buffer.data)
        bufferError("Cannot allocate %llu bytes for %s[%llu].", static_cast<unsigned long long>(byteSize), name.buf(),
                    count);
    auto* data = static_cast<unsigned char*>(v.payload.buffer.data);
    std::uint64_t offset = 0;
    bool allRead = true;
    // The pieces between the braces, blank-separated; the lexer has made
    // every separator and run of white space a single space.
    char const* const text = elements.buf();
    unsigned long const end = elements.len() - 1;
    for (unsigned long at = 1; at < end;) {
        unsigned long stop = at;
        while (stop < end && text[stop] != ' ')
            ++stop;
        if (stop > at) {
            String const piece(text + at, stop - at);
            if (offset > byteSize - componentSize)
                bufferError("Cannot add %s @ index %llu of %s[%llu].", piece.buf(),
                            static_cast<unsigned long long>(offset / componentSize), name.buf(), count);
            allRead = parseElem(piece, componentType, data + offset) && allRead;
            offset += componentSize;
        }
        at = stop + 1;
    }
    if (offset < byteSize)
        logWarning("Too few elements (%llu) for %s[%llu] buffer, remainder set to zero.",
                   static_cast<unsigned long long>(offset / elementSize), name.buf(), count);
    if (!allRead)
        parseError("Failed to read '%s' buffer.", name.buf());
    return true;
}

bool QsaParser::parseElem(String text, DataType type, unsigned char* dst)
{
    switch (type) {
    case DataType::Bool: {
        unsigned char value = 0;
        if (!String::parse(text, value, String::Dec))
            return false;
        dst[0] = value != 0;
        return true;
    }
    case DataType::Char: return parseInto<signed char>(text, dst);
    case DataType::Byte: return parseInto<unsigned char>(text, dst);
    case DataType::Int16: return parseInto<short>(text, dst);
    case DataType::Int32: return parseInto<int>(text, dst);
    case DataType::Int64: return parseInto<long long>(text, dst);
    case DataType::UInt16: return parseInto<unsigned short>(text, dst);
    case DataType::UInt32: return parseInto<unsigned int>(text, dst);
    case DataType::UInt64: return parseInto<unsigned long long>(text, dst);
    case DataType::Float: return parseRealInto<float>(text, dst);
    case DataType::Double: return parseRealInto<double>(text, dst);
    default: return false;
    }
}

void QsaParser::bufferError(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    String const message = String::formatv(format, args);
    va_end(args);
    internalError("BUFFER ERROR", message);
}

// ---- Matching a buffer value to a buffer input -------------------------------------------------------

bool QsaParser::matchBuffer(AssignInfo& info, IInput* input)
{
    DataType const wanted = input->bufferType();
    DataType const given = info.value.payload.buffer.type;
    if (wanted == DataType::Null || wanted == given)
        return true;
    // Points and vectors of three floats are the same bytes.
    if ((wanted == DataType::Vec3f && given == DataType::Pos3f) ||
        (wanted == DataType::Pos3f && given == DataType::Vec3f)) {
        wrongTypeInfo(dataTypeName(given), input);
        info.value.payload.buffer.type = wanted;
        return true;
    }
    // The same layout is taken as it was read, its own element type included.
    if (dataTypeSize(wanted) == dataTypeSize(given) && dataTypeElemSize(wanted) == dataTypeElemSize(given)) {
        wrongTypeWarning(dataTypeName(given), input);
        return true;
    }
    wrongTypeError(dataTypeName(given), input);
    return false;
}

void QsaParser::typeBufferElements(AssignInfo const& info, IInput* input)
{
    if (info.value.tag != AttrType::Buffer || !input->isArrayElement(AttrType::Buffer))
        return;
    IInput* array = input->parent();
    for (unsigned long long i = 0; i < array->inputCount(); ++i) {
        auto* element = dynamic_cast<Input*>(array->inputAt(i));
        if (!element || element->bufferType() != DataType::Null)
            continue;
        AttrData empty = AttrData::of(AttrType::Buffer);
        empty.payload.buffer.type = info.value.payload.buffer.type;
        element->assign(empty);
    }
}

} // namespace tq::quelt_sdk::impl
