/*
 * Converts a single array component between its raw bytes and decimal or true/false text. Both
 * directions switch on the scalar type and reach the bytes through copies, so the type passed in
 * must match what is stored at the pointer. Appending leaves the destination string alone for a
 * type without text. Parsing reports failure by its result, but what a failed parse leaves in the
 * component depends on the type.
 */
#include "core/text/tq_typedtext.h"

#include <cstring>

namespace tq::impl {

namespace {

// Components of caller arrays may sit at any offset: copy, never cast.
template <class T>
T load(void const* p)
{
    // T has to be trivially copyable, and sizeof(T) bytes must be readable at p.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
bool parseInteger(tq::String const& text, void* p)
{
    // The integer parsers store 0 when they fail, and so does the component.
    T v = 0;
    bool const ok = tq::String::parse(text, v, tq::String::Dec);
    // Written whether or not the parse succeeded: a component holding 42 becomes 0 after text that
    // is no number.
    std::memcpy(p, &v, sizeof v);
    return ok;
}

template <class T>
bool parseKeeping(tq::String const& text, void* p)
{
    // These parsers leave the output alone on failure: start from the
    // component's own value so it stays as it was.
    T v = load<T>(p);
    bool const ok = tq::String::parse(text, v);
    std::memcpy(p, &v, sizeof v);
    return ok;
}

} // namespace

// No separator is added, so components 1 and 2 appended in a row read "12"; spacing is up to the
// caller.
bool appendComponentText(tq::String& out, DataType scalar, void const* p)
{
    switch (scalar) {
    case DataType::Bool:
        out += load<unsigned char>(p) != 0 ? "true" : "false";
        return true;
    case DataType::Char:
        // Signed on purpose: the byte 0xFF gives -1 here but 255 under Byte.
        out += tq::String::format(load<signed char>(p), tq::String::Dec);
        return true;
    case DataType::Byte:
        out += tq::String::format(load<unsigned char>(p), tq::String::Dec);
        return true;
    case DataType::Int16:
        out += tq::String::format(load<short>(p), tq::String::Dec);
        return true;
    case DataType::Int32:
        out += tq::String::format(load<int>(p), tq::String::Dec);
        return true;
    case DataType::Int64:
        out += tq::String::format(load<long long>(p), tq::String::Dec);
        return true;
    case DataType::UInt16:
        out += tq::String::format(load<unsigned short>(p), tq::String::Dec);
        return true;
    case DataType::UInt32:
        out += tq::String::format(load<unsigned int>(p), tq::String::Dec);
        return true;
    case DataType::UInt64:
        out += tq::String::format(load<unsigned long long>(p), tq::String::Dec);
        return true;
    case DataType::Float:
        out += tq::String::format(load<float>(p));
        return true;
    case DataType::Double:
        out += tq::String::format(load<double>(p));
        return true;
    default:
        return false;
    }
}

bool parseComponentText(tq::String const& text, DataType scalar, void* p)
{
    switch (scalar) {
    case DataType::Bool: {
        // Goes through unsigned char because a stored byte other than 0 or 1 is not a valid bool
        // object.
        bool v = load<unsigned char>(p) != 0;
        bool const ok = tq::String::parse(text, v);
        // A failed parse writes nothing, so a stored 7, which counts as true, stays 7 instead of
        // becoming 1.
        if (ok) {
            unsigned char const byte = v ? 1 : 0;
            std::memcpy(p, &byte, 1);
        }
        return ok;
    }
    case DataType::Char:
        return parseInteger<signed char>(text, p);
    case DataType::Byte:
        return parseInteger<unsigned char>(text, p);
    case DataType::Int16:
        return parseInteger<short>(text, p);
    case DataType::Int32:
        return parseInteger<int>(text, p);
    case DataType::Int64:
        return parseInteger<long long>(text, p);
    case DataType::UInt16:
        return parseInteger<unsigned short>(text, p);
    case DataType::UInt32:
        return parseInteger<unsigned int>(text, p);
    case DataType::UInt64:
        return parseInteger<unsigned long long>(text, p);
    case DataType::Float:
        return parseKeeping<float>(text, p);
    case DataType::Double:
        return parseKeeping<double>(text, p);
    default:
        // The component keeps its bytes here, unlike after a failed integer parse.
        return false;
    }
}

} // namespace tq::impl
