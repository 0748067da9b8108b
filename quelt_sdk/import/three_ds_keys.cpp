#include "quelt_sdk/import/three_ds_keys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>

namespace tq::quelt_sdk {

namespace {

// Chunk ids of the keyframer: the file, its keyframer section, a camera's
// node and its target's node, a node's header and its position track.
constexpr std::uint16_t mainChunk = 0x4D4D;
constexpr std::uint16_t keyframer = 0xB000;
constexpr std::uint16_t cameraNode = 0xB003;
constexpr std::uint16_t targetNode = 0xB004;
constexpr std::uint16_t nodeHeader = 0xB010;
constexpr std::uint16_t positionTrack = 0xB020;
// A chunk starts with its id (2 bytes) and its length with this header (4).
constexpr std::size_t chunkHeader = 6;
// A track's flags, two words nobody uses, then its key count.
constexpr std::size_t trackHeader = 2 + 8 + 4;
// A key's frame number and the flags saying which spline values follow.
constexpr std::size_t keyHeader = 4 + 2;
// Five spline values (tension, continuity, bias, ease to, ease from) may
// follow a key's header, one float for each bit set.
constexpr unsigned splineValues = 5;
constexpr std::size_t maxNameBytes = 256;

class Reader {
public:
    explicit Reader(std::string const& bytes) : bytes(bytes) {}

    std::optional<std::uint32_t> u32(std::size_t at) const
    {
        if (at > bytes.size() || bytes.size() - at < 4)
            return std::nullopt;
        unsigned char b[4];
        std::memcpy(b, bytes.data() + at, 4);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    }
    std::optional<std::uint16_t> u16(std::size_t at) const
    {
        if (at > bytes.size() || bytes.size() - at < 2)
            return std::nullopt;
        auto const* b = reinterpret_cast<unsigned char const*>(bytes.data() + at);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::optional<float> f32(std::size_t at) const
    {
        std::optional<std::uint32_t> const word = u32(at);
        if (!word)
            return std::nullopt;
        float value = 0.0f;
        std::memcpy(&value, &*word, sizeof value);
        return value;
    }

    // Each chunk between begin and end: its id, where its data starts and
    // where it ends; a chunk that claims more than its parent holds stops
    // the walk.
    template <typename Take>
    void eachChunk(std::size_t begin, std::size_t end, Take&& take) const
    {
        std::size_t at = begin;
        while (at < end && end - at >= chunkHeader) {
            std::optional<std::uint16_t> const id = u16(at);
            std::optional<std::uint32_t> const length = u32(at + 2);
            if (!id || !length || *length < chunkHeader || *length > end - at)
                return;
            take(*id, at + chunkHeader, at + *length);
            at += *length;
        }
    }

    std::string name(std::size_t at, std::size_t end) const
    {
        std::size_t stop = at;
        while (stop < end && stop - at < maxNameBytes && bytes[stop] != '\0')
            ++stop;
        return bytes.substr(at, stop - at);
    }

    // The value of the track's first key.
    std::optional<std::array<double, 3>> firstKey(std::size_t at, std::size_t end) const
    {
        if (end - at < trackHeader + keyHeader)
            return std::nullopt;
        std::optional<std::uint32_t> const keys = u32(at + trackHeader - 4);
        std::optional<std::uint16_t> const spline = u16(at + trackHeader + 4);
        if (!keys || *keys == 0 || !spline)
            return std::nullopt;
        std::size_t value = at + trackHeader + keyHeader;
        for (unsigned bit = 0; bit < splineValues; ++bit)
            if (*spline & (1u << bit))
                value += 4;
        if (value > end || end - value < 12)
            return std::nullopt;
        std::array<double, 3> out{};
        for (std::size_t i = 0; i < 3; ++i)
            out[i] = static_cast<double>(*f32(value + 4 * i));
        return out;
    }

private:
    std::string const& bytes;
};

} // namespace

std::vector<ThreeDsCameraKeys> threeDsCameraKeysOf(std::string const& bytes)
{
    std::vector<ThreeDsCameraKeys> cameras;
    Reader const file(bytes);
    std::optional<std::uint16_t> const top = file.u16(0);
    std::optional<std::uint32_t> const length = file.u32(2);
    if (!top || *top != mainChunk || !length)
        return cameras;
    std::size_t const end = std::min<std::size_t>(*length, bytes.size());
    file.eachChunk(chunkHeader, end, [&](std::uint16_t id, std::size_t begin, std::size_t stop) {
        if (id != keyframer)
            return;
        file.eachChunk(begin, stop, [&](std::uint16_t kind, std::size_t nodeBegin, std::size_t nodeEnd) {
            if (kind != cameraNode && kind != targetNode)
                return;
            std::string name;
            std::optional<std::array<double, 3>> position;
            file.eachChunk(nodeBegin, nodeEnd, [&](std::uint16_t part, std::size_t at, std::size_t partEnd) {
                if (part == nodeHeader)
                    name = file.name(at, partEnd);
                else if (part == positionTrack && !position)
                    position = file.firstKey(at, partEnd);
            });
            if (name.empty() || !position)
                return;
            ThreeDsCameraKeys* entry = nullptr;
            for (ThreeDsCameraKeys& known : cameras)
                if (known.name == name)
                    entry = &known;
            if (!entry) {
                cameras.push_back(ThreeDsCameraKeys{});
                entry = &cameras.back();
                entry->name = name;
            }
            if (kind == cameraNode) {
                entry->position = *position;
                entry->hasPosition = true;
            } else {
                entry->target = *position;
                entry->hasTarget = true;
            }
        });
    });
    return cameras;
}

std::vector<ThreeDsCameraKeys> readThreeDsCameraKeys(std::string const& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::streamoff const size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > maxThreeDsBytes)
        return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        return {};
    return threeDsCameraKeysOf(bytes);
}

} // namespace tq::quelt_sdk
