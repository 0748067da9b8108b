// Typed arrays through files: one-byte components as one compressed block (or
// raw bytes), wider components as raw little-endian values in the binary form
// and as blank-separated numbers otherwise.

#include "core/io/tq_file_impl.h"

#include "core/text/tq_typedtext.h"

#include <cstring>

namespace tq {

namespace impl {

// Moves arrays described by a BufRef between memory and a file. Both directions first run
// checkBufRef, which refuses a null pointer, a zero count or a zero size and works out the element
// and component sizes the loops step by. One-byte components can travel as a single block, while
// wider ones travel as raw values in binary mode and as number tokens in text mode. The stride
// matters on the memory side alone: gaps between elements are not written to the file, and a read
// leaves them untouched.
bool File::checkBufRef(BufRef& buffer, unsigned long& typeSize, unsigned long& typeElemSize,
                       unsigned long& typeElemCount)
{
    typeSize = 0;
    typeElemSize = 0;
    typeElemCount = 0;
    if (!buffer.ptr) {
        setError("BufRef 'ptr' is null.");
        return false;
    }
    if (buffer.count == 0) {
        setError("BufRef 'count' is zero.");
        return false;
    }
    typeSize = buffer.typeSize();
    if (typeSize == 0) {
        setError("BufRef typeSize is zero.");
        return false;
    }
    typeElemSize = buffer.typeElemSize();
    if (typeElemSize == 0) {
        setError("BufRef typeElemSize is zero.");
        return false;
    }
    // A 12-byte element with 4-byte components gives 12 / 4 = 3.
    typeElemCount = typeSize / typeElemSize;
    // A stride of 0 means packed elements. Filling it in here lets the code after this call
    // compare stride with size and step by it.
    if (buffer.stride == 0)
        buffer.stride = typeSize;
    return true;
}

bool File::writeBufRef(BufRef buffer, bool compressed)
{
    if (!checkWrite())
        return false;
    unsigned long size = 0;
    unsigned long elemSize = 0;
    unsigned long elemCount = 0;
    if (!checkBufRef(buffer, size, elemSize, elemCount))
        return false;
    // The offset counts bytes, since it is added to a byte pointer.
    auto const* base = static_cast<unsigned char const*>(buffer.ptr) + buffer.offset;

    if (elemSize == 1) {
        unsigned long long const total = size * buffer.count;
        unsigned char const* bytes = base;
        ds::Vector<unsigned char> gathered;
        // writeBlock needs one unbroken run, so spaced elements are gathered first: with size 3,
        // stride 4 and count 2, bytes 0-2 and 4-6 become 6 packed bytes.
        if (buffer.stride != size) {
            gathered.resize(total);
            for (unsigned long long i = 0; i < buffer.count; ++i)
                std::memcpy(gathered.data() + i * size, base + i * buffer.stride, size);
            bytes = gathered.data();
        }
        // The compressed flag matters only here; wider components are written the same way with or
        // without it.
        return writeBlock(bytes, total, compressed ? Compression::Zlib : Compression::None);
    }

    if (binaryWrite()) {
        // Components go out in the host's order, as every binary value does:
        // packed elements already are those bytes, in one piece.
        if (buffer.stride == size)
            return writeInternal(base, size * buffer.count);
        for (unsigned long long i = 0; i < buffer.count; ++i) {
            unsigned char const* element = base + i * buffer.stride;
            for (unsigned long j = 0; j < elemCount; ++j) {
                if (!writeInternal(element + j * elemSize, elemSize))
                    return false;
            }
        }
        return true;
    }

    DataType const scalar = dataTypeElemType(buffer.type);
    bool ok = true;
    tq::String text;
    for (unsigned long long i = 0; i < buffer.count; ++i) {
        unsigned char const* element = base + i * buffer.stride;
        for (unsigned long j = 0; j < elemCount; ++j) {
            // The blank goes before every component but the first of the array, so none trails.
            // Two arrays written in a row need a separator from the caller.
            text = (i != 0 || j != 0) ? tq::String(" ") : tq::String();
            if (!appendComponentText(text, scalar, element + j * elemSize)) {
                setError(tq::String::format("Invalid typeElemType: %s", dataTypeName(scalar)));
                // An unsupported component does not stop the loop, but the result stays false; a
                // failed write ends it at once.
                ok = false;
            }
            if (!text.isEmpty() && !writeInternal(text.buf(), text.len()))
                return false;
        }
    }
    return ok;
}

bool File::readBufRef(BufRef& caller)
{
    if (!checkRead())
        return false;
    // checkBufRef may fill in the stride, so it works on a copy and the caller's BufRef keeps its
    // fields.
    BufRef buffer = caller;
    unsigned long size = 0;
    unsigned long elemSize = 0;
    unsigned long elemCount = 0;
    if (!checkBufRef(buffer, size, elemSize, elemCount))
        return false;
    auto* base = static_cast<unsigned char*>(buffer.ptr) + buffer.offset;

    if (elemSize == 1) {
        // The first byte picks the path: a dot opens the prefix of a compressed block, which
        // carries its own lengths, and anything else counts as raw bytes.
        if (peek() == '.') {
            ds::Vector<unsigned char> bytes;
            // A block that does not hold exactly the caller's elements is
            // refused: filling part of the array would pass off a short or
            // foreign block as a good read.
            if (!readBlock(bytes, Compression::Zlib) || bytes.size() != size * buffer.count) {
                setError(tq::String::format("Decompression failed attempting to read %s[%llu] using stride %llu.",
                                        dataTypeName(buffer.type), static_cast<unsigned long long>(buffer.count),
                                        static_cast<unsigned long long>(buffer.stride)));
                return false;
            }
            // Spreads the packed bytes back out by the stride, the reverse of the gathering in
            // writeBufRef.
            for (unsigned long long i = 0; i < buffer.count; ++i)
                std::memcpy(base + i * buffer.stride, bytes.data() + i * size, size);
            return true;
        }
        if (buffer.stride == size)
            return readInternal(base, size * buffer.count);
    }

    bool ok = true;
    if (binaryRead()) {
        for (unsigned long long i = 0; i < buffer.count; ++i) {
            unsigned char* element = base + i * buffer.stride;
            for (unsigned long j = 0; j < elemCount; ++j) {
                if (elemSize != 2 && elemSize != 4 && elemSize != 8) {
                    setError(tq::String::format("Invalid typeElemSize: %d", static_cast<int>(elemSize)));
                    ok = false;
                    continue;
                }
                // The component is read into a local first, so a failed read leaves the caller's
                // component unchanged.
                unsigned char component[8];
                if (!readInternal(component, elemSize)) {
                    ok = false;
                    continue;
                }
                std::memcpy(element + j * elemSize, component, elemSize);
            }
        }
        return ok;
    }

    // Text: one blank-separated token per component. Other white space
    // belongs to the token, so a line end makes the token fail to parse.
    DataType const scalar = dataTypeElemType(buffer.type);
    StringIO token;
    for (unsigned long long i = 0; i < buffer.count; ++i) {
        unsigned char* element = base + i * buffer.stride;
        for (unsigned long j = 0; j < elemCount; ++j) {
            token.clear();
            for (;;) {
                // The end of the file closes a token as a blank does. The writer puts no blank
                // after the last number, so what was collected is still parsed below.
                if (pos >= length) {
                    setError("Attempted to read beyond file size.");
                    break;
                }
                char c = 0;
                if (!readInternal(&c, 1))
                    break;
                // The blank is consumed but not kept. Each one ends a token, so two in a row give
                // an empty token.
                if (c == ' ')
                    break;
                token += c;
            }
            // Pointers are refused only after their token is consumed.
            if (scalar == DataType::Ptr) {
                setError(tq::String::format("Invalid typeElemType: %s", dataTypeName(scalar)));
                ok = false;
                continue;
            }
            // A token that fails to parse makes the result false, yet the loop goes on, so later
            // components are still filled from their own tokens.
            if (!parseComponentText(tq::String(token.buf()), scalar, element + j * elemSize))
                ok = false;
        }
    }
    return ok;
}

} // namespace impl

bool File::write(BufRef buffer, bool compressed)
{
    return file()->writeBufRef(buffer, compressed);
}

// The elements go into the memory buffer.ptr leads to, which the caller owns and must have sized
// for count elements at the given offset and stride.
bool File::read(BufRef& buffer)
{
    return file()->readBufRef(buffer);
}

} // namespace tq
