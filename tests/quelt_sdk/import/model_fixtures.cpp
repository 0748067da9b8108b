/*
 * Builds a one-triangle glTF as two halves that must agree: the JSON text states the sizes,
 * offsets and bounds of the bytes the other function packs, so a change to either needs the same
 * change in the other.
 */
#include "model_fixtures.h"

#include <cstdint>
#include <cstring>

namespace import_test {

std::string gltfTriangleBuffer()
{
    float const positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::uint16_t const indices[3] = {0, 1, 2};
    std::string bytes(sizeof(positions) + sizeof(indices), '\0');
    std::memcpy(bytes.data(), positions, sizeof(positions));
    // Indices start at byte 9 * 4 = 36, the second view's byteOffset, and take 3 * 2 = 6 bytes.
    std::memcpy(bytes.data() + sizeof(positions), indices, sizeof(indices));
    return bytes;
}

std::string gltfTriangle(std::string const& uri)
{
    // The uri is pasted in unescaped, so it must already be valid inside a JSON string.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"tri","mesh":0}],)"
           R"("meshes":[{"name":"tri","primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
           R"("buffers":[{"byteLength":42,"uri":")" +
           uri +
           R"("}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},)"
           R"({"buffer":0,"byteOffset":36,"byteLength":6}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
           R"("min":[0,0,0],"max":[1,1,0]},{"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
}

} // namespace import_test
