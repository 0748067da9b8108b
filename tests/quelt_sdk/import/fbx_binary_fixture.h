#pragma once

// Binary FBX files written byte by byte, for the tests of the checks that
// read them: records with the three leading words 32-bit before version
// 7500 and 64-bit from it, each list of children ended by a null record.

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace import_test {

struct FbxRecord {
    std::string name;
    std::string properties; // already encoded, one type letter and its data each
    std::vector<FbxRecord> children;
};

template <typename T>
void appendRaw(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

inline std::string fbxLong(std::int64_t value)
{
    std::string out("L");
    appendRaw(out, value);
    return out;
}

inline std::string fbxInt(std::int32_t value)
{
    std::string out("I");
    appendRaw(out, value);
    return out;
}

inline std::string fbxString(std::string const& value)
{
    std::string out("S");
    appendRaw(out, static_cast<std::uint32_t>(value.size()));
    return out + value;
}

template <typename T>
std::string fbxArray(char type, std::vector<T> const& values)
{
    std::string out(1, type);
    appendRaw(out, static_cast<std::uint32_t>(values.size()));
    appendRaw(out, std::uint32_t{0}); // not compressed
    appendRaw(out, static_cast<std::uint32_t>(values.size() * sizeof(T)));
    for (T v : values)
        appendRaw(out, v);
    return out;
}

inline std::size_t fbxPropertyCount(std::string const& properties)
{
    // Counted by walking the encoded properties the fixtures use.
    std::size_t count = 0;
    for (std::size_t at = 0; at < properties.size(); ++count) {
        char const type = properties[at];
        std::uint32_t length = 0;
        if (type == 'L')
            at += 9;
        else if (type == 'I')
            at += 5;
        else if (type == 'S') {
            std::memcpy(&length, properties.data() + at + 1, 4);
            at += 5 + length;
        } else { // an array
            std::memcpy(&length, properties.data() + at + 9, 4);
            at += 13 + length;
        }
    }
    return count;
}

inline void appendWord(std::string& out, std::uint64_t value, bool wide)
{
    if (wide)
        appendRaw(out, value);
    else
        appendRaw(out, static_cast<std::uint32_t>(value));
}

inline void appendRecord(std::string& out, FbxRecord const& r, bool wide)
{
    std::size_t const words = wide ? 8 : 4;
    std::size_t const start = out.size();
    out.append(3 * words + 1, '\0'); // the header, written once the end is known
    out += r.name + r.properties;
    for (FbxRecord const& child : r.children)
        appendRecord(out, child, wide);
    if (!r.children.empty())
        out.append(3 * words + 1, '\0');
    std::string header;
    appendWord(header, out.size(), wide);
    appendWord(header, fbxPropertyCount(r.properties), wide);
    appendWord(header, r.properties.size(), wide);
    header.push_back(static_cast<char>(r.name.size()));
    out.replace(start, header.size(), header);
}

// A binary FBX file of one triangle's geometry (id 100), the model 200 that
// holds it, further null models, and the connections as (kind, child,
// parent).
inline std::string binaryFbx(std::uint32_t version, std::vector<std::int64_t> const& extraModels,
                             std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> const& links)
{
    bool const wide = version >= 7500;
    auto model = [](std::int64_t id, char const* kind) {
        return FbxRecord{"Model", fbxLong(id) + fbxString(std::string("m\0\1Model", 8)) + fbxString(kind),
                         {FbxRecord{"Version", fbxInt(232), {}}}};
    };
    FbxRecord objects{"Objects", "", {}};
    objects.children.push_back(
        FbxRecord{"Geometry",
                  fbxLong(100) + fbxString(std::string("tri\0\1Geometry", 13)) + fbxString("Mesh"),
                  {FbxRecord{"Vertices", fbxArray<double>('d', {0, 0, 0, 1, 0, 0, 0, 1, 0}), {}},
                   FbxRecord{"PolygonVertexIndex", fbxArray<std::int32_t>('i', {0, 1, -3}), {}}}});
    objects.children.push_back(model(200, "Mesh"));
    for (std::int64_t id : extraModels)
        objects.children.push_back(model(id, "Null"));
    FbxRecord connections{"Connections", "", {}};
    for (auto const& [kind, child, parent] : links)
        connections.children.push_back(FbxRecord{"C", fbxString(kind) + fbxLong(child) + fbxLong(parent), {}});

    std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
    appendRaw(out, version);
    appendRecord(out,
                 FbxRecord{"FBXHeaderExtension", "",
                           {FbxRecord{"FBXHeaderVersion", fbxInt(1003), {}},
                            FbxRecord{"FBXVersion", fbxInt(static_cast<std::int32_t>(version)), {}}}},
                 wide);
    appendRecord(out, objects, wide);
    appendRecord(out, connections, wide);
    out.append(wide ? 25 : 13, '\0');
    return out;
}

} // namespace import_test
