#include "quelt_sdk/import/blend_scene_camera.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// "BLENDER", the pointer size ('_' 4 bytes, '-' 8), the byte order ('v'
// little, 'V' big) and three digits of version.
constexpr std::size_t headerSize = 12;
constexpr unsigned char gzipMagic[] = {0x1f, 0x8b};
constexpr std::size_t inflateChunk = std::size_t(1) << 20;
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

    bool parse(std::string& why)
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
        std::size_t const blockHeader = 16 + pointerSize;
        while (at + blockHeader <= bytes.size()) {
            Block block;
            block.code = std::string_view(bytes).substr(at, 4);
            std::uint64_t const size = u32(at + 4);
            block.address = pointerSize == 8 ? u64(at + 8) : u32(at + 8);
            block.data = at + blockHeader;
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
        for (Block const& block : blocks)
            if (block.code == std::string_view("DNA1", 4))
                return readDna(block, why);
        why = "it has no description of its records";
        return false;
    }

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
    bool readDna(Block const& dna, std::string& why)
    {
        std::size_t at = dna.data;
        std::size_t const end = dna.data + dna.size;
        auto tag = [&](char const* expected) {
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
        if (!tag("SDNA") || !tag("NAME") || !texts(names) || !tag("TYPE") || !texts(types) || !tag("TLEN") ||
            at + 2 * types.size() > end) {
            why = "its description of its records is damaged";
            return false;
        }
        std::vector<std::size_t> lengths(types.size());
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
            structNames.push_back(static_cast<std::size_t>(type));
            structFields.push_back(std::move(layout));
        }
        return true;
    }

    // A pointer ("*next", "(*func)()") takes a pointer's size, anything else
    // its type's; "[n]" multiplies either.
    std::size_t fieldSize(std::string_view name, std::size_t typeLength) const
    {
        bool const pointer = !name.empty() && (name[0] == '*' || name[0] == '(');
        std::size_t size = pointer ? pointerSize : typeLength;
        for (std::size_t open = name.find('['); open != std::string_view::npos; open = name.find('[', open + 1)) {
            std::size_t n = 0;
            for (std::size_t i = open + 1; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
                n = std::min<std::size_t>(n * 10 + std::size_t(name[i] - '0'), 1u << 24);
            size *= n;
        }
        return size;
    }

    std::string const& bytes;
    std::size_t pointerSize = 0;
    bool bigEndian = false;
    std::vector<Block> blocks;
    std::vector<std::string_view> types;
    std::vector<std::size_t> structNames; // type index of each record type
    std::vector<std::vector<Field>> structFields;
};

bool inflateGzip(std::string const& packed, std::string& out, std::string& why)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        why = "its compression cannot be undone";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        if (out.size() >= maxBlendBytes) {
            why = "it inflates past " + std::to_string(maxBlendBytes >> 20) + " MiB";
            inflateEnd(&z);
            return false;
        }
        std::size_t const had = out.size();
        out.resize(had + inflateChunk);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = static_cast<uInt>(inflateChunk);
        status = inflate(&z, Z_NO_FLUSH);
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

namespace {

// Each object whose data is a camera record ("CA"), with that record's
// focal length and, from Blender 2.61 on, its film width.
void readLenses(BlendFile const& file, std::vector<BlendCameraLens>& out)
{
    std::optional<std::size_t> const id = file.offsetOf("Object", "id");
    std::optional<std::size_t> const name = file.offsetOf("ID", "name[", true);
    std::optional<std::size_t> const data = file.offsetOf("Object", "*data");
    std::optional<std::size_t> const lens = file.offsetOf("Camera", "lens");
    std::optional<std::size_t> const sensor = file.offsetOf("Camera", "sensor_x");
    if (!id || !name || !data || !lens)
        return;
    for (Block const& object : file.all()) {
        if (object.code.substr(0, 2) != "OB" || object.code.substr(2).find_first_not_of('\0') != std::string_view::npos)
            continue;
        Block const* const record = file.at(file.pointerIn(object, *data));
        if (!record || record->code.substr(0, 2) != "CA")
            continue;
        std::string const objectName = file.textIn(object, *id + *name, maxNameBytes);
        std::optional<float> const focal = file.floatIn(*record, *lens);
        if (objectName.size() <= 2 || !focal)
            continue;
        BlendCameraLens entry;
        entry.name = objectName.substr(2);
        entry.lens = *focal;
        if (sensor)
            entry.sensorWidth = file.floatIn(*record, *sensor).value_or(0.0f);
        out.push_back(std::move(entry));
    }
}

// Object::restrictflag's bit that keeps the object out of renders.
constexpr std::uint32_t restrictRender = 1u << 2;

// The scene's objects as its list of bases holds them, each base with the
// layers (a bit each) it lies on. An object without a restriction field (files
// before Blender 2.50) renders wherever its layers are shown.
void readShown(BlendFile const& file, Block const& scene, std::vector<BlendObjectShown>& out)
{
    std::optional<Field> const shownLayers = file.fieldOf("Scene", "lay");
    std::optional<std::size_t> const bases = file.offsetOf("Scene", "base");
    std::optional<std::size_t> const first = file.offsetOf("ListBase", "*first");
    std::optional<std::size_t> const next = file.offsetOf("Base", "*next");
    std::optional<Field> const layers = file.fieldOf("Base", "lay");
    std::optional<std::size_t> const object = file.offsetOf("Base", "*object");
    std::optional<std::size_t> const id = file.offsetOf("Object", "id");
    std::optional<std::size_t> const name = file.offsetOf("ID", "name[", true);
    std::optional<Field> const restrict = file.fieldOf("Object", "restrictflag");
    if (!shownLayers || !bases || !first || !next || !layers || !object || !id || !name)
        return;
    std::optional<std::uint32_t> const shown = file.unsignedIn(scene, *shownLayers);
    if (!shown)
        return;
    std::vector<BlendObjectShown> found;
    // A damaged list that loops back ends after as many bases as the file
    // has blocks.
    Block const* base = file.at(file.pointerIn(scene, *bases + *first));
    for (std::size_t n = 0; base && n < file.all().size(); ++n) {
        Block const* const record = file.at(file.pointerIn(*base, *object));
        std::optional<std::uint32_t> const on = file.unsignedIn(*base, *layers);
        if (!record || !on)
            return; // a base that cannot be read: nothing is said of any
        std::string const objectName = file.textIn(*record, *id + *name, maxNameBytes);
        if (objectName.size() > 2 && objectName.compare(0, 2, "OB") == 0) {
            std::uint32_t const flags = restrict ? file.unsignedIn(*record, *restrict).value_or(0) : 0;
            found.push_back({objectName.substr(2), (*on & *shown) != 0 && (flags & restrictRender) == 0});
        }
        base = file.at(file.pointerIn(*base, *next));
    }
    out = std::move(found);
}

} // namespace

BlendSceneCamera blendSceneCameraOf(std::string const& bytes)
{
    BlendSceneCamera result;
    BlendFile file(bytes);
    if (!file.parse(result.why))
        return result;
    readLenses(file, result.lenses);
    std::optional<std::size_t> const camera = file.offsetOf("Scene", "*camera");
    std::optional<std::size_t> const id = file.offsetOf("Object", "id");
    std::optional<std::size_t> const name = file.offsetOf("ID", "name[", true);
    if (!camera || !id || !name) {
        result.why = "its records name no scene camera";
        return result;
    }
    // The scene the file was saved showing, else its first.
    Block const* scene = nullptr;
    if (Block const* global = file.first("GLOB"))
        if (std::optional<std::size_t> const current = file.offsetOf("FileGlobal", "*curscene"))
            scene = file.at(file.pointerIn(*global, *current));
    if (!scene)
        scene = file.first("SC");
    if (!scene)
        return result; // no scene: nothing to look through, nothing wrong
    readShown(file, *scene, result.objects);
    Block const* const object = file.at(file.pointerIn(*scene, *camera));
    if (!object)
        return result; // the scene names no camera
    std::string const objectName = file.textIn(*object, *id + *name, maxNameBytes);
    // Blender's names carry their kind: "OB" for an object.
    if (objectName.size() > 2 && objectName.compare(0, 2, "OB") == 0)
        result.name = objectName.substr(2);
    else
        result.why = "its scene camera is no object";
    return result;
}

BlendSceneCamera readBlendSceneCamera(std::string const& path)
{
    BlendSceneCamera result;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        result.why = "it cannot be opened";
        return result;
    }
    std::streamoff const size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > maxBlendBytes) {
        result.why = "it is larger than " + std::to_string(maxBlendBytes >> 20) + " MiB";
        return result;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) {
        result.why = "it cannot be read";
        return result;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == gzipMagic[0] &&
        static_cast<unsigned char>(bytes[1]) == gzipMagic[1]) {
        std::string inflated;
        if (!inflateGzip(bytes, inflated, result.why))
            return result;
        bytes.swap(inflated);
    }
    return blendSceneCameraOf(bytes);
}

} // namespace tq::quelt_sdk
