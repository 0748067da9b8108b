// Upgrade step 4: texture coordinates used to run V downwards, and texture
// transforms called their repeat and rotation "repeatUV" and "rotateUV". The
// step flips V in every mesh step's "uvs" and moves the two inputs.

#include "quelt_sdk/scenefile/scene_upgrade.h"
#include "quelt_sdk/scenefile/upgrade_terms.h"

#include "core/containers/tq_datatype.h"
#include "core/system/tq_logging.h"

#include <cstring>
#include <vector>

namespace tq::quelt_sdk::impl {

namespace {

// The buffers whose bytes are (u, v) pairs of floats: pairs as elements, or
// a flat list of floats. Anything else (Vec3f coordinates, index buffers)
// would be reinterpreted into nonsense.
bool holdsFloatPairs(BufRef const& buffer)
{
    return buffer.type == DataType::Vec2f || buffer.type == DataType::Pos2f || buffer.type == DataType::Float;
}

// The floats of the buffer, element after element; a trailing single float
// of a flat list does not make a pair and is dropped.
std::vector<float> floatPairs(BufRef const& buffer)
{
    std::uint64_t const size = dataTypeSize(buffer.type);
    std::uint64_t const perElement = size / sizeof(float);
    std::uint64_t const step = buffer.stride ? buffer.stride : size;
    std::vector<float> values(buffer.count * perElement);
    auto const* base = static_cast<unsigned char const*>(buffer.ptr) + buffer.offset;
    for (std::uint64_t i = 0; i < buffer.count; ++i)
        std::memcpy(values.data() + i * perElement, base + i * step, size);
    values.resize(values.size() / 2 * 2);
    return values;
}

void flipMeshUVs(quelt_sdk::Node& mesh, Input steps)
{
    for (unsigned long long i = 0; i < steps.inputCount(); ++i) {
        Input uvs = steps[i][String("uvs")];
        BufRef const buffer = uvs.asBuffer();
        if (buffer.count != 0 && (!buffer.ptr || !holdsFloatPairs(buffer))) {
            logWarning("Upgrade of '%s' leaves the texture coordinates of step %llu as they were: %s elements are "
                       "not pairs of floats.",
                       mesh.id().buf(), i, dataTypeName(buffer.type));
            continue;
        }
        std::vector<float> pairs = buffer.count != 0 ? floatPairs(buffer) : std::vector<float>();
        for (std::size_t k = 1; k < pairs.size(); k += 2)
            pairs[k] = 1.0f - pairs[k];
        BufRef flipped;
        flipped.ptr = pairs.data();
        flipped.type = DataType::Vec2f;
        flipped.count = pairs.size() / 2;
        uvs.setBuffer(flipped);
    }
}

void meshUVs(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node mesh : upgradeNodes(scene, StringVector{"mesh"}, earlier))
        flipMeshUVs(mesh, mesh[String("steps")]);
}

// The present inputs are made with their own types first, so that the old
// value is converted into them.
void texformInputs(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node texform : upgradeNodes(scene, StringVector{"texform"}, earlier)) {
        if (texform.hasInput(String("repeatUV"), AttrType::Null)) {
            texform.createInput(String("repeat"), AttrType::Vec2);
            moveInput(texform, "repeatUV", "repeat");
        }
        if (texform.hasInput(String("rotateUV"), AttrType::Null)) {
            texform.createInput(String("rotate"), AttrType::Real);
            moveInput(texform, "rotateUV", "rotate");
        }
        if (texform.isTypeOf(String("mayaTexform")))
            texform[String("flipV")] = true;
    }
}

} // namespace

void upgradeVersion4(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    meshUVs(scene, earlier);
    texformInputs(scene, earlier);
}

} // namespace tq::quelt_sdk::impl
