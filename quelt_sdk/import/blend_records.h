#pragma once

// The records of a .blend file as its own description (its "DNA1" block)
// lays them out: the blocks, each record type's fields by name, and the
// numbers, pointers and texts they hold. Nothing here knows a Blender
// version's layout; the readers of cameras, objects and faces ask by name.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq::quelt_sdk::blend {

// "BLENDER", the pointer size ('_' 4 bytes, '-' 8), the byte order ('v'
// little, 'V' big) and three digits of version.
constexpr std::size_t headerSize = 12;
// The longest name any Blender version keeps, with its kind and NUL.
constexpr std::size_t maxNameBytes = 258;

struct Block {
    std::string_view code; // four bytes, "SC\0\0" for a scene
    std::uint64_t address = 0; // the pointer the block had in Blender's memory
    std::size_t data = 0;      // where its bytes start in the file
    std::size_t size = 0;
};

// One record type of the file's own description: its name, its size and
// where each field starts.
struct Field {
    std::string_view name; // as Blender spells it: "*camera", "name[66]"
    std::size_t offset = 0;
    std::size_t size = 0; // its bytes: a pointer's, or its type's times its "[n]"
};

class BlendFile {
public:
    explicit BlendFile(std::string const& bytes) : bytes(bytes) {}
    // The blocks' codes may point into the file's own storage.
    BlendFile(BlendFile const&) = delete;
    BlendFile& operator=(BlendFile const&) = delete;

    bool parse(std::string& why);

    // The offset of a field of a record type, by its name as spelt in the
    // file; with prefix set, the first field whose name starts so ("name["
    // finds the name however long a version made it).
    std::optional<std::size_t> offsetOf(std::string_view type, std::string_view field, bool prefix = false) const
    {
        std::optional<Field> const found = fieldOf(type, field, prefix);
        return found ? std::optional<std::size_t>(found->offset) : std::nullopt;
    }

    std::optional<Field> fieldOf(std::string_view type, std::string_view field, bool prefix = false) const
    {
        for (std::size_t s = 0; s < structNames.size(); ++s) {
            if (types[structNames[s]] != type)
                continue;
            for (Field const& f : structFields[s])
                if (prefix ? f.name.substr(0, field.size()) == field : f.name == field)
                    return f;
            return std::nullopt;
        }
        return std::nullopt;
    }

    // The size in bytes of one record of a type, nothing for a type the file
    // does not describe.
    std::optional<std::size_t> sizeOf(std::string_view type) const
    {
        for (std::size_t t = 0; t < types.size() && t < typeLengths.size(); ++t)
            if (types[t] == type)
                return typeLengths[t];
        return std::nullopt;
    }

    // The signed number of two or four bytes a field holds in a block.
    std::optional<std::int32_t> signedIn(Block const& block, Field const& field) const
    {
        std::optional<std::uint32_t> const raw = unsignedIn(block, field);
        if (!raw)
            return std::nullopt;
        if (field.size == 2)
            return static_cast<std::int32_t>(static_cast<std::int16_t>(*raw));
        return static_cast<std::int32_t>(*raw);
    }

    // The unsigned number of one, two or four bytes a field holds in a
    // block, nothing when it lies outside or is of another size.
    std::optional<std::uint32_t> unsignedIn(Block const& block, Field const& field) const
    {
        if (field.offset > block.size || block.size - field.offset < field.size)
            return std::nullopt;
        std::size_t const at = block.data + field.offset;
        switch (field.size) {
        case 1:
            return static_cast<unsigned char>(bytes[at]);
        case 2:
            return static_cast<std::uint32_t>(u16(at));
        case 4:
            return static_cast<std::uint32_t>(u32(at));
        default:
            return std::nullopt;
        }
    }

    Block const* first(std::string_view code) const
    {
        for (Block const& block : blocks)
            if (block.code.substr(0, code.size()) == code && block.code.substr(code.size()).find_first_not_of('\0') ==
                                                                  std::string_view::npos)
                return &block;
        return nullptr;
    }

    Block const* at(std::uint64_t address) const
    {
        if (address == 0)
            return nullptr;
        for (Block const& block : blocks)
            if (block.address == address)
                return &block;
        return nullptr;
    }

    // The pointer stored at an offset of a block, 0 when it lies outside.
    std::uint64_t pointerIn(Block const& block, std::size_t offset) const
    {
        if (offset > block.size || block.size - offset < pointerSize)
            return 0;
        return pointerSize == 8 ? u64(block.data + offset) : u32(block.data + offset);
    }

    // The 4-byte float at an offset of a block, nothing when it lies outside.
    std::optional<float> floatIn(Block const& block, std::size_t offset) const
    {
        if (offset > block.size || block.size - offset < 4)
            return std::nullopt;
        std::uint32_t const word = static_cast<std::uint32_t>(u32(block.data + offset));
        float value = 0.0f;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }

    std::vector<Block> const& all() const { return blocks; }

    // The NUL-ended text at an offset of a block, at most limit bytes.
    std::string textIn(Block const& block, std::size_t offset, std::size_t limit) const
    {
        if (offset >= block.size)
            return std::string();
        std::string_view const rest = std::string_view(bytes).substr(block.data + offset,
                                                                     std::min(limit, block.size - offset));
        return std::string(rest.substr(0, rest.find('\0')));
    }

private:
    std::uint64_t u32(std::size_t at) const
    {
        unsigned char b[4];
        std::memcpy(b, bytes.data() + at, 4);
        return bigEndian ? (std::uint64_t(b[0]) << 24 | std::uint64_t(b[1]) << 16 | std::uint64_t(b[2]) << 8 | b[3])
                         : (std::uint64_t(b[3]) << 24 | std::uint64_t(b[2]) << 16 | std::uint64_t(b[1]) << 8 | b[0]);
    }
    std::uint64_t u64(std::size_t at) const
    {
        std::uint64_t const lo = u32(at + (bigEndian ? 4 : 0));
        std::uint64_t const hi = u32(at + (bigEndian ? 0 : 4));
        return hi << 32 | lo;
    }
    std::uint64_t u16(std::size_t at) const
    {
        unsigned char b[2];
        std::memcpy(b, bytes.data() + at, 2);
        return bigEndian ? (std::uint64_t(b[0]) << 8 | b[1]) : (std::uint64_t(b[1]) << 8 | b[0]);
    }

    // The description: the field names, the type names, each type's size,
    // then each record type as its type and (type, name) pairs of fields.
    bool readDna(Block const& dna, std::string& why);

    // A pointer ("*next", "(*func)()") takes a pointer's size, anything else
    // its type's; "[n]" multiplies either.
    std::size_t fieldSize(std::string_view name, std::size_t typeLength) const;

    std::string const& bytes;
    std::size_t pointerSize = 0;
    bool bigEndian = false;
    std::vector<Block> blocks;
    std::vector<std::array<char, 4>> turnedCodes; // the big-endian files' two-letter codes, turned
    std::vector<std::string_view> types;
    std::vector<std::size_t> typeLengths; // each type's size in bytes
    std::vector<std::size_t> structNames; // type index of each record type
    std::vector<std::vector<Field>> structFields;
};

// The bytes of the .blend file at path, inflated when Blender 2.x wrote it
// gzip-compressed; empty, with why, when it cannot be read or is larger than
// maxBytes.
std::string readBlendBytes(std::string const& path, std::size_t maxBytes, std::string& why);

} // namespace tq::quelt_sdk::blend
