/*
 * Turns the bytes of a .blend file into a table of blocks and a table of record layouts, from
 * which the lookups in the header answer by name. readBlendBytes supplies the bytes, inflating
 * them through inflateGzip when they start with the gzip mark. parse then fixes pointer size and
 * byte order, which every later number read depends on, walks the blocks, and hands the DNA1 block
 * to readDna, which uses fieldSize to place each field. Codes, type names and field names are
 * mostly views into the caller's string, so that string must outlive the BlendFile and stay
 * unchanged. Failures come back as false or an empty string, with a sentence fragment in why.
 */
#include "quelt_sdk/import/blend_records.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace tq::quelt_sdk::blend {

namespace {

constexpr unsigned char gzipMagic[] = {0x1f, 0x8b};
constexpr std::size_t inflateChunk = std::size_t(1) << 20;

bool inflateGzip(std::string const& packed, std::size_t maxBytes, std::string& out, std::string& why)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper rather than its own zlib
    // header.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        why = "its compression cannot be undone";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    // Input that stops early leaves inflate unable to progress, so it returns something other than
    // Z_OK; the loop ends and the check for Z_STREAM_END below rejects the result.
    while (status == Z_OK) {
        if (out.size() >= maxBytes) {
            why = "it inflates past " + std::to_string(maxBytes >> 20) + " MiB";
            inflateEnd(&z);
            return false;
        }
        std::size_t const had = out.size();
        out.resize(had + inflateChunk);
        // The pointer is taken anew on each pass because the resize may have moved the buffer.
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = static_cast<uInt>(inflateChunk);
        status = inflate(&z, Z_NO_FLUSH);
        // Cuts off the part of the chunk inflate did not fill, so the next pass appends directly
        // after the real output.
        out.resize(had + inflateChunk - z.avail_out);
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) {
        why = "its compressed bytes are damaged";
        return false;
    }
    return true;
}

} // namespace

// Meant to run once per object, before any lookup: blocks and layouts are appended to the members,
// which are not cleared first.
bool BlendFile::parse(std::string& why)
{
    if (bytes.size() < headerSize || bytes.compare(0, 7, "BLENDER") != 0) {
        why = "it has no .blend header";
        return false;
    }
    pointerSize = bytes[7] == '-' ? 8 : bytes[7] == '_' ? 4 : 0;
    if (pointerSize == 0 || (bytes[8] != 'v' && bytes[8] != 'V')) {
        why = "its header names no pointer size or byte order";
        return false;
    }
    bigEndian = bytes[8] == 'V';
    std::size_t at = headerSize;
    // Code, size, old address and eight more bytes that are not read here: 24 bytes in a file with
    // 8-byte pointers, 20 with 4-byte ones.
    std::size_t const blockHeader = 16 + pointerSize;
    while (at + blockHeader <= bytes.size()) {
        Block block;
        block.code = std::string_view(bytes).substr(at, 4);
        std::uint64_t const size = u32(at + 4);
        block.address = pointerSize == 8 ? u64(at + 8) : u32(at + 8);
        block.data = at + blockHeader;
        // The loop condition keeps block.data within the file, so this subtraction cannot wrap,
        // whereas adding size first would need its own overflow check.
        if (size > bytes.size() - block.data) {
            why = "a block runs past the end of the file";
            return false;
        }
        block.size = static_cast<std::size_t>(size);
        if (block.code == std::string_view("ENDB", 4))
            break;
        blocks.push_back(block);
        at = block.data + block.size;
    }
    // Blender writes the two-letter codes of its records ("OB", "ME", "SC")
    // as a number whose bytes follow the machine's order, so a file saved on
    // a big-endian machine holds "\0\0OB"; the codes are read as the
    // little-endian files spell them. The storage is sized first, so the
    // views into it stay where they point.
    if (bigEndian) {
        turnedCodes.reserve(blocks.size());
        for (Block& block : blocks) {
            if (block.code[0] != '\0' || block.code[1] != '\0' || block.code[2] == '\0')
                continue;
            turnedCodes.push_back({block.code[2], block.code[3], '\0', '\0'});
            block.code = std::string_view(turnedCodes.back().data(), 4);
        }
    }
    for (Block const& block : blocks)
        if (block.code == std::string_view("DNA1", 4))
            return readDna(block, why);
    why = "it has no description of its records";
    return false;
}

bool BlendFile::readDna(Block const& dna, std::string& why)
{
    std::size_t at = dna.data;
    std::size_t const end = dna.data + dna.size;
    auto tag = [&](char const* expected) {
        // Tags sit on 4-byte steps counted from the block's start, not the file's: after 13 bytes
        // the next tag is looked for at 16.
        at = dna.data + ((at - dna.data + 3) & ~std::size_t(3));
        if (at + 4 > end || bytes.compare(at, 4, expected) != 0)
            return false;
        at += 4;
        return true;
    };
    auto texts = [&](std::vector<std::string_view>& out) {
        if (at + 4 > end)
            return false;
        std::uint64_t const count = u32(at);
        at += 4;
        // Checked before the reserve, so a damaged count cannot ask for more entries than the
        // block has bytes.
        if (count > end - at) // every text takes at least its NUL
            return false;
        out.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            std::size_t const nul = bytes.find('\0', at);
            if (nul == std::string::npos || nul >= end)
                return false;
            out.emplace_back(bytes.data() + at, nul - at);
            at = nul + 1;
        }
        return true;
    };
    std::vector<std::string_view> names;
    // The order matters, as each step moves at to where the next begins; types must be filled
    // before its size can bound the lengths.
    if (!tag("SDNA") || !tag("NAME") || !texts(names) || !tag("TYPE") || !texts(types) || !tag("TLEN") ||
        at + 2 * types.size() > end) {
        why = "its description of its records is damaged";
        return false;
    }
    std::vector<std::size_t>& lengths = typeLengths;
    lengths.assign(types.size(), 0);
    for (std::size_t i = 0; i < types.size(); ++i)
        lengths[i] = static_cast<std::size_t>(u16(at + 2 * i));
    at += 2 * types.size();
    if (!tag("STRC") || at + 4 > end) {
        why = "its description of its records is damaged";
        return false;
    }
    std::uint64_t const count = u32(at);
    at += 4;
    for (std::uint64_t s = 0; s < count; ++s) {
        if (at + 4 > end)
            break;
        std::uint64_t const type = u16(at);
        std::uint64_t const fields = u16(at + 2);
        at += 4;
        if (type >= types.size() || at + 4 * fields > end) {
            why = "its description of its records is damaged";
            return false;
        }
        std::vector<Field> layout;
        // Offsets are plain running sums with no padding added: after two 8-byte pointers, a
        // "name[66]" of one-byte elements starts at 16 and the next field at 82.
        std::size_t offset = 0;
        for (std::uint64_t f = 0; f < fields; ++f, at += 4) {
            std::uint64_t const fieldType = u16(at);
            std::uint64_t const fieldName = u16(at + 2);
            if (fieldType >= types.size() || fieldName >= names.size()) {
                why = "its description of its records is damaged";
                return false;
            }
            std::string_view const name = names[fieldName];
            std::size_t const size = fieldSize(name, lengths[fieldType]);
            layout.push_back({name, offset, size});
            offset += size;
        }
        // Pushed together with the fields below, so one index serves both lists, as fieldOf
        // requires.
        structNames.push_back(static_cast<std::size_t>(type));
        structFields.push_back(std::move(layout));
    }
    return true;
}

std::size_t BlendFile::fieldSize(std::string_view name, std::size_t typeLength) const
{
    bool const pointer = !name.empty() && (name[0] == '*' || name[0] == '(');
    std::size_t size = pointer ? pointerSize : typeLength;
    // Each bracket multiplies in turn: "mat[4][4]" of a 4-byte type gives 4 * 4 * 4 = 64. Every
    // dimension is capped at 1 << 24, so a long run of digits cannot overflow n.
    for (std::size_t open = name.find('['); open != std::string_view::npos; open = name.find('[', open + 1)) {
        std::size_t n = 0;
        for (std::size_t i = open + 1; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
            n = std::min<std::size_t>(n * 10 + std::size_t(name[i] - '0'), 1u << 24);
        size *= n;
    }
    return size;
}

std::string readBlendBytes(std::string const& path, std::size_t maxBytes, std::string& why)
{
    // Opening at the end makes tellg give the file's size; the seek back to 0 is needed before
    // reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        why = "it cannot be opened";
        return std::string();
    }
    std::streamoff const size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > maxBytes) {
        why = "it is larger than " + std::to_string(maxBytes >> 20) + " MiB";
        return std::string();
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) {
        why = "it cannot be read";
        return std::string();
    }
    // The limit above covered only the packed size, so inflateGzip gets maxBytes again for the
    // output.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == gzipMagic[0] &&
        static_cast<unsigned char>(bytes[1]) == gzipMagic[1]) {
        std::string inflated;
        if (!inflateGzip(bytes, maxBytes, inflated, why))
            return std::string();
        bytes.swap(inflated);
    }
    return bytes;
}

} // namespace tq::quelt_sdk::blend
